/*
 * Turns the command line into CliOptions or into one sentence saying what is wrong with it, and
 * holds the usage, help and version texts. ParseCommandLine takes the options one by one from
 * getopt_long, has the helpers check their values and stops at the first bad one. Rules that
 * concern several options, or the number of URLs, wait until the whole line has been read. The
 * helpers named Problem return an empty string for a good value, while the Parse ones return
 * nullopt for a bad one. RequestOptionsFrom then copies the part the engine needs into its own
 * structure.
 */
#include "cli/CliOptions.h"

#include <getopt.h>

#include <charconv>
#include <cmath>

#include "ParvelioVersion.h"
#include "engine/Ascii.h"
#include "engine/Url.h"

namespace cli {

namespace {

// Values of the long options that have no short letter.
enum : int {
    // Starts above every character code, since getopt_long returns these values and the short
    // letters through the same int. OptionName relies on the gap when it tests for less than 256.
    kLimitRate = 1000,
    kChecksum,
    kVersion,
    kCaCert,
    kNoProxy,
    kNetrcFile,
    kNoNetrc,
    kLoadCookies,
};

// A long option with a short form carries the letter as its value, so both reach the same case of
// the switch. The null third field makes getopt_long return that value, and the entry of zeros
// ends the table. A new option needs an entry here, a case in ParseCommandLine and a line in
// HelpText, and its letter, if it has one, in kShortOptions.
const option kLongOptions[] = {
    {"connections", required_argument, nullptr, 'n'},
    {"dir", required_argument, nullptr, 'd'},
    {"quiet", no_argument, nullptr, 'q'},
    {"output", required_argument, nullptr, 'o'},
    {"content-disposition", no_argument, nullptr, 'J'},
    {"user-agent", required_argument, nullptr, 'A'},
    {"header", required_argument, nullptr, 'H'},
    {"limit-rate", required_argument, nullptr, kLimitRate},
    {"checksum", required_argument, nullptr, kChecksum},
    {"input-file", required_argument, nullptr, 'i'},
    {"verbose", no_argument, nullptr, 'v'},
    {"version", no_argument, nullptr, kVersion},
    {"help", no_argument, nullptr, 'h'},
    {"cacert", required_argument, nullptr, kCaCert},
    {"insecure", no_argument, nullptr, 'k'},
    {"noproxy", required_argument, nullptr, kNoProxy},
    {"proxy", required_argument, nullptr, 'x'},
    {"netrc-file", required_argument, nullptr, kNetrcFile},
    {"no-netrc", no_argument, nullptr, kNoNetrc},
    {"load-cookies", required_argument, nullptr, kLoadCookies},
    {"continue", no_argument, nullptr, 'c'},
    {nullptr, 0, nullptr, 0},
};
// Leading "-": every argument that is not an option comes back in its place
// (as 1), so options go before, after or around the URL whatever
// POSIXLY_CORRECT says; then ":": a missing value is told apart from an
// unknown option.
constexpr const char* kShortOptions = "-:n:d:qo:JA:H:i:vhkx:c";

// Names an option for error messages: 'n' gives "-n, --connections", and kLimitRate, which has no
// letter, gives "--limit-rate".
std::string OptionName(int value) {
    for (const option& o : kLongOptions) {
        // The closing entry has no name, and the test keeps it from being matched or printed.
        if (o.name && o.val == value) {
            std::string shown = value < 256 ? std::string("-") + static_cast<char>(value) + ", " : "";
            return shown + "--" + o.name;
        }
    }
    return std::string("-") + static_cast<char>(value);
}

std::optional<int> ParseConnections(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "5x" stops early at the x, and "+5" or " 5" does not
    // parse at all. "-1" does parse and falls to the range test below.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (value < 1 || value > 10) return std::nullopt;
    return value;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

bool HasControl(const std::string& text) {
    for (const char c : text) {
        // Where char is signed, the bytes of UTF-8 text are negative and would pass for control
        // characters; unsigned, they are 0x80 and above. A tab is below 0x20 and is refused.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return true;
    }
    return false;
}

// "Name: value" with a name of token characters; the engine sets Host and
// Range itself, and a second one of them would make the request ambiguous.
std::string HeaderProblem(const std::string& header) {
    // A line break would end this header and let the rest of the value start another one. The
    // control test below covers CR and LF too; this one comes first for its clearer message.
    if (HasLineBreak(header)) return "a header must not hold a line break (CR or LF)";
    if (HasControl(header)) return "a header must not hold control characters";
    const std::size_t colon = header.find(':');
    if (colon == std::string::npos || colon == 0) return "a header is \"Name: value\", not \"" + header + "\"";
    const std::string name = header.substr(0, colon);
    // Separators cannot be part of a header name. The space is among them, so "Name : value" is
    // refused as well.
    if (name.find_first_of(" \t\"(),/;<=>?@[\\]{}") != std::string::npos)
        return "\"" + name + "\" is not a header name";
    if (engine::EqualsNoCase(name, "host") || engine::EqualsNoCase(name, "range")) return "parvelio-get sets the " + name + " header itself";
    return {};
}

// With slashes, "." and ".." refused, the folder and this name joined always point to an entry
// directly in that folder.
std::string OutputNameProblem(const std::string& name) {
    if (name.empty()) return "the name of -o is empty";
    if (name.find('/') != std::string::npos)
        return "-o takes a file name, not a path (\"" + name + "\"); -d chooses the folder";
    if (name == "." || name == "..") return "\"" + name + "\" is not a file name";
    if (HasControl(name)) return "the name of -o must not hold control characters";
    return {};
}

// Missing options are what marks a failed parse; the text says why.
ParsedCommandLine Bad(std::string error) { return {std::nullopt, std::move(error)}; }

// Empty (no proxy) or a URL of a scheme the engine speaks.
std::string ProxyProblem(const std::string& value) {
    // An empty value is a choice of its own, no proxy at all, and differs from leaving -x out.
    // RequestOptionsFrom passes that difference on.
    if (engine::TrimSpaces(value).empty()) return {};
    const engine::ParsedUrl proxy = engine::ParseUrl(value);
    if (!proxy.ok) return "the proxy of -x is not a URL: " + proxy.error;
    // The value is shown with its password masked, since a proxy URL may carry a login.
    if (proxy.scheme != "http" && proxy.scheme != "socks5" && proxy.scheme != "socks5h")
        return "-x takes an http://, socks5:// or socks5h:// proxy, not \"" + engine::MaskPassword(value) + "\"";
    return {};
}

}  // namespace

// Bytes per second from a number with an optional k or M, in steps of 1024: "500k" is 512000 and
// "1.5M" is 1572864. Fractions of a byte are dropped, so "0.5" comes to 0 and is refused.
std::optional<std::int64_t> ParseRate(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::string number = text;
    double unit = 1;
    switch (number.back()) {
    case 'k': case 'K': unit = 1024; number.pop_back(); break;
    case 'm': case 'M': unit = 1024.0 * 1024; number.pop_back(); break;
    default: break;
    }
    // from_chars would also take "1e3", "inf", "nan" and a minus sign; allowing just digits and
    // dots shuts these out. A lone "k" leaves an empty number and ends here too.
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Two dots pass the character test, but "1.2.3" stops parsing at the second one, and the
    // unread rest refuses it.
    if (error != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    const double bytes = std::floor(value * unit);
    // The upper bound keeps the conversion to a 64-bit integer in range, and the lower one keeps a
    // given rate from turning into 0.
    if (bytes < 1 || bytes > 1e15) return std::nullopt;
    return static_cast<std::int64_t>(bytes);
}

// getopt_long works through global variables, so two threads must not parse at the same time. An
// option given twice keeps its last value, except -H, which adds a header each time.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    // getopt_long wants writable strings: a copy, never the caller's.
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    // getopt_long takes the first entry for the program's name and skips it; args does not hold
    // one, so without this the first argument would be lost.
    storage.push_back("parvelio-get");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of storage, so they are taken once it is filled, and
    // storage must not change after this.
    for (std::string& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    CliOptions options;
    std::vector<std::string> urls;
    optind = 0;  // GNU: start afresh, as every call parses a new command line
    // Keeps getopt_long from printing messages of its own; every error goes back to the caller as
    // text.
    opterr = 0;
    for (;;) {
        int index = -1;
        const int c = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, &index);
        if (c == -1) break;
        // optarg is null for an option that takes no value, and a std::string cannot be made from
        // null.
        const std::string value = optarg ? optarg : "";
        switch (c) {
        // The code for an argument that is no option, asked for by the leading "-" in
        // kShortOptions. URLs are only collected here; their number is judged after the loop.
        case 1: urls.push_back(value); break;
        case 'n':
            if (const auto n = ParseConnections(value)) {
                options.connections = *n;
                break;
            }
            return Bad("connections must be a whole number from 1 to 10, not \"" + value + "\"");
        case 'd':
            if (value.empty()) return Bad("the folder of -d is empty");
            options.folder = value;
            break;
        case 'q': options.quiet = true; break;
        case 'v': options.verbose = true; break;
        case 'h': options.help = true; break;
        case kVersion: options.version = true; break;
        case 'J': options.contentDisposition = true; break;
        case 'k': options.insecure = true; break;
        case 'o':
            if (const std::string problem = OutputNameProblem(value); !problem.empty()) return Bad(problem);
            options.outputName = value;
            break;
        case 'A':
            if (HasLineBreak(value) || HasControl(value)) return Bad("the user agent must not hold control characters");
            options.userAgent = value;
            break;
        case 'H':
            if (const std::string problem = HeaderProblem(value); !problem.empty()) return Bad(problem);
            options.headers.push_back(value);
            break;
        case kLimitRate:
            if (const auto rate = ParseRate(value)) {
                options.limitRate = *rate;
                break;
            }
            return Bad("--limit-rate takes bytes per second, such as 500k or 2M, not \"" + value + "\"");
        case kChecksum: {
            std::string error;
            // Checked while parsing, so an unknown algorithm or a digest of the wrong length is
            // reported before anything is downloaded.
            options.checksum = ParseChecksum(value, &error);
            if (!options.checksum) return Bad(error);
            break;
        }
        case 'i':
            if (value.empty()) return Bad("the file of -i is empty");
            options.inputFile = value;
            break;
        case kCaCert:
            if (value.empty()) return Bad("the file of --cacert is empty");
            options.caFile = value;
            break;
        // No test for empty: an empty list is kept as given, and RequestOptionsFrom tells it apart
        // from a missing option.
        case kNoProxy: options.noProxy = value; break;
        case 'x':
            if (const std::string problem = ProxyProblem(value); !problem.empty()) return Bad(problem);
            options.proxy = value;
            break;
        case kNetrcFile:
            if (value.empty()) return Bad("the file of --netrc-file is empty");
            options.netrcFile = value;
            break;
        case kNoNetrc: options.noNetrc = true; break;
        case 'c': options.continuePartial = true; break;
        case kLoadCookies:
            if (value.empty()) return Bad("the file of --load-cookies is empty");
            options.cookiesFile = value;
            break;
        // Comes instead of '?' for a missing value because of the ":" in kShortOptions. optopt
        // then holds the option's value from the table, which OptionName turns back into its
        // names.
        case ':':
            return Bad("option " + OptionName(optopt != 0 ? optopt : kLongOptions[index < 0 ? 0 : index].val) +
                       " needs a value");
        default: {
            const std::string given = argv[optind - 1];
            if (optopt != 0 && given.starts_with("--") && given.find('=') != std::string::npos)
                return Bad("option " + given.substr(0, given.find('=')) + " takes no value");
            // An unknown letter is named alone, as in "-z", because it may stand in a group such
            // as "-qz"; an unknown long option leaves optopt at 0 and is shown as typed.
            const std::string shown = optopt != 0 && optopt < 256 ? std::string("-") + static_cast<char>(optopt) : given;
            return Bad("unknown option \"" + shown + "\"");
        }
        }
    }
    // Help and version need no URL, so they leave before the checks below. The loop has read the
    // whole line by then, so a bad option still wins over --help.
    if (options.help || options.version) return {options, {}};

    // After "--", everything is an operand, even "-odd-name".
    for (int i = optind; i < argc; ++i) urls.emplace_back(argv[static_cast<std::size_t>(i)]);
    // With -i the URLs come from the file, so url stays empty and options that speak of one single
    // file are refused.
    if (!options.inputFile.empty()) {
        if (!urls.empty()) return Bad("give a URL or -i FILE, not both");
        if (!options.outputName.empty()) return Bad("-o names one file; it cannot name every download of -i");
        if (options.checksum) return Bad("--checksum checks one file; it cannot check every download of -i");
        return {options, {}};
    }
    // The name must be known before the answer comes.
    if (options.continuePartial && options.contentDisposition)
        return Bad("-c continues the file the URL or -o names; it cannot wait for the server's name (-J)");
    // The order matters: once the list is known not to be empty, urls[0] can be read, and urls[1]
    // is read only when there are at least two.
    if (urls.empty()) return Bad("no URL given");
    if (urls.size() > 1) return Bad("only one URL, please: \"" + urls[1] + "\" is one too many (-i reads a list)");
    if (urls[0].empty()) return Bad("the URL is empty");
    options.url = urls[0];
    return {options, {}};
}

// Copies only what needs no file to be read. The netrc and cookie options are left out;
// CliDownload::Run hands this result and the options to LoadCredentialFiles for them.
engine::RequestOptions RequestOptionsFrom(const CliOptions& options) {
    engine::RequestOptions request;
    request.userAgent = options.userAgent;
    request.extraHeaders = options.headers;
    request.limitRate = options.limitRate;
    request.outputName = options.outputName;
    request.contentDisposition = options.contentDisposition;
    request.caFile = options.caFile;
    request.insecure = options.insecure;
    // The flag keeps apart two cases that value_or("") would merge: --noproxy left out, and
    // --noproxy given with an empty list. The proxy fields below work the same way.
    request.noProxySet = options.noProxy.has_value();
    request.noProxy = options.noProxy.value_or("");
    request.proxySet = options.proxy.has_value();
    request.proxy = options.proxy.value_or("");
    return request;
}

std::string UsageText() {
    return "usage: parvelio-get [-n N] [-d DIR] [-q] URL\n"
           "       parvelio-get [OPTION]... URL | -i FILE\n"
           "Try \"parvelio-get --help\" for every option.\n";
}

// Written by hand and not built from the tables, so it must be changed together with them: the
// options of kLongOptions, the range 1 to 10 of ParseConnections, the suffixes of ParseRate, the
// proxy schemes of ProxyProblem and the exit statuses.
std::string HelpText() {
    return "usage: parvelio-get [OPTION]... URL\n"
           "       parvelio-get [OPTION]... -i FILE\n"
           "Downloads URL over several connections into the downloads folder and\n"
           "prints the full path of the saved file on standard output.\n"
           "\n"
           "  -n, --connections N        connections, 1 to 10 (default 5)\n"
           "  -d, --dir DIR              downloads folder (default \"Descargas\" in the current folder)\n"
           "  -o, --output NAME          save as NAME in the downloads folder; never overwrites\n"
           "  -J, --content-disposition  take the name from the server's Content-Disposition\n"
           "  -c, --continue             an existing NAME without a control file is this download's\n"
           "                             beginning: its end is compared, then the rest fetched\n"
           "  -A, --user-agent TEXT      send TEXT as the User-Agent\n"
           "  -H, --header \"NAME: VALUE\" send one more header (repeatable)\n"
           "      --limit-rate RATE      at most RATE bytes per second in all (suffixes k, M)\n"
           "      --checksum ALG=HEX     check the finished file, such as sha-256=HEX\n"
           "  -i, --input-file FILE      download every URL of FILE (one a line, \"-\": standard input)\n"
           "      --cacert FILE          trust the certificates in FILE for HTTPS\n"
           "  -k, --insecure             do not verify the server's certificate\n"
           "  -x, --proxy URL            use this proxy (http://, socks5://, socks5h://), whatever\n"
           "                             the environment says (\"\": none)\n"
           "      --noproxy LIST         hosts reached without a proxy (\"*\": all)\n"
           "      --netrc-file FILE      logins by host from FILE instead of ~/.netrc\n"
           "      --no-netrc             no logins from ~/.netrc\n"
           "      --load-cookies FILE    send the matching cookies of FILE (cookies.txt)\n"
           "  -q, --quiet                no progress line\n"
           "  -v, --verbose              request and response headers on standard error\n"
           "  -h, --help                 this text\n"
           "      --version              the version\n"
           "\n"
           "Exit status:\n"
           "  0  the file is complete          6  TLS or certificate failure\n"
           "  1  other failure                 7  cannot write the file\n"
           "  2  bad command line              8  checksum mismatch (the file stays)\n"
           "  3  cannot resolve the host       9  proxy failure\n"
           "  4  cannot connect, or lost it    10 the server's answer was refused\n"
           "  5  HTTP error status (4xx, 5xx)  128+N killed by signal N (130: Ctrl-C)\n"
           "With -i the status is the highest of the downloads.\n";
}

std::string VersionText() {
    // PARVELIO_VERSION must be a string literal, as the compiler joins it to its neighbours.
    return "parvelio-get " PARVELIO_VERSION "\n"
           "Copyright (c) the Parvelio authors. MIT licence.\n";
}

}  // namespace cli
