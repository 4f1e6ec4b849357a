// The system colour table and OLE colour translation. Colours are 0x00BBGGRR.
// An OLE colour is either such a plain colour or a system colour code: the top
// bit set and the index of the table in the low bits (0x8000000F is
// COLOR_BTNFACE). The window layer fills the table from its palette; without
// one the table holds classic defaults, so window-free code and tests work.
#pragma once

#include <cstdint>

namespace platform {

using ColorRef = std::uint32_t;  // 0x00BBGGRR
using OleColor = std::uint32_t;

constexpr ColorRef Rgb(int r, int g, int b) {
    return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RedOf(ColorRef c) { return static_cast<int>(c & 0xFF); }
constexpr int GreenOf(ColorRef c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int BlueOf(ColorRef c) { return static_cast<int>((c >> 16) & 0xFF); }

inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_INACTIVECAPTION = 3;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
inline constexpr int COLOR_ACTIVEBORDER = 10;
inline constexpr int COLOR_INACTIVEBORDER = 11;
inline constexpr int COLOR_APPWORKSPACE = 12;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr int COLOR_3DHILIGHT = 20;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;
inline constexpr int COLOR_INFOTEXT = 23;
inline constexpr int COLOR_INFOBK = 24;
inline constexpr int COLOR_HOTLIGHT = 26;
inline constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
inline constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
inline constexpr int COLOR_MENUHILIGHT = 29;
inline constexpr int COLOR_MENUBAR = 30;
inline constexpr int SystemColorCount = 31;

inline constexpr OleColor OleSystemColorFlag = 0x80000000u;
constexpr OleColor OleSystemColor(int index) { return OleSystemColorFlag | static_cast<OleColor>(index); }

// The colour of a table entry; black for an index outside the table.
ColorRef GetSysColor(int index);
// Ignored for an index outside the table.
void SetSysColor(int index, ColorRef color);
// Back to the classic defaults.
void ResetSysColors();

// Plain colours pass unchanged; a system colour code gives the table's entry
// of that moment. False, with rgb untouched, for a code with an unknown index
// or a top byte other than 0x00 and 0x80 (palette codes are not supported).
bool TranslateOleColor(OleColor color, ColorRef& rgb);

}  // namespace platform
