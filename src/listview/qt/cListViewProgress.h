// The progress painter: turns one column of a report list into progress
// bars. It subclasses the list window and, in every paint, keeps the list
// from painting the cells that carry bars (before the list's own painting)
// and draws the bars over the list (after it): a framed bar filled in
// proportion to the cell's number, with "NN %" centred over it. A cell whose
// text is empty gets no bar.
//
// Colours are set as OLE colours (plain or system colour codes) and kept as
// the RGB value of the moment they are set. Works through list messages and
// the drawing calls of our layer only, on any list window whose paint reaches
// its procedure as WM_PAINT (QtListView). UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Paint.h"
#include "platform/SystemColors.h"
#include "platform/Window.h"

namespace listview {
class WindowSubclasser;
}

namespace listview::qt {

class cListViewProgress {
public:
    cListViewProgress();
    ~cListViewProgress();  // ends the subclass and closes the theme
    cListViewProgress(const cListViewProgress&) = delete;
    cListViewProgress& operator=(const cListViewProgress&) = delete;

    std::int32_t SubItemProgress() const { return subItemProgress_; }
    void SetSubItemProgress(std::int32_t NewSubItemProgress) { subItemProgress_ = NewSubItemProgress; }
    // A colour that cannot be translated leaves the stored one as it was.
    platform::ColorRef BackColor() const { return backColor_; }
    void SetBackColor(platform::OleColor NewBackColor);
    platform::ColorRef BorderColor() const { return borderColor_; }
    void SetBorderColor(platform::OleColor NewBorderColor);
    platform::ColorRef FillColor() const { return fillColor_; }
    void SetFillColor(platform::OleColor NewFillColor);
    platform::ColorRef TextColor() const { return textColor_; }
    void SetTextColor(platform::OleColor NewTextColor);
    bool NoEraseBackGroud() const { return noEraseBackGroud_; }
    void SetNoEraseBackGroud(bool Value) { noEraseBackGroud_ = Value; }
    bool TextVisible() const { return textVisible_; }
    void SetTextVisible(bool Value) { textVisible_ = Value; }
    bool UseWindowsTheme() const { return useWindowsTheme_; }
    void SetUseWindowsTheme(bool Value);

    // False when already attached or when the window cannot be subclassed.
    bool SubClassListView(platform::WindowHandle hwnd);
    void StopSubClass();
    // Repaints every visible bar.
    void Refresh();

    // A cell of any list, at most 31 characters; empty on any failure.
    std::string GetSubItemText(platform::WindowHandle hwnd, std::int32_t iItem, std::int32_t iSubItem);
    void SetSubItemText(platform::WindowHandle hwnd, std::int32_t Item, std::int32_t SubItem,
                        std::string_view NewText);

private:
    static constexpr int TEXT_BUFFER = 33;

    void OnListMessage(bool Before, bool& Handled, platform::LResult& ReturnValue, platform::WindowHandle hWnd,
                       std::uint32_t uMsg, platform::WParam wParam, platform::LParam lParam,
                       std::intptr_t& UserValue);
    void ProtectBars();
    void PaintBars();
    // The cell in client pixels; none when the list cannot tell.
    std::optional<platform::Rect> GetSubItemRect(platform::WindowHandle list, std::int32_t row,
                                                 std::int32_t column);
    void DrawClassicBar(platform::DeviceContext* dc, const platform::Rect& rect, std::int32_t value);
    void DrawThemedBar(platform::DeviceContext* dc, const platform::Rect& rect, std::int32_t value);
    void OpenTheme();
    void CloseTheme();

    bool subclassed_ = false;
    platform::WindowHandle list_ = 0;
    std::uintptr_t theme_ = 0;
    std::int32_t subItemProgress_ = 0;
    platform::ColorRef backColor_ = 0;
    platform::ColorRef borderColor_ = 0;
    platform::ColorRef fillColor_ = 0;
    platform::ColorRef textColor_ = 0;
    bool textVisible_ = true;
    bool useWindowsTheme_ = false;
    bool noEraseBackGroud_ = false;
    std::unique_ptr<WindowSubclasser> subclass_;
};

}  // namespace listview::qt
