// The column headers: their captions over the columns' texts, elided to
// their width, and a dragged width handed back to the store.
#include "listview/qt/QtListView.h"

#include <QHeaderView>
#include <QPainter>
#include <QProxyStyle>
#include <QStandardItemModel>
#include <QStyleOptionHeader>
#include <algorithm>

#include "listview/qt/QtListViewShared.h"

namespace listview::qt {

using list_view::AlignmentOf;
using list_view::ToQString;

namespace {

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

}  // namespace

void QtListView::SetUpHeader() {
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
}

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

}  // namespace listview::qt
