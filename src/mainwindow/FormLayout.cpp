#include "mainwindow/FormLayout.h"

#include <algorithm>

namespace mainwindow {

namespace {

std::optional<int> Size(int value) {
    if (value < 0) return std::nullopt;
    return value;
}

}  // namespace

FormLayout ComputeFormLayout(const FormLayoutInput& in) {
    FormLayout out;
    out.listWidth = Size(in.width - 260);
    out.listHeight = Size(in.height - in.listTop - in.picConteinerHeight - in.statusBarHeight);
    out.combo1Width = Size(in.width - 2700);
    out.command1Left = in.width - in.command1Width - 150;  // a left may be negative
    if (in.width > PicConteiner2MovesAbove) out.picConteiner2Left = in.width - in.picConteiner2InnerWidth;
    return out;
}

FormSize MinimumFormSize(const MinimumSizeInput& in) {
    FormSize size;
    size.width = std::max({PicConteiner2MovesAbove + in.onePixel, in.toolbarButtonsRight + in.picConteiner2InnerWidth,
                           MinimumCombo1Width + 2700});
    size.height = in.listTop + MinimumListHeight + in.picConteinerHeight + in.statusBarHeight;
    return size;
}

}  // namespace mainwindow
