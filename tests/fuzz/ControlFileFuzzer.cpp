// libFuzzer target for the control-file reader: whatever the bytes, the
// reader refuses them or returns a record whose ranges tile the file, which
// writes back to the same record, and from which a continuation keeps to the
// connection limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engine/ControlFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string why;
    const std::optional<engine::ControlRecord> record = engine::ParseControl(text, &why);
    if (!record) {
        if (why.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    std::int64_t next = 0;
    for (const engine::ControlRange& r : record->ranges) {
        if (r.start != next || r.end < r.start || r.written < 0 || r.written > r.end - r.start) std::abort();
        next = r.end;
    }
    if (record->size > 0 && next != record->size) std::abort();
    if (record->Written() < 0 || (record->size > 0 && record->Written() > record->size)) std::abort();
    std::string again;
    const std::optional<engine::ControlRecord> back = engine::ParseControl(engine::FormatControl(*record), &again);
    if (!back || !(*back == *record)) std::abort();
    for (int most = 1; most <= engine::kMostConnections; most += 3) {
        const auto fitted = engine::WithAtMostUnfinished(record->ranges, most);
        int unfinished = 0;
        std::int64_t at = 0;
        for (const engine::ControlRange& r : fitted) {
            if (r.start != at || r.written > r.end - r.start) std::abort();
            at = r.end;
            if (r.written < r.end - r.start) ++unfinished;
        }
        if (at != next || unfinished > most) std::abort();
    }
    return 0;
}
