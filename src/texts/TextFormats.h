// The texts of a download row: state word, speed, size and time remaining.
// Window-free, so that the command-line tool shows the same texts as the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace texts {

// The decimal point and thousands separator that numbers are written with.
struct NumberStyle {
    std::string point = ".";
    std::string group = ",";

    // The numeric locale of the user (LC_ALL, LC_NUMERIC, LANG). A locale
    // without grouping (C, POSIX) groups with "," and keeps its own point.
    static NumberStyle FromUserLocale();
    // The same for a named locale; the default style when it is not installed.
    static NumberStyle FromLocale(const char* name);
};

// The style of the user's locale, read once.
const NumberStyle& UserNumberStyle();

// "Parado,Conectando,Conectado,Descargando,Completo,Cancelado,Pausado,Error".
inline constexpr std::string_view kStateWords =
    "Parado,Conectando,Conectado,Descargando,Completo,Cancelado,Pausado,Error";
// The word of a download state 0 to 7; empty for any other value.
std::string StateWord(int state);

// "##,###,##0" and "##,###,##0.00": whole numbers grouped by three; hundredths
// rounded to the nearest, a half to the even neighbour.
std::string FormatWhole(std::int64_t value, const NumberStyle& style);
std::string FormatHundredths(std::int64_t numerator, std::int64_t denominator, const NumberStyle& style);

// Speed: "0.00 Bytes/Seg" below 1024, "1.50 Kb/Seg" from 1024 on.
std::string FormatKbPerSecond(std::int64_t bytes, const NumberStyle& style = UserNumberStyle());

// Size: "1,023 Bytes", "1 KB" (whole kibibytes, remainder dropped), "1.00 MB";
// no unit above MB.
std::string GetFormatSizeFile(std::int64_t bytes, const NumberStyle& style = UserNumberStyle());
// A size given as decimal text, as the engine reports the total; text that is
// not a decimal number counts as 0.
std::string GetFormatSizeFile(std::string_view bytes, const NumberStyle& style = UserNumberStyle());
std::optional<std::int64_t> ParseDecimalSize(std::string_view text);

// "h:m:ss" with hours, "m:ss" without; minutes never padded: 59 gives "0:59",
// 61 "1:01", 3907 "1:5:07". A negative count shows as 0.
std::string FormatTimeRemaining(std::int64_t seconds);

// Seconds left for remaining bytes at bytesPerSecond (not 0), to the nearest
// second, a half to the even neighbour.
std::int64_t SecondsRemaining(std::int64_t remaining, std::int64_t bytesPerSecond);

// "el servidor pide esperar 30 s": the wait a server asked for before the
// next try, so that a download waiting on its word does not look stuck.
std::string ServerWaitText(std::int64_t seconds);

}  // namespace texts
