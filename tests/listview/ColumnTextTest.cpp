#include <gtest/gtest.h>

#include "listview/ColumnText.h"

using namespace listview;

TEST(ColumnTextSpan, KeepsThePaddingOnBothSidesAndNeverTurnsRound) {
    const struct {
        int left, width, leftPadding;
        int spanLeft, spanRight;
    } cases[] = {
        {0, 96, TextPadding, 6, 90},
        {577, 96, TextPadding, 583, 667},  // "Descargado", right-aligned: ends 6 pixels short of "URL"
        {18, 78, 2, 20, 90},               // a first column after its pictures
        {100, 10, TextPadding, 106, 106},  // narrower than both paddings: no room
        {100, 0, TextPadding, 106, 106},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        const TextSpan span = ColumnTextSpan(c.left, c.width, c.leftPadding);
        EXPECT_EQ(span.left, c.spanLeft);
        EXPECT_EQ(span.right, c.spanRight);
    }
    // Two columns side by side: their texts stand two paddings apart.
    const TextSpan descargado = ColumnTextSpan(577, 96), url = ColumnTextSpan(577 + 96, 260);
    EXPECT_EQ(url.left - descargado.right, 2 * TextPadding);
}
