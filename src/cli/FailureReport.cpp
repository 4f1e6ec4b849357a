/*
 * Turns an engine error number into an exit status and one line for the user. KindOf sorts the
 * number into a kind, which gives the status and picks the wording; the number itself is tested
 * again where one kind covers several cases. URLs appear with the password masked or cut down to
 * the host, with or without the port. No state is kept between calls.
 */
#include "cli/FailureReport.h"

#include <cctype>
#include <cerrno>
#include <utility>

#include "cli/ExitCodes.h"
#include "engine/Url.h"
#include "platform/ErrorTable.h"
#include "platform/Files.h"

namespace cli {

namespace {

namespace p = platform;

// The system's own text for a socket code: that of the errno it stands for.
std::string SystemText(std::int32_t code, const std::string& fallback) {
    // ErrorText takes an errno, so the socket code is translated first. A code that is not in the
    // table gets the fallback, which is the engine's own description.
    static constexpr std::pair<std::int32_t, int> kErrnoOf[] = {
        {p::WSAECONNREFUSED, ECONNREFUSED}, {p::WSAETIMEDOUT, ETIMEDOUT},     {p::WSAEHOSTUNREACH, EHOSTUNREACH},
        {p::WSAENETUNREACH, ENETUNREACH},   {p::WSAENETDOWN, ENETDOWN},       {p::WSAECONNRESET, ECONNRESET},
        {p::WSAECONNABORTED, ECONNABORTED}, {p::WSAENETRESET, ENETRESET},     {p::WSAENOTCONN, ENOTCONN},
        {p::WSAESHUTDOWN, ESHUTDOWN},       {p::WSAEADDRNOTAVAIL, EADDRNOTAVAIL}, {p::WSAEACCES, EACCES},
    };
    for (const auto& [socketCode, err] : kErrnoOf) {
        if (socketCode == code) return p::files::ErrorText(err);
    }
    return fallback;
}

// Fits an engine sentence into a longer line: "Timed out." becomes "timed out". Two capitals at
// the start are taken for an abbreviation, so "TLS failed." loses only its dot. The casts matter
// because isupper and tolower are undefined for negative char values.
std::string LowerFirst(std::string text) {
    if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
        !(text.size() > 1 && std::isupper(static_cast<unsigned char>(text[1]))))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// A URL that does not parse has no host to name, so its whole text is shown with the password
// masked.
std::string HostAndPort(const std::string& url) {
    const engine::ParsedUrl parsed = engine::ParseUrl(url);
    if (!parsed.ok) return engine::MaskPassword(url);
    return parsed.host + " port " + std::to_string(parsed.port);
}

std::string HostOf(const std::string& url) {
    const engine::ParsedUrl parsed = engine::ParseUrl(url);
    return parsed.ok ? parsed.host : engine::MaskPassword(url);
}

}  // namespace

FailureReport DescribeFailure(std::int32_t number, const std::string& description, const std::string& url,
                              const std::string& path) {
    const std::string shown = engine::MaskPassword(url);
    const p::ErrorKind kind = p::KindOf(number);
    const int status = ExitStatusOf(kind);
    switch (kind) {
    case p::ErrorKind::HttpStatus:
        return {status, description + " for " + shown};
    case p::ErrorKind::Resolve:
        return {status, "cannot resolve host " + HostOf(url) +
                            (number == p::WSATRY_AGAIN ? ": temporary failure in name resolution" : "")};
    case p::ErrorKind::Connect:
        // Only socket errors have a system text to look up; other numbers of this kind carry just
        // the engine's sentence.
        if (p::IsSocketError(number))
            return {status, "cannot connect to " + HostAndPort(url) + ": " + SystemText(number, description)};
        return {status, LowerFirst(description) + " (" + HostAndPort(url) + ")"};  // stalled
    case p::ErrorKind::ConnectionLost:
        return {status, "connection to " + HostAndPort(url) + " lost: " +
                            (p::IsSocketError(number) ? SystemText(number, description) : LowerFirst(description))};
    case p::ErrorKind::Tls:
        return {status, LowerFirst(description) + " (" + HostAndPort(url) + ")"};
    case p::ErrorKind::Proxy:
        return {status, LowerFirst(description)};
    case p::ErrorKind::Write:
        // From "Cannot write the file: No space left on device", colon + 2 steps over ": " and
        // keeps the system's text, which then follows the path. Without a separator the whole
        // description is used.
        if (number == p::ErrFileWrite) {
            // "Cannot write the file: <the system's text>"
            const std::size_t colon = description.find(": ");
            return {status, "cannot write " + (path.empty() ? std::string("the file") : path) + ": " +
                                (colon == std::string::npos ? description : description.substr(colon + 2))};
        }
        return {status, LowerFirst(description)};
    case p::ErrorKind::Usage:
        return {status, LowerFirst(description) + " (\"" + shown + "\")"};
    case p::ErrorKind::Protocol:
        return {status, LowerFirst(description) + " for " + shown};
    case p::ErrorKind::Other:
        break;
    }
    // Only the kind Other leaves the switch and gets here, so the status is kExitFailed. The empty
    // description is tested before the last return, which would otherwise print nothing but the
    // URL in brackets.
    if (number == p::ErrFileExists) return {status, LowerFirst(description) + "; not overwriting it"};
    if (description.empty()) return {status, "the download of " + shown + " failed"};
    return {status, LowerFirst(description) + " (" + shown + ")"};
}

}  // namespace cli
