// What parvelio-get says when a download fails, and the exit status that
// goes with it: from the engine's error number and text to a line that names
// the host and port, the URL or the file, in the words of the system rather
// than its socket codes (those stay in --verbose).
#pragma once

#include <cstdint>
#include <string>

namespace cli {

struct FailureReport {
    int exitStatus = 1;
    std::string message;  // without the "parvelio-get: " in front
};

// url: the URL the failing request was for (after redirections); path: the
// file the download writes, when it has one.
FailureReport DescribeFailure(std::int32_t number, const std::string& description, const std::string& url,
                              const std::string& path);

}  // namespace cli
