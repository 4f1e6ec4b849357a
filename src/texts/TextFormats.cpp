/*
 * Turns the counters of a download row into text. The formatters widen 64-bit values to 128 bits,
 * round in whole-number arithmetic, and pass the magnitude through Digits and Grouped, adding the
 * sign last. Separators come from a NumberStyle, by default the user's, which is looked up once
 * and then shared. The size, speed and remaining-time functions build on these steps or on plain
 * integer division, so no floating-point error can creep in.
 */
#include "texts/TextFormats.h"

#include <charconv>
#include <langinfo.h>
#include <locale.h>

namespace texts {

namespace {

// 128 bits leave room for a 64-bit numerator times 100, and for negating the smallest 64-bit
// value.
__extension__ typedef __int128 Wide;

// Rounds numerator / denominator (denominator > 0) to the nearest whole
// number, a half to the even neighbour.
Wide DivideRoundHalfEven(Wide numerator, Wide denominator) {
    // SecondsRemaining passes its speed through unchecked for sign; moving the sign to the
    // numerator keeps the value and meets the precondition below.
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    Wide quotient = numerator / denominator;
    Wide rest = numerator % denominator;
    // Division truncates toward zero, so a negative rest is turned into a floor: -5 / 2 gives -2
    // rest -1, then -3 rest 1, and the tie below lifts the odd -3 to -2.
    if (rest < 0) {
        rest += denominator;
        quotient -= 1;
    }
    const Wide twice = rest * 2;
    // On a tie only an odd quotient moves up: 5 / 2 stays 2, 7 / 2 becomes 4.
    if (twice > denominator || (twice == denominator && quotient % 2 != 0)) quotient += 1;
    return quotient;
}

// Expects a magnitude of zero or more; callers strip the sign first, as a negative value would
// give empty text.
std::string Digits(Wide magnitude) {
    if (magnitude == 0) return "0";
    std::string text;
    while (magnitude > 0) {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    }
    return text;
}

std::string Grouped(const std::string& digits, const std::string& group) {
    std::string text;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Counts the digits still to come: "1234567" gets a separator before "2" (six left) and
        // "5" (three left).
        if (i > 0 && (n - i) % 3 == 0) text += group;
        text += digits[i];
    }
    return text;
}

}  // namespace

NumberStyle NumberStyle::FromLocale(const char* name) {
    NumberStyle style;
    locale_t numeric = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
    if (numeric == static_cast<locale_t>(0)) return style;
    const std::string point = nl_langinfo_l(RADIXCHAR, numeric);
    const std::string group = nl_langinfo_l(THOUSEP, numeric);
    // Both strings are copied out first, because the langinfo pointers may not outlive the locale.
    freelocale(numeric);
    if (!point.empty()) style.point = point;
    if (!group.empty() && group != style.point) {
        style.group = group;
    } else {
        // The group must differ from the point, or "1,234" could be read two ways.
        style.group = style.point == "," ? "." : ",";
    }
    return style;
}

NumberStyle NumberStyle::FromUserLocale() { return FromLocale(""); }

const NumberStyle& UserNumberStyle() {
    static const NumberStyle style = NumberStyle::FromUserLocale();
    return style;
}

std::string StateWord(int state) {
    // Drops one word per round until the wanted one is in front. A negative state skips the loop;
    // 8 runs out of commas at "Error" and ends empty.
    std::string_view words = kStateWords;
    for (int i = 0; i <= state; ++i) {
        const std::size_t comma = words.find(',');
        if (i == state) return std::string(words.substr(0, comma));
        if (comma == std::string_view::npos) break;
        words.remove_prefix(comma + 1);
    }
    return {};
}

std::string FormatWhole(std::int64_t value, const NumberStyle& style) {
    const Wide wide = value;
    const std::string text = Grouped(Digits(wide < 0 ? -wide : wide), style.group);
    return value < 0 ? "-" + text : text;
}

std::string FormatHundredths(std::int64_t numerator, std::int64_t denominator, const NumberStyle& style) {
    Wide hundredths = DivideRoundHalfEven(Wide{numerator} * 100, Wide{denominator});
    // The sign is taken after rounding, so -1 / 1000 gives "0.00" and not "-0.00".
    const bool negative = hundredths < 0;
    if (negative) hundredths = -hundredths;
    const std::string fraction = Digits(hundredths % 100);
    std::string text = Grouped(Digits(hundredths / 100), style.group) + style.point +
                       (fraction.size() < 2 ? "0" + fraction : fraction);
    return negative ? "-" + text : text;
}

std::string FormatKbPerSecond(std::int64_t bytes, const NumberStyle& style) {
    if (bytes < 1024) return FormatHundredths(bytes, 1, style) + " Bytes/Seg";
    return FormatHundredths(bytes, 1024, style) + " Kb/Seg";
}

std::string GetFormatSizeFile(std::int64_t bytes, const NumberStyle& style) {
    if (bytes < 1024) return FormatWhole(bytes, style) + " Bytes";
    if (bytes < 1048576) return FormatWhole(bytes / 1024, style) + " KB";
    return FormatHundredths(bytes, 1048576, style) + " MB";
}

std::optional<std::int64_t> ParseDecimalSize(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    std::int64_t value = 0;
    // Overflow sets error and trailing characters leave end short, so "12x" is refused as a whole.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string GetFormatSizeFile(std::string_view bytes, const NumberStyle& style) {
    return GetFormatSizeFile(ParseDecimalSize(bytes).value_or(0), style);
}

std::string FormatTimeRemaining(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const std::int64_t hours = seconds / 3600;
    const std::int64_t rest = seconds % 3600;
    const std::int64_t minutes = rest / 60;
    const std::int64_t secs = rest % 60;
    std::string text;
    if (hours != 0) text = std::to_string(hours) + ":";
    text += std::to_string(minutes) + ":";
    if (secs < 10) text += "0";
    return text + std::to_string(secs);
}

std::int64_t SecondsRemaining(std::int64_t remaining, std::int64_t bytesPerSecond) {
    // A stalled download would otherwise divide by zero.
    if (bytesPerSecond == 0) return 0;
    return static_cast<std::int64_t>(DivideRoundHalfEven(remaining, bytesPerSecond));
}

std::string ServerWaitText(std::int64_t seconds) { return "el servidor pide esperar " + std::to_string(seconds) + " s"; }

}  // namespace texts
