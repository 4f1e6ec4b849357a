/*
 * Keeps the pictures of a list and a process-wide map from handles to live lists, which the
 * constructor and destructor keep in step. Pictures enter through Add or Replace, where a null
 * icon is exchanged for the placeholder, and leave scaled to the list's size through Pixmap or
 * Draw. Changes are announced only after they are stored, so a slot that reads the list back sees
 * the new state.
 */
#include "platform/qt/ImageList.h"

#include <QPainter>
#include <unordered_map>

#include "platform/qt/QtShell.h"

namespace platform::qt {
namespace {

std::unordered_map<ImageListHandle, ImageList*>& Registry() {
    static std::unordered_map<ImageListHandle, ImageList*> lists;
    return lists;
}

// Handles are never reused, so a stale one finds nothing instead of a newer list.
ImageListHandle NextHandle() {
    static ImageListHandle next = 0x100;
    return next++;
}

QIcon& PlaceholderIcon() {
    static QIcon icon;
    return icon;
}

}  // namespace

ImageList::ImageList(int width, int height, QObject* parent)
    : QObject(parent), handle_(NextHandle()), size_(width, height) {
    Registry()[handle_] = this;
}

ImageList::~ImageList() { Registry().erase(handle_); }

ImageList* ImageList::FromHandle(ImageListHandle handle) {
    const auto it = Registry().find(handle);
    return it == Registry().end() ? nullptr : it->second;
}

void ImageList::SetImageSize(int width, int height) {
    if (QSize(width, height) == size_) return;
    size_ = QSize(width, height);
    emit Changed(-1);
}

int ImageList::Add(const QIcon& icon, const std::string& key) {
    if (!key.empty() && IndexOf(key) >= 0) return -1;
    images_.push_back({icon.isNull() ? Placeholder() : icon, key});
    const int index = Count() - 1;
    emit Changed(index);
    return index;
}

bool ImageList::Replace(int index, const QIcon& icon) {
    if (index < 0 || index >= Count()) return false;
    images_[static_cast<std::size_t>(index)].icon = icon.isNull() ? Placeholder() : icon;
    emit Changed(index);
    return true;
}

int ImageList::IndexOf(const std::string& key) const {
    // Pictures added without a key are stored with an empty one, which a search must not match.
    if (key.empty()) return -1;
    for (std::size_t i = 0; i < images_.size(); ++i)
        if (images_[i].key == key) return static_cast<int>(i);
    return -1;
}

QIcon ImageList::Icon(int index) const {
    if (index < 0 || index >= Count()) return {};
    return images_[static_cast<std::size_t>(index)].icon;
}

QPixmap ImageList::Pixmap(int index, qreal devicePixelRatio) const {
    const QIcon icon = Icon(index);
    if (icon.isNull()) return {};
    // An icon smaller than the list is centred on a transparent sheet.
    QPixmap sheet(size_ * devicePixelRatio);
    // A 16x16 list at ratio 2 gets a sheet of 32x32 pixels; with the ratio set, the painting below
    // still counts in 16x16 units.
    sheet.setDevicePixelRatio(devicePixelRatio);
    sheet.fill(Qt::transparent);
    QPainter p(&sheet);
    icon.paint(&p, QRect(QPoint(0, 0), size_));
    return sheet;
}

void ImageList::Draw(QPainter& painter, int index, QPoint topLeft) const {
    const QIcon icon = Icon(index);
    if (!icon.isNull()) icon.paint(&painter, QRect(topLeft, size_));
}

QIcon ImageList::Placeholder() {
    return PlaceholderIcon().isNull() ? GenericFileIcon() : PlaceholderIcon();
}

// Reaches later Add and Replace calls only: entries already filled with a placeholder keep the
// icon they were given.
void ImageList::SetPlaceholder(const QIcon& icon) { PlaceholderIcon() = icon; }

}  // namespace platform::qt
