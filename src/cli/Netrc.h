// The user's ~/.netrc: login and password by host name, as FTP clients and
// other downloaders read it ("machine NAME", "default", "login", "password",
// "account"; "macdef" and its lines up to a blank one are skipped; a token
// may be quoted, with backslash escapes; "#" starts a comment).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cli {

struct NetrcLogin {
    std::string login;
    std::string password;  // never to be shown
};

// The entry of the first "machine" named host (letter case ignored), else
// the "default" one; nothing when neither is there. When login is not
// empty, only an entry of that login answers.
std::optional<NetrcLogin> NetrcLookup(std::string_view text, std::string_view host, std::string_view login = {});

// ~/.netrc from $HOME, or the password database when HOME is unset.
std::string DefaultNetrcPath();

}  // namespace cli
