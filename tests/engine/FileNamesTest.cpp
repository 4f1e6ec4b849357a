/*
 * Checks how a URL becomes a file name that fits a folder: escapes are decoded, broken UTF-8 is
 * replaced, folders and control characters are taken out, long names are cut and taken ones are
 * numbered. The steps are tested one by one and joined in FileNameFromUrl; only the test of unique
 * names needs files on disk.
 */
#include "engine/FileNames.h"

#include <gtest/gtest.h>

#include "support/TempFolder.h"

using namespace engine;

TEST(FileNames, UrlToStringDecodes) {
    struct Case {
        const char* in;
        // True turns a plus into a space, even one that was written as %2B, so that step comes
        // after the decoding. False keeps both kinds.
        bool force;
        const char* out;
    } cases[] = {
        {"Espa%C3%B1ol%20file.exe", true, "Espa\xC3\xB1ol file.exe"},
        {"a+b.txt", true, "a b.txt"},
        {"a+b.txt", false, "a+b.txt"},
        {"a%2Bb.txt", true, "a b.txt"},
        {"a%2Bb.txt", false, "a+b.txt"},
        {"100%25.txt", true, "100%.txt"},
        {"%2541", true, "%41"},
        {"%e2%82%ac", true, "\xE2\x82\xAC"},
        {"", true, ""},
        // A "%" without two hexadecimal digits is kept as it is.
        {"abc%4", true, "abc%4"},
        {"abc%", true, "abc%"},
        {"a%G1", true, "a%G1"},
        {"a%1G.txt", true, "a%1G.txt"},
        {"%%41", true, "%A"},
    };
    // Decoding goes over the text once: %2541 gives %41 and not A. In %%41 the first percent sign
    // has no digits after it and stays, while the second decodes to A.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const auto out = UrlToString(c.in, c.force);
        EXPECT_EQ(out, c.out);
    }
}

// A sequence that starts well and breaks off gives one replacement for all its bytes, so E2 82
// gives one. Where the second byte is not allowed after the first, as in ED A0 80, each byte is
// replaced by itself, which gives three.
TEST(FileNames, Utf8InvalidSequencesBecomeReplacement) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xB1", "\xC3\xB1"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\x80", r},
        {"\xC3", r},              // truncated
        {"\xE2\x82", r},          // truncated, one replacement
        {"\xC0\xAF", r + r},      // overlong
        {"\xED\xA0\x80", r + r + r},  // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
        {"\xE2\x82" "x", r + "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(UTF82Unicode(c.in), c.out);
    }
}

// The name is split after decoding, so an escaped slash, backslash or question mark acts like a
// plain one. A query is cut off at a single question mark with a name before it; "?x" and "a?b?c"
// stay whole. The fallback name is compared letter by letter, in the spelling used here.
TEST(FileNames, FromUrl) {
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://h/Espa%C3%B1ol%20file.exe", "Espa\xC3\xB1ol file.exe"},
        // A "+" in a path is a plus.
        {"http://h/a+b.txt", "a+b.txt"},
        {"http://h/a%2Bb.txt", "a+b.txt"},
        {"http://h/pool/libfoo_1.2+dfsg-1.deb", "libfoo_1.2+dfsg-1.deb"},
        {"http://h/100%.txt", "100%.txt"},
        {"http://h/100%25.txt", "100%.txt"},
        {"http://h/get.php?id=3", "get.php"},
        {"http://h/get.php%3Fid=3", "get.php"},
        {"http://h/dir/", "Unkown.htm"},
        {"http://host.example", "host.example"},
        {"http://h/?x", "?x"},
        {"http://h/a?b?c", "a?b?c"},
        {"http://h/a%2Fb.txt", "b.txt"},
        {"http://h/a%5Cb.txt", "b.txt"},
        // Never outside the folder, never a control character.
        {"http://h/..", "Unkown.htm"},
        {"http://h/.", "Unkown.htm"},
        {"http://h/%2E%2E", "Unkown.htm"},
        {"http://h/..%2F..%2Fetc%2Fpasswd", "passwd"},
        {"http://h/a%00b%0Ac%1F.txt", "a_b_c_.txt"},
        {"http://h/%FF.bin", "\xEF\xBF\xBD.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(FileNameFromUrl(c.url), c.name);
    }
}

TEST(FileNames, LongNamesAreCutKeepingTheExtension) {
    const std::string longName = std::string(400, 'a') + ".zip";
    const std::string safe = SafeFileName(longName);
    // The cut leaves room for 7 more bytes within 255, so a name has at most 248.
    EXPECT_LE(safe.size() + 7, 255u);
    EXPECT_TRUE(safe.ends_with("a.zip"));
    // The dot rule holds after the cut: "..AAA..." keeps its letters and is
    // never cut back to a bare "." or "..".
    const std::string dots = FileNameFromUrl("http://h/.." + std::string(260, 'A'));
    // Of 262 bytes 248 are left, the two dots and 246 letters; the letters after the last dot are
    // not kept as an extension here.
    EXPECT_EQ(dots, ".." + std::string(246, 'A'));
    EXPECT_EQ(SafeFileName("." + std::string(300, 'x')).substr(0, 2), ".x");
    // Never cut inside a UTF-8 sequence.
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += "\xC3\xB1";
    // UTF82Unicode would replace half a character at the end, so a name it leaves unchanged was
    // cut between characters.
    EXPECT_EQ(UTF82Unicode(SafeFileName(accents)), SafeFileName(accents));
}

// The number goes before the last dot, but a dot in first place does not count: .htaccess has no
// extension and gets its number at the end. Number 0 gives the name unchanged.
TEST(FileNames, NumberedNamesSplitTheExtensionFromTheSecondCharacter) {
    struct Case {
        const char* name;
        int i;
        const char* out;
    } cases[] = {
        {"a.zip", 0, "a.zip"},         {"a.zip", 2, "a(2).zip"},         {"archive", 1, "archive(1)"},
        {".htaccess", 1, ".htaccess(1)"}, {"ab.tar.gz", 1, "ab.tar(1).gz"}, {"x.", 3, "x(3)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NumberedFileName(c.name, c.i), c.out);
    }
}

TEST(FileNames, UniqueNameSkipsTakenFiles) {
    test::TempFolder folder;
    EXPECT_EQ(GetUniqueFileName("a.zip", folder.path()), "a.zip");
    folder.Write("a.zip", "1");
    folder.Write("a(1).zip", "2");
    // Both a.zip and a(1).zip exist, so 2 is the first free number.
    EXPECT_EQ(GetUniqueFileName("a.zip", folder.path()), "a(2).zip");
    // An empty file takes its name just as a full one does.
    folder.Write("archive", "");
    EXPECT_EQ(GetUniqueFileName("archive", folder.path()), "archive(1)");
    folder.Write(".htaccess", "");
    EXPECT_EQ(GetUniqueFileName(".htaccess", folder.path()), ".htaccess(1)");
    // A folder of that name is not a file.
    folder.MakeFolder("dir.d");
    EXPECT_EQ(GetUniqueFileName("dir.d", folder.path()), "dir.d");
}
