// The list control on screen: renders a ListRowStore in report view (column
// headers, rows, full-row selection, scrolling) and gives the store its
// geometry, top row and page size.
//
// Painting goes through the list's window, so that a subclass of it sees the
// paint: the viewport's paint event sends WM_ERASEBKGND and then WM_PAINT to
// the window's current procedure, and the view's own procedure (installed
// under whatever subclasses come later) erases and paints the rows. Inside
// that WM_PAINT, BeginPaint/ValidateRect/InvalidateRect/GetDC of
// platform/Paint.h work on the paint event's area and painter (reach the
// painter with platform::qt::PainterOf): a subclass can take areas out of the
// rows' painting before the call and draw over the rows after it.
//
// Coordinates of hit tests, sub-item rectangles, painting and the mouse
// handlers are the viewport's (the client area below the header).
//
// The store must outlive the view; the view is the store's observer and
// geometry while it lives. Create the view before subclassing the window.
#pragma once

#include <QAbstractScrollArea>
#include <QMetaObject>
#include <QRegion>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "listview/ListGeometry.h"
#include "listview/ColumnText.h"
#include "listview/ListRowStore.h"
#include "listview/ListStoreObserver.h"
#include "platform/Paint.h"
#include "platform/qt/QtDeviceContext.h"

class QHeaderView;
class QStandardItemModel;

namespace platform::qt {
class ImageList;
}

namespace listview::qt {

class QtListView : public QAbstractScrollArea,
                   private ListStoreObserver,
                   private ListGeometry,
                   private platform::PaintTarget {
    Q_OBJECT
public:
    // The codes the main window's mouse handlers take.
    static constexpr int BUTTON_LEFT = 1;
    static constexpr int BUTTON_RIGHT = 2;
    static constexpr int BUTTON_MIDDLE = 4;
    static constexpr int SHIFT_SHIFT = 1;
    static constexpr int SHIFT_CTRL = 2;
    static constexpr int SHIFT_ALT = 4;
    static constexpr int TEXT_PADDING = TextPadding;  // between a cell's edge and its text

    // button: the one pressed (press) or held (move, 0 for none); x and y:
    // viewport pixels. Handlers may change the store; the view survives them.
    using MouseHandler = std::function<void(int button, int shift, int x, int y)>;
    using Handler = std::function<void()>;
    MouseHandler onMouseDown;
    MouseHandler onMouseMove;
    Handler onClick;  // left button released on the list after a press on it
    Handler onDblClick;
    Handler onMouseLeave;
    // The selected row changed, whichever way (mouse, keys, a row added,
    // selected or removed by the program). Raised once after the change, from
    // the event loop, never inside the store's call that made it.
    Handler onSelectionChanged;

    explicit QtListView(ListRowStore& store, QWidget* parent = nullptr);
    ~QtListView() override;

    ListRowStore& Store() const { return store_; }
    QHeaderView* Header() const { return header_; }

    int RowHeight() const { return rowHeight_; }
    // The row's band across the columns, viewport pixels (may lie outside it).
    QRect RowRect(int row) const;
    QRect CellRect(int row, int column) const;
    // Where the parts of column 0 sit in a row; empty when the list has no
    // image list of that kind.
    QRect StateImageRect(int row) const;
    QRect SmallIconRect(int row) const;
    QRect LabelRect(int row) const;
    // The point of the pointer now, in viewport pixels.
    QPoint CursorPosition() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // ListStoreObserver
    void RowsInserted(int first, int count) override;
    void RowsRemoved(int first, int count) override;
    void Reset() override;
    void RowChanged(int row, int column) override;
    void ColumnsChanged() override;
    void ImageListChanged(int kind) override;
    void ExtendedStyleChanged() override;
    void EnsureVisibleRequested(int row) override;

    // ListGeometry
    std::int32_t HitTest(HitTestRecord& record) const override;
    bool SubItemRect(std::int32_t row, std::int32_t subItem, std::int32_t part, ListRect& rect) const override;

    // platform::PaintTarget
    platform::DeviceContext* BeginPaint(platform::PaintStruct& ps) override;
    void EndPaint(const platform::PaintStruct& ps) override;
    platform::DeviceContext* GetDC() override;
    void ReleaseDC(platform::DeviceContext* dc) override;
    void InvalidateRect(const platform::Rect* rect, bool erase) override;
    void ValidateRect(const platform::Rect* rect) override;

    // The list window's own procedure, under any subclass.
    static platform::LResult OwnProcedure(platform::WindowHandle hwnd, std::uint32_t msg, platform::WParam wParam,
                                          platform::LParam lParam);
    void EraseBackground();
    void PaintRows();
    void PaintRow(QPainter& painter, int row);

    struct PaintState {
        platform::qt::QtDeviceContext dc;  // the list's own, and WM_ERASEBKGND's
        QRegion area;                      // the paint event's
        QRegion pending;                   // what the rows' painting will still paint
        // Each BeginPaint and GetDC gets a context of its own, with the default
        // drawing state; all end with the paint event.
        std::vector<std::unique_ptr<platform::qt::QtDeviceContext>> handedOut;
    };
    platform::DeviceContext* HandOutContext();
    void TakeBackContext(platform::DeviceContext* dc);

    // Column 0 from its left edge: where the state image, the icon and the label begin.
    struct FirstColumn {
        int stateLeft, iconLeft, labelLeft;
    };
    FirstColumn FirstColumnParts(int row) const;
    int ColumnLeft(int column) const;  // viewport x of a column (columns count: the right end)
    int TotalWidth() const;
    int FullRowsPerPage() const;
    bool FullRowSelect() const;
    platform::qt::ImageList* ImageListOf(int kind) const;
    QSize ImageSizeOf(int kind) const;  // (0, 0) when the list has none of that kind
    void SetUpHeader();
    void RebuildHeader();
    void ElideCaption(int column);
    void UpdateMetrics();
    void UpdateScrollBars();
    void UpdateHeaderGeometry();
    void WatchImageLists();
    void UpdateFromRow(int row);
    void NoteSelection();
    static int ShiftOf(Qt::KeyboardModifiers modifiers);
    static int ButtonOf(Qt::MouseButton button);
    static int ButtonsOf(Qt::MouseButtons buttons);

    ListRowStore& store_;
    platform::WindowHandle hwnd_;
    QHeaderView* header_;              // child widgets and objects, owned by Qt
    QStandardItemModel* headerModel_;  // the header's captions and alignments
    int rowHeight_ = 17;
    PaintState* paint_ = nullptr;  // while the viewport paints
    bool syncingHeader_ = false;
    bool keyFocus_ = false;  // the focus came by Tab, a shortcut or the program
    bool pressedOnList_ = false;
    int seenSelectedRow_ = -1;
    std::string seenSelectedKey_;
    bool selectionNoticePosted_ = false;
    std::vector<QMetaObject::Connection> imageListWatches_;
};

}  // namespace listview::qt
