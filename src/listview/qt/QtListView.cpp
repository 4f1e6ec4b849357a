#include "listview/qt/QtListView.h"

#include <QCursor>
#include <QEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QPen>
#include <QProxyStyle>
#include <QStyleOptionHeader>
#include <QStyle>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStringDecoder>
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "platform/qt/ImageList.h"

namespace listview::qt {
namespace {

constexpr int kDefaultImageSize = 16;
constexpr int kLabelPadding = 2;  // between the small icon and the row's text

// The header's captions keep the rows' padding from their section's edges
// rather than the style's few pixels, so that they stand over their columns'
// texts and a right-aligned caption never meets the next one.
class HeaderStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (element != CE_Header || header == nullptr) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        painter->save();
        painter->setClipRect(header->rect, Qt::IntersectClip);
        proxy()->drawControl(CE_HeaderSection, header, painter, widget);
        QStyleOptionHeader label = *header;
        const QRect margins = QProxyStyle::subElementRect(SE_HeaderLabel, header, widget);
        const TextSpan span = ColumnTextSpan(header->rect.left(), header->rect.width());
        label.rect = QRect(span.left, margins.top(), span.right - span.left, margins.height());
        if (label.rect.isValid()) proxy()->drawControl(CE_HeaderLabel, &label, painter, widget);
        painter->restore();
    }
};

struct Attachment {
    QtListView* view = nullptr;  // null once the view has gone while a subclass still calls down to us
    platform::WindowProc previous = nullptr;
};

std::unordered_map<platform::WindowHandle, Attachment>& Attached() {
    static auto* attached = new std::unordered_map<platform::WindowHandle, Attachment>;
    return *attached;
}

// List texts are bytes; UTF-8 when they decode as such, else one byte per character.
QString ToQString(const std::string& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (utf8.hasError()) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return text;
}

Qt::Alignment AlignmentOf(ColumnAlign align) {
    switch (align) {
        case ColumnAlign::Right:
            return Qt::AlignRight;
        case ColumnAlign::Centre:
            return Qt::AlignHCenter;
        case ColumnAlign::Left:
            break;
    }
    return Qt::AlignLeft;
}

QRect ToQRect(const platform::Rect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

platform::Rect ToRect(const QRect& r) {
    if (r.isEmpty()) return {};
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

}  // namespace

QtListView::QtListView(ListRowStore& store, QWidget* parent)
    : QAbstractScrollArea(parent),
      store_(store),
      hwnd_(store.hWnd()),
      header_(new QHeaderView(Qt::Horizontal, this)),
      headerModel_(new QStandardItemModel(this)) {
    header_->setModel(headerModel_);
    auto* headerStyle = new HeaderStyle;
    headerStyle->setParent(this);  // made after the header, so it goes after it
    header_->setStyle(headerStyle);
    header_->setSectionsClickable(false);
    header_->setHighlightSections(false);
    header_->setStretchLastSection(false);
    header_->setSectionResizeMode(QHeaderView::Interactive);
    header_->setMinimumSectionSize(0);
    connect(header_, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (syncingHeader_) return;
        syncingHeader_ = true;
        store_.SetColumnWidth(column, width);  // dragged by the user
        syncingHeader_ = false;
        ElideCaption(column);
        UpdateScrollBars();
        viewport()->update();
    });

    // The rows' painting erases through WM_ERASEBKGND, so a subclass can keep it from erasing.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(kDefaultImageSize);

    store_.SetObserver(this);
    store_.SetGeometry(this);
    if (hwnd_ != 0) {
        platform::SetPaintTarget(hwnd_, this);
        auto [it, fresh] = Attached().try_emplace(hwnd_);
        if (fresh) it->second.previous = platform::SetWindowProc(hwnd_, &QtListView::OwnProcedure);
        it->second.view = this;
    }
    RebuildHeader();
    UpdateMetrics();
    WatchImageLists();
    UpdateScrollBars();
}

QtListView::~QtListView() {
    for (const auto& watch : imageListWatches_) disconnect(watch);
    store_.SetObserver(nullptr);
    store_.SetGeometry(nullptr);
    if (hwnd_ == 0) return;
    platform::SetPaintTarget(hwnd_, nullptr);
    const auto it = Attached().find(hwnd_);
    if (it == Attached().end()) return;
    if (platform::GetWindowProc(hwnd_) == &QtListView::OwnProcedure) {
        platform::SetWindowProc(hwnd_, it->second.previous);
        Attached().erase(it);
    } else {
        it->second.view = nullptr;  // a subclass above still calls down: pass everything on
    }
}

QSize QtListView::sizeHint() const { return {480, 240}; }

// ---- the list window's procedure -----------------------------------------

platform::LResult QtListView::OwnProcedure(platform::WindowHandle hwnd, std::uint32_t msg, platform::WParam wParam,
                                           platform::LParam lParam) {
    const auto it = Attached().find(hwnd);
    if (it == Attached().end()) return 0;
    const Attachment attachment = it->second;  // the map may change during the call
    if (attachment.view != nullptr) {
        if (msg == platform::WM_PAINT) {
            attachment.view->PaintRows();
            return 0;
        }
        if (msg == platform::WM_ERASEBKGND) {
            attachment.view->EraseBackground();
            return 1;
        }
    }
    const platform::LResult result = platform::CallWindowProc(attachment.previous, hwnd, msg, wParam, lParam);
    if (msg == platform::WM_NCDESTROY) {
        const auto again = Attached().find(hwnd);
        if (again != Attached().end()) {
            if (again->second.view != nullptr) again->second.view->hwnd_ = 0;
            Attached().erase(again);
        }
        platform::SetPaintTarget(hwnd, nullptr);
    }
    return result;
}

// ---- painting --------------------------------------------------------------

void QtListView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setFont(font());
    PaintState state{platform::qt::QtDeviceContext(painter), event->region(), event->region(), {}};
    PaintState* const outer = std::exchange(paint_, &state);
    if (hwnd_ != 0) {
        auto* dc = static_cast<platform::DeviceContext*>(&state.dc);
        platform::SendMessage(hwnd_, platform::WM_ERASEBKGND, reinterpret_cast<platform::WParam>(dc), 0);
        platform::SendMessage(hwnd_, platform::WM_PAINT, 0, 0);
    } else {
        EraseBackground();
        PaintRows();
    }
    paint_ = outer;
}

void QtListView::EraseBackground() {
    if (paint_ == nullptr) return;
    QPainter& painter = paint_->dc.Painter();
    const QColor base = palette().color(QPalette::Base);
    for (const QRect& r : paint_->area) painter.fillRect(r, base);
}

// Paints what is still pending and validates it, as a window's own WM_PAINT does.
void QtListView::PaintRows() {
    if (paint_ == nullptr) return;  // nothing to draw on outside a paint event
    const QRegion region = std::exchange(paint_->pending, QRegion());
    if (region.isEmpty()) return;
    QPainter& painter = paint_->dc.Painter();
    painter.save();
    painter.setClipRegion(region);
    const int top = verticalScrollBar()->value();
    const int last = std::min(store_.RowCount() - 1, top + viewport()->height() / rowHeight_ + 1);
    for (int row = top; row <= last; ++row)
        if (region.intersects(RowRect(row))) PaintRow(painter, row);
    // Focused with nothing selected: the first row in sight shows where the
    // keys would act, as a focus frame.
    if (hasFocus() && keyFocus_ && store_.SelectedRow() < 0 && top < store_.RowCount() &&
        region.intersects(RowRect(top))) {
        // Drawn by hand: some styles draw a focus frame only after a Tab.
        painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(RowRect(top).adjusted(0, 0, -1, -1));
    }
    painter.restore();
}

void QtListView::PaintRow(QPainter& painter, int row) {
    const ListRow* r = store_.Row(row);
    if (r == nullptr) return;
    const QRect band = RowRect(row);
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    painter.fillRect(band, palette().color(QPalette::Base));

    const bool selected = r->Selected();
    const bool fullRow = FullRowSelect();
    const QRect label = LabelRect(row);
    if (selected) {
        QRect highlight = label;
        if (fullRow) highlight.setRight(ColumnLeft(store_.ColumnCount()) - 1);
        painter.fillRect(highlight, palette().color(group, QPalette::Highlight));
    }

    if (platform::qt::ImageList* states = ImageListOf(LVSIL_STATE); states != nullptr && r->StateImage() > 0)
        states->Draw(painter, r->StateImage() - 1, StateImageRect(row).topLeft());
    if (platform::qt::ImageList* icons = ImageListOf(LVSIL_SMALL); icons != nullptr && r->smallIcon >= 0)
        icons->Draw(painter, r->smallIcon, SmallIconRect(row).topLeft());

    const QFontMetrics metrics(painter.font());
    const QColor text = palette().color(group, QPalette::Text);
    const QColor selectedText = palette().color(group, QPalette::HighlightedText);
    const int columns = std::min(store_.ColumnCount(), LIST_TEXTS);
    for (int c = 0; c < columns; ++c) {
        const std::string& bytes = r->texts[static_cast<std::size_t>(c)];
        if (bytes.empty()) continue;
        const QRect cell = c == 0 ? label : CellRect(row, c);
        const int padding = c == 0 && ImageSizeOf(LVSIL_SMALL).width() > 0 ? kLabelPadding : TEXT_PADDING;
        const TextSpan span = ColumnTextSpan(cell.left(), cell.width(), padding);
        const QRect area(span.left, cell.top(), span.right - span.left, cell.height());
        if (area.width() <= 0) continue;
        // The first column is always left-aligned, as in report lists.
        const Qt::Alignment align = c == 0 ? Qt::AlignLeft : AlignmentOf(store_.Column(c)->align);
        painter.setPen(selected && (fullRow || c == 0) ? selectedText : text);
        painter.drawText(area, static_cast<int>(align | Qt::AlignVCenter | Qt::TextSingleLine),
                         metrics.elidedText(ToQString(bytes), Qt::ElideRight, area.width()));
    }
}

// ---- paint target ----------------------------------------------------------

platform::DeviceContext* QtListView::BeginPaint(platform::PaintStruct& ps) {
    ps.erase = false;
    if (paint_ == nullptr) {
        ps.paint = {};
        return nullptr;
    }
    ps.paint = ToRect(paint_->pending.boundingRect());
    paint_->pending = QRegion();
    return HandOutContext();
}

void QtListView::EndPaint(const platform::PaintStruct& ps) { TakeBackContext(ps.hdc); }

platform::DeviceContext* QtListView::GetDC() {
    if (paint_ == nullptr) {
        viewport()->update();  // what the caller meant to draw appears at the next paint
        return nullptr;
    }
    return HandOutContext();
}

void QtListView::ReleaseDC(platform::DeviceContext* dc) { TakeBackContext(dc); }

platform::DeviceContext* QtListView::HandOutContext() {
    paint_->handedOut.push_back(std::make_unique<platform::qt::QtDeviceContext>(paint_->dc.Painter()));
    return paint_->handedOut.back().get();
}

void QtListView::TakeBackContext(platform::DeviceContext* dc) {
    if (paint_ == nullptr || dc == nullptr) return;
    auto& out = paint_->handedOut;
    out.erase(std::remove_if(out.begin(), out.end(), [dc](const auto& c) { return c.get() == dc; }), out.end());
}

void QtListView::InvalidateRect(const platform::Rect* rect, bool) {
    const QRect area = rect != nullptr ? ToQRect(*rect) : viewport()->rect();
    if (paint_ != nullptr)
        paint_->pending += area;
    else
        viewport()->update(area);
}

void QtListView::ValidateRect(const platform::Rect* rect) {
    if (paint_ == nullptr) return;  // a repaint already asked of Qt cannot be taken back
    paint_->pending -= rect != nullptr ? ToQRect(*rect) : viewport()->rect();
}

// ---- geometry ----------------------------------------------------------------

platform::qt::ImageList* QtListView::ImageListOf(int kind) const {
    return platform::qt::ImageList::FromHandle(store_.ImageList(kind));
}

QSize QtListView::ImageSizeOf(int kind) const {
    if (store_.ImageList(kind) == 0) return {0, 0};
    const platform::qt::ImageList* list = ImageListOf(kind);
    return list != nullptr ? list->ImageSize() : QSize(kDefaultImageSize, kDefaultImageSize);
}

QtListView::FirstColumn QtListView::FirstColumnParts(int row) const {
    const ListRow* r = store_.Row(row);
    const int small = ImageSizeOf(LVSIL_SMALL).width();
    const int levelWidth = small > 0 ? small : kDefaultImageSize;
    FirstColumn parts{};
    parts.stateLeft = (r != nullptr && r->indent > 0 ? r->indent : 0) * levelWidth;
    parts.iconLeft = parts.stateLeft + ImageSizeOf(LVSIL_STATE).width();
    parts.labelLeft = parts.iconLeft + small;
    return parts;
}

int QtListView::ColumnLeft(int column) const {
    int left = -horizontalScrollBar()->value();
    for (int c = 0; c < column && c < store_.ColumnCount(); ++c) left += store_.Column(c)->width;
    return left;
}

int QtListView::TotalWidth() const { return ColumnLeft(store_.ColumnCount()) + horizontalScrollBar()->value(); }

bool QtListView::FullRowSelect() const { return (store_.ExtendedStyle() & LVS_EX_FULLROWSELECT) != 0; }

QRect QtListView::RowRect(int row) const {
    const int top = (row - verticalScrollBar()->value()) * rowHeight_;
    return {ColumnLeft(0), top, TotalWidth(), rowHeight_};
}

QRect QtListView::CellRect(int row, int column) const {
    const int top = (row - verticalScrollBar()->value()) * rowHeight_;
    const int left = ColumnLeft(column);
    return {left, top, ColumnLeft(column + 1) - left, rowHeight_};
}

QRect QtListView::StateImageRect(int row) const {
    const QSize size = ImageSizeOf(LVSIL_STATE);
    const QRect band = RowRect(row);
    const FirstColumn parts = FirstColumnParts(row);
    return {band.left() + parts.stateLeft, band.top() + (rowHeight_ - size.height()) / 2, size.width(), size.height()};
}

QRect QtListView::SmallIconRect(int row) const {
    const QSize size = ImageSizeOf(LVSIL_SMALL);
    const QRect band = RowRect(row);
    const FirstColumn parts = FirstColumnParts(row);
    return {band.left() + parts.iconLeft, band.top() + (rowHeight_ - size.height()) / 2, size.width(), size.height()};
}

QRect QtListView::LabelRect(int row) const {
    QRect cell = CellRect(row, 0);
    cell.setLeft(std::min(cell.left() + FirstColumnParts(row).labelLeft, cell.right() + 1));
    return cell;
}

QPoint QtListView::CursorPosition() const { return viewport()->mapFromGlobal(QCursor::pos()); }

std::int32_t QtListView::HitTest(HitTestRecord& record) const {
    record.flags = LVHT_NOWHERE;
    record.item = -1;
    record.subItem = 0;
    if (record.y < 0 || record.x < 0) return -1;
    const int row = verticalScrollBar()->value() + record.y / rowHeight_;
    if (row >= store_.RowCount()) return -1;
    for (int c = 0; c < store_.ColumnCount(); ++c) {
        if (record.x < ColumnLeft(c) || record.x >= ColumnLeft(c + 1)) continue;
        std::uint32_t flags = LVHT_ONITEMLABEL;
        if (c == 0) {
            const FirstColumn parts = FirstColumnParts(row);
            const int x = record.x - ColumnLeft(0);
            if (x >= parts.stateLeft && x < parts.iconLeft)
                flags = LVHT_ONITEMSTATEICON;
            else if (x >= parts.iconLeft && x < parts.labelLeft)
                flags = LVHT_ONITEMICON;
        }
        record.flags = flags;
        record.item = row;
        record.subItem = c;
        return row;
    }
    return -1;
}

bool QtListView::SubItemRect(std::int32_t row, std::int32_t subItem, std::int32_t part, ListRect& rect) const {
    if (row < 0 || row >= store_.RowCount() || subItem < 0 || subItem >= store_.ColumnCount()) return false;
    if (part != LVIR_BOUNDS && part != LVIR_ICON && part != LVIR_LABEL) return false;
    QRect r = CellRect(row, subItem);
    if (subItem == 0) {
        if (part == LVIR_BOUNDS)
            r = RowRect(row);
        else if (part == LVIR_ICON)
            r = QRect(QPoint(SmallIconRect(row).left(), r.top()), QPoint(LabelRect(row).left() - 1, r.bottom()));
        else
            r = LabelRect(row);
    } else if (part == LVIR_ICON) {
        r.setWidth(0);  // sub-items carry no icon
    }
    rect.left = r.left();
    rect.top = r.top();
    rect.right = r.left() + r.width();
    rect.bottom = r.top() + r.height();
    return true;
}

int QtListView::FullRowsPerPage() const { return std::max(0, viewport()->height() / rowHeight_); }

// ---- keeping up with the store -------------------------------------------

void QtListView::RebuildHeader() {
    syncingHeader_ = true;
    headerModel_->setColumnCount(store_.ColumnCount());
    for (int c = 0; c < store_.ColumnCount(); ++c) {
        const ListColumn* column = store_.Column(c);
        auto* item = new QStandardItem(ToQString(column->header));
        item->setTextAlignment((c == 0 ? Qt::AlignLeft : AlignmentOf(column->align)) | Qt::AlignVCenter);
        headerModel_->setHorizontalHeaderItem(c, item);
        header_->resizeSection(c, column->width);
        ElideCaption(c);
    }
    syncingHeader_ = false;
    UpdateHeaderGeometry();
}

// The header style cuts a caption wider than its column at its aligned edge
// ("empo restante"); report views end it in "..." instead.
void QtListView::ElideCaption(int column) {
    const ListColumn* source = store_.Column(column);
    QStandardItem* item = headerModel_->horizontalHeaderItem(column);
    if (source == nullptr || item == nullptr) return;
    const TextSpan span = ColumnTextSpan(0, header_->sectionSize(column));
    const int room = span.right - span.left;
    const QString full = ToQString(source->header);
    item->setText(header_->fontMetrics().elidedText(full, Qt::ElideRight, std::max(0, room)));
    item->setToolTip(full);
}

void QtListView::UpdateHeaderGeometry() {
    const int height = header_->sizeHint().height();
    setViewportMargins(0, height, 0, 0);
    const QRect area = viewport()->geometry();
    header_->setGeometry(area.left(), area.top() - height, area.width(), height);
}

void QtListView::UpdateMetrics() {
    const int images = std::max({ImageSizeOf(LVSIL_SMALL).height(), ImageSizeOf(LVSIL_STATE).height(), kDefaultImageSize});
    rowHeight_ = std::max(fontMetrics().height() + 2, images + 1);
}

void QtListView::UpdateScrollBars() {
    const int page = FullRowsPerPage();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setPageStep(std::max(1, page));
    vertical->setRange(0, std::max(0, store_.RowCount() - std::max(1, page)));
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setPageStep(std::max(1, viewport()->width()));
    horizontal->setRange(0, std::max(0, TotalWidth() - viewport()->width()));
    header_->setOffset(horizontal->value());
    store_.SetCountPerPage(page);
    store_.SetTopIndex(vertical->value());
}

void QtListView::WatchImageLists() {
    for (const auto& watch : imageListWatches_) disconnect(watch);
    imageListWatches_.clear();
    for (const int kind : {LVSIL_SMALL, LVSIL_STATE}) {
        platform::qt::ImageList* list = ImageListOf(kind);
        if (list == nullptr) continue;
        imageListWatches_.push_back(connect(list, &platform::qt::ImageList::Changed, this, [this](int index) {
            if (index < 0) {
                UpdateMetrics();
                UpdateScrollBars();
            }
            viewport()->update();
        }));
    }
}

void QtListView::UpdateFromRow(int row) {
    const int top = std::max(0, RowRect(row).top());
    viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
}

void QtListView::RowsInserted(int first, int) {
    UpdateScrollBars();
    UpdateFromRow(first);
    NoteSelection();
}

void QtListView::RowsRemoved(int first, int) {
    UpdateScrollBars();
    UpdateFromRow(first);
    NoteSelection();
}

void QtListView::Reset() {
    UpdateScrollBars();
    viewport()->update();
    NoteSelection();
}

void QtListView::NoteSelection() {
    const int row = store_.SelectedRow();
    const ListRow* r = store_.Row(row);
    const std::string key = r != nullptr ? r->key : std::string();
    if (row == seenSelectedRow_ && key == seenSelectedKey_) return;
    seenSelectedRow_ = row;
    seenSelectedKey_ = key;
    if (selectionNoticePosted_) return;
    selectionNoticePosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            selectionNoticePosted_ = false;
            if (onSelectionChanged) onSelectionChanged();
        },
        Qt::QueuedConnection);
}

// The refresh rewrites rows every second: repaint only the cell or row that changed.
void QtListView::RowChanged(int row, int column) {
    if (column < 0) NoteSelection();
    if (row < 0) {
        viewport()->update();
        return;
    }
    const QRect area = column >= 0 && column < store_.ColumnCount() ? CellRect(row, column) : RowRect(row);
    viewport()->update(area.intersected(viewport()->rect()));
}

void QtListView::ColumnsChanged() {
    if (!syncingHeader_) RebuildHeader();
    UpdateScrollBars();
    viewport()->update();
}

void QtListView::ImageListChanged(int) {
    WatchImageLists();
    UpdateMetrics();
    UpdateScrollBars();
    viewport()->update();
}

void QtListView::ExtendedStyleChanged() { viewport()->update(); }

void QtListView::EnsureVisibleRequested(int) {
    verticalScrollBar()->setValue(store_.TopIndex());
    store_.SetTopIndex(verticalScrollBar()->value());  // held to the scroll range
}

// ---- widget events -------------------------------------------------------------

void QtListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateHeaderGeometry();
    UpdateScrollBars();
}

void QtListView::scrollContentsBy(int, int) {
    store_.SetTopIndex(verticalScrollBar()->value());
    header_->setOffset(horizontalScrollBar()->value());
    viewport()->update();
}

bool QtListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave && onMouseLeave) onMouseLeave();
    return QAbstractScrollArea::viewportEvent(event);
}

int QtListView::ShiftOf(Qt::KeyboardModifiers modifiers) {
    return (modifiers & Qt::ShiftModifier ? SHIFT_SHIFT : 0) | (modifiers & Qt::ControlModifier ? SHIFT_CTRL : 0) |
           (modifiers & Qt::AltModifier ? SHIFT_ALT : 0);
}

int QtListView::ButtonOf(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return BUTTON_LEFT;
        case Qt::RightButton:
            return BUTTON_RIGHT;
        case Qt::MiddleButton:
            return BUTTON_MIDDLE;
        default:
            return 0;
    }
}

int QtListView::ButtonsOf(Qt::MouseButtons buttons) {
    return (buttons & Qt::LeftButton ? BUTTON_LEFT : 0) | (buttons & Qt::RightButton ? BUTTON_RIGHT : 0) |
           (buttons & Qt::MiddleButton ? BUTTON_MIDDLE : 0);
}


void QtListView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        HitTestRecord record;
        record.x = pos.x();
        record.y = pos.y();
        store_.SelectRow(HitTest(record));  // a press beside the rows clears the selection
    }
    pressedOnList_ = event->button() == Qt::LeftButton;
    if (onMouseDown) onMouseDown(ButtonOf(event->button()), ShiftOf(event->modifiers()), pos.x(), pos.y());
}

void QtListView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (onMouseMove) onMouseMove(ButtonsOf(event->buttons()), ShiftOf(event->modifiers()), pos.x(), pos.y());
}

void QtListView::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        event->button() == Qt::LeftButton && pressedOnList_ && viewport()->rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton) pressedOnList_ = false;
    if (click && onClick) onClick();
}

// A double-click raises no second press, only DblClick (then the release).
void QtListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (onDblClick) onDblClick();
}

void QtListView::keyPressEvent(QKeyEvent* event) {
    const int count = store_.RowCount();
    if (count == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int current = std::max(store_.FocusedRow(), store_.SelectedRow());
    const int page = std::max(1, FullRowsPerPage());
    int target = -1;
    switch (event->key()) {
        case Qt::Key_Up:
            target = current < 0 ? 0 : current - 1;
            break;
        case Qt::Key_Down:
            target = current + 1;
            break;
        case Qt::Key_PageUp:
            target = current - page;
            break;
        case Qt::Key_PageDown:
            target = current + page;
            break;
        case Qt::Key_Home:
            target = 0;
            break;
        case Qt::Key_End:
            target = count - 1;
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    target = std::clamp(target, 0, count - 1);
    store_.SelectRow(target);
    store_.EnsureVisible(target);
}

void QtListView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
        case QEvent::FontChange:
            UpdateMetrics();
            UpdateHeaderGeometry();
            UpdateScrollBars();
            viewport()->update();
            break;
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
            if (hwnd_ != 0) platform::SendMessage(hwnd_, platform::WM_SYSCOLORCHANGE, 0, 0);
            viewport()->update();
            break;
        default:
            break;
    }
}

void QtListView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Focus moved here on purpose (Tab, a shortcut, the program), not by the
    // window becoming active: only then is the frame shown.
    const Qt::FocusReason reason = event->reason();
    keyFocus_ = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && reason != Qt::MouseFocusReason;
    viewport()->update();  // the selection's colours follow the focus
}

void QtListView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

}  // namespace listview::qt
