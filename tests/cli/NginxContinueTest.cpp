// parvelio-get interrupted against a real server (nginx on loopback, its
// bodies slowed by limit_rate), then the same command again: the ranges go on
// from where they stood with If-Range of nginx's own ETag, and a file that
// nginx serves anew since is fetched again from byte zero.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "PrivateNginx.h"
#include "engine/ControlFile.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::WaitFor;

namespace {

std::string ReadFile(const fs::path& path) { return test::ReadWholeFile(path.string()); }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(NginxContinue, AnInterruptedDownloadGoesOnAndAChangedFileStartsOver) {
    PrivateNginx nginx;
    if (PrivateNginx::Find().empty()) GTEST_SKIP() << "nginx is not installed (scripts/deps.sh peers installs nginx-light)";
    const fs::path dir = nginx.dir();
    const std::string d = dir.string();
    const std::string body = test::TestBytes(2 * 1024 * 1024, 51);
    std::ofstream(dir / "www" / "slow.bin", std::ios::binary) << body;
    std::ofstream(dir / "www" / "mark.bin", std::ios::binary) << "mark";

    ASSERT_TRUE(nginx.Start(1, [&](const std::vector<std::uint16_t>& ports) {
        std::ostringstream c;
        c << "  log_format ranges escape=none \"$connection|$uri|$http_range|$http_if_range|$status\";\n  access_log " << d
          << "/access.log ranges;\n  server {\n    listen 127.0.0.1:" << ports[0] << ";\n    root " << d
          << "/www;\n    limit_rate 256k;\n  }\n";
        return c.str();
    })) << nginx.ErrorLog();
    const std::uint16_t port = nginx.port(0);

    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/slow.bin";
    const std::vector<std::string> args = {"-q", "-n", "4", "-d", "out", url};
    const fs::path data = dir / "out" / "slow.bin";
    const fs::path control = dir / "out" / "slow.bin.parvelio";
    struct Case {
        int signal;
        int exitCode;  // -1: killed
        bool changes;
    } cases[] = {{SIGINT, 130, false}, {SIGKILL, -1, false}, {SIGHUP, 129, true}};
    for (const Case& c : cases) {
        const bool changes = c.changes;
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (changes ? ", then the file changes" : ""));
        ChildProcess first(PARVELIO_GET, args, d);
        // Stopped once the last range has bytes and the control file has
        // recorded some (it lags by up to a second, and a record of nothing
        // written would leave nothing to continue).
        ASSERT_TRUE(WaitFor([&] {
            std::error_code e;
            if (!fs::exists(control, e) || fs::file_size(data, e) <= 1700000 || e) return false;
            const auto recorded = engine::ParseControl(ReadFile(control), nullptr);
            return recorded && recorded->Written() > 0;
        }, 20s));
        first.Signal(c.signal);
        const ChildResult stopped = first.Wait(10s);
        ASSERT_EQ(stopped.exitCode, c.exitCode) << stopped.err;
        std::string why;
        const auto record = engine::ParseControl(ReadFile(control), &why);
        ASSERT_TRUE(record.has_value()) << why;
        EXPECT_FALSE(record->etag.empty());  // nginx's strong ETag
        if (c.signal != SIGKILL) {
            EXPECT_GT(record->Written(), 0);
        }

        std::string expected = body;
        if (changes) {
            expected = test::TestBytes(body.size(), 52);
            std::ofstream(dir / "www" / "slow.bin", std::ios::binary | std::ios::trunc) << expected;
            fs::last_write_time(dir / "www" / "slow.bin", fs::last_write_time(dir / "www" / "slow.bin") + 10s);
        }
        // nginx logs a request when it ends, and a killed client's requests
        // may end long after the kill. One worker takes connections in their
        // order and numbers them: those after a request of our own are the
        // next run's.
        const std::string markUrl = "http://127.0.0.1:" + std::to_string(port) + "/mark.bin";
        const ChildResult mark = RunChild(PARVELIO_GET, {"-q", "-n", "1", "-d", "mark", markUrl}, d, 60s);
        ASSERT_EQ(mark.exitCode, 0) << mark.err;
        long long markConnection = -1;
        ASSERT_TRUE(WaitFor([&] {
            for (const std::string& line : Lines(ReadFile(dir / "access.log"))) {
                long long n = -1;
                char uri[64] = {};
                if (std::sscanf(line.c_str(), "%lld|%63[^|]", &n, uri) == 2 && std::string(uri) == "/mark.bin")
                    markConnection = n;
            }
            return markConnection >= 0;
        }, 20s));
        fs::remove_all(dir / "mark");
        // The next run's requests of the file, without the connection and URI.
        const auto askedAgain = [&] {
            std::vector<std::string> out;
            for (const std::string& line : Lines(ReadFile(dir / "access.log"))) {
                long long n = -1;
                char uri[64] = {};
                int used = 0;
                if (std::sscanf(line.c_str(), "%lld|%63[^|]|%n", &n, uri, &used) == 2 && used > 0 &&
                    n > markConnection && std::string(uri) == "/slow.bin")
                    out.push_back(line.substr(static_cast<std::size_t>(used)));
            }
            return out;
        };
        const ChildResult again = RunChild(PARVELIO_GET, args, d, 60s);
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(again.out, data.string() + "\n");
        EXPECT_TRUE(ReadFile(data) == expected) << "the bytes differ";
        EXPECT_FALSE(fs::exists(control));
        if (changes) {
            EXPECT_NE(again.err.find("changed on the server"), std::string::npos) << again.err;
        } else {
            // Each range from its written prefix, vouched for by the ETag. A
            // range handed over on the way to a connection that finished is
            // asked for from inside a missing one, never from bytes kept.
            std::vector<std::pair<std::int64_t, std::int64_t>> missing;
            for (const auto& r : record->ranges) {
                if (r.written < r.end - r.start)
                    missing.emplace_back(r.start + r.written, std::min(r.end, record->size - 1));
            }
            const auto line = [&](std::int64_t from, std::int64_t to) {
                return "bytes=" + std::to_string(from) + "-" + std::to_string(to) + "|" + record->etag + "|206";
            };
            // The last requests may be logged a moment after the run ended.
            std::vector<std::string> asked;
            WaitFor([&] {
                asked = askedAgain();
                return std::all_of(missing.begin(), missing.end(), [&](const auto& m) {
                    return std::find(asked.begin(), asked.end(), line(m.first, m.second)) != asked.end();
                });
            }, 20s);
            for (const auto& [from, to] : missing)
                EXPECT_NE(std::find(asked.begin(), asked.end(), line(from, to)), asked.end()) << line(from, to);
            for (const std::string& logged : asked) {
                long long from = -1, to = -1;
                char rest[256] = {};
                ASSERT_EQ(std::sscanf(logged.c_str(), "bytes=%lld-%lld|%255[^\n]", &from, &to, rest), 3) << logged;
                EXPECT_EQ(std::string(rest), record->etag + "|206") << logged;
                EXPECT_TRUE(std::any_of(missing.begin(), missing.end(),
                                        [&](const auto& m) { return m.first <= from && to <= m.second; }))
                    << logged;
            }
        }
        fs::remove_all(dir / "out");
    }
}

}  // namespace
