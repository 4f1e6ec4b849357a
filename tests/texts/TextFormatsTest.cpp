/*
 * Pins down the exact text given for sizes, speeds, times and states, mostly at the values where a
 * unit or the rounding changes. Nearly all number checks pass a fixed separator style, so they do
 * not depend on the machine's locale; one test builds styles from locale names instead. The
 * table-driven checks print their input when they fail.
 */
#include "texts/TextFormats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace texts {
namespace {

// The decimal point comes first, the grouping mark second.
const NumberStyle kPlain{".", ","};
const NumberStyle kGerman{",", "."};

// KB drops its remainder while MB rounds to hundredths: 1048575 / 1024 is 1023.999 and stays
// "1,023 KB". INT64_MAX lies one byte short of 2^43 MB and rounds up to it; multiplying it by 100
// before dividing would overflow 64 bits.
TEST(TextFormats, SizeUnitsAtTheirBoundaries) {
    struct Case { std::int64_t bytes; const char* text; };
    const Case cases[] = {
        {0, "0 Bytes"},
        {1023, "1,023 Bytes"},
        {1024, "1 KB"},
        {1535, "1 KB"},  // whole kibibytes, remainder dropped
        {1048575, "1,023 KB"},
        {1048576, "1.00 MB"},
        {1572864, "1.50 MB"},
        {1073741824, "1,024.00 MB"},          // no unit above MB
        {5368709120LL, "5,120.00 MB"},         // beyond 32 bits
        {INT64_MAX, "8,796,093,022,208.00 MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetFormatSizeFile(c.bytes, kPlain), c.text) << c.bytes;
}

TEST(TextFormats, SizeHundredthsRoundToNearest) {
    // 1048576 * 1.004 and 1.006: below and above the half hundredth.
    EXPECT_EQ(GetFormatSizeFile(1052770, kPlain), "1.00 MB");
    EXPECT_EQ(GetFormatSizeFile(1054867, kPlain), "1.01 MB");
    // One byte short of 1024 MB rounds up to the full number.
    EXPECT_EQ(GetFormatSizeFile(1048576LL * 1024 - 1, kPlain), "1,024.00 MB");
}

TEST(TextFormats, SizeGivenAsDecimalText) {
    EXPECT_EQ(GetFormatSizeFile(std::string("1048576"), kPlain), "1.00 MB");
    EXPECT_EQ(GetFormatSizeFile(std::string("0"), kPlain), "0 Bytes");
    // One stray character makes the whole text count as 0; the leading 12 is not used.
    EXPECT_EQ(GetFormatSizeFile(std::string("12ab"), kPlain), "0 Bytes");
    EXPECT_EQ(GetFormatSizeFile(std::string(""), kPlain), "0 Bytes");
    EXPECT_EQ(ParseDecimalSize("3221225472"), 3221225472LL);
    // Twenty digits exceed the largest int64, about 9.22e18, so there is no value rather than a
    // wrapped one.
    EXPECT_EQ(ParseDecimalSize("99999999999999999999"), std::nullopt);
}

// Unlike sizes, speeds keep decimals even for bytes and stop at Kb: 2147483647 / 1024 is
// 2097151.999, which rounds to 2,097,152.00.
TEST(TextFormats, SpeedAlwaysHasTwoDecimals) {
    struct Case { std::int64_t bytes; const char* text; };
    const Case cases[] = {
        {0, "0.00 Bytes/Seg"},
        {1023, "1,023.00 Bytes/Seg"},
        {1024, "1.00 Kb/Seg"},
        {1536, "1.50 Kb/Seg"},
        {1048576, "1,024.00 Kb/Seg"},
        {2147483647, "2,097,152.00 Kb/Seg"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatKbPerSecond(c.bytes, kPlain), c.text) << c.bytes;
}

TEST(TextFormats, SeparatorsFollowTheStyle) {
    EXPECT_EQ(GetFormatSizeFile(1023, kGerman), "1.023 Bytes");
    // 524288 is half of 1048576, hence the ",50".
    EXPECT_EQ(GetFormatSizeFile(1048576LL * 1234 + 524288, kGerman), "1.234,50 MB");
    EXPECT_EQ(FormatKbPerSecond(1536, kGerman), "1,50 Kb/Seg");
}

TEST(TextFormats, LocaleWithoutGroupingGroupsWithComma) {
    for (const char* name : {"C", "POSIX"}) {
        const NumberStyle style = NumberStyle::FromLocale(name);
        EXPECT_EQ(style.point, ".") << name;
        EXPECT_EQ(style.group, ",") << name;
    }
    // A locale that cannot be found must still group with a comma.
    const NumberStyle missing = NumberStyle::FromLocale("xx_NOWHERE.UTF-8");
    EXPECT_EQ(GetFormatSizeFile(1023, missing), "1,023 Bytes");
}

// Only seconds are padded: 3907 = 3600 + 5 * 60 + 7 gives "1:5:07". Negative input counts as 0.
TEST(TextFormats, TimeRemainingLeavesMinutesUnpadded) {
    struct Case { std::int64_t seconds; const char* text; };
    const Case cases[] = {
        {0, "0:00"},   {59, "0:59"},       {60, "1:00"},          {61, "1:01"},
        {3599, "59:59"}, {3600, "1:0:00"}, {3907, "1:5:07"},      {36061, "10:1:01"},
        {-5, "0:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatTimeRemaining(c.seconds), c.text) << c.seconds;
}

// The first number is divided by the second. 2.5 and 3.5 both go to the even neighbour, 2 and 4;
// rounding halves up would give 3 for the first.
TEST(TextFormats, SecondsRemainingRoundsHalfToEven) {
    EXPECT_EQ(SecondsRemaining(5, 2), 2);   // 2.5
    EXPECT_EQ(SecondsRemaining(7, 2), 4);   // 3.5
    EXPECT_EQ(SecondsRemaining(10, 3), 3);  // 3.33
    EXPECT_EQ(SecondsRemaining(11, 3), 4);  // 3.67
    EXPECT_EQ(SecondsRemaining(0, 1000), 0);
}

// The state's number is its place in this list, so the order matters; numbers just outside 0 to 7
// give an empty word.
TEST(TextFormats, StateWords) {
    const char* words[] = {"Parado", "Conectando", "Conectado", "Descargando",
                           "Completo", "Cancelado", "Pausado", "Error"};
    for (int s = 0; s < 8; ++s) EXPECT_EQ(StateWord(s), words[s]) << s;
    EXPECT_EQ(StateWord(-1), "");
    EXPECT_EQ(StateWord(8), "");
}

}  // namespace
}  // namespace texts
