/*
 * Tests how the command-line tool reads its arguments and what it derives from them. Most tests
 * hand argument lists without a program name to ParseCommandLine, which yields either options or
 * an error text, and compare the result with literal values. One table covers accepted lines field
 * by field, another the refused ones, and a third the exact wording of refusals. The rest check
 * rate parsing, the hand-over to the engine's request options, the version line and the downloads
 * folder. The accepted table also changes the POSIXLY_CORRECT environment variable, which belongs
 * to the whole process, and clears it afterwards.
 */
#include "cli/CliDownload.h"
#include "cli/CliOptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cli {

namespace {

using Args = std::vector<std::string>;

TEST(CliOptions, DefaultsAndEveryForm) {
    auto parsed = ParseCommandLine({"http://h/f"});
    // ASSERT ends the test on a refusal; with EXPECT the lines below would dereference empty
    // options.
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->connections, 5);
    // The folder stays as typed at this stage; making it absolute is the job of
    // AbsoluteDownloadsFolder, tested at the end.
    EXPECT_EQ(parsed.options->folder, "Descargas");
    EXPECT_FALSE(parsed.options->quiet);
    EXPECT_EQ(parsed.options->url, "http://h/f");

    // 10 is the highest count accepted, as 11 is among the refused lines further down. The folder
    // with a space arrives as a single argument and must not be split.
    parsed = ParseCommandLine({"-n", "10", "-d", "out dir", "-q", "http://h/f"});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->connections, 10);
    EXPECT_EQ(parsed.options->folder, "out dir");
    EXPECT_TRUE(parsed.options->quiet);

    parsed = ParseCommandLine({"http://h/f", "-n1", "-d/tmp/x"});  // options after the URL, values joined
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->connections, 1);
    EXPECT_EQ(parsed.options->folder, "/tmp/x");
    EXPECT_EQ(parsed.options->url, "http://h/f");

    // After "--" a leading dash no longer marks an option, so the text becomes the URL. It also
    // shows that parsing does not insist on a scheme.
    parsed = ParseCommandLine({"--", "-odd-name"});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->url, "-odd-name");

    // Help is accepted without a URL, whereas an empty command line is refused.
    parsed = ParseCommandLine({"-h"});
    ASSERT_TRUE(parsed.options);
    EXPECT_TRUE(parsed.options->help);
}

// Each command line and what it sets; every other field keeps its default.
TEST(CliOptions, TableOfCommandLinesAndTheirEffects) {
    // A row states its expectation as an edit to default options, so a field it does not mention
    // is still compared with its default. A new option needs its own comparison in the loop below,
    // or a stray change to it would go unnoticed.
    struct Case {
        Args args;
        std::function<void(CliOptions&)> effect;
    };
    const Case cases[] = {
        {{"-qn5", "http://h/f"}, [](CliOptions& o) { o.quiet = true; o.connections = 5; }},
        {{"-qvn", "3", "http://h/f"}, [](CliOptions& o) { o.quiet = o.verbose = true; o.connections = 3; }},
        {{"--connections=7", "http://h/f"}, [](CliOptions& o) { o.connections = 7; }},
        {{"--connections", "7", "http://h/f"}, [](CliOptions& o) { o.connections = 7; }},
        {{"--dir=a b", "--quiet", "http://h/f"}, [](CliOptions& o) { o.folder = "a b"; o.quiet = true; }},
        {{"-o", "name.iso", "http://h/f"}, [](CliOptions& o) { o.outputName = "name.iso"; }},
        {{"--output=name.iso", "http://h/f"}, [](CliOptions& o) { o.outputName = "name.iso"; }},
        {{"-J", "http://h/f"}, [](CliOptions& o) { o.contentDisposition = true; }},
        {{"--content-disposition", "http://h/f"}, [](CliOptions& o) { o.contentDisposition = true; }},
        {{"-A", "agent/1.0", "http://h/f"}, [](CliOptions& o) { o.userAgent = "agent/1.0"; }},
        {{"--user-agent=agent/1.0", "http://h/f"}, [](CliOptions& o) { o.userAgent = "agent/1.0"; }},
        {{"-H", "X-One: 1", "--header=X-Two: 2", "-HX-Three:3", "http://h/f"},
         [](CliOptions& o) { o.headers = {"X-One: 1", "X-Two: 2", "X-Three:3"}; }},
        {{"--limit-rate", "100k", "http://h/f"}, [](CliOptions& o) { o.limitRate = 100 * 1024; }},
        {{"--limit-rate=1.5M", "http://h/f"}, [](CliOptions& o) { o.limitRate = 1536 * 1024; }},
        {{"--checksum", "sha-256=" + std::string(64, 'A'), "http://h/f"},
         [](CliOptions& o) { o.checksum = ExpectedChecksum{"sha-256", std::string(64, 'a')}; }},
        {{"-i", "list.txt"}, [](CliOptions& o) { o.inputFile = "list.txt"; o.url.clear(); }},
        {{"--input-file=-", "-n2"}, [](CliOptions& o) { o.inputFile = "-"; o.connections = 2; o.url.clear(); }},
        {{"--cacert", "ca.pem", "-k", "--noproxy", "*", "http://h/f"},
         [](CliOptions& o) { o.caFile = "ca.pem"; o.insecure = true; o.noProxy = "*"; }},
        {{"--noproxy=", "http://h/f"}, [](CliOptions& o) { o.noProxy = ""; }},
        {{"--insecure", "http://h/f"}, [](CliOptions& o) { o.insecure = true; }},
        {{"--version"}, [](CliOptions& o) { o.version = true; o.url.clear(); }},
        {{"--help"}, [](CliOptions& o) { o.help = true; o.url.clear(); }},
        {{"--conn=4", "http://h/f"}, [](CliOptions& o) { o.connections = 4; }},  // a unique abbreviation
        // Options after and around the URL, and "--".
        {{"-d", "out", "http://h/f", "-o", "name.bin"}, [](CliOptions& o) { o.folder = "out"; o.outputName = "name.bin"; }},
        {{"http://h/f", "-q"}, [](CliOptions& o) { o.quiet = true; }},
        {{"http://h/f", "-n", "3"}, [](CliOptions& o) { o.connections = 3; }},
        {{"http://h/f", "--connections", "3", "-vq"}, [](CliOptions& o) { o.connections = 3; o.verbose = o.quiet = true; }},
        {{"-n", "2", "http://h/f", "-H", "X: 1", "-k"},
         [](CliOptions& o) { o.connections = 2; o.headers = {"X: 1"}; o.insecure = true; }},
        {{"http://h/f", "--noproxy", "*"}, [](CliOptions& o) { o.noProxy = "*"; }},
        {{"--", "http://h/f"}, [](CliOptions&) {}},
        {{"-q", "--", "http://h/f"}, [](CliOptions& o) { o.quiet = true; }},
        {{"http://h/f", "-q", "--"}, [](CliOptions& o) { o.quiet = true; }},
        {{"-n", "4", "--", "-qv"}, [](CliOptions& o) { o.connections = 4; o.url = "-qv"; }},
        {{"-o", "--", "http://h/f"}, [](CliOptions& o) { o.outputName = "--"; }},  // a value, not the end
        {{"-i", "list.txt", "-q"}, [](CliOptions& o) { o.inputFile = "list.txt"; o.quiet = true; o.url.clear(); }},
        {{"-x", "http://p:3128", "http://h/f"}, [](CliOptions& o) { o.proxy = "http://p:3128"; }},
        {{"http://h/f", "--proxy=p:8080"}, [](CliOptions& o) { o.proxy = "p:8080"; }},
        {{"--proxy", "", "http://h/f"}, [](CliOptions& o) { o.proxy = ""; }},
        {{"-x", "socks5h://u:p@[::1]:1080", "http://h/f"}, [](CliOptions& o) { o.proxy = "socks5h://u:p@[::1]:1080"; }},
        {{"http://h/f", "-xsocks5://p"}, [](CliOptions& o) { o.proxy = "socks5://p"; }},
        {{"http://h/f", "--netrc-file", "n.txt"}, [](CliOptions& o) { o.netrcFile = "n.txt"; }},
        {{"--no-netrc", "http://h/f"}, [](CliOptions& o) { o.noNetrc = true; }},
        {{"http://h/f", "--load-cookies=c.txt"}, [](CliOptions& o) { o.cookiesFile = "c.txt"; }},
        {{"-c", "http://h/f"}, [](CliOptions& o) { o.continuePartial = true; }},
        {{"http://h/f", "--continue", "-o", "n.bin"}, [](CliOptions& o) { o.continuePartial = true; o.outputName = "n.bin"; }},
    };
    // The same whether getopt is asked to stop at the first operand or not.
    for (const bool posixlyCorrect : {false, true}) {
        if (posixlyCorrect) setenv("POSIXLY_CORRECT", "1", 1);
        for (const Case& c : cases) {
            const auto parsed = ParseCommandLine(c.args);
            if (!parsed.options) {
                // Records the refusal with its reason and goes on, so one bad row does not hide
                // the others and the empty options are not dereferenced.
                ADD_FAILURE() << ::testing::PrintToString(c.args) << ": " << parsed.error;
                continue;
            }
            CliOptions expected;
            // Set before the effect runs, so that a row can clear the URL or replace it, as the
            // "-qv" row does.
            expected.url = "http://h/f";
            c.effect(expected);
            const CliOptions& got = *parsed.options;
            // The arguments go with each comparison, as a bare field mismatch would not tell which
            // row failed.
            const std::string shown = ::testing::PrintToString(c.args);
            EXPECT_EQ(got.connections, expected.connections) << shown;
            EXPECT_EQ(got.folder, expected.folder) << shown;
            EXPECT_EQ(got.quiet, expected.quiet) << shown;
            EXPECT_EQ(got.verbose, expected.verbose) << shown;
            EXPECT_EQ(got.help, expected.help) << shown;
            EXPECT_EQ(got.version, expected.version) << shown;
            EXPECT_EQ(got.url, expected.url) << shown;
            EXPECT_EQ(got.inputFile, expected.inputFile) << shown;
            EXPECT_EQ(got.outputName, expected.outputName) << shown;
            EXPECT_EQ(got.contentDisposition, expected.contentDisposition) << shown;
            EXPECT_EQ(got.userAgent, expected.userAgent) << shown;
            EXPECT_EQ(got.headers, expected.headers) << shown;
            EXPECT_EQ(got.limitRate, expected.limitRate) << shown;
            // Presence is compared first; the contents are looked at only when both sides have a
            // checksum, so a missing one fails here without a bad dereference.
            EXPECT_EQ(got.checksum.has_value(), expected.checksum.has_value()) << shown;
            if (got.checksum && expected.checksum) {
                EXPECT_EQ(got.checksum->algorithm, expected.checksum->algorithm) << shown;
                EXPECT_EQ(got.checksum->hex, expected.checksum->hex) << shown;
            }
            EXPECT_EQ(got.caFile, expected.caFile) << shown;
            EXPECT_EQ(got.insecure, expected.insecure) << shown;
            EXPECT_EQ(got.noProxy, expected.noProxy) << shown;
            EXPECT_EQ(got.proxy, expected.proxy) << shown;
            EXPECT_EQ(got.netrcFile, expected.netrcFile) << shown;
            EXPECT_EQ(got.noNetrc, expected.noNetrc) << shown;
            EXPECT_EQ(got.cookiesFile, expected.cookiesFile) << shown;
            EXPECT_EQ(got.continuePartial, expected.continuePartial) << shown;
        }
    }
    // Left set, the variable would leak into tests that run later in the same process. The checks
    // above do not return early, so this line is reached after failed rows too.
    unsetenv("POSIXLY_CORRECT");
}

TEST(CliOptions, BadUsageIsRefusedWithAReason) {
    // Many rows sit just outside an accepted form. Connections of 0 and 11 frame the range 1 to
    // 10. "sha-256=abc" is too short, while 64 times "g" has the right length but is not
    // hexadecimal. Line breaks are refused in headers and in the agent text, where they would
    // start a new header line. "Host" and "range" are refused as extra headers, the latter in
    // lower case. An input list excludes a URL, an output name and a checksum on the same line.
    const Args cases[] = {
        {},
        {"-n"},
        {"-n", "0", "http://h/f"},
        {"-n", "11", "http://h/f"},
        {"-n", "5x", "http://h/f"},
        {"-n", "", "http://h/f"},
        {"-n", "-3", "http://h/f"},
        {"-d"},
        {"-d", "", "http://h/f"},
        {"-X", "http://h/f"},
        {"-x", "http://h/f"},                  // the URL taken as the proxy: none is left
        {"-x", "ftp://p:21", "http://h/f"},
        {"--proxy=http://[::1", "http://h/f"},
        {"--netrc-file=", "http://h/f"},
        {"--no-netrc=yes", "http://h/f"},
        {"--load-cookies", "", "http://h/f"},
        {"-c", "-J", "http://h/f"},            // the name would come only with the answer
        {"--quiet=yes", "http://h/f"},
        {"--no-such-option", "http://h/f"},
        {"http://h/a", "http://h/b"},
        {""},
        {"-o", "", "http://h/f"},
        {"-o", "a/b", "http://h/f"},
        {"-o", "..", "http://h/f"},
        {"-H", "X-Split: a\r\nInjected: b", "http://h/f"},
        {"-H", "X-Bare-LF: a\nb", "http://h/f"},
        {"-H", "no colon", "http://h/f"},
        {"-H", ": no name", "http://h/f"},
        {"-H", "Host: elsewhere", "http://h/f"},
        {"-H", "range: bytes=0-", "http://h/f"},
        {"-A", "agent\r\nX: y", "http://h/f"},
        {"--limit-rate", "0", "http://h/f"},
        {"--limit-rate", "fast", "http://h/f"},
        {"--limit-rate", "10G", "http://h/f"},
        {"--checksum", "sha-256", "http://h/f"},
        {"--checksum", "sha-256=abc", "http://h/f"},
        {"--checksum", "sha-256=" + std::string(64, 'g'), "http://h/f"},
        {"--checksum", "no-such-digest=00", "http://h/f"},
        {"-i", "list.txt", "http://h/f"},
        {"-i", "list.txt", "-o", "name"},
        {"-i", "list.txt", "--checksum", "sha-256=" + std::string(64, '0')},
        {"-i", ""},
        {"--", "http://h/f", "-q"},            // after "--", "-q" is a second URL
        {"http://h/a", "-q", "http://h/b"},
        {"-i", "list.txt", "--", "http://h/f"},
    };
    for (const auto& args : cases) {
        const auto parsed = ParseCommandLine(args);
        // Both halves matter: a refusal must leave no options to act on and must give a text to
        // show.
        EXPECT_FALSE(parsed.options) << ::testing::PrintToString(args);
        EXPECT_FALSE(parsed.error.empty()) << ::testing::PrintToString(args);
    }
}

TEST(CliOptions, TheReasonNamesTheOption) {
    // The texts are compared in full, so rewording a message means changing it here too. An option
    // with a short and a long form is named by both when its value is missing, though only "-n"
    // was typed; --limit-rate is named alone. Refused values are quoted back in the message.
    const std::pair<Args, const char*> cases[] = {
        {{"-X", "http://h/f"}, "unknown option \"-X\""},
        {{"-x", "ftp://p:21", "http://h/f"}, "-x takes an http://, socks5:// or socks5h:// proxy, not \"ftp://p:21\""},
        {{"--no-such-option", "http://h/f"}, "unknown option \"--no-such-option\""},
        {{"--quiet=yes", "http://h/f"}, "option --quiet takes no value"},
        {{"http://h/f", "-n"}, "option -n, --connections needs a value"},
        {{"http://h/f", "--limit-rate"}, "option --limit-rate needs a value"},
        {{"-o", "a/b", "http://h/f"}, "-o takes a file name, not a path (\"a/b\"); -d chooses the folder"},
    };
    for (const auto& [args, error] : cases) EXPECT_EQ(ParseCommandLine(args).error, error);
}

TEST(CliOptions, RatesTakeKAndMSuffixes) {
    // The suffix multiplies by 1024 or 1048576 in either case, and a fraction is allowed before
    // it: "0.5k" is 512 and "1.5m" is 1572864. Without a suffix the number counts bytes.
    const std::pair<const char*, std::int64_t> good[] = {
        {"1", 1}, {"2048", 2048}, {"100k", 102400}, {"100K", 102400}, {"2M", 2097152}, {"0.5k", 512}, {"1.5m", 1572864},
    };
    for (const auto& [text, bytes] : good) EXPECT_EQ(ParseRate(text), bytes) << text;
    // Zero is refused, and so is "0.1", which comes to less than one byte. The others fail on
    // form: no digits, a sign, an inner space, a second suffix letter, an exponent, or a unit
    // above M.
    for (const char* text : {"", "0", "0.1", "k", "-5", "5 k", "5kb", "1e3", "5G"}) EXPECT_FALSE(ParseRate(text)) << text;
}

TEST(CliOptions, RequestOptionsCarryTheCommandLine) {
    // One line sets all the options checked below, so a field that is not carried over, or lands
    // in the wrong place, shows up. -J and -o are accepted together here, while -c with -J is
    // refused in the table of bad usage.
    const auto parsed = ParseCommandLine({"-A", "a/1", "-H", "X: 1", "--limit-rate=1k", "-o", "n", "-J",
                                          "--cacert=c.pem", "-k", "--noproxy", "h", "-x", "p:1", "http://h/f"});
    ASSERT_TRUE(parsed.options);
    const engine::RequestOptions request = RequestOptionsFrom(*parsed.options);
    EXPECT_EQ(request.userAgent, "a/1");
    EXPECT_EQ(request.extraHeaders, std::vector<std::string>{"X: 1"});
    // The suffix is already resolved: "1k" arrives as 1024 bytes.
    EXPECT_EQ(request.limitRate, 1024);
    EXPECT_EQ(request.outputName, "n");
    EXPECT_TRUE(request.contentDisposition);
    EXPECT_EQ(request.caFile, "c.pem");
    EXPECT_TRUE(request.insecure);
    // The flag travels beside the text, so the receiver can tell an option that was given from one
    // left out. That matters because an empty value is accepted for both --noproxy and --proxy.
    EXPECT_TRUE(request.noProxySet);
    EXPECT_EQ(request.noProxy, "h");
    EXPECT_TRUE(request.proxySet);
    EXPECT_EQ(request.proxy, "p:1");
    // The counterpart: options nobody touched must leave both flags false.
    EXPECT_FALSE(RequestOptionsFrom(CliOptions{}).noProxySet);
    EXPECT_FALSE(RequestOptionsFrom(CliOptions{}).proxySet);
}

TEST(CliOptions, VersionComesFromTheProject) {
    // Compares the first line alone, so text after the first line break may change freely. If
    // there is no break, find returns npos and substr takes the whole text. A new project version
    // has to be entered here as well.
    EXPECT_EQ(VersionText().substr(0, VersionText().find('\n')), "parvelio-get 2.0.0");
}

TEST(CliOptions, DownloadsFolderIsAbsoluteWithOneTrailingSlash) {
    // The expected paths are built from the current folder, so the test does not depend on where
    // it is started.
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(AbsoluteDownloadsFolder("Descargas"), cwd + "/Descargas/");
    // Surplus slashes shrink to one: "a/b//" must end in "/a/b/".
    EXPECT_EQ(AbsoluteDownloadsFolder("a/b//"), cwd + "/a/b/");
    EXPECT_EQ(AbsoluteDownloadsFolder("/srv/files/"), "/srv/files/");
    // The root is already its own trailing slash; simply appending another would give "//".
    EXPECT_EQ(AbsoluteDownloadsFolder("/"), "/");
}

}  // namespace

}  // namespace cli
