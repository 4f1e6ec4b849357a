/*
 * Reads the raw text of an HTTP/1.x response header. A scanner finds the header's end across
 * pieces as they arrive; the other functions take the whole header, or one field value, and keep
 * nothing between calls. Field lookups walk the header anew through ForEachField, and comma lists
 * are split by ForEachListItem; body framing and connection reuse are decided on top of these two.
 * Sizes and offsets go through ParseDecimal, which sets their common upper limit. The lookups skip
 * a line without a colon silently, so telling a malformed header from a sound one is left to
 * FindMalformedFieldLine.
 */
#include "engine/HttpResponse.h"

#include <algorithm>

#include "engine/Ascii.h"

namespace engine {

namespace {

// A field's name or value without its optional whitespace, nor the CR of a
// line that ended in CRLF.
std::string_view TrimField(std::string_view text) {
    text = TrimBlanks(text);
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

std::optional<std::int64_t> ParseDecimal(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const int d = c - '0';
        // Tests before multiplying, so value never passes kMaxFileBytes, which itself is accepted.
        // With value 115292150460684697, a next digit 6 gives exactly 2^60 and passes; a 7 lowers
        // the bound to 115292150460684696 and is refused.
        if (value > (kMaxFileBytes - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

}  // namespace

// The state outlives the call, so the blank line may be split between pieces: after "A\r\n" the
// state is 1, and a next piece "\r\n" returns 2. The offset counts within the current piece only;
// bytes from there on belong to the body.
std::size_t HeaderEndScanner::Scan(std::string_view piece) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c == '\n') {
            if (state_ != 0) {
                // Back to the start state, so the same scanner can go on to a next header without
                // Reset.
                state_ = 0;
                return i + 1;
            }
            state_ = 1;
        } else if (c == '\r' && state_ == 1) {
            state_ = 2;
        } else {
            state_ = 0;
        }
    }
    return std::string_view::npos;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "HTTP/" digit "." digit SP three digits, then the end of the line or SP.
constexpr std::string_view kStatusShape = "HTTP/#.# ###";

// Compares only as far as the shorter of the two goes, so "HTT" and even an empty text match. That
// is what CouldBeStatusLine needs; ParseStatusLine has to check the length itself.
bool MatchesStatusShape(std::string_view text) {
    for (std::size_t i = 0; i < text.size() && i < kStatusShape.size(); ++i) {
        const char want = kStatusShape[i];
        if (want == '#' ? !IsDigit(text[i]) : text[i] != want) return false;
    }
    return true;
}

}  // namespace

bool CouldBeStatusLine(std::string_view start) { return MatchesStatusShape(start); }

StatusLine ParseStatusLine(std::string_view header) {
    StatusLine out;
    std::string_view line = header.substr(0, header.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < kStatusShape.size() || !MatchesStatusShape(line)) return out;
    if (line.size() > kStatusShape.size() && line[kStatusShape.size()] != ' ') return out;
    const std::string_view digits = line.substr(9, 3);
    out.code = (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
    if (out.code < 100) return out;
    // The min covers a line that ends right after the code: "HTTP/1.1 200" has 12 characters, and
    // substr(13) would throw. Here it gives an empty reason.
    out.reason = std::string(TrimField(line.substr(std::min(line.size(), kStatusShape.size() + 1))));
    out.ok = true;
    return out;
}

std::string FindMalformedFieldLine(std::string_view header) {
    std::size_t pos = header.find('\n');
    while (pos != std::string_view::npos && pos + 1 < header.size()) {
        const std::size_t start = pos + 1;
        pos = header.find('\n', start);
        std::string_view line = header.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;  // the blank line that ends the header
        const std::size_t colon = line.find(':');
        const bool folded = IsBlank(line.front());
        // The test for colon == 0 refuses an empty name and also has to come before line[colon -
        // 1] is read.
        const bool badName = colon == std::string_view::npos || colon == 0 || IsBlank(line[colon - 1]);
        if (folded || badName) return std::string(line.substr(0, 80));
    }
    return {};
}

// Calls found(value) for each field named name, in order, until it returns false.
template <class Found>
void ForEachField(std::string_view header, std::string_view name, Found found) {
    // Trimmed on both sides of dropping the colon, so a name given as "Connection :" still
    // compares as "Connection".
    name = TrimField(name);
    if (!name.empty() && name.back() == ':') name.remove_suffix(1);
    name = TrimField(name);
    // The first line is the status line, never a field.
    std::size_t pos = header.find('\n');
    // The walk does not stop at a blank line, so header must end with the header: body bytes after
    // it would be searched for fields too.
    while (pos != std::string_view::npos && pos + 1 < header.size()) {
        const std::size_t start = pos + 1;
        pos = header.find('\n', start);
        std::string_view line = header.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start);
        const std::size_t colon = line.find(':');
        // pos has already moved to the next line end, so continue cannot loop on the same line.
        if (colon == std::string_view::npos) continue;
        if (EqualsNoCase(TrimField(line.substr(0, colon)), name) && !found(TrimField(line.substr(colon + 1)))) return;
    }
}

// Calls each(item) for the trimmed items of a comma-separated value.
template <class Each>
void ForEachListItem(std::string_view value, Each each) {
    // An empty value still gives one empty item, and "a,,b" gives three, so each callback has to
    // decide what an empty item means.
    for (;;) {
        const std::size_t comma = value.find(',');
        each(TrimField(value.substr(0, comma)));
        if (comma == std::string_view::npos) return;
        value.remove_prefix(comma + 1);
    }
}

std::optional<std::string> FindHeaderField(std::string_view header, std::string_view name) {
    std::optional<std::string> out;
    ForEachField(header, name, [&](std::string_view value) {
        // Copied, because value is only a view into header. Returning false stops the walk at the
        // first match.
        out = std::string(value);
        return false;
    });
    return out;
}

std::string GetVariableValue(std::string_view strHeader, std::string_view strVariable) {
    return FindHeaderField(strHeader, strVariable).value_or(std::string());
}

std::optional<std::int64_t> ParseContentLength(std::string_view value) {
    return ParseDecimal(TrimField(value));
}

std::optional<std::int64_t> ParseUnsatisfiedRange(std::string_view value) {
    value = TrimBlanks(value);
    // The length test comes first so that value[5] exists; the blank there keeps a unit such as
    // "bytesx" from passing.
    if (value.size() < 6 || !EqualsNoCase(value.substr(0, 5), "bytes") || !IsBlank(value[5])) return std::nullopt;
    value = TrimBlanks(value.substr(6));
    if (!value.starts_with("*")) return std::nullopt;
    value = TrimBlanks(value.substr(1));
    if (!value.starts_with("/")) return std::nullopt;
    return ParseDecimal(TrimBlanks(value.substr(1)));
}

ContentRange ParseContentRange(std::string_view value) {
    ContentRange out;
    value = TrimField(value);
    if (value.size() < 6 || !EqualsNoCase(value.substr(0, 5), "bytes") || !IsBlank(value[5])) return out;
    value = TrimField(value.substr(6));
    const std::size_t dash = value.find('-');
    const std::size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return out;
    const auto start = ParseDecimal(TrimField(value.substr(0, dash)));
    const auto end = ParseDecimal(TrimField(value.substr(dash + 1, slash - dash - 1)));
    if (!start || !end || *end < *start) return out;
    std::string_view total = TrimField(value.substr(slash + 1));
    if (total != "*") {
        const auto t = ParseDecimal(total);
        // END is the last byte's own offset, so the total must be greater: "bytes 0-499/500" is
        // accepted, "bytes 0-499/499" is not.
        if (!t || *t <= *end) return out;
    }
    out.ok = true;
    out.start = *start;
    out.end = *end;
    if (total != "*") out.total = *ParseDecimal(total);
    return out;
}

bool IsChunked(std::string_view transferEncoding) {
    std::string_view value = TrimField(transferEncoding);
    // Only the last coding counts: "gzip, chunked" is chunked, "chunked, gzip" is not.
    const std::size_t comma = value.rfind(',');
    if (comma != std::string_view::npos) value = TrimField(value.substr(comma + 1));
    return EqualsNoCase(value, "chunked");
}

BodyFraming ReadBodyFraming(std::string_view header) {
    BodyFraming out;
    ForEachField(header, "Transfer-Encoding", [&](std::string_view value) {
        ForEachListItem(value, [&](std::string_view coding) {
            if (EqualsNoCase(coding, "chunked")) {
                out.chunked = true;
            } else if (!coding.empty() && !EqualsNoCase(coding, "identity")) {
                // The rest of the list is still read after a fault, so "gzip, chunked" sets both
                // the fault and chunked; fault has to be looked at first.
                out.fault = BodyFraming::Fault::BadCoding;
                out.value = std::string(value);
            }
        });
        return out.fault == BodyFraming::Fault::None;
    });
    // Chunked framing overrides Content-Length, as HTTP/1.1 requires, so the lengths are not even
    // read and contentLength stays empty.
    if (out.fault != BodyFraming::Fault::None || out.chunked) return out;
    // Repeated lengths are accepted only when they all agree.
    ForEachField(header, "Content-Length", [&](std::string_view value) {
        ForEachListItem(value, [&](std::string_view item) {
            const auto length = ParseDecimal(item);
            // "5, 5" gives 5, while "5, 6" is a fault. An empty item is a fault too, since
            // ParseDecimal refuses it.
            if (!length || (out.contentLength && *out.contentLength != *length)) {
                out.fault = BodyFraming::Fault::BadLength;
                out.value = std::string(value);
            } else {
                out.contentLength = length;
            }
        });
        return out.fault == BodyFraming::Fault::None;
    });
    // A good item after a bad one, as in "x, 5", has still stored its length; it must not be used.
    if (out.fault != BodyFraming::Fault::None) out.contentLength.reset();
    return out;
}

std::optional<std::int64_t> FullSizeOf(std::string_view header) {
    if (ParseStatusLine(header).code == 206) {
        // A 206's Content-Length counts only the part sent, so the total comes from Content-Range.
        // Without that field the value is empty, ok stays false and the size is unknown.
        const ContentRange range = ParseContentRange(GetVariableValue(header, "Content-Range"));
        if (!range.ok || range.total < 0) return std::nullopt;
        return range.total;
    }
    // The fault needs no test of its own: a bad length has been cleared, and a bad coding returns
    // before a length is read.
    const BodyFraming framing = ReadBodyFraming(header);
    if (framing.chunked) return std::nullopt;
    return framing.contentLength;
}

bool KeepsConnectionOpen(std::string_view header) {
    // HTTP/1.0 is answered with false whatever its Connection field says.
    if (!header.starts_with("HTTP/1.1 ")) return false;
    bool close = false;
    ForEachField(header, "Connection", [&](std::string_view value) {
        ForEachListItem(value, [&](std::string_view item) {
            if (EqualsNoCase(item, "close")) close = true;
        });
        // Goes on through every Connection field, since "close" may stand in a later one.
        return true;
    });
    return !close;
}

}  // namespace engine
