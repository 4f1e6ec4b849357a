/*
 * Converts a download's saved progress between a ControlRecord and its text form, and reduces the
 * number of unfinished ranges in a list. FormatControl writes a version line, the fields, the
 * ranges and a closing "end"; ParseControl reads the same layout and hands out a record only after
 * its checks have passed. The two must change together, because a key the parser does not know
 * makes the whole text unreadable.
 */
#include "engine/ControlFile.h"

#include <algorithm>
#include <charconv>

#include "engine/HttpResponse.h"

namespace engine {

namespace {

constexpr std::string_view kMagic = "parvelio-control";

// Header values come from lines, but a value with a line end would end the
// record early: it is cut there.
std::string OneLine(std::string_view value) {
    return std::string(value.substr(0, value.find_first_of("\r\n")));
}

// Takes the whole text or nothing: "12x" stops from_chars at the x and is refused. *value may
// already be overwritten when this returns false, so it must not be used then.
bool ParseNumber(std::string_view text, std::int64_t* value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    // Bounded as a server's sizes are, so that no sum of them overflows.
    return error == std::errc{} && end == text.data() + text.size() && *value >= 0 && *value <= kMaxFileBytes;
}

}  // namespace

// Adds up the written prefixes, so the sum can drop after WithAtMostUnfinished has joined ranges.
std::int64_t ControlRecord::Written() const {
    std::int64_t sum = 0;
    for (const ControlRange& r : ranges) sum += r.written;
    return sum;
}

std::vector<ControlRange> WithAtMostUnfinished(const std::vector<ControlRange>& ranges, int most) {
    most = std::max(1, most);
    // An empty range counts as finished, since nothing of it is left to fetch.
    auto unfinished = [](const ControlRange& r) { return r.written < r.end - r.start; };
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (unfinished(ranges[i])) open.push_back(i);
    }
    if (open.size() <= static_cast<std::size_t>(most)) return ranges;
    // Groups of consecutive unfinished ranges, as even in count as may be.
    std::vector<ControlRange> out;
    std::size_t next = 0;  // the first range not yet placed
    const std::size_t groups = static_cast<std::size_t>(most);
    for (std::size_t g = 0; g < groups; ++g) {
        // With 5 unfinished ranges and 2 groups, the first takes open[0] to open[1] and the second
        // open[2] to open[4]. There are more unfinished ranges than groups here, so no group is
        // empty.
        const std::size_t first = open[g * open.size() / groups];
        const std::size_t last = open[(g + 1) * open.size() / groups - 1];
        for (; next < first; ++next) out.push_back(ranges[next]);
        // Only a prefix without gaps can be recorded. [0,100) with 40 written, [100,200) finished
        // and [200,300) with 10 written join into [0,300) with 40 written, and the other 110 bytes
        // are fetched again.
        out.push_back({ranges[first].start, ranges[last].end, ranges[first].written});
        // Skips the ranges the join swallowed, so the output still tiles the file.
        next = last + 1;
    }
    for (; next < ranges.size(); ++next) out.push_back(ranges[next]);
    return out;
}

std::string FormatControl(const ControlRecord& r) {
    std::string out;
    out += std::string(kMagic) + " " + std::to_string(kControlVersion) + "\n";
    out += "url " + OneLine(r.url) + "\n";
    out += "final-url " + OneLine(r.finalUrl) + "\n";
    out += "size " + std::to_string(r.size) + "\n";
    // An empty field still gets its line, because ParseControl insists on the key being there.
    out += "etag " + OneLine(r.etag) + "\n";
    out += "last-modified " + OneLine(r.lastModified) + "\n";
    out += std::string("accept-ranges ") + (r.acceptRanges ? "1" : "0") + "\n";
    out += "connections " + std::to_string(r.connections) + "\n";
    for (const ControlRange& range : r.ranges) {
        out += "range " + std::to_string(range.start) + " " + std::to_string(range.end) + " " +
               std::to_string(range.written) + "\n";
    }
    out += "end\n";
    return out;
}

std::optional<ControlRecord> ParseControl(std::string_view text, std::string* why) {
    auto fail = [&](std::string reason) -> std::optional<ControlRecord> {
        // why may be null, as when ControlFileKeeper::FindFor only looks for a matching URL.
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    // Tested apart from the version, so that another version gets its own reason below. It also
    // refuses an empty text, which guarantees that lines.front() exists.
    if (!text.starts_with(kMagic)) return fail("it is not a control file");
    // What we write has no control character but the line ends; a carriage
    // return, say, would end up inside a request field.
    if (std::any_of(text.begin(), text.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return (u < 0x20 && u != '\n') || u == 0x7f;
        }))
        return fail("it holds a control character");
    ControlRecord r;
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        if (lf == std::string_view::npos) return fail("it is cut short");
        // The stored views point into the caller's buffer; remove_prefix moves only the local view
        // and leaves them valid.
        lines.push_back(text.substr(0, lf));
        text.remove_prefix(lf + 1);
    }
    if (lines.front() != std::string(kMagic) + " " + std::to_string(kControlVersion))
        return fail("it is of another version");
    // Catches a text cut exactly at a line end, which the search for a missing line feed cannot
    // notice.
    if (lines.back() != "end") return fail("it is cut short");
    // One bit for each required key, 1 + 2 + 4 + 8 + 16 + 32 + 64 = 127 when all are there. Order
    // does not matter, and the last of a repeated key wins. Ranges have no bit; the tiling check
    // covers them.
    unsigned seen = 0;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t space = line.find(' ');
        const std::string_view key = line.substr(0, space);
        const std::string_view value = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        std::int64_t n = 0;
        // Value tests sit inside the conditions, so a known key with a bad value falls through to
        // the final else like an unknown key.
        if (key == "url") {
            r.url = value, seen |= 1;
        } else if (key == "final-url") {
            r.finalUrl = value, seen |= 2;
        } else if (key == "size" && ParseNumber(value, &n)) {
            r.size = n, seen |= 4;
        } else if (key == "etag") {
            r.etag = value, seen |= 8;
        } else if (key == "last-modified") {
            r.lastModified = value, seen |= 16;
        } else if (key == "accept-ranges" && (value == "0" || value == "1")) {
            r.acceptRanges = value == "1", seen |= 32;
        } else if (key == "connections" && ParseNumber(value, &n) && n >= 1 && n <= 64) {
            r.connections = static_cast<int>(n), seen |= 64;
        } else if (key == "range") {
            ControlRange range;
            const std::size_t a = value.find(' ');
            // Without the test for npos, a + 1 would wrap to 0 and the search would start over.
            const std::size_t b = a == std::string_view::npos ? a : value.find(' ', a + 1);
            if (b == std::string_view::npos || !ParseNumber(value.substr(0, a), &range.start) ||
                !ParseNumber(value.substr(a + 1, b - a - 1), &range.end) ||
                !ParseNumber(value.substr(b + 1), &range.written))
                return fail("a range line is unreadable");
            r.ranges.push_back(range);
        } else {
            return fail("the line \"" + std::string(line.substr(0, 40)) + "\" is unreadable");
        }
    }
    if (seen != 127) return fail("it lacks a line");
    if (r.url.empty()) return fail("it names no URL");
    // The ranges must tile the file, each written prefix inside its range.
    std::int64_t next = 0;
    // Ranges [0,100) and [100,250) pass for a size of 250; a second one starting at 120 or at 90
    // is refused.
    for (const ControlRange& range : r.ranges) {
        if (range.start != next || range.end < range.start || range.written > range.end - range.start)
            return fail("its ranges do not cover the file");
        next = range.end;
    }
    // A size of 0 skips this comparison: such a record still parses, but Continuable() is false
    // for it.
    if (r.size > 0 && next != r.size) return fail("its ranges do not cover the file");
    return r;
}

}  // namespace engine
