/*
 * Keeps pens, brushes, fonts and bitmaps in one table behind numeric handles and draws with them
 * through QPainter. A context stores only handles and colours; Rectangle and DrawText look the
 * handles up as they draw and use a default entry when one is zero or stale. Bitmaps differ:
 * selecting one opens a painter on its pixels, so it is tied to a single memory context until
 * deselected. BitBlt and GetPixel read those same pixels. Hence the order for a bitmap: create,
 * select, draw, copy out, select the old one back, delete.
 */
#include "platform/qt/QtGdi.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QString>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/qt/QtDeviceContext.h"

namespace platform {
namespace {

// The order is relied on: Stock takes the value minus one as a slot index, so the GdiTable
// constructor must add its defaults in this same order.
enum class Kind : std::uint8_t { Free, Pen, Brush, Font, Bitmap };

struct GdiEntry {
    Kind kind = Kind::Free;
    // Starts at 1 and skips 0 on wrapping, so the upper half of a handle is never zero.
    std::uint32_t generation = 1;
    bool stock = false;
    int penStyle = PS_SOLID;
    ColorRef color = 0;
    QImage image;               // a bitmap's pixels, or a pattern brush's pattern
    std::optional<QFont> font;  // none on the stock font: the context's own
    // While this is set, DeleteObject refuses the bitmap and no other context can select it,
    // because a painter is open on its image.
    DeviceContext* selectedInto = nullptr;  // a bitmap's memory context
};

GdiEntry MakeEntry(Kind kind, ColorRef color = 0, int penStyle = PS_SOLID, bool stock = false) {
    GdiEntry e;
    e.kind = kind;
    e.color = color & 0xFFFFFF;
    e.penStyle = penStyle;
    e.stock = stock;
    return e;
}

// Handles carry the slot and its generation, so a deleted handle never finds
// the object that later reuses its slot. Slots are kept and reused: a paint
// step that creates and deletes a pen per bar allocates nothing of ours.
class GdiTable {
public:
    static GdiTable& Get() {
        static GdiTable table;
        return table;
    }

    // A reused slot keeps the generation that Remove advanced; the new entry's own initial 1 would
    // make old handles to the slot match again.
    GdiObject Add(GdiEntry entry) {
        std::uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
            entry.generation = entries_[index]->generation;
            *entries_[index] = std::move(entry);
        } else {
            index = static_cast<std::uint32_t>(entries_.size());
            entries_.push_back(std::make_unique<GdiEntry>(std::move(entry)));
        }
        return HandleOf(index);
    }

    // The low 32 bits are the slot index plus one, the high 32 bits the generation:
    // 0x0000000300000005 means index 4, generation 3. The offset of one makes handle 0 fail here.
    // With a kind given, a live object of another kind is not found either.
    GdiEntry* Find(GdiObject handle, std::optional<Kind> kind = std::nullopt) {
        const std::uint64_t slot = (handle & 0xFFFFFFFFu);
        if (slot == 0 || slot > entries_.size()) return nullptr;
        GdiEntry* e = entries_[slot - 1].get();
        if (e->kind == Kind::Free || e->generation != (static_cast<std::uint64_t>(handle) >> 32)) return nullptr;
        if (kind && e->kind != *kind) return nullptr;
        return e;
    }

    // The handle must already have passed Find, since the index is used unchecked. Overwriting the
    // entry releases its image and font at once; only the slot and its next generation stay.
    void Remove(GdiObject handle) {
        const auto index = static_cast<std::uint32_t>((handle & 0xFFFFFFFFu) - 1);
        GdiEntry& e = *entries_[index];
        const std::uint32_t next = e.generation + 1 == 0 ? 1 : e.generation + 1;
        e = GdiEntry{};
        e.generation = next;
        free_.push_back(index);
    }

    // Works because the constructor fills the first four slots and DeleteObject never frees them:
    // the brush, Kind value 2, is at index 1.
    GdiObject Stock(Kind kind) const { return HandleOf(static_cast<std::uint32_t>(kind) - 1); }

private:
    static_assert(sizeof(GdiObject) >= 8, "handles carry a 32-bit generation");

    GdiTable() {
        // The contexts' defaults, in Kind order: black pen, white brush, the
        // context's own font, no bitmap (a 1x1 placeholder).
        GdiEntry pen = MakeEntry(Kind::Pen, 0, PS_SOLID, true);
        GdiEntry brush = MakeEntry(Kind::Brush, 0xFFFFFF, PS_SOLID, true);
        GdiEntry font = MakeEntry(Kind::Font, 0, PS_SOLID, true);
        GdiEntry bitmap = MakeEntry(Kind::Bitmap, 0, PS_SOLID, true);
        bitmap.image = QImage(1, 1, QImage::Format_RGB32);
        bitmap.image.fill(Qt::black);
        for (auto* e : {&pen, &brush, &font, &bitmap}) Add(std::move(*e));
    }
    GdiObject HandleOf(std::uint32_t index) const {
        return (static_cast<GdiObject>(entries_[index]->generation) << 32) | (index + 1);
    }

    // Held by pointer so that entries stay put when the vector grows: an open painter refers to
    // the image inside its entry, and callers hold entry pointers.
    std::vector<std::unique_ptr<GdiEntry>> entries_;
    std::vector<std::uint32_t> free_;
};

// A painter is not a member of QtDeviceContext, so it is held in a base
// that is built before it.
struct PainterHolder {
    QPainter memoryPainter;
};

class MemoryContext final : private PainterHolder, public qt::QtDeviceContext {
public:
    MemoryContext() : QtDeviceContext(memoryPainter) {}
    // Ends the painter while its image still exists and clears the bitmap's back pointer, which
    // would otherwise name a destroyed context.
    ~MemoryContext() override { Deselect(); }

    GdiObject Bitmap() const { return bitmap_; }
    const QImage* Image() const {
        const GdiEntry* e = GdiTable::Get().Find(bitmap_, Kind::Bitmap);
        return e ? &e->image : nullptr;
    }
    // The stock bitmap only empties the context: no painter is opened, so drawing calls fail until
    // a real bitmap is selected.
    void Select(GdiObject handle, GdiEntry& entry) {
        Deselect();
        if (entry.stock) return;
        bitmap_ = handle;
        entry.selectedInto = this;
        memoryPainter.begin(&entry.image);
    }
    // Harmless when nothing is selected: the painter is inactive and handle 0 finds no entry.
    void Deselect() {
        if (memoryPainter.isActive()) memoryPainter.end();
        if (GdiEntry* e = GdiTable::Get().Find(bitmap_, Kind::Bitmap)) e->selectedInto = nullptr;
        bitmap_ = 0;
    }

private:
    GdiObject bitmap_ = 0;  // 0: nothing to draw on
};

std::vector<std::unique_ptr<MemoryContext>>& MemoryContexts() {
    GdiTable::Get();  // built first, so that it outlives the contexts at exit
    static std::vector<std::unique_ptr<MemoryContext>> contexts;
    return contexts;
}

qt::QtDeviceContext* ContextOf(DeviceContext* dc) { return dynamic_cast<qt::QtDeviceContext*>(dc); }

// Drawing calls get their painter here, so a null or foreign context and a memory context without
// a bitmap all fail in the same way.
QPainter* ActivePainter(qt::QtDeviceContext* dc) {
    if (!dc) return nullptr;
    QPainter& p = dc->Painter();
    return p.isActive() ? &p : nullptr;
}

QColor ToQColor(ColorRef c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

// Right and bottom are exclusive: left 2 and right 5 give a width of 3, pixels 2 to 4.
QRect ToQRect(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }

// The object a context names, or the default when it names none or a deleted one.
const GdiEntry& Selected(GdiObject handle, Kind kind) {
    // This fallback is what lets a pen, brush or font be deleted while a context still names it.
    GdiTable& table = GdiTable::Get();
    const GdiEntry* e = table.Find(handle, kind);
    return e ? *e : *table.Find(table.Stock(kind));
}

void FillWithBrush(QPainter& p, const QRect& r, const GdiEntry& brush) {
    if (r.isEmpty()) return;
    if (brush.image.isNull()) {
        p.fillRect(r, ToQColor(brush.color));
        return;
    }
    // The pattern is anchored at the context's origin, not at the rectangle, so that neighbouring
    // fills continue it without a seam. The painter's own origin is put back afterwards.
    const QPoint origin = p.brushOrigin();
    p.setBrushOrigin(0, 0);
    p.fillRect(r, QBrush(brush.image));
    p.setBrushOrigin(origin);
}

}  // namespace

// The width is ignored; Rectangle draws its frame one pixel thick whatever is asked for. Styles
// other than solid and null give 0.
GdiObject CreatePen(int style, int /*width*/, ColorRef color) {
    if (style != PS_SOLID && style != PS_NULL) return 0;
    return GdiTable::Get().Add(MakeEntry(Kind::Pen, color, style));
}

GdiObject CreateSolidBrush(ColorRef color) {
    return GdiTable::Get().Add(MakeEntry(Kind::Brush, color));
}

GdiObject CreatePatternBrush(GdiObject bitmap) {
    GdiEntry* source = GdiTable::Get().Find(bitmap, Kind::Bitmap);
    if (!source) return 0;
    GdiEntry brush = MakeEntry(Kind::Brush);
    // A deep copy: the bitmap may be selected into a context and drawn on later.
    brush.image = source->image.copy();
    return GdiTable::Get().Add(std::move(brush));
}

// The size is checked before the image is made, and a failed allocation also gives 0. The context
// is not consulted: bitmaps share one pixel format.
GdiObject CreateCompatibleBitmap(DeviceContext* /*dc*/, int width, int height) {
    constexpr int limit = 32767;
    if (width <= 0 || height <= 0 || width > limit || height > limit) return 0;
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return 0;
    image.fill(Qt::black);
    return qt::CreateBitmapFrom(image);
}

// The name goes to QImage as a file name. The picture is painted over white because the table's
// format has no alpha: transparent parts come out white.
GdiObject LoadResourceBitmap(std::string_view name) {
    const QImage picture(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    if (picture.isNull()) return 0;
    QImage image(picture.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.drawImage(0, 0, picture);
    p.end();
    return qt::CreateBitmapFrom(image);
}

bool GetBitmapSize(GdiObject bitmap, int& width, int& height) {
    const GdiEntry* e = GdiTable::Get().Find(bitmap, Kind::Bitmap);
    if (!e) return false;
    width = e->image.width();
    height = e->image.height();
    return true;
}

// Refuses stock objects and a bitmap that is still selected. A selected pen, brush or font may go:
// the context's handle then turns stale and the default takes its place.
bool DeleteObject(GdiObject object) {
    GdiTable& table = GdiTable::Get();
    const GdiEntry* e = table.Find(object);
    if (!e || e->stock || e->selectedInto) return false;
    table.Remove(object);
    return true;
}

DeviceContext* CreateCompatibleDC(DeviceContext* /*dc*/) {
    return MemoryContexts().emplace_back(std::make_unique<MemoryContext>()).get();
}

// Only contexts made by CreateCompatibleDC are in the list; null or a widget's context gives
// false. Erasing one destroys it, which also releases its bitmap for deletion.
bool DeleteDC(DeviceContext* dc) {
    auto& contexts = MemoryContexts();
    const auto it = std::find_if(contexts.begin(), contexts.end(), [dc](const auto& c) { return c.get() == dc; });
    if (it == contexts.end()) return false;
    contexts.erase(it);
    return true;
}

// Returns what was selected before, so that the caller can select it back. A first pen put into a
// fresh context returns the stock pen; selecting that again stores 0, the context's default.
GdiObject SelectObject(DeviceContext* dc, GdiObject object) {
    qt::QtDeviceContext* context = ContextOf(dc);
    GdiTable& table = GdiTable::Get();
    GdiEntry* e = table.Find(object);
    if (!context || !e) return 0;
    const GdiObject stored = e->stock ? 0 : object;
    const auto swap = [&](std::uintptr_t& slot) {
        // If the previous object has been deleted meanwhile, the stock handle is returned, so the
        // caller never gets a stale one to restore.
        const GdiObject previous = table.Find(slot, e->kind) ? slot : table.Stock(e->kind);
        slot = stored;
        return previous;
    };
    qt::DrawingState& state = context->State();
    switch (e->kind) {
        case Kind::Pen: return swap(state.pen);
        case Kind::Brush: return swap(state.brush);
        case Kind::Font: return swap(state.font);
        case Kind::Bitmap: {
            auto* memory = dynamic_cast<MemoryContext*>(context);
            // A bitmap needs a memory context and can be in only one at a time, as each would open
            // its own painter on the image.
            if (!memory || (e->selectedInto && e->selectedInto != memory)) return 0;
            const GdiObject previous = memory->Bitmap() ? memory->Bitmap() : table.Stock(Kind::Bitmap);
            // Selecting the current bitmap again leaves its painter running instead of ending and
            // reopening it.
            if (previous != object) memory->Select(object, *e);
            return previous;
        }
        case Kind::Free: break;
    }
    return 0;
}

ColorRef SetTextColor(DeviceContext* dc, ColorRef color) {
    qt::QtDeviceContext* context = ContextOf(dc);
    if (!context) return CLR_INVALID;
    return std::exchange(context->State().textColor, color & 0xFFFFFF);
}

ColorRef SetBkColor(DeviceContext* dc, ColorRef color) {
    qt::QtDeviceContext* context = ContextOf(dc);
    if (!context) return CLR_INVALID;
    return std::exchange(context->State().bkColor, color & 0xFFFFFF);
}

int SetBkMode(DeviceContext* dc, int mode) {
    qt::QtDeviceContext* context = ContextOf(dc);
    if (!context || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    return std::exchange(context->State().bkMode, mode);
}

// Corners may come in either order. For 0, 0, 10, 5 a solid pen frames columns 0 to 9 and rows 0
// to 4, and the brush fills columns 1 to 8 and rows 1 to 3. With a null pen the brush fills
// columns 0 to 8 and rows 0 to 3.
bool Rectangle(DeviceContext* dc, int left, int top, int right, int bottom) {
    qt::QtDeviceContext* context = ContextOf(dc);
    QPainter* p = ActivePainter(context);
    if (!p) return false;
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    const GdiEntry& pen = Selected(context->State().pen, Kind::Pen);
    const GdiEntry& brush = Selected(context->State().brush, Kind::Brush);
    if (pen.penStyle == PS_NULL) {
        // Without a frame the inside reaches one pixel less far.
        FillWithBrush(*p, ToQRect(left, top, right - 1, bottom - 1), brush);
        return true;
    }
    FillWithBrush(*p, ToQRect(left + 1, top + 1, right - 1, bottom - 1), brush);
    const QColor frame = ToQColor(pen.color);
    // The four clamps keep each strip inside the rectangle when it is less than a pixel thick:
    // with top equal to bottom the strips have no height and nothing is drawn.
    p->fillRect(ToQRect(left, top, right, std::min(top + 1, bottom)), frame);
    p->fillRect(ToQRect(left, std::max(bottom - 1, top), right, bottom), frame);
    p->fillRect(ToQRect(left, top, std::min(left + 1, right), bottom), frame);
    p->fillRect(ToQRect(std::max(right - 1, left), top, right, bottom), frame);
    return true;
}

// Uses the brush passed in, not the selected one, and draws no frame. An unknown brush gives 0
// instead of falling back to the default.
int FillRect(DeviceContext* dc, const Rect& rect, GdiObject brush) {
    QPainter* p = ActivePainter(ContextOf(dc));
    const GdiEntry* b = GdiTable::Get().Find(brush, Kind::Brush);
    if (!p || !b) return 0;
    FillWithBrush(*p, ToQRect(rect.left, rect.top, rect.right, rect.bottom), *b);
    return 1;
}

// Text is read as Latin-1, one byte per character. Centring wins when both DT_CENTER and DT_RIGHT
// are set, and vertical alignment counts only with DT_SINGLELINE; other text starts at the top.
int DrawText(DeviceContext* dc, std::string_view text, const Rect& rect, std::uint32_t format) {
    qt::QtDeviceContext* context = ContextOf(dc);
    QPainter* p = ActivePainter(context);
    if (!p) return 0;
    int flags = (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
    }
    if (format & DT_NOCLIP) flags |= Qt::TextDontClip;

    const qt::DrawingState& state = context->State();
    const GdiEntry& font = Selected(state.font, Kind::Font);
    // The painter may be a widget's own, so the four settings changed below are saved here and put
    // back after the text is drawn.
    const QPen pen = p->pen();
    const QFont painterFont = p->font();
    const Qt::BGMode mode = p->backgroundMode();
    const QBrush background = p->background();
    p->setPen(ToQColor(state.textColor));
    // The stock font holds no QFont, so the painter's current font stays in use.
    if (font.font) p->setFont(*font.font);
    p->setBackgroundMode(state.bkMode == OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode);
    if (state.bkMode == OPAQUE) p->setBackground(ToQColor(state.bkColor));
    QRect bounds;
    p->drawText(ToQRect(rect.left, rect.top, rect.right, rect.bottom), flags,
                QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())), &bounds);
    p->setPen(pen);
    p->setFont(painterFont);
    p->setBackgroundMode(mode);
    p->setBackground(background);
    // At least 1, so that drawing an empty text is not mistaken for the failure result 0.
    return std::max(bounds.height(), 1);
}

bool BitBlt(DeviceContext* dest, int x, int y, int width, int height, DeviceContext* source, int sourceX,
            int sourceY, std::uint32_t rop) {
    QPainter* p = ActivePainter(ContextOf(dest));
    auto* memory = dynamic_cast<MemoryContext*>(source);
    const QImage* image = memory ? memory->Image() : nullptr;
    if (!p || !image || rop != SRCCOPY) return false;
    if (width <= 0 || height <= 0) return true;
    const QRect from(sourceX, sourceY, width, height);
    const QPainter::CompositionMode mode = p->compositionMode();
    // Replaces the target's pixels instead of blending into them.
    p->setCompositionMode(QPainter::CompositionMode_Source);
    if (source == dest)
        p->drawImage(QPoint(x, y), image->copy(from));  // the source would change under the copy
    else
        p->drawImage(QPoint(x, y), *image, from);
    p->setCompositionMode(mode);
    return true;
}

bool GetClipBox(DeviceContext* dc, Rect& box) {
    QPainter* p = ActivePainter(ContextOf(dc));
    if (!p) return false;
    // Inside a paint event Qt clips to the event's area on its own (the system clip, in device pixels).
    const QRegion system = p->paintEngine() ? p->paintEngine()->systemClip() : QRegion();
    QRect area = system.isEmpty() ? QRect(0, 0, p->device()->width(), p->device()->height())
                                  : p->deviceTransform().inverted().mapRect(system.boundingRect());
    if (p->hasClipping()) area &= p->clipBoundingRect().toAlignedRect();
    // Computed from the width because QRect::right() is inclusive: left 10 and width 20 give 30
    // here, where right() would say 29. The box is written even when it is empty and the result is
    // false.
    box = {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
    return !area.isEmpty();
}

// Reads only from a memory context with a bitmap selected; a widget's context or a point outside
// the image gives CLR_INVALID. The channels are taken apart and repacked because QRgb holds red
// and blue the other way round.
ColorRef GetPixel(DeviceContext* dc, int x, int y) {
    auto* memory = dynamic_cast<MemoryContext*>(dc);
    const QImage* image = memory ? memory->Image() : nullptr;
    if (!image || !image->valid(x, y)) return CLR_INVALID;
    const QRgb c = image->pixel(x, y);
    return Rgb(qRed(c), qGreen(c), qBlue(c));
}

namespace qt {

GdiObject CreateFontFrom(const QFont& font) {
    GdiEntry entry = MakeEntry(Kind::Font);
    entry.font = font;
    return GdiTable::Get().Add(std::move(entry));
}

GdiObject CreateBitmapFrom(const QImage& image) {
    if (image.isNull()) return 0;
    GdiEntry entry = MakeEntry(Kind::Bitmap);
    // Conversion gives new bitmaps the same format as the stock one and drops any alpha channel.
    entry.image = image.convertToFormat(QImage::Format_RGB32);
    return GdiTable::Get().Add(std::move(entry));
}

// Points into the table's entry, so it must not be used after the bitmap is deleted. The stock
// bitmap counts as none.
const QImage* BitmapImage(GdiObject bitmap) {
    const GdiEntry* e = GdiTable::Get().Find(bitmap, Kind::Bitmap);
    return e && !e->stock ? &e->image : nullptr;
}

}  // namespace qt
}  // namespace platform
