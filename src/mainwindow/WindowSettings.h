// What the window remembers of itself between runs, beside its list: the
// widths the user gave the list's columns, the connection count and how
// many downloads run at once. A small text, one "key value" a line:
//
//   columns 1440 1440 1200 1440 1440 1200 1440   (twips, every column but the last)
//   connections 5
//   simultaneous 3
//
// Unknown or unreadable lines are skipped: a value missing is a default.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mainwindow {

inline constexpr int DefaultSimultaneous = 3;

struct WindowSettings {
    std::vector<int> columnWidths;  // twips; empty: the starting widths
    std::optional<int> connections;  // 1 to 10
    int simultaneous = DefaultSimultaneous;  // 1 to 10
    bool operator==(const WindowSettings&) const = default;
};

std::string FormatWindowSettings(const WindowSettings& settings);
WindowSettings ParseWindowSettings(std::string_view text);

}  // namespace mainwindow
