/*
 * Translates a Qt palette into the numbered system colours and stores them one by one with
 * SetSysColor. Nothing is kept between calls, so a palette change needs a new call. Indexes
 * missing from the table are not written.
 */
#include "platform/qt/QtSystemColors.h"

#include <QColor>

#include "platform/SystemColors.h"

namespace platform::qt {
namespace {

// Alpha is dropped: a half-transparent palette colour is stored as if it were opaque.
ColorRef ToRgb(const QColor& c) { return Rgb(c.red(), c.green(), c.blue()); }

}  // namespace

void FillSystemColors(const QPalette& pal) {
    using R = QPalette::ColorRole;
    const auto active = [&](R role) { return ToRgb(pal.color(QPalette::Active, role)); };
    const auto inactive = [&](R role) { return ToRgb(pal.color(QPalette::Inactive, role)); };
    // Text and background entries come from roles that Qt pairs, so they should be changed
    // together: WindowText on Window for menus, Text on Base for windows, ButtonText on Button,
    // HighlightedText on Highlight for captions and selections. Inactive captions and borders read
    // the palette's inactive group, and grey text its disabled group. Several indexes share a role
    // and so get equal colours, as COLOR_SCROLLBAR and COLOR_BTNSHADOW do with Mid.
    const struct { int index; ColorRef color; } entries[] = {
        {COLOR_SCROLLBAR, active(R::Mid)},
        {COLOR_BACKGROUND, active(R::Dark)},
        {COLOR_ACTIVECAPTION, active(R::Highlight)},
        {COLOR_INACTIVECAPTION, inactive(R::Highlight)},
        {COLOR_MENU, active(R::Window)},
        {COLOR_WINDOW, active(R::Base)},
        {COLOR_WINDOWFRAME, active(R::Shadow)},
        {COLOR_MENUTEXT, active(R::WindowText)},
        {COLOR_WINDOWTEXT, active(R::Text)},
        {COLOR_CAPTIONTEXT, active(R::HighlightedText)},
        {COLOR_ACTIVEBORDER, active(R::Window)},
        {COLOR_INACTIVEBORDER, inactive(R::Window)},
        {COLOR_APPWORKSPACE, active(R::Dark)},
        {COLOR_HIGHLIGHT, active(R::Highlight)},
        {COLOR_HIGHLIGHTTEXT, active(R::HighlightedText)},
        {COLOR_BTNFACE, active(R::Button)},
        {COLOR_BTNSHADOW, active(R::Mid)},
        {COLOR_GRAYTEXT, ToRgb(pal.color(QPalette::Disabled, R::Text))},
        {COLOR_BTNTEXT, active(R::ButtonText)},
        {COLOR_INACTIVECAPTIONTEXT, inactive(R::HighlightedText)},
        {COLOR_3DHILIGHT, active(R::Light)},
        {COLOR_3DDKSHADOW, active(R::Shadow)},
        {COLOR_3DLIGHT, active(R::Midlight)},
        {COLOR_INFOTEXT, active(R::ToolTipText)},
        {COLOR_INFOBK, active(R::ToolTipBase)},
        {COLOR_HOTLIGHT, active(R::Link)},
        {COLOR_GRADIENTACTIVECAPTION, active(R::Highlight)},
        {COLOR_GRADIENTINACTIVECAPTION, inactive(R::Highlight)},
        {COLOR_MENUHILIGHT, active(R::Highlight)},
        {COLOR_MENUBAR, active(R::Window)},
    };
    for (const auto& e : entries) SetSysColor(e.index, e.color);
}

}  // namespace platform::qt
