// A partial download whose link changed (another URL, the same file name):
// continued from the new URL when the answer is the same file, by its
// validators or by a stretch already on the disk, and started over from
// byte zero when it is another file.
#include "engine/RefreshedLink.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/ClsMultiConnection.h"
#include "engine/EngineTestSupport.h"
#include "support/ScriptedHttpServer.h"
#include "support/ServedFile.h"
#include "support/TempFolder.h"

using namespace engine;
using namespace enginetest;
using namespace std::chrono_literals;
using test::TestBytes;

namespace {

constexpr const char* kDate1 = "Mon, 21 Dec 2026 10:00:00 GMT";
constexpr const char* kDate2 = "Tue, 22 Dec 2026 08:00:00 GMT";

TEST(RefreshedLink, WhatVouchesForTheFile) {
    ControlRecord record;
    record.size = 300;
    record.ranges = {{0, 100, 100}, {100, 200, 40}, {200, 300, 0}};
    EXPECT_EQ(RefreshedLinkCheckFor(record), RefreshedLinkCheck::Stretch);
    record.etag = "\"v\"";
    EXPECT_EQ(RefreshedLinkCheckFor(record), RefreshedLinkCheck::Validators);
    record.etag.clear();
    record.lastModified = kDate1;
    EXPECT_EQ(RefreshedLinkCheckFor(record), RefreshedLinkCheck::Validators);
    record.lastModified.clear();
    // Only whole ranges and untouched ones: nothing left to ask can be compared.
    record.ranges = {{0, 100, 100}, {100, 200, 0}, {200, 300, 0}};
    EXPECT_EQ(RefreshedLinkCheckFor(record), RefreshedLinkCheck::StartOver);
}

TEST(RefreshedLink, ContinuesTheSameFileAndStartsOverForAnother) {
    const std::string content = TestBytes(300000, 41);
    const std::string other = TestBytes(300000, 42);
    struct Case {
        const char* name;
        test::ServedFile::Version first;
        test::ServedFile::Version second;
        bool continues;
    } cases[] = {
        {"the same strong ETag", {content, "\"v1\"", ""}, {content, "\"v1\"", ""}, true},
        {"the same Last-Modified, no ETag", {content, "", kDate1}, {content, "", kDate1}, true},
        {"no validators, the same bytes", {content, "", ""}, {content, "", ""}, true},
        {"another ETag", {content, "\"v1\"", ""}, {other, "\"v2\"", ""}, false},
        {"another Last-Modified", {content, "", kDate1}, {other, "", kDate2}, false},
        {"no validators, other bytes", {content, "", ""}, {other, "", ""}, false},
        {"no validators, another size", {content, "", ""}, {other.substr(0, 250000), "", ""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ServedFile file(c.first);
        test::ScriptedHttpServer server;
        server.SetHandler(file.Handler(4096));
        test::TempFolder folder;
        std::string notices;
        RequestOptions options;
        options.savePeriodMilliseconds = 50;
        options.notice = [&notices](const std::string& text) { notices += text + "\n"; };

        // The first link stops after 20000 bytes of each range.
        file.HoldAfter(20000);
        auto first = std::make_unique<ClsMultiConnection>();
        first->SetNumOfConnections(3);
        first->SetOptions(options);
        first->Download(server.Url("/old/token-1/big.bin"), folder.path());
        ASSERT_TRUE(RunUntil([&] { return first->CollDownload().size() == 3 && first->BitsDownload() == 60000; }));
        first.reset();
        const auto before = ParseControl(folder.Read("big.bin.parvelio"), nullptr);
        ASSERT_TRUE(before.has_value());
        file.Replace(c.second);
        file.ClearLog();
        file.Release();
        const std::size_t firstRequests = server.Requests().size();

        const std::string newUrl = server.Url("/new/token-2/big.bin");
        auto d = std::make_unique<ClsMultiConnection>();
        d->SetNumOfConnections(3);
        d->SetOptions(options);
        d->Download(newUrl, folder.path());
        if (c.continues) {
            // The control file is the new URL's from the start.
            const auto now = ParseControl(folder.Read("big.bin.parvelio"), nullptr);
            ASSERT_TRUE(now.has_value());
            EXPECT_EQ(now->url, newUrl);
            EXPECT_EQ(now->finalUrl, newUrl);
        }
        ASSERT_TRUE(RunUntil([&] { return Ended(d->State()); }, 20s));
        ASSERT_EQ(d->State(), StateComplete) << d->LastErrorDescription();
        d->CloseFile();
        EXPECT_EQ(folder.List(), "big.bin");
        EXPECT_TRUE(folder.Read("big.bin") == c.second.content) << "never a mix of two files";
        // Tried from the new address in every case; another file is then said to start over.
        EXPECT_NE(notices.find("continuing " + folder.path() + "big.bin from a new address"), std::string::npos)
            << notices;
        EXPECT_EQ(notices.find("starting over from byte zero") != std::string::npos, !c.continues) << notices;
        const std::vector<std::string> asked = file.Requests();
        if (c.continues) {
            // Only ranges that begin inside what the first link left, and no whole file.
            EXPECT_TRUE(std::none_of(asked.begin(), asked.end(), [](const std::string& r) { return r.empty(); }));
            const bool stretch = c.first.etag.empty() && c.first.lastModified.empty();
            EXPECT_EQ(file.BodyBytes(), 240000 + 2 + (stretch ? 60000 : 0));
            const std::vector<std::string> requests = server.Requests();
            for (std::size_t i = firstRequests; i < requests.size(); ++i) {
                const std::string& request = requests[i];
                if (request.find("\r\nRange: ") == std::string::npos) continue;
                EXPECT_TRUE(request.starts_with("GET /new/token-2/big.bin ")) << request;
                if (!stretch) {
                    EXPECT_NE(request.find("\r\nIf-Range: "), std::string::npos) << request;
                }
            }
        } else {
            // Started over from byte zero: a whole answer came.
            EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const std::string& r) { return r.empty(); }) ||
                        std::count(asked.begin(), asked.end(), std::string("0-99999")) == 1)
                << ::testing::PrintToString(asked);
        }
    }
}

}  // namespace
