#include "cli/FailureReport.h"

#include <cctype>
#include <cerrno>
#include <utility>

#include "cli/ExitCodes.h"
#include "engine/EngineErrors.h"
#include "engine/Url.h"
#include "platform/ErrorCodes.h"
#include "platform/Files.h"

namespace {

namespace p = platform;

// The system's own text for a socket code: that of the errno it stands for.
std::string SystemText(std::int32_t code, const std::string& fallback) {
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

std::string LowerFirst(std::string text) {
    if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
        !(text.size() > 1 && std::isupper(static_cast<unsigned char>(text[1]))))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

std::string HostAndPort(const std::string& url) {
    const engine::ParsedUrl parsed = engine::ParseUrl(url);
    if (!parsed.ok) return engine::MaskPassword(url);
    return parsed.host + " port " + std::to_string(parsed.port);
}

std::string HostOf(const std::string& url) {
    const engine::ParsedUrl parsed = engine::ParseUrl(url);
    return parsed.ok ? parsed.host : engine::MaskPassword(url);
}

bool IsOneOf(std::int32_t number, std::initializer_list<std::int32_t> codes) {
    for (const std::int32_t c : codes) {
        if (c == number) return true;
    }
    return false;
}

}  // namespace

FailureReport DescribeFailure(std::int32_t number, const std::string& description, const std::string& url,
                              const std::string& path) {
    const std::string shown = engine::MaskPassword(url);
    if (number >= 100 && number <= 599) return {kExitHttpStatus, description + " for " + shown};
    if (IsOneOf(number, {p::WSAHOST_NOT_FOUND, p::WSANO_DATA, p::WSANO_RECOVERY}))
        return {kExitResolve, "cannot resolve host " + HostOf(url)};
    if (number == p::WSATRY_AGAIN)
        return {kExitResolve, "cannot resolve host " + HostOf(url) +
                                  ": temporary failure in name resolution"};
    if (IsOneOf(number, {p::WSAECONNREFUSED, p::WSAETIMEDOUT, p::WSAEHOSTUNREACH, p::WSAENETUNREACH,
                         p::WSAENETDOWN, p::WSAEADDRNOTAVAIL, p::WSAEACCES}))
        return {kExitConnect, "cannot connect to " + HostAndPort(url) + ": " + SystemText(number, description)};
    if (IsOneOf(number, {p::WSAECONNRESET, p::WSAECONNABORTED, p::WSAENETRESET, p::WSAENOTCONN, p::WSAESHUTDOWN}))
        return {kExitConnect, "connection to " + HostAndPort(url) + " lost: " + SystemText(number, description)};
    if (sockets::IsTlsError(number)) return {kExitTls, LowerFirst(description) + " (" + HostAndPort(url) + ")"};
    switch (number) {
    case engine::ErrProxy:
        return {kExitProxy, LowerFirst(description)};
    case engine::ErrStalled:
        return {kExitConnect, LowerFirst(description) + " (" + HostAndPort(url) + ")"};
    case engine::ErrClosedEarly:
        return {kExitConnect, "connection to " + HostAndPort(url) + " lost: " + LowerFirst(description)};
    case engine::ErrFileCreate:
        return {kExitWrite, LowerFirst(description)};
    case engine::ErrFileWrite:
    {
        // "Cannot write the file: <the system's text>"
        const std::size_t colon = description.find(": ");
        return {kExitWrite, "cannot write " + (path.empty() ? std::string("the file") : path) + ": " +
                                (colon == std::string::npos ? description : description.substr(colon + 2))};
    }
    case engine::ErrFileGone:
    case engine::ErrControlFile:
        return {kExitWrite, LowerFirst(description)};
    case engine::ErrFileExists:
        return {kExitFailed, LowerFirst(description) + "; not overwriting it"};
    case engine::ErrBadUrl:
        return {kExitUsage, LowerFirst(description) + " (\"" + shown + "\")"};
    case engine::ErrUnsupportedScheme:
    case engine::ErrTooManyRedirects:
    case engine::ErrBadResponse:
    case engine::ErrHeaderTooLarge:
    case engine::ErrBadContentLength:
    case engine::ErrRangeRefused:
    case engine::ErrEmptyReply:
    case engine::ErrBadFileName:
    case engine::ErrRangeIgnored:
        return {kExitProtocol, LowerFirst(description) + " for " + shown};
    default:
        break;
    }
    if (description.empty()) return {kExitFailed, "the download of " + shown + " failed"};
    return {kExitFailed, LowerFirst(description) + " (" + shown + ")"};
}
