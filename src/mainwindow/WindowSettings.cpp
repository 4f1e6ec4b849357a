/*
 * Writes the settings as lines holding a key, a blank and a value, and reads such text back into a
 * struct that starts out with its defaults. Reading has no failure result: each line is judged
 * alone and every number goes through one range check.
 */
#include "mainwindow/WindowSettings.h"

#include <charconv>

namespace mainwindow {

namespace {

// The whole text must be one number: from_chars takes no leading blank or plus sign, and the check
// on end refuses a tail, so "5x", " 5" and an empty text all give nullopt.
std::optional<int> Number(std::string_view text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

}  // namespace

std::string FormatWindowSettings(const WindowSettings& settings) {
    std::string text;
    if (!settings.columnWidths.empty()) {
        text += "columns";
        for (int w : settings.columnWidths) text += " " + std::to_string(w);
        text += "\n";
    }
    if (settings.connections) text += "connections " + std::to_string(*settings.connections) + "\n";
    text += "simultaneous " + std::to_string(settings.simultaneous) + "\n";
    return text;
}

WindowSettings ParseWindowSettings(std::string_view text) {
    WindowSettings settings;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, space);
        std::string_view value = line.substr(space + 1);
        if (key == "connections") {
            settings.connections = Number(value, 1, 10);
        } else if (key == "simultaneous") {
            settings.simultaneous = Number(value, 1, 10).value_or(DefaultSimultaneous);
        } else if (key == "columns") {
            std::vector<int> widths;
            bool ok = true;
            // Takes one width a turn. Two blanks in a row leave an empty piece, which Number
            // refuses, and one bad piece drops the whole line, so widths never shift to a
            // neighbouring column.
            while (ok && !value.empty()) {
                const std::size_t gap = value.find(' ');
                const std::optional<int> w = Number(value.substr(0, gap), 0, 1000000);
                ok = w.has_value();
                if (ok) widths.push_back(*w);
                value.remove_prefix(gap == std::string_view::npos ? value.size() : gap + 1);
            }
            if (ok) settings.columnWidths = std::move(widths);
        }
    }
    return settings;
}

}  // namespace mainwindow
