// Cookies a user already has, in the cookies.txt format that browsers'
// export tools and other downloaders write: one cookie a line, seven fields
// apart by tabs (domain, whether subdomains match, path, secure, expiry in
// seconds since 1970 with 0 for a session cookie, name, value). A line
// starting "#HttpOnly_" is a cookie too; other "#" lines are comments. The
// jar only gives: cookies the servers send are not kept.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct Cookie {
    std::string domain;           // lower case, without a leading dot
    bool includeSubdomains = false;
    std::string path;             // starts with "/"
    bool secure = false;          // https only
    std::int64_t expires = 0;     // 0: for the session, never expired here
    std::string name;
    std::string value;            // never to be shown
};

class CookieJar {
public:
    // The cookies of the text; a line that is not a well-formed cookie is
    // skipped and counted in *skipped when given.
    static CookieJar Parse(std::istream& in, int* skipped = nullptr);

    // "name=value; name2=value2" for the URL at time now (seconds since
    // 1970), longest path first; empty when none matches.
    std::string HeaderFor(std::string_view url, std::int64_t now) const;

    bool Empty() const { return cookies_.empty(); }
    const std::vector<Cookie>& Cookies() const { return cookies_; }

private:
    std::vector<Cookie> cookies_;
};

}  // namespace engine
