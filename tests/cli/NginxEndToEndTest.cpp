// parvelio-get against a real server that nobody here wrote: nginx on
// loopback with a generated configuration.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "ChildProcess.h"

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

TEST(NginxEndToEnd, DownloadsWith1And5And10Connections) {
    const std::string nginx = FindNginx();
    if (nginx.empty()) GTEST_SKIP() << "nginx is not installed (scripts/deps.sh peers installs nginx-light)";

    std::string pattern = (fs::temp_directory_path() / "parvelio-nginx-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = fs::canonical(pattern);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);  // workers may run as nobody
    fs::create_directories(dir / "www");
    fs::create_directories(dir / "tmp");

    std::mt19937 random(42);
    std::string body(3 * 1024 * 1024 + 17, '\0');
    for (auto& byte : body) byte = static_cast<char>(random());
    std::ofstream(dir / "www" / "payload.bin", std::ios::binary) << body;

    const std::uint16_t port = FreePort();
    const std::string d = dir.string();
    std::ofstream(dir / "nginx.conf")
        << "daemon off;\nworker_processes 2;\npid " << d << "/nginx.pid;\nerror_log " << d << "/error.log;\n"
        << "events { worker_connections 64; }\n"
        << "http {\n  access_log off;\n  client_body_temp_path " << d << "/tmp;\n  proxy_temp_path " << d
        << "/tmp;\n  fastcgi_temp_path " << d << "/tmp;\n  uwsgi_temp_path " << d << "/tmp;\n  scgi_temp_path " << d
        << "/tmp;\n  server {\n    listen 127.0.0.1:" << port << ";\n    root " << d << "/www;\n  }\n}\n";

    ChildProcess server(nginx, {"-p", d, "-e", d + "/error.log", "-c", d + "/nginx.conf"}, d);
    const auto ready = std::chrono::steady_clock::now() + 10s;
    while (!Accepts(port) && server.Running() && std::chrono::steady_clock::now() < ready) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(Accepts(port)) << ReadFile(dir / "error.log");

    for (const char* n : {"1", "5", "10"}) {
        const fs::path out = dir / (std::string("out") + n);
        const ChildResult result = RunChild(
            PARVELIO_GET, {"-q", "-n", n, "-d", out.string(),
                           "http://127.0.0.1:" + std::to_string(port) + "/payload.bin"}, d, 60s);
        EXPECT_EQ(result.exitCode, 0) << n << " connections: " << result.err;
        EXPECT_EQ(result.out, (out / "payload.bin").string() + "\n") << n;
        EXPECT_TRUE(ReadFile(out / "payload.bin") == body) << n << " connections: the bytes differ";
    }

    server.Signal(SIGTERM);
    server.Wait(10s);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
