// parvelio-get against nginx allowing each client four connections at a
// time (limit_conn, 503 beyond): every connection count gets the whole file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "ChildProcess.h"
#include "PrivateNginx.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs below the limit of four, just above it and well above it. With 10 connections at once, six
// could be answered with 503, and the download must still succeed.
TEST(NginxConnectionLimit, EveryConnectionCountFinishesWithTheRightBytes) {
    PrivateNginx nginx;
    if (PrivateNginx::Find().empty()) GTEST_SKIP() << "nginx is not installed (scripts/deps.sh peers installs nginx-light)";
    const std::string d = nginx.dir().string();
    // A fixed seed gives the same bytes on each run. The extra 5 bytes make the size 3145733,
    // which neither 5 nor 10 divides evenly.
    std::mt19937 random(7);
    std::string body(3 * 1024 * 1024 + 5, '\0');
    for (auto& byte : body) byte = static_cast<char>(random());
    // The temporary stream closes here, so the file is complete before nginx starts.
    std::ofstream(nginx.dir() / "www" / "capped.bin", std::ios::binary) << body;
    ASSERT_TRUE(nginx.Start(1, [&](const std::vector<std::uint16_t>& ports) {
        std::ostringstream c;
        // The zone counts by client address, so all connections from loopback share one count.
        c << "  access_log off;\n  limit_conn_zone $binary_remote_addr zone=perclient:1m;\n"
          << "  server {\n    listen 127.0.0.1:" << ports[0] << ";\n    root " << d << "/www;\n"
          << "    limit_conn perclient 4;\n  }\n";
        return c.str();
    }, 2)) << nginx.ErrorLog();
    const std::string url = "http://127.0.0.1:" + std::to_string(nginx.port(0)) + "/capped.bin";
    for (const int n : {1, 5, 10}) {
        SCOPED_TRACE(std::to_string(n) + " connections");
        // A folder for each count keeps an earlier download from being found by the next run.
        const fs::path out = nginx.dir() / ("n" + std::to_string(n));
        const ChildResult result = RunChild(PARVELIO_GET, {"-q", "-n", std::to_string(n), "-d", out.string(), url}, d, 60s);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(test::ReadWholeFile((out / "capped.bin").string()) == body) << "the bytes differ";
        EXPECT_FALSE(fs::exists(out / "capped.bin.parvelio"));
    }
}

}  // namespace
