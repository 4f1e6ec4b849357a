// Incremental decoder of a "Transfer-Encoding: chunked" body. It never copies
// payload: each call points into the bytes it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace engine {

class ChunkedDecoder {
public:
    enum class Status { NeedMore, Done, Error };

    // Consumes input up to the end of the next run of payload bytes (returned
    // in payload, possibly empty) or up to the end of the input. Returns the
    // number of input bytes consumed; call again with the rest.
    std::size_t Consume(std::string_view input, std::string_view* payload);

    Status status() const { return status_; }
    bool Done() const { return status_ == Status::Done; }
    bool Failed() const { return status_ == Status::Error; }
    void Reset() { *this = ChunkedDecoder(); }

private:
    enum class State { Size, Extension, SizeLF, Data, DataCR, DataLF, TrailerLineStart, TrailerLine, EndLF };

    void Fail() { status_ = Status::Error; }

    State state_ = State::Size;
    Status status_ = Status::NeedMore;
    std::int64_t remaining_ = 0;  // payload bytes left in the current chunk
    int sizeDigits_ = 0;          // significant ones
    bool sawSizeDigit_ = false;
    std::size_t lineBytes_ = 0;  // of extensions and trailers, bounded
};

}  // namespace engine
