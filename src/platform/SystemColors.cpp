#include "platform/SystemColors.h"

#include <array>

namespace platform {
namespace {

constexpr std::array<ColorRef, SystemColorCount> kClassic = {
    Rgb(200, 200, 200),  // scroll bar
    Rgb(0, 128, 128),    // desktop
    Rgb(10, 36, 106),    // active caption
    Rgb(128, 128, 128),  // inactive caption
    Rgb(212, 208, 200),  // menu
    Rgb(255, 255, 255),  // window
    Rgb(0, 0, 0),        // window frame
    Rgb(0, 0, 0),        // menu text
    Rgb(0, 0, 0),        // window text
    Rgb(255, 255, 255),  // caption text
    Rgb(212, 208, 200),  // active border
    Rgb(212, 208, 200),  // inactive border
    Rgb(128, 128, 128),  // application workspace
    Rgb(10, 36, 106),    // highlight
    Rgb(255, 255, 255),  // highlight text
    Rgb(212, 208, 200),  // button face
    Rgb(128, 128, 128),  // button shadow
    Rgb(128, 128, 128),  // grey text
    Rgb(0, 0, 0),        // button text
    Rgb(212, 208, 200),  // inactive caption text
    Rgb(255, 255, 255),  // 3-D highlight
    Rgb(64, 64, 64),     // 3-D dark shadow
    Rgb(212, 208, 200),  // 3-D light
    Rgb(0, 0, 0),        // tooltip text
    Rgb(255, 255, 225),  // tooltip background
    Rgb(181, 181, 181),  // unused slot
    Rgb(0, 0, 128),      // hot-tracked item
    Rgb(166, 202, 240),  // active caption gradient
    Rgb(192, 192, 192),  // inactive caption gradient
    Rgb(49, 106, 197),   // menu highlight
    Rgb(212, 208, 200),  // menu bar
};

std::array<ColorRef, SystemColorCount>& Table() {
    static std::array<ColorRef, SystemColorCount> table = kClassic;
    return table;
}

bool InTable(int index) { return index >= 0 && index < SystemColorCount; }

}  // namespace

ColorRef GetSysColor(int index) { return InTable(index) ? Table()[index] : 0; }

void SetSysColor(int index, ColorRef color) {
    if (InTable(index)) Table()[index] = color & 0x00FFFFFFu;
}

void ResetSysColors() { Table() = kClassic; }

bool TranslateOleColor(OleColor color, ColorRef& rgb) {
    switch (color >> 24) {
        case 0x00:
            rgb = color;
            return true;
        case 0x80: {
            const OleColor index = color & 0x00FFFFFFu;
            if (index >= static_cast<OleColor>(SystemColorCount)) return false;
            rgb = Table()[index];
            return true;
        }
        default:
            return false;
    }
}

}  // namespace platform
