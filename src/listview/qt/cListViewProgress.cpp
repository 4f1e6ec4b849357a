/*
 * Paints progress bars over one column of a list window by hooking its messages. WM_PAINT reaches
 * OnListMessage twice: ProtectBars first takes the bar areas out of what the list is about to
 * paint, and once the list has painted, PaintBars draws the bars there. Both walk the visible rows
 * and skip cells with empty text, so they must agree on which cells carry a bar. A non-zero theme_
 * selects themed drawing, zero the classic kind. The message handlers and OpenTheme work on list_,
 * so it has to be set first.
 */
#include "listview/qt/cListViewProgress.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "listview/ListMessages.h"
#include "listview/ProgressBarGeometry.h"
#include "listview/WindowSubclasser.h"
#include "listview/modLVState.h"
#include "platform/Gdi.h"
#include "platform/Theme.h"

namespace listview::qt {
namespace {

using platform::DeviceContext;
using platform::LParam;
using platform::Rect;
using platform::WindowHandle;
using platform::WParam;

// DT_VCENTER takes effect only together with DT_SINGLELINE.
constexpr std::uint32_t DRAW_LABEL = platform::DT_SINGLELINE | platform::DT_VCENTER | platform::DT_CENTER;

platform::LResult Send(WindowHandle list, std::uint32_t msg, WParam wParam = 0, LParam lParam = 0) {
    return platform::SendMessage(list, msg, wParam, lParam);
}

WParam RowArg(std::int32_t row) { return static_cast<WParam>(static_cast<std::intptr_t>(row)); }

// A cell's text into the caller's buffer, so that a paint reads every row
// without allocating.
std::string_view ReadSubItemText(WindowHandle list, std::int32_t row, std::int32_t subItem,
                                 char (&buffer)[33]) {
    ListItemRecord record;
    record.mask = LVIF_TEXT;
    record.subItem = subItem;
    record.text = buffer;
    // The limit includes the closing NUL, so at most 31 characters arrive, and buffer[32] stays a
    // NUL that bounds strlen below.
    record.textMax = 32;
    buffer[0] = '\0';
    buffer[32] = '\0';
    const platform::LResult n = Send(list, LVM_GETITEMTEXTA, RowArg(row), reinterpret_cast<LParam>(&record));
    if (n <= 0) return {};
    // The view points into the caller's buffer and lasts until the next read into it. The smaller
    // length wins: a reply of 40 with 31 characters stored gives 31.
    return {buffer, std::min(static_cast<std::size_t>(n), std::strlen(buffer))};
}

// Right and bottom edges are exclusive, so spans 0..20 and 20..40 only touch and do not intersect.
bool Intersects(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

cListViewProgress::cListViewProgress() {
    WindowSubclasser::CallbackOwner self;
    // The callback holds this object's address, so the hooks must be released before the object
    // goes, as the destructor does.
    self.messageCallback = [this](bool before, bool& handled, platform::LResult& returnValue, WindowHandle hWnd,
                                  std::uint32_t uMsg, WParam wParam, LParam lParam, std::intptr_t& userValue) {
        OnListMessage(before, handled, returnValue, hWnd, uMsg, wParam, lParam, userValue);
    };
    subclass_ = std::make_unique<WindowSubclasser>("cListViewProgress", std::move(self));
    using platform::OleSystemColor;
    // System colours are resolved here once; WM_SYSCOLORCHANGE reopens the theme but leaves these
    // values alone.
    SetBackColor(OleSystemColor(platform::COLOR_BTNFACE));
    SetBorderColor(OleSystemColor(platform::COLOR_BTNSHADOW));
    SetFillColor(platform::Rgb(0, 255, 0));
    SetTextColor(OleSystemColor(platform::COLOR_WINDOWTEXT));
    SetTextVisible(true);
}

cListViewProgress::~cListViewProgress() {
    subclass_->ssc_ReleaseAll();
    subclass_->scb_ReleaseAll();
    CloseTheme();
}

void cListViewProgress::SetBackColor(platform::OleColor NewBackColor) {
    platform::TranslateOleColor(NewBackColor, backColor_);
}

void cListViewProgress::SetBorderColor(platform::OleColor NewBorderColor) {
    platform::TranslateOleColor(NewBorderColor, borderColor_);
}

void cListViewProgress::SetFillColor(platform::OleColor NewFillColor) {
    platform::TranslateOleColor(NewFillColor, fillColor_);
}

void cListViewProgress::SetTextColor(platform::OleColor NewTextColor) {
    platform::TranslateOleColor(NewTextColor, textColor_);
}

void cListViewProgress::SetUseWindowsTheme(bool Value) {
    // Without a list there is no window to open the theme for, and SubClassListView does it later.
    // No repaint is asked for, so the change shows at the next one.
    if (Value && theme_ == 0 && list_ != 0) OpenTheme();
    if (!Value) CloseTheme();
    useWindowsTheme_ = Value;
}

bool cListViewProgress::SubClassListView(WindowHandle hwnd) {
    if (subclassed_) return false;
    // Set before the hook goes in, because the message handler and OpenTheme both use it.
    list_ = hwnd;
    if (!subclass_->ssc_Subclass(hwnd, 0, nullptr, false)) return false;
    subclass_->ssc_AddFilter(hwnd, platform::WM_PAINT, FILTER_BOTH);
    subclass_->ssc_AddFilter(hwnd, platform::WM_SYSCOLORCHANGE, FILTER_AFTER);
    // Asked for beforehand, since marking the message handled has to precede the list's own erase.
    subclass_->ssc_AddFilter(hwnd, platform::WM_ERASEBKGND, FILTER_BEFORE);
    if (useWindowsTheme_ && theme_ == 0) OpenTheme();
    subclassed_ = true;
    return true;
}

// Clearing subclassed_ lets SubClassListView attach again. An open theme stays open here; the
// destructor or SetUseWindowsTheme(false) closes it.
void cListViewProgress::StopSubClass() {
    if (!subclassed_) return;
    subclass_->ssc_Release(list_);
    subclass_->ssc_ReleaseAll();
    subclass_->scb_ReleaseAll();
    subclassed_ = false;
}

// Outside a paint event nothing is drawn at once: PaintBars asks for a context, and a QtListView
// returns none but schedules an update of its viewport, whose paint event then brings the bars.
void cListViewProgress::Refresh() {
    if (list_ != 0) Send(list_, platform::WM_PAINT);
}

std::string cListViewProgress::GetSubItemText(WindowHandle hwnd, std::int32_t iItem, std::int32_t iSubItem) {
    char buffer[TEXT_BUFFER];
    return std::string(ReadSubItemText(hwnd, iItem, iSubItem, buffer));
}

void cListViewProgress::SetSubItemText(WindowHandle hwnd, std::int32_t Item, std::int32_t SubItem,
                                       std::string_view NewText) {
    std::string text(NewText);  // closed by its NUL
    ListItemRecord record;
    record.subItem = SubItem;
    record.text = text.data();
    // Counts the closing NUL: "50" gives 3. SendMessage returns only after the list has handled
    // the message, so the local text lives long enough.
    record.textMax = static_cast<std::int32_t>(text.size() + 1);
    Send(hwnd, LVM_SETITEMTEXTA, RowArg(Item), reinterpret_cast<LParam>(&record));
}

void cListViewProgress::OnListMessage(bool Before, bool& Handled, platform::LResult& /*ReturnValue*/,
                                      WindowHandle /*hWnd*/, std::uint32_t uMsg, WParam /*wParam*/,
                                      LParam /*lParam*/, std::intptr_t& /*UserValue*/) {
    switch (uMsg) {
        case platform::WM_ERASEBKGND:
            if (noEraseBackGroud_) Handled = true;
            break;
        case platform::WM_SYSCOLORCHANGE:
            // Closed first because OpenTheme does nothing while a handle is held. If themes have
            // been switched off meanwhile, theme_ stays 0 and the bars turn classic.
            CloseTheme();
            if (useWindowsTheme_) OpenTheme();
            break;
        case platform::WM_PAINT:
            if (Before)
                ProtectBars();
            else
                PaintBars();
            break;
        default: break;
    }
}

// Takes the bars out of the area the list is about to paint, so that each
// bar's pixels are painted once per paint, by the painter.
void cListViewProgress::ProtectBars() {
    const auto count = static_cast<std::int32_t>(Send(list_, LVM_GETITEMCOUNT));
    platform::PaintStruct ps;
    platform::BeginPaint(list_, &ps);
    // BeginPaint has just emptied the pending area, so its bounding rectangle is put back;
    // otherwise the list would find nothing left to paint. The bars are then cut out of it one by
    // one.
    platform::InvalidateRect(list_, &ps.paint, false);
    const RowRange rows = VisibleRows(static_cast<std::int32_t>(Send(list_, LVM_GETTOPINDEX)),
                                      static_cast<std::int32_t>(Send(list_, LVM_GETCOUNTPERPAGE)), count);
    char buffer[TEXT_BUFFER];
    for (std::int32_t row = rows.first; row < rows.end; ++row) {
        if (ReadSubItemText(list_, row, subItemProgress_, buffer).empty()) continue;
        const std::optional<Rect> cell = GetSubItemRect(list_, row, subItemProgress_);
        if (!cell) continue;
        // Rows run from top to bottom, so the first cell ending below the paint area ends the
        // walk: with the area's bottom at 100, a cell ending at 100 is still handled, one ending
        // at 101 is not.
        if (ps.paint.bottom < cell->bottom) break;
        // Only the bar is validated; any part of the cell outside it stays for the list to paint.
        const Rect bar = BarRect(*cell);
        platform::ValidateRect(list_, &bar);
    }
    platform::EndPaint(list_, &ps);
}

void cListViewProgress::PaintBars() {
    DeviceContext* dc = platform::GetDC(list_);
    if (dc == nullptr) return;
    const auto count = static_cast<std::int32_t>(Send(list_, LVM_GETITEMCOUNT));
    const auto font = static_cast<platform::GdiObject>(Send(list_, platform::WM_GETFONT));
    // A list that reports no font leaves the context's own in place, and oldFont stays 0 so that
    // nothing is restored at the end.
    const platform::GdiObject oldFont = font != 0 ? platform::SelectObject(dc, font) : 0;
    // Keeps the label from painting a background box over the bar.
    platform::SetBkMode(dc, platform::TRANSPARENT);

    const RowRange rows = VisibleRows(static_cast<std::int32_t>(Send(list_, LVM_GETTOPINDEX)),
                                      static_cast<std::int32_t>(Send(list_, LVM_GETCOUNTPERPAGE)), count);
    // Bars outside the paint's area would be drawn only to be clipped away.
    Rect area;
    // Without a clip box the area is empty, and the visible cells fail the Intersects test below.
    if (!platform::GetClipBox(dc, area)) area = {};
    char buffer[TEXT_BUFFER];
    for (std::int32_t row = rows.first; row < rows.end; ++row) {
        const std::string_view text = ReadSubItemText(list_, row, subItemProgress_, buffer);
        if (text.empty()) continue;
        const std::optional<Rect> cell = GetSubItemRect(list_, row, subItemProgress_);
        if (!cell || !Intersects(*cell, area)) continue;
        const Rect bar = BarRect(*cell);
        const std::int32_t value = ProgressValue(text);
        if (theme_ != 0) {
            DrawThemedBar(dc, bar, value);
        } else {
            std::int32_t indent = 0;
            LVGetStateAndIndent(list_, row, indent);
            // DrawClassicBar takes its colour from fillColor_, so the row's colour has to be
            // stored there before the call.
            SetFillColor(ProgressFillColor(indent, value));
            DrawClassicBar(dc, bar, value);
        }
        if (textVisible_) {
            platform::SetTextColor(dc, textColor_);
            // Centred in the whole cell rather than in the bar's rectangle.
            platform::DrawText(dc, ProgressLabel(value), *cell, DRAW_LABEL);
        }
    }
    if (oldFont != 0) platform::SelectObject(dc, oldFont);
    platform::ReleaseDC(list_, dc);
}

std::optional<Rect> cListViewProgress::GetSubItemRect(WindowHandle list, std::int32_t row, std::int32_t column) {
    ListRect r;
    // The message reads its input from the rectangle it fills: the column goes in as top, the
    // wanted part as left. Column 2 is sent as top = 2, and the reply overwrites it with a pixel
    // position.
    r.top = column;
    r.left = LVIR_LABEL;
    if (Send(list, LVM_GETSUBITEMRECT, RowArg(row), reinterpret_cast<LParam>(&r)) == 0) return std::nullopt;
    return Rect{r.left, r.top, r.right, r.bottom};
}

void cListViewProgress::DrawClassicBar(DeviceContext* dc, const Rect& rect, std::int32_t value) {
    {
        const platform::ScopedGdiObject pen(platform::CreatePen(platform::PS_SOLID, 1, borderColor_));
        const platform::ScopedGdiObject brush(platform::CreateSolidBrush(backColor_));
        const platform::GdiObject oldPen = platform::SelectObject(dc, pen.get());
        const platform::GdiObject oldBrush = platform::SelectObject(dc, brush.get());
        platform::Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
        // The old pen and brush go back before the scope ends, since a GDI object must not be
        // deleted while it is selected.
        if (oldPen != 0) platform::SelectObject(dc, oldPen);
        if (oldBrush != 0) platform::SelectObject(dc, oldBrush);
    }
    const Rect fill = ClassicFillRect(rect, value);
    // An empty fill leaves just the frame and the background.
    if (fill.IsEmpty()) return;
    const platform::ScopedGdiObject brush(platform::CreateSolidBrush(fillColor_));
    platform::FillRect(dc, fill, brush.get());
}

void cListViewProgress::DrawThemedBar(DeviceContext* dc, const Rect& rect, std::int32_t value) {
    if (platform::DrawThemeBackground(theme_, dc, platform::PP_BAR, 0, rect, &rect) != platform::S_OK) {
        // Classic from now on, until the theme is asked for again.
        DrawClassicBar(dc, rect, value);
        // With theme_ at 0, the remaining rows of this same paint take the classic branch in
        // PaintBars.
        CloseTheme();
        return;
    }
    // A bar 4 pixels wide or less shows its track alone; from 5 pixels on the chunk is drawn.
    if (rect.right - rect.left - 4 <= 0) return;
    const Rect chunk = ThemedChunkRect(rect, value);
    platform::DrawThemeBackground(theme_, dc, platform::PP_CHUNK, 2, chunk, &chunk);
}

void cListViewProgress::OpenTheme() {
    // theme_ stays 0 when themes are inactive or the window has no theme data, which PaintBars
    // reads as classic drawing.
    if (theme_ == 0 && platform::IsThemeActive()) theme_ = platform::OpenThemeData(list_, "Progress");
}

void cListViewProgress::CloseTheme() {
    if (theme_ == 0) return;
    platform::CloseThemeData(theme_);
    // Zeroed so that a second close returns at once and OpenTheme can open again.
    theme_ = 0;
}

}  // namespace listview::qt
