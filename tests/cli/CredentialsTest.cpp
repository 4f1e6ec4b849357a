// Where the user's credentials go: -H Authorization and Cookie, like the
// user name and password of the URL, stay with the origin the user named,
// across redirections and across a rerun that continues a download.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "RangeHttpServer.h"
#include "cli/ExitCodes.h"
#include "engine/ControlFile.h"
#include "engine/Url.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"

namespace cli {

using namespace std::chrono_literals;
using test::HttpOk;
using test::HttpResponse;
using test::Script;

namespace {

// Matches a whole field line, with name and value exactly as written. The last field of a request
// matches too, since a line break also ends it.
bool Carries(const std::string& request, const std::string& field) {
    return request.find("\r\n" + field + "\r\n") != std::string::npos;
}

TEST(Credentials, GivenFieldsAreDroppedOnARedirectToAnotherOrigin) {
    test::ScriptedHttpServer other;
    other.SetHandler([](const std::string&) { return Script().Send(HttpOk("elsewhere")); });
    test::ScriptedHttpServer server;
    // Declared after the server, so it would be destroyed first while the handler, which holds it
    // by reference, could still be running. The stop object on the next line ends the server
    // before that happens.
    const std::string otherUrl = other.Url("/there.bin");
    const test::StopsAtScopeEnd stop(server);  // before the locals its handler uses go
    server.SetHandler([&](const std::string& request) {
        // The space after the path makes the whole path match. The redirect target /here.bin fits
        // neither test and gets the final answer below.
        if (request.starts_with("GET /same ")) return Script().Send(HttpResponse("302 Found", "Location: /here.bin\r\nContent-Length: 0\r\n"));
        if (request.starts_with("GET /away ")) return Script().Send(HttpResponse("302 Found", "Location: " + otherUrl + "\r\nContent-Length: 0\r\n"));
        return Script().Send(HttpOk("here"));
    });
    struct Case {
        const char* what;
        std::string path;
        bool otherOrigin;
    } cases[] = {
        {"within the origin", "/same", false},
        {"to another port", "/away", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        // The other server serves both cases, so its requests are counted from here.
        const int before = static_cast<int>(other.Requests().size());
        const ChildResult result =
            RunChild(PARVELIO_GET,
                     {"-q", "-d", folder.path(), "-H", "Authorization: Bearer tok3n", "-H", "Cookie: id=s3cret", "-H",
                      "X-Trace: 7", server.Url(c.path)},
                     folder.path(), 30s);
        ASSERT_EQ(result.exitCode, kExitComplete) << result.err;
        const std::vector<std::string> asked = server.Requests();
        ASSERT_FALSE(asked.empty());
        // For /same the last request is the redirected one to /here.bin, so the field has survived
        // the redirection. For /away it is the first and only one this server gets in that run,
        // which shows the field was really sent before it was dropped.
        EXPECT_TRUE(Carries(asked.back(), "Authorization: Bearer tok3n")) << asked.back();
        if (!c.otherOrigin) {
            EXPECT_TRUE(Carries(asked.back(), "Cookie: id=s3cret")) << asked.back();
            EXPECT_EQ(static_cast<int>(other.Requests().size()), before);
            continue;
        }
        const std::vector<std::string> there = other.Requests();
        ASSERT_EQ(static_cast<int>(there.size()), before + 1);
        // Looks for the bare values rather than whole fields, so they are found under any field
        // name.
        EXPECT_EQ(there.back().find("tok3n"), std::string::npos) << there.back();
        EXPECT_EQ(there.back().find("s3cret"), std::string::npos) << there.back();
        EXPECT_TRUE(Carries(there.back(), "X-Trace: 7")) << there.back();  // only credentials stay behind
    }
}

// The control file holds the URL with its password masked; the same command
// again brings the password to every request of the URL's origin, and to no
// other.
TEST(Credentials, TheSameCommandContinuesWithTheUrlsCredentials) {
    const std::string body = test::TestBytes(90000, 5);
    RangeHttpServer server({.body = body});
    // Serves the same bytes on another port, which is enough to make it another origin. The
    // finished file cannot tell which server it came from, so the requests have to.
    RangeHttpServer other({.body = body});
    const std::string basic = "Authorization: " + engine::BasicCredentials("u", "pw");
    auto withUser = [](const std::string& url) { return "http://u:pw@" + url.substr(7); };
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string name;
        std::string asked;
        std::string final;         // recorded after a redirection
        RangeHttpServer* finalServer;
    } cases[] = {
        {"-o", {"-o", "out.bin"}, "out.bin", server.Url("/a.bin"), server.Url("/a.bin"), &server},
        {"redirected within the origin", {}, "a.bin", server.Url("/a.bin"), server.Url("/b.bin"), &server},
        {"redirected to another origin", {}, "a.bin", server.Url("/a.bin"), other.Url("/b.bin"), &other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        engine::ControlRecord record;
        record.url = engine::MaskPassword(withUser(c.asked));
        // Without a redirection both recorded URLs are the same masked one. A redirected one is
        // recorded without any login, so credentials can only come from the command line.
        record.finalUrl = c.final == c.asked ? record.url : engine::MaskPassword(c.final);
        record.size = static_cast<std::int64_t>(body.size());
        record.acceptRanges = true;
        record.connections = 2;
        // Each entry is start, end and bytes already there: the first half has 1000 of its 45000
        // bytes, the second half none. This must agree with the 1000 bytes written to the file
        // below.
        record.ranges = {{0, 45000, 1000}, {45000, 90000, 0}};
        folder.Write(c.name, body.substr(0, 1000));
        folder.Write(c.name + engine::kControlSuffix, engine::FormatControl(record));
        const std::size_t before = c.finalServer->Requests().size();
        // There is no -c here: the control file beside the partial file is what makes the run
        // continue it.
        std::vector<std::string> args = {"-q", "-d", folder.path()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(withUser(c.asked));
        const ChildResult result = RunChild(PARVELIO_GET, args, folder.path(), 30s);
        ASSERT_EQ(result.exitCode, kExitComplete) << result.err;
        EXPECT_TRUE(folder.Read(c.name) == body);
        // The control file must be gone once the download is complete.
        EXPECT_EQ(folder.List(), c.name);
        const std::vector<std::string> asked = c.finalServer->Requests();
        // Without a new request the loop below would check nothing and still pass.
        ASSERT_GT(asked.size(), before);
        for (std::size_t i = before; i < asked.size(); ++i) {
            EXPECT_NE(asked[i].find("Range: bytes="), std::string::npos) << asked[i];  // continued, not started over
            // The login must be in each request to the URL's own origin and in none to the other
            // server, so the expected value changes with the case.
            EXPECT_EQ(Carries(asked[i], basic), c.finalServer == &server) << asked[i];
        }
    }
}

}  // namespace

}  // namespace cli
