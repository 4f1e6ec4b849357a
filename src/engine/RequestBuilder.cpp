#include "engine/RequestBuilder.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "engine/Ascii.h"
#include "engine/Url.h"

namespace engine {

namespace {

constexpr const char* kAcceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/vnd.ms-powerpoint, "
    "application/vnd.ms-excel, application/msword, application/x-shockwave-flash, */*";
constexpr const char* kUserAgentLine = "User-Agent: Mozilla/4.0 (compatible; MSIE 5.5; Windows 98; Win 9x 4.90)";

const RequestOptions kDefaults{};

// The user and password to send for url: the URL's own, unless it names
// only the user whose password the origin's credentials hold, or none at all.
// A redirection to http on the same host, or to another port, is another
// origin: a password would cross it in clear or reach another server.
bool CredentialsFor(std::string_view asked, const ParsedUrl& url, const RequestOptions& options, std::string* user,
                    std::string* password) {
    const bool originHas = !options.credentialsOrigin.empty() && SameOrigin(asked, options.credentialsOrigin);
    if (originHas && (!url.hasUserInfo || (url.password.empty() && url.user == options.credentialsUser))) {
        *user = options.credentialsUser;
        *password = options.credentialsPassword;
        return true;
    }
    if (!url.hasUserInfo) return false;
    *user = url.user;
    *password = url.password;
    return true;
}

}  // namespace

bool HeaderNameIs(std::string_view field, std::string_view name) {
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view have = TrimSpaces(field.substr(0, colon));
    return EqualsNoCase(have, name);
}

std::string MaskCredentials(std::string_view header) {
    std::string shown;
    shown.reserve(header.size());
    while (!header.empty()) {
        const std::size_t end = header.find('\n');
        const std::string_view line = header.substr(0, end == std::string_view::npos ? header.size() : end + 1);
        header.remove_prefix(line.size());
        const bool cookie = HeaderNameIs(line, "Cookie") || HeaderNameIs(line, "Set-Cookie");
        if (HeaderNameIs(line, "Authorization") || HeaderNameIs(line, "Proxy-Authorization") || cookie) {
            const std::string_view name = line.substr(0, line.find(':'));
            std::string_view value = TrimSpaces(line.substr(name.size() + 1));
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
            const std::size_t space = value.find(' ');
            shown += std::string(name) + ": ";
            // The scheme word ("Basic") says nothing secret; what follows does.
            if (space != std::string_view::npos && !cookie) shown += std::string(value.substr(0, space + 1));
            shown += "****";
            shown += line.back() == '\n' ? (line.size() > 1 && line[line.size() - 2] == '\r' ? "\r\n" : "\n") : "";
            continue;
        }
        shown += line;
    }
    return shown;
}

std::string TunnelAuthority(std::string_view url) {
    const ParsedUrl parsed = ParseUrl(url);
    return HostInUrlForm(parsed) + ":" + std::to_string(parsed.port);
}

std::string BuildConnectRequest(std::string_view url, std::string_view proxyAuthorization) {
    const std::string authority = TunnelAuthority(url);
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    request += kUserAgentLine;
    request += "\r\n";
    if (!proxyAuthorization.empty()) request += "Proxy-Authorization: " + std::string(proxyAuthorization) + "\r\n";
    request += "\r\n";
    return request;
}

std::string BuildGetRequest(const GetRequest& r) {
    const ParsedUrl url = ParseUrl(r.url);
    const RequestOptions& options = r.options ? *r.options : kDefaults;
    std::string request;
    request.reserve(512);
    request += "GET ";
    request += GetPathFromURL(r.url, r.absoluteForm);
    request += " HTTP/1.1\r\n";
    // The user's own credentials are for the origin the user named: after a
    // redirection elsewhere they are left out, as URL credentials are.
    const bool ownOrigin = r.fieldsOrigin.empty() || SameOrigin(r.url, r.fieldsOrigin);
    std::vector<std::string_view> fields;
    fields.reserve(options.extraHeaders.size());
    for (const std::string& field : options.extraHeaders) {
        if (!ownOrigin && (HeaderNameIs(field, "Authorization") || HeaderNameIs(field, "Cookie"))) continue;
        fields.push_back(field);
    }
    // A field the user gives takes the place of ours of that name.
    const auto given = [&fields](std::string_view name) {
        return std::any_of(fields.begin(), fields.end(), [name](std::string_view h) { return HeaderNameIs(h, name); });
    };
    if (!given("Accept")) {
        request += kAcceptLine;
        request += "\r\n";
    }
    if (!given("Referer")) {
        request += "Referer: ";
        request += GetHostFromURL(r.url);
        request += "\r\n";
    }
    if (!given("User-Agent")) {
        if (options.userAgent.empty()) {
            request += kUserAgentLine;
        } else {
            request += "User-Agent: ";
            request += options.userAgent;
        }
        request += "\r\n";
    }
    request += "Host: ";
    request += HostFieldValue(url);
    request += "\r\n";
    if (r.ranged) {
        request += "Range: bytes=" + std::to_string(r.rangeStart) + "-";
        if (r.rangeLast >= 0) request += std::to_string(r.rangeLast);
        request += "\r\n";
        if (!r.ifRange.empty()) request += "If-Range: " + r.ifRange + "\r\n";
    }
    for (const std::string_view field : fields) {
        request += field;
        request += "\r\n";
    }
    // Credentials in the URL belong to its own origin: a redirect
    // elsewhere has a URL of its own, without them. Those of .netrc are
    // bound to the origin the same way.
    std::string user, password;
    if (!given("Authorization") && CredentialsFor(r.url, url, options, &user, &password))
        request += "Authorization: " + BasicCredentials(user, password) + "\r\n";
    if (options.cookies && !given("Cookie")) {
        const std::string cookies = options.cookies->HeaderFor(r.url, static_cast<std::int64_t>(std::time(nullptr)));
        if (!cookies.empty()) request += "Cookie: " + cookies + "\r\n";
    }
    if (!r.proxyAuthorization.empty()) request += "Proxy-Authorization: " + r.proxyAuthorization + "\r\n";
    request += "\r\n";
    return request;
}

}  // namespace engine
