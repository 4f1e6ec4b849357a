#include "engine/KeptConnection.h"

#include <gtest/gtest.h>

using namespace engine;
using Drained = KeptConnection::Drained;

TEST(KeptConnection, DrainsThenServesTheRequestThatWaited) {
    struct Case {
        const char* name;
        std::int64_t rest;       // of the response at the count
        bool requestFirst;       // a next request comes before the drain
        std::int64_t piece;      // bytes then read
        Drained drained;
        bool keptAfter, unansweredAfter;
    } cases[] = {
        {"the overlap byte, then free", 1, false, 1, Drained::Free, true, false},
        {"the request waits for the drain", 1, true, 1, Drained::SendNext, false, true},
        {"the response goes on", 10, true, 4, Drained::More, true, false},
        {"more than announced", 1, false, 2, Drained::Untrusted, true, false},
        {"bytes on an idle connection", 0, false, 1, Drained::Untrusted, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeptConnection kept;
        EXPECT_FALSE(kept.Kept());
        kept.Keep(c.rest);
        EXPECT_TRUE(kept.Kept());
        EXPECT_EQ(kept.Draining(), c.rest > 0);
        if (c.requestFirst) {
            EXPECT_FALSE(kept.TakeRequest());
        }
        std::int64_t rest = c.rest;
        EXPECT_EQ(kept.Drain(c.piece, &rest), c.drained);
        EXPECT_EQ(kept.Kept(), c.keptAfter);
        EXPECT_EQ(kept.Unanswered(), c.unansweredAfter);
    }
}

TEST(KeptConnection, ARequestOnAnIdleConnectionGoesAtOnceAndIsRememberedUntilAnswered) {
    KeptConnection kept;
    kept.Keep(0);
    EXPECT_TRUE(kept.TakeRequest());
    EXPECT_FALSE(kept.Kept());
    EXPECT_TRUE(kept.Unanswered());
    kept.Answered();
    EXPECT_FALSE(kept.Unanswered());
    // A drop tells whether a request was waiting, so that it goes out anew.
    kept.Keep(5);
    EXPECT_FALSE(kept.TakeRequest());
    EXPECT_TRUE(kept.Drop());
    EXPECT_FALSE(kept.Kept());
    EXPECT_FALSE(kept.Drop());
    kept.Keep(0);
    EXPECT_TRUE(kept.TakeRequest());
    kept.Forget();
    EXPECT_FALSE(kept.Unanswered());
}
