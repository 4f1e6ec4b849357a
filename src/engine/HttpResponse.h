// Reading an HTTP/1.x response header: where it ends, its status line, its
// fields, and the few field values the download acts on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// A hostile server cannot make us hold more header than this.
inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

// Finds the blank line that ends a header as the bytes arrive in pieces. A
// line may end in CRLF or a bare LF.
class HeaderEndScanner {
public:
    // Offset in piece just past the blank line, or npos when it has not come.
    std::size_t Scan(std::string_view piece);
    void Reset() { state_ = 0; }

private:
    int state_ = 0;  // 0 in a line, 1 after LF, 2 after LF CR
};

struct StatusLine {
    bool ok = false;
    int code = 0;
    std::string reason;
};

// "HTTP/1.1 206 Partial Content" gives 206 and "Partial Content". Only the
// strict shape counts: "HTTP/" digit "." digit SP three digits, then the end
// of the line or SP and the reason.
StatusLine ParseStatusLine(std::string_view header);
// Whether the first bytes of a response can still grow into a status line,
// so that a banner or garbage fails at once instead of being waited for.
bool CouldBeStatusLine(std::string_view start);

// The first field line (up to 80 bytes of it) that makes the header invalid:
// a continuation line (obs-fold), a line without a colon, or white space
// before the colon; empty when every field line is sound. Such a line could
// otherwise smuggle a length or a name past the field lookups.
std::string FindMalformedFieldLine(std::string_view header);

// The trimmed value of the first field named strVariable (letter case
// ignored; a trailing ":" in the name is allowed); empty when absent.
std::string GetVariableValue(std::string_view strHeader, std::string_view strVariable);
// The same, telling an absent field from an empty one.
std::optional<std::string> FindHeaderField(std::string_view header, std::string_view name);

// A decimal number of 0 to 2^63-1 with nothing else; nullopt otherwise.
std::optional<std::int64_t> ParseContentLength(std::string_view value);

// No file of a download is larger than this (1 EiB): a size or offset beyond
// it, from a server or a control file, is refused as unreadable, so that
// no sum of two sizes or offsets can overflow.
inline constexpr std::int64_t kMaxFileBytes = std::int64_t{1} << 60;

// The TOTAL of "bytes */TOTAL", the Content-Range of a 416: the size of the
// file as the server has it now.
std::optional<std::int64_t> ParseUnsatisfiedRange(std::string_view value);

// "bytes START-END/TOTAL" (END and TOTAL may be "*" for TOTAL only).
struct ContentRange {
    bool ok = false;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t total = -1;  // -1 for "*"
};
ContentRange ParseContentRange(std::string_view value);

// Whether the last transfer coding of a Transfer-Encoding value is chunked.
bool IsChunked(std::string_view transferEncoding);

// How a response says its body ends, from all its Content-Length and
// Transfer-Encoding fields. Lengths that disagree, or a coding other than
// chunked, leave no way to tell which bytes are the file's.
struct BodyFraming {
    enum class Fault { None, BadLength, BadCoding } fault = Fault::None;
    std::string value;  // the offending field value
    bool chunked = false;
    std::optional<std::int64_t> contentLength;  // when not chunked
};
BodyFraming ReadBodyFraming(std::string_view header);

// The size of the whole file a successful response speaks of: the total of
// a 206's Content-Range, or the Content-Length of any other; nullopt when it
// does not say.
std::optional<std::int64_t> FullSizeOf(std::string_view header);

// Whether the server keeps the connection open after this response for
// another request: HTTP/1.1 and no "close" among its Connection fields.
bool KeepsConnectionOpen(std::string_view header);

}  // namespace engine
