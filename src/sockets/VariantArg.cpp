/*
 * Turns a number or a text into a finite double, and from there into a rounded 64-bit integer,
 * with nullopt wherever that fails.
 */
#include "sockets/VariantArg.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace sockets {

std::optional<double> VariantArg::Numeric() const {
    if (const double* number = std::get_if<double>(&value_)) {
        return std::isfinite(*number) ? std::optional<double>(*number) : std::nullopt;
    }
    std::string_view text = std::get<std::string>(value_);
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars takes a minus of its own, so without this test "+-5" would read as -5.
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "80x" fails; from_chars also reads "inf" and "nan", which
    // the last test turns away.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

std::optional<std::int64_t> VariantArg::Whole() const {
    const auto number = Numeric();
    if (!number) return std::nullopt;
    const double rounded = std::nearbyint(*number);  // the default mode: a half to the even neighbour
    // Both bounds lie just inside the 64-bit range (about 9.223e18), so the cast below is defined.
    if (!(rounded >= -9.2e18 && rounded <= 9.2e18)) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

}  // namespace sockets
