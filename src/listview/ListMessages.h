// The list control's messages and the records they carry. Any list window of
// our layer answers them (ListRowStore); modLVState and the progress painter
// speak only through them. Rows and sub-items are numbered from 0.
#pragma once

#include <cstdint>

namespace listview {

inline constexpr std::uint32_t LVM_FIRST = 0x1000;
inline constexpr std::uint32_t LVM_SETIMAGELIST = 0x1003;      // wParam kind, lParam handle; previous handle
inline constexpr std::uint32_t LVM_GETITEMCOUNT = 0x1004;
inline constexpr std::uint32_t LVM_GETITEMA = 0x1005;          // lParam ListItemRecord*
inline constexpr std::uint32_t LVM_SETITEMA = 0x1006;          // lParam ListItemRecord*
inline constexpr std::uint32_t LVM_GETNEXTITEM = 0x100C;       // wParam start (-1 for the top), lParam LVNI_ flags
inline constexpr std::uint32_t LVM_HITTEST = 0x1012;           // lParam HitTestRecord*
inline constexpr std::uint32_t LVM_ENSUREVISIBLE = 0x1013;     // wParam row, lParam partial allowed
inline constexpr std::uint32_t LVM_SETCOLUMNWIDTH = 0x101E;    // wParam column, lParam pixels
inline constexpr std::uint32_t LVM_GETTOPINDEX = 0x1027;
inline constexpr std::uint32_t LVM_GETCOUNTPERPAGE = 0x1028;
inline constexpr std::uint32_t LVM_SETITEMSTATE = 0x102B;      // wParam row (-1 every row), lParam ListItemRecord*
inline constexpr std::uint32_t LVM_GETITEMTEXTA = 0x102D;      // wParam row, lParam ListItemRecord*; characters copied
inline constexpr std::uint32_t LVM_SETITEMTEXTA = 0x102E;      // wParam row, lParam ListItemRecord*
inline constexpr std::uint32_t LVM_SETEXTENDEDLISTVIEWSTYLE = 0x1036;  // wParam mask (0 all), lParam style; previous
inline constexpr std::uint32_t LVM_GETEXTENDEDLISTVIEWSTYLE = 0x1037;
inline constexpr std::uint32_t LVM_GETSUBITEMRECT = 0x1038;    // wParam row, lParam ListRect* (top sub-item, left part)

// Item record fields that a message reads or writes.
inline constexpr std::uint32_t LVIF_TEXT = 0x0001;
inline constexpr std::uint32_t LVIF_IMAGE = 0x0002;
inline constexpr std::uint32_t LVIF_PARAM = 0x0004;
inline constexpr std::uint32_t LVIF_STATE = 0x0008;
inline constexpr std::uint32_t LVIF_INDENT = 0x0010;

// Item state bits; the state image index lives in bits 12 and up.
inline constexpr std::uint32_t LVIS_FOCUSED = 0x0001;
inline constexpr std::uint32_t LVIS_SELECTED = 0x0002;
inline constexpr std::uint32_t LVIS_STATEIMAGEMASK = 0xF000;
inline constexpr std::uint32_t STATE_IMAGE_BITS = 0xFFFFF000;  // every bit from 12 up
inline constexpr int STATE_IMAGE_SHIFT = 12;

inline constexpr std::uint32_t LVNI_ALL = 0x0000;
inline constexpr std::uint32_t LVNI_FOCUSED = 0x0001;
inline constexpr std::uint32_t LVNI_SELECTED = 0x0002;

inline constexpr std::uint32_t LVHT_NOWHERE = 0x0001;
inline constexpr std::uint32_t LVHT_ONITEMICON = 0x0002;
inline constexpr std::uint32_t LVHT_ONITEMLABEL = 0x0004;
inline constexpr std::uint32_t LVHT_ONITEMSTATEICON = 0x0008;

inline constexpr int LVSIL_NORMAL = 0;
inline constexpr int LVSIL_SMALL = 1;
inline constexpr int LVSIL_STATE = 2;
inline constexpr int IMAGE_LIST_KINDS = 3;

inline constexpr std::int32_t LVIR_BOUNDS = 0;
inline constexpr std::int32_t LVIR_ICON = 1;
inline constexpr std::int32_t LVIR_LABEL = 2;

inline constexpr std::uint32_t LVS_EX_GRIDLINES = 0x0001;
inline constexpr std::uint32_t LVS_EX_CHECKBOXES = 0x0004;
inline constexpr std::uint32_t LVS_EX_FULLROWSELECT = 0x0020;

using ImageListHandle = std::uintptr_t;  // 0 is "no image list"

// One item or sub-item, in and out. The text address and the parameter are
// pointer-sized; everything else is 32 bits.
struct ListItemRecord {
    std::uint32_t mask = 0;
    std::int32_t item = 0;
    std::int32_t subItem = 0;
    std::uint32_t state = 0;
    std::uint32_t stateMask = 0;
    char* text = nullptr;       // NUL-terminated on input; a buffer of textMax bytes on output
    std::int32_t textMax = 0;
    std::int32_t image = 0;
    std::intptr_t param = 0;
    std::int32_t indent = 0;
};

// Point in client pixels in; flags, row and sub-item out.
struct HitTestRecord {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t flags = 0;
    std::int32_t item = -1;
    std::int32_t subItem = 0;
};

// Client pixels, right and bottom exclusive.
struct ListRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

}  // namespace listview
