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
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "engine/ControlFile.h"
#include "support/ScriptedHttpServer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string FindNginx() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"}) {
        if (access(candidate, X_OK) == 0) return candidate;
    }
    return {};
}

std::uint16_t FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

bool Accepts(std::uint16_t port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return ok;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(NginxContinue, AnInterruptedDownloadGoesOnAndAChangedFileStartsOver) {
    const std::string nginx = FindNginx();
    if (nginx.empty()) GTEST_SKIP() << "nginx is not installed (scripts/deps.sh peers installs nginx-light)";
    std::string pattern = (fs::temp_directory_path() / "parvelio-nginx-continue-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = fs::canonical(pattern);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);  // workers may run as nobody
    fs::create_directories(dir / "www");
    fs::create_directories(dir / "tmp");
    const std::string body = test::TestBytes(2 * 1024 * 1024, 51);
    std::ofstream(dir / "www" / "slow.bin", std::ios::binary) << body;

    const std::uint16_t port = FreePort();
    const std::string d = dir.string();
    std::ofstream(dir / "nginx.conf")
        << "daemon off;\nworker_processes 1;\npid " << d << "/nginx.pid;\nerror_log " << d << "/error.log;\n"
        << "events { worker_connections 64; }\n"
        << "http {\n  client_body_temp_path " << d << "/tmp;\n  proxy_temp_path " << d << "/tmp;\n  fastcgi_temp_path "
        << d << "/tmp;\n  uwsgi_temp_path " << d << "/tmp;\n  scgi_temp_path " << d << "/tmp;\n"
        << "  log_format ranges escape=none \"$http_range|$http_if_range|$status\";\n  access_log " << d << "/access.log ranges;\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << d << "/www;\n    limit_rate 512k;\n  }\n}\n";
    ChildProcess server(nginx, {"-p", d, "-e", d + "/error.log", "-c", d + "/nginx.conf"}, d);
    ASSERT_TRUE(WaitFor([&] { return Accepts(port) || !server.Running(); }, 10s));
    ASSERT_TRUE(Accepts(port)) << ReadFile(dir / "error.log");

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
        ASSERT_TRUE(WaitFor([&] {
            std::error_code e;
            return fs::exists(control, e) && fs::file_size(data, e) > 1700000 && !e;  // the last range has bytes
        }));
        first.Signal(c.signal);
        const ChildResult stopped = first.Wait(10s);
        ASSERT_EQ(stopped.exitCode, c.exitCode) << stopped.err;
        std::string why;
        const auto record = engine::ParseControl(ReadFile(control), &why);
        ASSERT_TRUE(record.has_value()) << why;
        EXPECT_FALSE(record->etag.empty());  // nginx's strong ETag
        if (c.signal != SIGKILL) EXPECT_GT(record->Written(), 0);

        std::string expected = body;
        if (changes) {
            expected = test::TestBytes(body.size(), 52);
            std::ofstream(dir / "www" / "slow.bin", std::ios::binary | std::ios::trunc) << expected;
            fs::last_write_time(dir / "www" / "slow.bin", fs::last_write_time(dir / "www" / "slow.bin") + 10s);
        }
        const std::size_t logged = Lines(ReadFile(dir / "access.log")).size();
        const ChildResult again = RunChild(PARVELIO_GET, args, d, 60s);
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(again.out, data.string() + "\n");
        EXPECT_TRUE(ReadFile(data) == expected) << "the bytes differ";
        EXPECT_FALSE(fs::exists(control));
        std::vector<std::string> asked = Lines(ReadFile(dir / "access.log"));
        asked.erase(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(logged));
        if (changes) {
            EXPECT_NE(again.err.find("changed on the server"), std::string::npos) << again.err;
        } else {
            // Each range from its written prefix, vouched for by the ETag.
            std::vector<std::string> missing;
            for (const auto& r : record->ranges) {
                if (r.written < r.end - r.start)
                    missing.push_back("bytes=" + std::to_string(r.start + r.written) + "-" + std::to_string(r.end) + "|" +
                                      record->etag + "|206");
            }
            std::sort(missing.begin(), missing.end());
            std::sort(asked.begin(), asked.end());
            EXPECT_EQ(asked, missing);
        }
        fs::remove_all(dir / "out");
    }
    server.Signal(SIGTERM);
    server.Wait(10s);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
