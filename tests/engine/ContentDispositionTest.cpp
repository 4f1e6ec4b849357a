/*
 * Checks how a download gets its file name: first from a Content-Disposition value alone, then
 * from the choice between the user's name, the server's and the URL's. The table and length tests
 * pass bare header values to FileNameFromContentDisposition and look at the optional it returns.
 * The last test hands ChooseFileName a whole response header and one options object that it
 * changes step by step, so its blocks depend on their order.
 */
#include "engine/ContentDisposition.h"
#include "engine/FileNameChoice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using engine::FileNameFromContentDisposition;

// Whatever a server proposes, the name that comes out is one plain file
// inside the downloads folder.
TEST(ContentDisposition, HostileNamesBecomePlainNames) {
    const struct {
        const char* value;
        // nullopt means that no usable name is left, as with "dir/", where nothing follows the
        // last slash.
        std::optional<std::string> name;
    } cases[] = {
        {"attachment; filename=\"report.pdf\"", "report.pdf"},
        {"attachment; filename=report.pdf", "report.pdf"},
        {"inline;filename=\"a b.txt\";size=3", "a b.txt"},
        {"attachment; FILENAME=\"upper.txt\"", "upper.txt"},
        {"attachment; filename=\"say \\\"hi\\\".txt\"", "say \"hi\".txt"},
        // filename*= wins over filename=, wherever it stands.
        {"attachment; filename=\"fallback.txt\"; filename*=UTF-8''%E2%82%AC%20rates.txt", "\xE2\x82\xAC rates.txt"},
        {"attachment; filename*=utf-8'es'ma%C3%B1ana.txt", "ma\xC3\xB1" "ana.txt"},
        {"attachment; filename*=ISO-8859-1''caf%E9.txt", "caf\xC3\xA9.txt"},
        // An extended value that cannot be read leaves the plain one.
        {"attachment; filename*=KOI8-R''%F0.txt; filename=\"plain.txt\"", "plain.txt"},
        {"attachment; filename*=UTF-8''bad%G1; filename=\"plain.txt\"", "plain.txt"},
        // Folders, climbing out, hidden names.
        {"attachment; filename=\"../../etc/passwd\"", "passwd"},
        {"attachment; filename=\"/etc/cron.d/evil\"", "evil"},
        {"attachment; filename=\"..\\\\..\\\\windows\\\\win.ini\"", "win.ini"},
        {"attachment; filename*=UTF-8''..%2F..%2F.bashrc", "bashrc"},
        {"attachment; filename=\".hidden\"", "hidden"},
        {"attachment; filename=\"...\"", std::nullopt},
        {"attachment; filename=\"..\"", std::nullopt},
        {"attachment; filename=\"dir/\"", std::nullopt},
        {"attachment; filename=\"  \"", std::nullopt},
        // Control characters and broken UTF-8.
        {"attachment; filename*=UTF-8''a%0Ab%0D%00c.txt", "a_b__c.txt"},
        {"attachment; filename*=UTF-8''bell%07%7F.txt", "bell__.txt"},
        {"attachment; filename*=UTF-8''bad%FF.txt", "bad\xEF\xBF\xBD.txt"},
        // No name at all.
        {"attachment", std::nullopt},
        {"attachment; filename=", std::nullopt},
        {"attachment; filename=\"\"", std::nullopt},
        {"", std::nullopt},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed value tells which
    // row failed.
    for (const auto& c : cases) EXPECT_EQ(FileNameFromContentDisposition(c.value), c.name) << c.value;
}

TEST(ContentDisposition, ALongNameIsCutAndKeepsItsExtension) {
    const std::string value = "attachment; filename=\"" + std::string(400, 'a') + ".tar.gz\"";
    const std::optional<std::string> name = FileNameFromContentDisposition(value);
    // Stops the test here when there is no name, since the lines below dereference the optional.
    ASSERT_TRUE(name);
    EXPECT_LE(name->size(), 248u);
    // Only the last extension is kept. With ".gz" taking 3 of at most 248 bytes, 245 remain for
    // the stem, so the cut falls within the 400 letters and ".tar" goes with the rest.
    EXPECT_TRUE(name->ends_with("a.gz")) << *name;
}

TEST(FileNameChoice, TheUsersNameThenTheServersThenTheUrls) {
    const std::string header = "HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"server.bin\"\r\n\r\n";
    engine::RequestOptions options;
    // With default options the server's name is ignored, although the header carries one.
    auto choice = engine::ChooseFileName("http://h/url.bin", header, options);
    EXPECT_EQ(choice.name, "url.bin");
    EXPECT_TRUE(choice.numbered);

    options.contentDisposition = true;
    choice = engine::ChooseFileName("http://h/url.bin", header, options);
    EXPECT_EQ(choice.name, "server.bin");
    EXPECT_TRUE(choice.numbered);
    // The option is still on, but this header proposes no name, so the URL's is used again.
    choice = engine::ChooseFileName("http://h/url.bin", "HTTP/1.1 200 OK\r\n\r\n", options);
    EXPECT_EQ(choice.name, "url.bin");

    options.outputName = "mine.bin";
    // contentDisposition is still true and the header names server.bin, so this shows that
    // outputName wins over both.
    choice = engine::ChooseFileName("http://h/url.bin", header, options);
    EXPECT_EQ(choice.name, "mine.bin");
    EXPECT_FALSE(choice.numbered);
}

}  // namespace
