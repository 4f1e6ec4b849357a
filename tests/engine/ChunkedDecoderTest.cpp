/*
 * Feeds chunked bodies to the decoder in pieces of a chosen size and compares the payload and the
 * final status. Decode drives one decoder until it leaves NeedMore or the input runs out. Status
 * persists between calls, so each body gets a fresh decoder.
 */
#include "engine/ChunkedDecoder.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

// Feeds the input in pieces of the given size; returns the payload.
std::string Decode(ChunkedDecoder& d, std::string_view input, std::size_t pieceSize, std::size_t* left = nullptr) {
    std::string out;
    while (!input.empty()) {
        std::string_view piece = input.substr(0, pieceSize);
        input.remove_prefix(piece.size());
        // One Consume call may take only part of a piece, so the rest is offered again until the
        // piece is used up or the decoder ends.
        while (!piece.empty() && d.status() == ChunkedDecoder::Status::NeedMore) {
            std::string_view payload;
            piece.remove_prefix(d.Consume(piece, &payload));
            out.append(payload);
        }
        if (d.status() != ChunkedDecoder::Status::NeedMore) {
            // Unread input is the rest of this piece plus the pieces never fed: 4 bytes for NEXT
            // at each piece size.
            if (left) *left = piece.size() + input.size();
            break;
        }
    }
    return out;
}

}  // namespace

TEST(ChunkedDecoder, DecodesInAnyPieceSize) {
    const std::string body = "4\r\nWiki\r\n5;name=val\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\nTrailer: x\r\n\r\nNEXT";
    for (std::size_t size : {1u, 2u, 3u, 7u, 1000u}) {
        SCOPED_TRACE(size);
        ChunkedDecoder d;
        std::size_t left = 0;
        EXPECT_EQ(Decode(d, body, size, &left), "Wikipedia in\r\n\r\nchunks.");
        EXPECT_TRUE(d.Done());
        EXPECT_EQ(left, 4u);  // what follows the body is not consumed
    }
}

TEST(ChunkedDecoder, BareLineFeedsAndUpperCaseHex) {
    ChunkedDecoder d;
    EXPECT_EQ(Decode(d, "A\n0123456789\n0\n\n", 5), "0123456789");
    EXPECT_TRUE(d.Done());
}

TEST(ChunkedDecoder, LeadingZerosOfASizeAreValid) {
    ChunkedDecoder d;
    EXPECT_EQ(Decode(d, "0000000000000005\r\nabcde\r\n0000000000000000\r\n\r\n", 3), "abcde");
    EXPECT_TRUE(d.Done());
}

TEST(ChunkedDecoder, IncompleteBodyIsNotDone) {
    ChunkedDecoder d;
    EXPECT_EQ(Decode(d, "5\r\nabc", 100), "abc");
    EXPECT_EQ(d.status(), ChunkedDecoder::Status::NeedMore);
}

TEST(ChunkedDecoder, RejectsHostileInput) {
    // The sixteen-digit size fails for its value, not its length: sixteen digits with leading
    // zeros are accepted above.
    for (const char* bad : {"x\r\n", "\r\n", "5\r\nabcdeX", "5\r\nabcde\rX", "1000000000000000\r\n", "5\rX"}) {
        SCOPED_TRACE(bad);
        ChunkedDecoder d;
        Decode(d, bad, 100);
        EXPECT_TRUE(d.Failed());
    }
    // A trailer line that never ends must fail rather than ask for more forever.
    ChunkedDecoder longTrailer;
    Decode(longTrailer, "0\r\n" + std::string(70000, 'a'), 4096);
    EXPECT_TRUE(longTrailer.Failed());
}
