// An image list: pictures of one size (16x16 for rows and state marks, 24x24
// for the button, 32x32 for the toolbar), numbered from 0 in the order added,
// optionally under a unique key. A list is known to window-free code by its
// handle (LVM_SETIMAGELIST carries it); FromHandle finds the object again.
// Pictures are never removed: Replace changes one in place and Changed tells
// the views that show it.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <cstdint>
#include <string>
#include <vector>

class QPainter;

namespace platform::qt {

using ImageListHandle = std::uintptr_t;  // 0 is "no list"

class ImageList : public QObject {
    Q_OBJECT
public:
    ImageList(int width, int height, QObject* parent = nullptr);
    ~ImageList() override;

    ImageListHandle Handle() const { return handle_; }
    // nullptr for 0, an unknown or a destroyed list's handle.
    static ImageList* FromHandle(ImageListHandle handle);

    QSize ImageSize() const { return size_; }
    void SetImageSize(int width, int height);
    int Count() const { return static_cast<int>(images_.size()); }

    // Appends; returns the new picture's index, or -1 when the key is already
    // used (an empty key is no key). A null icon stands for the placeholder.
    int Add(const QIcon& icon, const std::string& key = {});
    int AddPlaceholder(const std::string& key = {}) { return Add(Placeholder(), key); }
    // False for an index outside the list; a null icon puts the placeholder.
    bool Replace(int index, const QIcon& icon);
    int IndexOf(const std::string& key) const;  // -1 when absent

    // Null for an index outside the list.
    QIcon Icon(int index) const;
    // At the list's size; a null pixmap for an index outside the list.
    QPixmap Pixmap(int index, qreal devicePixelRatio = 1.0) const;
    // At the list's size with its top left at topLeft; nothing outside the list.
    void Draw(QPainter& painter, int index, QPoint topLeft) const;

    // The picture of an entry whose own one is missing (the main window sets
    // its own icon); a drawn generic picture until then.
    static QIcon Placeholder();
    static void SetPlaceholder(const QIcon& icon);

signals:
    void Changed(int index);  // -1: every picture (new size)

private:
    struct Entry {
        QIcon icon;
        std::string key;
    };
    ImageListHandle handle_;
    QSize size_;
    std::vector<Entry> images_;
};

}  // namespace platform::qt
