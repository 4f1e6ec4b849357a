/*
 * Fills a request with a login from a netrc file and cookies from a cookies file. The netrc step
 * runs first, and a problem there ends the work before the cookies file is opened. An empty string
 * tells the caller to go on; any other is the reason not to start. Lesser troubles are written to
 * the warnings stream.
 */
#include "cli/CredentialFiles.h"

#include <cerrno>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>

#include "cli/Netrc.h"
#include "engine/CookieJar.h"
#include "engine/Url.h"
#include "platform/Files.h"

namespace cli {

namespace {

// errno is cleared first because opening a stream need not set it; an error of 0 then makes
// CannotRead leave the reason out. text is written only on success.
bool ReadWhole(const std::string& path, std::string* text, int* error) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = errno;
        return false;
    }
    std::ostringstream whole;
    whole << in.rdbuf();
    *text = whole.str();
    return true;
}

std::string CannotRead(const char* what, const std::string& path, int error) {
    return "cannot read the " + std::string(what) + " " + path +
           (error != 0 ? ": " + platform::files::ErrorText(error) : std::string{});
}

std::string LoadNetrc(const CliOptions& options, engine::RequestOptions& request, std::ostream& warnings) {
    if (options.noNetrc) return {};
    const engine::ParsedUrl url = engine::ParseUrl(options.url);
    // A user name without a password still goes on, and then picks the entry: for ann@host only an
    // entry with the login ann answers.
    if (!url.ok || (url.hasUserInfo && !url.password.empty())) return {};
    const bool named = !options.netrcFile.empty();
    const std::string path = named ? options.netrcFile : DefaultNetrcPath();
    if (path.empty()) return {};
    std::string text;
    int error = 0;
    if (!ReadWhole(path, &text, &error)) {
        if (named) return CannotRead("netrc file", path, error);
        // The file nobody named only lends logins: without it the download goes on.
        if (error != ENOENT) warnings << "parvelio-get: warning: " << CannotRead("netrc file", path, error) << "\n";
        return {};
    }
    const std::optional<NetrcLogin> login = NetrcLookup(text, url.host, url.hasUserInfo ? url.user : "");
    if (!login) return {};
    request.credentialsOrigin = options.url;
    request.credentialsUser = login->login;
    request.credentialsPassword = login->password;
    return {};
}

std::string LoadCookies(const CliOptions& options, engine::RequestOptions& request, std::ostream& warnings) {
    if (options.cookiesFile.empty()) return {};
    std::string text;
    int error = 0;
    // This path comes only from the user, so even a missing file is a reason to stop, unlike the
    // default netrc.
    if (!ReadWhole(options.cookiesFile, &text, &error)) return CannotRead("cookies file", options.cookiesFile, error);
    std::istringstream in(text);
    int skipped = 0;
    request.cookies = std::make_shared<const engine::CookieJar>(engine::CookieJar::Parse(in, &skipped));
    if (skipped > 0) {
        warnings << "parvelio-get: warning: " << skipped << (skipped == 1 ? " line" : " lines") << " of "
                 << options.cookiesFile << " skipped: not a cookie of the cookies.txt format\n";
    }
    return {};
}

}  // namespace

std::string LoadCredentialFiles(const CliOptions& options, engine::RequestOptions& request, std::ostream& warnings) {
    // When the cookies step fails, the request may already carry the netrc login.
    if (std::string problem = LoadNetrc(options, request, warnings); !problem.empty()) return problem;
    return LoadCookies(options, request, warnings);
}

}  // namespace cli
