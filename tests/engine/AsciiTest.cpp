// The byte-wise helpers: ASCII only, whatever the locale.
#include <gtest/gtest.h>

#include "engine/Ascii.h"

using namespace engine;

TEST(Ascii, HexDigitsOfEitherCaseAndNothingElse) {
    // The characters refused are mostly the ASCII neighbours of the valid ranges: '/' and ':'
    // beside the digits, '@' and 'G' beside A-F, '`' and 'g' beside a-f. '\xE9' is negative where
    // char is signed, so it must not be used as a table index as it stands.
    const std::pair<char, int> cases[] = {
        {'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
        {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\xE9', -1},
    };
    for (const auto& [c, value] : cases) EXPECT_EQ(HexDigit(c), value) << c;
}

TEST(Ascii, CaseIsFoldedForLettersOnly) {
    EXPECT_EQ(LowerAscii("Content-LENGTH: 10"), "content-length: 10");
    EXPECT_EQ(LowerAscii("@[`{\xC3\x89"), "@[`{\xC3\x89");  // the bytes beside the letters, and UTF-8, stay
    // '@' (0x40) and '`' (0x60) differ by the bit 0x20 alone, as 'A' and 'a' do; folding by that
    // bit without a range check would make them equal.
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Location", "location", true}, {"HOST", "host", true}, {"", "", true},
        {"Host", "Hos", false},         {"@", "`", false},      {"[", "{", false},
        {"\xC3\x89", "\xC3\xA9", false},  // no folding beyond ASCII
    };
    for (const auto& c : cases) EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(Ascii, EachTrimDropsItsOwnSetFromBothEnds) {
    // Tabs stop TrimSpaces even with spaces inside them; line ends stop TrimBlanks too.
    const struct {
        const char* text;
        const char* spaces;
        const char* blanks;
        const char* whitespace;
    } cases[] = {
        {"  a b  ", "a b", "a b", "a b"},
        {"\t a \t", "\t a \t", "a", "a"},
        {"\r\n a\r\n", "\r\n a\r\n", "\r\n a\r\n", "a"},
        {"   ", "", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimSpaces(c.text), c.spaces) << c.text;
        EXPECT_EQ(TrimBlanks(c.text), c.blanks) << c.text;
        EXPECT_EQ(TrimWhitespace(c.text), c.whitespace) << c.text;
    }
}
