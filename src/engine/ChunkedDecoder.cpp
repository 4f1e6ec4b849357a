/*
 * A byte-at-a-time state machine strips the chunk framing, while payload is taken in whole runs.
 * Size digits build up remaining_, Data counts it down to zero, and the line end after the data
 * leads back to Size; a chunk of size zero leads to the trailers and then Done. All progress lives
 * in members, so input may be split at any byte. Once the status is Done or Error, further calls
 * consume nothing until Reset.
 */
#include "engine/ChunkedDecoder.h"

#include <algorithm>

#include "engine/Ascii.h"

namespace engine {

namespace {

// Extensions and trailers are skipped, not stored; this bounds how long a
// server may keep us reading them.
constexpr std::size_t kMaxLineBytes = 64 * 1024;

}  // namespace

std::size_t ChunkedDecoder::Consume(std::string_view input, std::string_view* payload) {
    *payload = {};
    std::size_t i = 0;
    while (i < input.size() && status_ == Status::NeedMore) {
        const char c = input[i];
        switch (state_) {
        case State::Size: {
            const int d = HexDigit(c);
            if (d >= 0) {
                // Leading zeros are valid and say nothing of the size; only
                // the line's bound limits them.
                sawSizeDigit_ = true;
                if (remaining_ == 0 && d == 0) {
                    // Zeros count against the same budget as this chunk's extensions.
                    if (++lineBytes_ > kMaxLineBytes) return Fail(), i;
                } else if (++sizeDigits_ > 15) {
                    return Fail(), i;  // beyond 2^60: hostile
                }
                // "1a" gives 1, then 1 * 16 + 10 = 26. This relies on remaining_ being zero when a
                // size line begins, which Data ensures by counting it down.
                remaining_ = remaining_ * 16 + d;
            } else if (!sawSizeDigit_) {
                return Fail(), i;
            } else if (c == ';' || c == ' ' || c == '\t') {
                state_ = State::Extension;
            } else if (c == '\r') {
                state_ = State::SizeLF;
            } else if (c == '\n') {
                state_ = remaining_ ? State::Data : State::TrailerLineStart;
            } else {
                return Fail(), i;
            }
            ++i;
            break;
        }
        case State::Extension:
            if (++lineBytes_ > kMaxLineBytes) return Fail(), i;
            if (c == '\r') state_ = State::SizeLF;
            else if (c == '\n') state_ = remaining_ ? State::Data : State::TrailerLineStart;
            ++i;
            break;
        case State::SizeLF:
            if (c != '\n') return Fail(), i;
            state_ = remaining_ ? State::Data : State::TrailerLineStart;
            ++i;
            break;
        case State::Data: {
            // At least one byte is taken, since the loop has input left and Data is entered only
            // with remaining_ above zero.
            const std::size_t take = static_cast<std::size_t>(
                std::min<std::int64_t>(remaining_, static_cast<std::int64_t>(input.size() - i)));
            *payload = input.substr(i, take);
            remaining_ -= static_cast<std::int64_t>(take);
            i += take;
            if (remaining_ == 0) state_ = State::DataCR;
            // Returning here keeps payload to one contiguous run; going on could overwrite it with
            // the next chunk's.
            return i;
        }
        case State::DataCR:
            if (c == '\r') state_ = State::DataLF;
            else if (c == '\n') state_ = State::Size, sizeDigits_ = 0, sawSizeDigit_ = false, lineBytes_ = 0;
            else return Fail(), i;
            ++i;
            break;
        case State::DataLF:
            if (c != '\n') return Fail(), i;
            state_ = State::Size;
            sizeDigits_ = 0;
            sawSizeDigit_ = false;
            lineBytes_ = 0;
            ++i;
            break;
        case State::TrailerLineStart:
            if (c == '\r') state_ = State::EndLF;
            else if (c == '\n') status_ = Status::Done;
            else state_ = State::TrailerLine;
            ++i;
            break;
        case State::TrailerLine:
            // The count isn't reset between trailer lines, so all of them share one budget with
            // the last chunk's size line.
            if (++lineBytes_ > kMaxLineBytes) return Fail(), i;
            if (c == '\n') state_ = State::TrailerLineStart;
            ++i;
            break;
        case State::EndLF:
            if (c != '\n') return Fail(), i;
            // The loop ends here, leaving bytes after the body unconsumed for the caller.
            status_ = Status::Done;
            ++i;
            break;
        }
    }
    return i;
}

}  // namespace engine
