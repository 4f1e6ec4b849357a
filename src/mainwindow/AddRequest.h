// A download asked for from outside the URL box: the command line, a paste,
// a drop or a browser. Every way in joins the same list, in the order given.
#pragma once

#include <string>
#include <vector>

namespace mainwindow {

struct AddRequest {
    std::string url;
    // "Name: value" lines sent with each of its requests (a browser's cookie
    // or referrer). Held by the download only: never shown, kept or logged.
    std::vector<std::string> headers;
    // The name to save under; empty for the one the URL gives. Only a plain
    // name is taken: anything up to its last "/" is dropped.
    std::string fileName;
};

// The name a request may be saved under: its last path part, without
// control characters; empty when nothing usable is left ("", ".", "..").
std::string PlainFileName(const std::string& name);

// Header lines fit for a request: "Name: value" with a token for a name,
// no CR, LF or other control character; the others are dropped.
std::vector<std::string> SoundHeaders(const std::vector<std::string>& headers);

}  // namespace mainwindow
