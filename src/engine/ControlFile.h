// The control file NAME.parvelio beside a download's data file NAME: what a
// later run needs to continue the download without mixing two versions of
// the file. A small versioned text, one "key value" a line:
//
//   parvelio-control 1
//   url <the URL asked for>
//   final-url <the URL after redirections>
//   size <bytes of the whole file>
//   etag <strong ETag, or empty>
//   last-modified <Last-Modified, or empty>
//   accept-ranges <1 or 0>
//   connections <how many were asked for>
//   range <start> <end> <written>      (one line per range, in file order)
//   end
//
// A range covers [start, end) and its first written bytes are on the disk.
// The ranges lie in order, touch each other and cover the whole file, but
// need not be equal parts, so ranges that change during a download are
// recorded as they stand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr const char* kControlSuffix = ".parvelio";
inline constexpr int kControlVersion = 1;

struct ControlRange {
    std::int64_t start = 0;
    std::int64_t end = 0;      // one past the last byte of the range
    std::int64_t written = 0;  // bytes from start on that are durable
    bool operator==(const ControlRange&) const = default;
};

struct ControlRecord {
    std::string url;
    std::string finalUrl;
    std::int64_t size = 0;
    std::string etag;
    std::string lastModified;
    bool acceptRanges = false;
    int connections = 1;
    std::vector<ControlRange> ranges;
    bool operator==(const ControlRecord&) const = default;

    std::int64_t Written() const;
    // Whether it can continue: a known size and ranges accepted.
    bool Continuable() const { return size > 0 && acceptRanges && !ranges.empty(); }
};

// The most connections a download uses, whatever a control file says.
inline constexpr int kMostConnections = 10;

// ranges (tiling a file) with at most most of them unfinished: neighbouring
// unfinished ranges are joined, with the ranges between them, into one that
// keeps the written prefix of its first part only (the rest is fetched
// again). Finished ranges outside a join stay as they are.
std::vector<ControlRange> WithAtMostUnfinished(const std::vector<ControlRange>& ranges, int most);

std::string FormatControl(const ControlRecord& record);
// Nullopt, with the reason in *why, for anything that is not a whole
// control file of this version whose ranges cover the file.
std::optional<ControlRecord> ParseControl(std::string_view text, std::string* why);

}  // namespace engine
