// The files with the user's own logins and cookies, read for one download:
// ~/.netrc (or --netrc-file) and --load-cookies.
#pragma once

#include <iosfwd>
#include <string>

#include "cli/CliOptions.h"
#include "engine/RequestOptions.h"

namespace cli {

// Sets request's credentials from the netrc entry of the URL's host, sent
// to the URL's origin only (unless the URL carries its own password), and its cookies from the
// cookies file. Returns why a file the user named cannot be used (the
// download does not start); a missing ~/.netrc is no fault, an unreadable
// one a warning. Lines of the cookies file that are not cookies are told on
// warnings.
std::string LoadCredentialFiles(const CliOptions& options, engine::RequestOptions& request, std::ostream& warnings);

}  // namespace cli
