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
#include "PrivateNginx.h"
#include "support/TestCa.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the parvelio-get binary as a child process against a private nginx and compares what it
// saves with the bytes placed under the server's www folder. Both tests keep one order: create the
// server object, skip if no nginx binary is found, write the files to serve, start nginx with a
// configuration built from the ports it is handed, then run the child. The first test uses one
// server and one TLS log for all six of its runs, so session counts are taken as differences
// between two readings of that log.
std::string ReadFile(const fs::path& path) { return test::ReadWholeFile(path.string()); }

// Compares whole lines, so with "r" the text "r\n.\nr\n" gives 2. nginx writes "r" for a resumed
// TLS session and "." for a new one.
int CountLines(const std::string& text, const std::string& line) {
    int n = 0;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) n += l == line ? 1 : 0;
    return n;
}

TEST(NginxEndToEnd, DownloadsWith1And5And10Connections) {
    PrivateNginx nginx;
    if (PrivateNginx::Find().empty()) GTEST_SKIP() << "nginx is not installed (scripts/deps.sh peers installs nginx-light)";
    const fs::path dir = nginx.dir();
    const std::string d = dir.string();

    // The fixed seed gives the same payload on every run. Its 3145745 bytes do not divide by ten,
    // so ten ranges cannot all have the same length.
    std::mt19937 random(42);
    std::string body(3 * 1024 * 1024 + 17, '\0');
    for (auto& byte : body) byte = static_cast<char>(random());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // nginx starts serving it.
    std::ofstream(dir / "www" / "payload.bin", std::ios::binary) << body;

    ASSERT_FALSE(test::TestCaFolder().empty()) << "openssl could not make the test CA";
    ASSERT_TRUE(nginx.Start(2, [&](const std::vector<std::uint16_t>& ports) {
        std::ostringstream c;
        // The plain server inherits "access_log off", while the TLS server overrides it with
        // tls.log. That log therefore holds TLS requests only, one reuse mark on each line.
        c << "  access_log off;\n  server {\n    listen 127.0.0.1:" << ports[0] << ";\n    root " << d << "/www;\n  }\n"
          << "  log_format reuse $ssl_session_reused;\n"
          << "  server {\n    listen 127.0.0.1:" << ports[1] << " ssl;\n    ssl_protocols TLSv1.2 TLSv1.3;\n"
          << "    ssl_certificate " << test::TestCaFile("good.pem") << ";\n    ssl_certificate_key "
          << test::TestCaFile("good.key") << ";\n    access_log " << d << "/tls.log reuse;\n    root " << d
          << "/www;\n  }\n";
        return c.str();
    }, 2)) << nginx.ErrorLog();
    const std::uint16_t port = nginx.port(0);
    const std::uint16_t tlsPort = nginx.port(1);

    // The child trusts the run's CA through the variable OpenSSL reads.
    setenv("SSL_CERT_FILE", test::TestCaFile("ca.pem").c_str(), 1);
    for (const std::string scheme : {"http", "https"}) {
        for (const int n : {1, 5, 10}) {
            SCOPED_TRACE(scheme + " with " + std::to_string(n) + " connections");
            // Each case saves into its own folder, such as http5 or https10. In a shared folder
            // the second payload.bin would be saved under a numbered name and the expected path
            // would be wrong.
            const fs::path out = dir / (scheme + std::to_string(n));
            const std::string url = scheme == "http" ? "http://127.0.0.1:" + std::to_string(port) + "/payload.bin"
                                                     : "https://localhost:" + std::to_string(tlsPort) + "/payload.bin";
            // The log keeps growing across cases, so the count before the run is subtracted
            // afterwards. With 4 resumed lines here, a run with five connections must bring the
            // total to at least 8.
            const int resumedBefore = CountLines(ReadFile(dir / "tls.log"), "r");
            const ChildResult result =
                RunChild(PARVELIO_GET, {"-q", "-n", std::to_string(n), "-d", out.string(), url}, d, 60s);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.out, (out / "payload.bin").string() + "\n");
            EXPECT_TRUE(ReadFile(out / "payload.bin") == body) << "the bytes differ";
            // The extra connections resume the first one's session; a hand-over
            // that finds no kept connection opens one more, resumed as well.
            if (scheme == "https") {
                EXPECT_GE(CountLines(ReadFile(dir / "tls.log"), "r") - resumedBefore, n - 1) << ReadFile(dir / "tls.log");
            }
        }
    }
    // The loop above uses only EXPECT checks, which do not leave the test, so a mismatch still
    // reaches this line and the variable does not leak into later tests of the process.
    unsetenv("SSL_CERT_FILE");

}

// A bare "%" in a typed URL is a character of the name: nginx refuses it
// unescaped (400), takes it as %25, and the file keeps the name typed.
TEST(NginxEndToEnd, ABarePercentReachesTheFileItNames) {
    PrivateNginx nginx;
    if (PrivateNginx::Find().empty()) GTEST_SKIP() << "nginx is not installed (scripts/deps.sh peers installs nginx-light)";
    const fs::path dir = nginx.dir();
    std::ofstream(dir / "www" / "100%.bin", std::ios::binary) << "all of it";
    // This name holds a literal "%41". If it were unescaped once too often it would become
    // "aA.bin", which does not exist here.
    std::ofstream(dir / "www" / "a%41.bin", std::ios::binary) << "escaped";
    ASSERT_TRUE(nginx.Start(1, [&](const std::vector<std::uint16_t>& ports) {
        std::ostringstream c;
        c << "  access_log off;\n  server {\n    listen 127.0.0.1:" << ports[0] << ";\n    root " << dir.string()
          << "/www;\n  }\n";
        return c.str();
    })) << nginx.ErrorLog();
    const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port(0)) + "/";
    // The first two URLs name the same file, once as typed and once escaped. In the third, "%25"
    // stands for the percent sign, so "a%2541.bin" must end as "a%41.bin" after exactly one
    // decoding.
    const struct {
        std::string url;
        const char* savedAs;
        const char* body;
    } cases[] = {
        {base + "100%.bin", "100%.bin", "all of it"},
        {base + "100%25.bin", "100%.bin", "all of it"},
        {base + "a%2541.bin", "a%41.bin", "escaped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // A new folder for each case lets two of them save "100%.bin" without meeting each other's
        // file.
        test::TempFolder folder;
        const ChildResult result = RunChild(PARVELIO_GET, {"-q", "-d", "out", c.url}, folder.path(), 30s);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(folder.Read(std::string("out/") + c.savedAs), c.body);
    }
}

}  // namespace
