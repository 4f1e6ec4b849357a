// parvelio-get against nginx with ranges large enough to be walked in
// pieces on kept connections, plain and over TLS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "ChildProcess.h"
#include "PrivateNginx.h"
#include "support/TempFolder.h"
#include "support/TestCa.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Downloads a 12 MiB file from a private nginx over three connections, first plain and then over
// TLS, and checks that the bytes match. Both servers write the Range field of their requests to
// one shared access log. After both downloads the log is read once, and its count of ranged
// requests shows whether the ranges were split further.
TEST(NginxPieces, RangesWalkedInPiecesGiveTheWholeFilePlainAndOverTls) {
    PrivateNginx nginx;
    if (PrivateNginx::Find().empty()) GTEST_SKIP() << "nginx is not installed (scripts/deps.sh peers installs nginx-light)";
    const std::string d = nginx.dir().string();
    std::mt19937 random(11);
    // Three ranges of 4 MiB: each asks for several pieces.
    std::string body(12 * 1024 * 1024 + 3, '\0');
    // Split evenly in three, the 12582915 bytes give ranges of 4194305 bytes, one byte more than 4
    // MiB.
    for (auto& byte : body) byte = static_cast<char>(random());
    std::ofstream(nginx.dir() / "www" / "big.bin", std::ios::binary) << body;
    ASSERT_FALSE(test::TestCaFolder().empty()) << "openssl could not make the test CA";
    ASSERT_TRUE(nginx.Start(2, [&](const std::vector<std::uint16_t>& ports) {
        std::ostringstream c;
        // The log is set outside the server blocks, so both servers inherit it. nginx writes "-"
        // for a request without a Range field, which keeps such requests out of the count below.
        c << "  log_format pieces '$connection $http_range';\n  access_log " << d << "/access.log pieces;\n"
          << "  server {\n    listen 127.0.0.1:" << ports[0] << ";\n    root " << d << "/www;\n  }\n"
          << "  server {\n    listen 127.0.0.1:" << ports[1] << " ssl;\n    ssl_protocols TLSv1.2 TLSv1.3;\n"
          << "    ssl_certificate " << test::TestCaFile("good.pem") << ";\n    ssl_certificate_key "
          << test::TestCaFile("good.key") << ";\n    root " << d << "/www;\n  }\n";
        return c.str();
    }, 2)) << nginx.ErrorLog();
    setenv("SSL_CERT_FILE", test::TestCaFile("ca.pem").c_str(), 1);
    for (const std::string scheme : {"http", "https"}) {
        SCOPED_TRACE(scheme);
        const std::string url = scheme == "http" ? "http://127.0.0.1:" + std::to_string(nginx.port(0)) + "/big.bin"
                                                 : "https://localhost:" + std::to_string(nginx.port(1)) + "/big.bin";
        // One folder for each scheme keeps the second big.bin from colliding with the first.
        const fs::path out = nginx.dir() / scheme;
        const ChildResult result = RunChild(PARVELIO_GET, {"-q", "-n", "3", "-d", out.string(), url}, d, 60s);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(test::ReadWholeFile((out / "big.bin").string()) == body) << "the bytes differ";
    }
    unsetenv("SSL_CERT_FILE");
    // More requests than the three ranges: the ranges went in pieces.
    std::istringstream log(test::ReadWholeFile(d + "/access.log"));
    int ranged = 0;
    for (std::string line; std::getline(log, line);) ranged += line.find("bytes=") != std::string::npos ? 1 : 0;
    // A download over three connections sends its first request without a range and would need
    // just two ranged ones if nothing were walked in pieces. Two downloads make 2 * 2 = 4, so a
    // fifth ranged request is the least that proves pieces were used.
    EXPECT_GT(ranged, 2 * 2);
}

}  // namespace
