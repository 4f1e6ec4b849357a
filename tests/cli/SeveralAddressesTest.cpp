// A name with several addresses, the first of which refuses: parvelio-get
// goes on to the next. The name comes from a private hosts file, bound over
// /etc/hosts in a mount namespace of the child's own (root only).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ChildProcess.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Being root is not enough, since a container may still refuse new mount namespaces; so one is
// really made, around a command that does nothing.
bool CanUsePrivateHosts() {
    if (geteuid() != 0) return false;
    const ChildResult probe = RunChild("/usr/bin/unshare", {"-m", "true"}, "/", 10s);
    return probe.exitCode == 0;
}

std::string ReadFile(const fs::path& path) { return test::ReadWholeFile(path.string()); }

TEST(SeveralAddresses, ARefusedFirstAddressGivesWayToTheNext) {
    if (!CanUsePrivateHosts()) GTEST_SKIP() << "needs root and unshare -m for a private /etc/hosts";
    using Family = test::ScriptedHttpServer::Family;
    // Each case lists the loopback address of the family that is not served first, so the step to
    // the next address is tried in both directions.
    struct Case {
        Family serving;
        const char* hosts;  // the refusing address first
    } cases[] = {
        {Family::Ipv4, "::1 several.test\n127.0.0.1 several.test\n"},
        {Family::Ipv6, "127.0.0.1 several.test\n::1 several.test\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hosts);
        test::ScriptedHttpServer server(c.serving);
        const std::string body = test::TestBytes(70000, 7);
        server.Enqueue(test::Script().Send(test::HttpOk(body)));
        test::TempFolder folder;
        const fs::path hosts = fs::path(folder.path()) / "hosts";
        std::ofstream(hosts) << c.hosts;
        const std::string url = "http://several.test:" + std::to_string(server.port()) + "/f.bin";
        // sh -c takes the first argument after the script as $0: here $0 is the hosts file, $1 the
        // program, $2 the output folder and $3 the URL. Passed this way, paths need no quoting
        // inside the script. The mount is made within the new namespace, so the machine's own
        // /etc/hosts stays as it is, and exec makes the program's exit code the one the test sees.
        const std::string script = "mount --bind \"$0\" /etc/hosts && exec \"$1\" -q -n 1 -d \"$2\" \"$3\"";
        const ChildResult result = RunChild("/usr/bin/unshare",
                                            {"-m", "sh", "-c", script, hosts.string(), PARVELIO_GET,
                                             (fs::path(folder.path()) / "out").string(), url},
                                            folder.path(), 30s);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // Compared inside EXPECT_TRUE, so a mismatch does not print 70000 bytes.
        EXPECT_TRUE(ReadFile(fs::path(folder.path()) / "out" / "f.bin") == body);
        // The refused attempt never reaches this server, so one connection means the working
        // address was used once, without a retry.
        EXPECT_EQ(server.Connections(), 1);
    }
}

TEST(SeveralAddresses, ASilentFirstAddressDoesNotHoldTheNextBack) {
    if (!CanUsePrivateHosts()) GTEST_SKIP() << "needs root and unshare -m for a private /etc/hosts";
    // A network namespace of the test's own: loopback only, with ::1 made
    // silent (its SYNs dropped), so only starting the next address while the
    // first still waits can finish before the kernel gives the first up.
    test::TempFolder folder;
    const fs::path root(folder.path());
    fs::create_directories(root / "www");
    std::ofstream(root / "www" / "s.txt") << "the second address";
    std::ofstream(root / "hosts") << "::1 silent.test\n127.0.0.1 silent.test\n";
    // A new network namespace starts with lo down, so it is brought up first; being private, it
    // also lets port 8080 be fixed. set -e stops at a setup command that fails, while the failing
    // connects in the loop stand left of && and do not trip it. The loop waits for the Python
    // server, up to 200 tries with 0.05 s between them. The download is not started with exec,
    // because the shell must live on to run the trap that kills the server; its exit code is still
    // the script's.
    const std::string script =
        "set -e; ip link set lo up;"
        " nft add table ip6 t; nft add chain ip6 t o '{ type filter hook output priority 0; }';"
        " nft add rule ip6 t o ip6 daddr ::1 tcp dport 8080 drop;"
        " mount --bind \"$0\" /etc/hosts;"
        " python3 -m http.server 8080 --bind 127.0.0.1 --directory \"$1\" >/dev/null 2>&1 & server=$!;"
        " trap 'kill $server' EXIT;"
        " for i in $(seq 200); do python3 -c 'import socket; socket.create_connection((\"127.0.0.1\", 8080), 1)'"
        " 2>/dev/null && break; sleep 0.05; done;"
        " \"$2\" -q -n 1 -d \"$3\" http://silent.test:8080/s.txt";
    // CanUsePrivateHosts tried only a mount namespace; a network namespace can be refused
    // separately, and that skips the test too.
    const ChildResult probe = RunChild("/usr/bin/unshare", {"-n", "true"}, folder.path(), 10s);
    if (probe.exitCode != 0) GTEST_SKIP() << "no network namespace for the test";
    const ChildResult result =
        RunChild("/usr/bin/unshare",
                 {"-n", "-m", "sh", "-c", script, (root / "hosts").string(), (root / "www").string(), PARVELIO_GET,
                  (root / "out").string()},
                 folder.path(), 30s);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(root / "out" / "s.txt"), "the second address");
}

TEST(SeveralAddresses, AnInternationalNameIsLookedUpAndSentInItsAsciiForm) {
    if (!CanUsePrivateHosts()) GTEST_SKIP() << "needs root and unshare -m for a private /etc/hosts";
    test::ScriptedHttpServer server;
    server.Enqueue(test::Script().Send(test::HttpOk("idn")));
    test::TempFolder folder;
    const fs::path hosts = fs::path(folder.path()) / "hosts";
    // Only the ASCII form is listed, so a lookup of the name as typed would not find this entry.
    std::ofstream(hosts) << "127.0.0.1 xn--espaa-rta.test\n";
    const std::string port = std::to_string(server.port());
    const std::string script = "mount --bind \"$0\" /etc/hosts && exec \"$1\" -q -n 1 -d \"$2\" \"$3\"";
    // The bytes C3 B1 are ñ in UTF-8. The literal is split after them because the "a" that follows
    // would otherwise be read as one more hex digit of the escape.
    const ChildResult result = RunChild("/usr/bin/unshare",
                                        {"-m", "sh", "-c", script, hosts.string(), PARVELIO_GET,
                                         (fs::path(folder.path()) / "out").string(),
                                         "http://espa\xC3\xB1" "a.test:" + port + "/i.bin"},
                                        folder.path(), 30s);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(fs::path(folder.path()) / "out" / "i.bin"), "idn");
    ASSERT_EQ(server.Requests().size(), 1u);
    // With CRLF on both sides the whole field has to match, port included, so the UTF-8 name in
    // Host would fail here even if the lookup had worked.
    EXPECT_NE(server.Requests()[0].find("\r\nHost: xn--espaa-rta.test:" + port + "\r\n"), std::string::npos)
        << server.Requests()[0];
}

}  // namespace
