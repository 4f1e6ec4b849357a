/*
 * Checks the one-line progress text, in Spanish, that a StatusLine composes from a state, a
 * percentage, a speed and two byte counts. Each test gives figures to a line object of its own and
 * compares the whole text. The object remembers the time remaining from one call to the next, so
 * the order of calls matters where a test composes twice.
 */
#include "cli/StatusLine.h"

#include <gtest/gtest.h>

#include "engine/DownloadState.h"

namespace cli {

namespace {

DownloadFigures Figures(int state, int percentage, std::int64_t speed, std::int64_t received, std::int64_t total) {
    return {state, percentage, speed, received, total};
}

TEST(StatusLine, DownloadingShowsEveryText) {
    StatusLine line;
    // 1 MiB of 2 MiB at 1.5 KiB/s: 1048576 / 1536 = 682.67 s, so 11:23.
    EXPECT_EQ(line.Compose(Figures(engine::StateDownloading, 50, 1536, 1048576, 2097152)),
              "Descargando  50%  1.50 Kb/Seg  11:23  1.00 MB de 2.00 MB");
}

TEST(StatusLine, ASecondWithoutDataKeepsTheTimeRemaining) {
    StatusLine line;
    // The text is dropped; the call is there to leave a time in the line. At speed 0 the next one
    // has nothing to divide by and shows the kept 1:00.
    line.Compose(Figures(engine::StateDownloading, 10, 1000, 1000, 61000));  // 60 s
    EXPECT_EQ(line.Compose(Figures(engine::StateDownloading, 10, 0, 1000, 61000)),
              "Descargando  10%  0.00 Bytes/Seg  1:00  1,000 Bytes de 59 KB");
}

TEST(StatusLine, UnknownSizeShowsBytesAloneAndDesconocido) {
    StatusLine line;
    EXPECT_EQ(line.Compose(Figures(engine::StateDownloading, 0, 2048, 4096, 0)),
              "Descargando  0%  2.00 Kb/Seg  Desconocido  4 KB");
}

TEST(StatusLine, OtherStatesDropSpeedAndTime) {
    StatusLine line;
    line.Compose(Figures(engine::StateDownloading, 40, 1000, 1000, 61000));
    // 61000 / 1024 = 59.57 gives 59 KB: whole KB are cut, not rounded.
    EXPECT_EQ(line.Compose(Figures(engine::StateComplete, 100, 0, 61000, 61000)), "Completo  100%  59 KB de 59 KB");
    EXPECT_EQ(line.Compose(Figures(engine::StateConnecting, 0, 0, 0, 0)), "Conectando  0%  0 Bytes");
    // Cancelled and failed downloads show no bar, like the row.
    EXPECT_EQ(line.Compose(Figures(engine::StateError, 40, 0, 24400, 61000)), "Error  23 KB de 59 KB");
    EXPECT_EQ(line.Compose(Figures(engine::StateCancelled, 40, 0, 24400, 61000)), "Cancelado  23 KB de 59 KB");
}

TEST(StatusLine, AWaitTheServerAskedForIsSaidWithItsLength) {
    StatusLine line;
    DownloadFigures waiting = Figures(engine::StateConnecting, 0, 0, 0, 0);
    waiting.serverWaitSeconds = 30;
    EXPECT_EQ(line.Compose(waiting), "Conectando  0%  0 Bytes  el servidor pide esperar 30 s");
    // Unlike the time remaining, a wait is not remembered: at 0 its text goes.
    waiting.serverWaitSeconds = 0;
    EXPECT_EQ(line.Compose(waiting), "Conectando  0%  0 Bytes");
}

}  // namespace

}  // namespace cli
