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
#include "support/TestCa.h"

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

int CountLines(const std::string& text, const std::string& line) {
    int n = 0;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) n += l == line ? 1 : 0;
    return n;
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
    const std::uint16_t tlsPort = FreePort();
    ASSERT_FALSE(test::TestCaFolder().empty()) << "openssl could not make the test CA";
    const std::string d = dir.string();
    std::ofstream(dir / "nginx.conf")
        << "daemon off;\nworker_processes 2;\npid " << d << "/nginx.pid;\nerror_log " << d << "/error.log;\n"
        << "events { worker_connections 64; }\n"
        << "http {\n  access_log off;\n  client_body_temp_path " << d << "/tmp;\n  proxy_temp_path " << d
        << "/tmp;\n  fastcgi_temp_path " << d << "/tmp;\n  uwsgi_temp_path " << d << "/tmp;\n  scgi_temp_path " << d
        << "/tmp;\n  server {\n    listen 127.0.0.1:" << port << ";\n    root " << d << "/www;\n  }\n"
        << "  log_format reuse $ssl_session_reused;\n"
        << "  server {\n    listen 127.0.0.1:" << tlsPort << " ssl;\n    ssl_protocols TLSv1.2 TLSv1.3;\n"
        << "    ssl_certificate " << test::TestCaFile("good.pem") << ";\n    ssl_certificate_key "
        << test::TestCaFile("good.key") << ";\n    access_log " << d << "/tls.log reuse;\n    root " << d
        << "/www;\n  }\n}\n";

    ChildProcess server(nginx, {"-p", d, "-e", d + "/error.log", "-c", d + "/nginx.conf"}, d);
    const auto ready = std::chrono::steady_clock::now() + 10s;
    while (!Accepts(port) && server.Running() && std::chrono::steady_clock::now() < ready) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(Accepts(port)) << ReadFile(dir / "error.log");
    ASSERT_TRUE(Accepts(tlsPort)) << ReadFile(dir / "error.log");

    // The child trusts the run's CA through the variable OpenSSL reads.
    setenv("SSL_CERT_FILE", test::TestCaFile("ca.pem").c_str(), 1);
    for (const std::string scheme : {"http", "https"}) {
        for (const int n : {1, 5, 10}) {
            SCOPED_TRACE(scheme + " with " + std::to_string(n) + " connections");
            const fs::path out = dir / (scheme + std::to_string(n));
            const std::string url = scheme == "http" ? "http://127.0.0.1:" + std::to_string(port) + "/payload.bin"
                                                     : "https://localhost:" + std::to_string(tlsPort) + "/payload.bin";
            const int resumedBefore = CountLines(ReadFile(dir / "tls.log"), "r");
            const ChildResult result =
                RunChild(PARVELIO_GET, {"-q", "-n", std::to_string(n), "-d", out.string(), url}, d, 60s);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.out, (out / "payload.bin").string() + "\n");
            EXPECT_TRUE(ReadFile(out / "payload.bin") == body) << "the bytes differ";
            // The extra connections resume the first one's session.
            if (scheme == "https") {
                EXPECT_EQ(CountLines(ReadFile(dir / "tls.log"), "r") - resumedBefore, n - 1) << ReadFile(dir / "tls.log");
            }
        }
    }
    unsetenv("SSL_CERT_FILE");

    server.Signal(SIGTERM);
    server.Wait(10s);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
