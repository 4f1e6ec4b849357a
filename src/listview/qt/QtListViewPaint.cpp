// Painting: the viewport's paint event goes through the list window's
// WM_ERASEBKGND and WM_PAINT, and the paint target hands a subclass the
// paint event's area and painter.
#include "listview/qt/QtListView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QScrollBar>
#include <algorithm>
#include <utility>

#include "listview/qt/QtListViewShared.h"
#include "platform/qt/ImageList.h"

namespace listview::qt {

using list_view::AlignmentOf;
using list_view::ToQString;

namespace {

constexpr int kLabelPadding = 2;  // between the small icon and the row's text

QRect ToQRect(const platform::Rect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

platform::Rect ToRect(const QRect& r) {
    if (r.isEmpty()) return {};
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

}  // namespace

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

}  // namespace listview::qt
