// Where a column's text goes across its width, for the rows and the header
// alike: in from both edges of the cell or header section by the same
// padding, so that a caption stands over its column's texts and a
// right-aligned column ("Descargado") never runs into the left-aligned one
// after it ("URL").
#pragma once

namespace listview {

inline constexpr int TextPadding = 6;  // pixels between a column's edge and its text

struct TextSpan {
    int left = 0;
    int right = 0;  // one past the last pixel; never left of left
};

// leftPadding: the room at the left edge (a first column with pictures
// keeps less, as its text follows them).
TextSpan ColumnTextSpan(int left, int width, int leftPadding = TextPadding);

}  // namespace listview
