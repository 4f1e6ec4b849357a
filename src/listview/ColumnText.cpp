/*
 * Insets a column's text; width 8 at left 0 gives an empty span, 6 to 6.
 */
#include "listview/ColumnText.h"

#include <algorithm>

namespace listview {

TextSpan ColumnTextSpan(int left, int width, int leftPadding) {
    TextSpan span;
    span.left = left + leftPadding;
    span.right = std::max(span.left, left + width - TextPadding);
    return span;
}

}  // namespace listview
