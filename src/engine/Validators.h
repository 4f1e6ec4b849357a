// What tells one version of a file on a server from another: the strong
// ETag of a response, else its Last-Modified.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

struct Validators {
    std::string etag;          // strong only: a weak one ("W/...") cannot vouch for bytes
    std::string lastModified;
    // Bytes of the whole file when the download began; 0 unknown. Not a
    // validator of bytes, but a file of another size is another version.
    std::int64_t size = 0;
    // The If-Range value: the ETag when there is one, else Last-Modified;
    // empty when the response gave neither.
    const std::string& IfRange() const { return etag.empty() ? lastModified : etag; }
    bool Empty() const { return etag.empty() && lastModified.empty(); }
};

Validators ValidatorsOf(std::string_view header);

}  // namespace engine
