// parvelio-get over TLS against nginx (a CA made for the run), interrupted
// while its connections' bodies are being decrypted, then run again: it goes
// on to the same bytes, and the file's checksum holds.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "PrivateNginx.h"
#include "engine/ControlFile.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"
#include "support/TestCa.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Interrupts a TLS download from a rate-limited nginx and runs the same command again, which must
// finish the file. The test polls the control file until it records written bytes, sends SIGINT,
// and expects both the interrupt status and a control file left on disk. The second run adds a
// checksum computed here from the served bytes, so the tool and the test each verify the result.
std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    // Room for two hex digits and the terminating null that snprintf writes. The 32 bytes of a
    // SHA-256 digest become 64 characters.
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// The condition is tried before the clock, so one that already holds returns true without
// sleeping. The deadline is only looked at between tries, so a slow condition can overrun it.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(NginxTlsInterrupt, AnInterruptedTlsDownloadGoesOnToTheSameBytes) {
    PrivateNginx nginx;
    if (PrivateNginx::Find().empty()) GTEST_SKIP() << "nginx is not installed (scripts/deps.sh peers installs nginx-light)";
    ASSERT_FALSE(test::TestCaFolder().empty()) << "openssl could not make the test CA";
    const fs::path dir = nginx.dir();
    const std::string d = dir.string();
    const std::string body = test::TestBytes(6 * 1024 * 1024, 71);
    std::ofstream(dir / "www" / "slow.bin", std::ios::binary) << body;
    ASSERT_TRUE(nginx.Start(1, [&](const std::vector<std::uint16_t>& ports) {
        std::ostringstream c;
        // nginx applies limit_rate to each request, not to the server as a whole. Five connections
        // at 512 KiB/s move about 2.5 MiB/s, so the 6 MiB body takes roughly two seconds or more,
        // which leaves time to interrupt it.
        c << "  access_log off;\n  server {\n    listen 127.0.0.1:" << ports[0] << " ssl;\n"
          << "    ssl_protocols TLSv1.2 TLSv1.3;\n    ssl_certificate " << test::TestCaFile("good.pem")
          << ";\n    ssl_certificate_key " << test::TestCaFile("good.key") << ";\n    root " << d
          << "/www;\n    limit_rate 512k;\n  }\n";
        return c.str();
    })) << nginx.ErrorLog();

    const std::string url = "https://localhost:" + std::to_string(nginx.port(0)) + "/slow.bin";
    const fs::path data = dir / "out" / "slow.bin";
    const fs::path control = dir / "out" / "slow.bin.parvelio";
    // The relative "out" is resolved in the child's working folder d, which is why the data and
    // control paths above are built under dir / "out".
    const std::vector<std::string> first = {"-q", "-n", "5", "--cacert", test::TestCaFile("ca.pem"), "-d", "out", url};
    ChildProcess running(PARVELIO_GET, first, d);
    // Interrupted once the control file has recorded bytes, while the bodies flow.
    ASSERT_TRUE(WaitFor([&] {
        std::error_code e;
        if (!fs::exists(control, e)) return false;
        // The file is read while the child may still be writing it, so a failed parse counts as
        // "not yet" and the poll goes on.
        const auto recorded = engine::ParseControl(test::ReadWholeFile(control.string()), nullptr);
        return recorded && recorded->Written() > 0;
    }));
    running.Signal(SIGINT);
    const ChildResult stopped = running.Wait(20s);
    // 130 is the shell convention for SIGINT: 128 plus signal number 2.
    ASSERT_EQ(stopped.exitCode, 130) << stopped.err;
    ASSERT_TRUE(fs::exists(control));

    std::vector<std::string> again = first;
    // Inserted right after "-q", so the URL stays last and the rest of the command is the same as
    // in the first run.
    again.insert(again.begin() + 1, {"--checksum", "sha-256=" + Sha256Hex(body)});
    const ChildResult finished = RunChild(PARVELIO_GET, again, d, 120s);
    ASSERT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_TRUE(test::ReadWholeFile(data.string()) == body) << "the bytes differ";
    EXPECT_FALSE(fs::exists(control));
}

}  // namespace
