// The one-second refresh over scripted downloads.
#include <gtest/gtest.h>

#include "MainWindowFakes.h"
#include "mainwindow/ListRefresh.h"
#include "texts/TextFormats.h"

using namespace mainwindow;
using namespace mainwindow::fakes;

namespace {

// Runs RefreshDownloadList over scripted downloads and checks what it leaves in the rows, the
// status text and the timer interval. A test takes the script that AddDownload returns, sets
// figures in it, ticks, and reads the row back; changing the script between ticks plays the
// progress of a transfer. The same key goes to the collection and to the row, which ties the two
// together. Rows count from 1 in the list's methods while list.rows is indexed from 0, so row 1 is
// list.rows[0].
class ListRefreshTest : public ::testing::Test {
protected:
    FakeList list;
    FakeServices ui;
    Downloads downloads;
    // Row numbers that the refresh passed to its callback, in call order over all ticks of a test.
    std::vector<int> verified;

    std::shared_ptr<FakeDownloadScript> AddDownload(const std::string& key, int state) {
        auto script = std::make_shared<FakeDownloadScript>();
        script->state = state;
        // The collection owns the download, but the script is shared with the caller, who can go
        // on changing it after this move.
        downloads.Add(key, std::make_unique<FakeDownload>(script));
        const int row = list.AddRow(key);
        list.SetSubItemText(row, ColProgress, "0");
        list.SetSubItemText(row, ColURL, script->url);
        // 9 is also the number FakeServices::AddRowPicture gives to its first picture, 8 + 1.
        list.SetSmallIcon(row, 9);
        return script;
    }

    void Tick() {
        // Set again before each refresh, so a 0 read afterwards was written by that very tick and
        // not left over from an earlier one.
        ui.timerInterval = 1000;
        RefreshDownloadList(list, downloads, ui, [&](int row) { verified.push_back(row); });
    }
};

}  // namespace

TEST_F(ListRefreshTest, NoRowsStopsTheTimerAndShowsListo) {
    Tick();
    EXPECT_EQ(ui.timerInterval, 0);
    EXPECT_EQ(ui.status, "Listo");
}

TEST_F(ListRefreshTest, ConnectingAndConnectedRowsAreRewrittenAndCountedAtEveryTick) {
    AddDownload("AAAAAAAAA", StateConnecting);
    AddDownload("BBBBBBBBB", StateConnected);
    for (int tick = 0; tick < 3; ++tick) {
        // Spoils the cell before each tick, so the check below passes only if the refresh writes
        // the word again although the state has not changed.
        list.SetSubItemText(1, ColState, "stale");
        Tick();
        EXPECT_EQ(ui.timerInterval, 1000);
        EXPECT_EQ(ui.status, "2 archivos descargando");
        EXPECT_EQ(list.Sub(1, ColState), "Conectando");
        EXPECT_EQ(list.Sub(2, ColState), "Conectado");
    }
}

TEST_F(ListRefreshTest, StatusCountsWorkingDownloadsOnly) {
    AddDownload("AAAAAAAAA", StateDownloading);
    AddDownload("BBBBBBBBB", StatePaused)->serverWait = 90;  // not waiting on anyone now
    AddDownload("CCCCCCCCC", StateComplete);
    Tick();
    // One of the three counts, which also brings out the singular "archivo"; the line below covers
    // the plural.
    EXPECT_EQ(ui.status, "1 archivo descargando");
    EXPECT_EQ(WorkingDownloadsText(3), "3 archivos descargando");
}

TEST_F(ListRefreshTest, StatusSaysTheLongestWaitAServerAskedOfARunningDownload) {
    AddDownload("AAAAAAAAA", StateConnecting)->serverWait = 5;
    // The largest wait sits between 5 and 0, so taking the first, the last or the sum (35) would
    // not give the expected 30.
    AddDownload("BBBBBBBBB", StateConnecting)->serverWait = 30;
    AddDownload("CCCCCCCCC", StateDownloading);
    Tick();
    EXPECT_EQ(ui.status, "3 archivos descargando; el servidor pide esperar 30 s");
}

TEST_F(ListRefreshTest, RunningRowGetsNameTypeIconMarkAndFiguresWithTheTimeKeptAtSpeedZero) {
    auto d = AddDownload("AAAAAAAAA", StateDownloading);
    d->split = true;
    d->fileName = "file.bin";
    d->fileSize = "10240";
    // 2048 of 10240 bytes are in, which is the 20 percent below; the 8192 left at 2048 bytes per
    // second make the 0:04.
    d->bits = 2048;
    d->percentage = 20;
    d->bufferSize = 2048;
    d->url = "http://127.0.0.1/redirected.bin";
    Tick();
    // The reference is read again after the second tick, which holds only as long as no row is
    // added or removed, since rows is a vector.
    const FakeRow& row = list.rows[0];
    EXPECT_EQ(row.text, "file.bin");
    EXPECT_EQ(row.sub[ColType], "Type of file.bin");
    EXPECT_EQ(ui.replaced["AAAAAAAAA"], "/tmp/Descargas/file.bin");
    EXPECT_EQ(row.stateImage, ExpandMark);
    EXPECT_EQ(row.sub[ColState], "Descargando");
    EXPECT_EQ(row.sub[ColProgress], "20");
    EXPECT_EQ(row.sub[ColSpeed], "2.00 Kb/Seg");
    EXPECT_EQ(row.sub[ColTimeLeft], "0:04");
    EXPECT_EQ(row.sub[ColSize], "2 KB de 10 KB");
    EXPECT_EQ(row.sub[ColURL], "http://127.0.0.1/redirected.bin");
    // GetLastBufferSize empties the figure it hands out, so a second read within one tick would
    // get 0 and spoil the speed. The count holds the refresh to one read per tick.
    EXPECT_EQ(d->bufferReads, 1);

    // The first tick took the 2048 bytes, so this one reads 0. The speed falls to zero and gives
    // no new time, hence the old 0:04 stays, while the size still follows bits: 3072 is 3 KB.
    d->bits = 3072;  // no bytes since the last tick
    Tick();
    EXPECT_EQ(row.sub[ColSpeed], "0.00 Bytes/Seg");
    EXPECT_EQ(row.sub[ColTimeLeft], "0:04");
    EXPECT_EQ(row.sub[ColSize], "3 KB de 10 KB");
    EXPECT_EQ(d->bufferReads, 2);
}

TEST_F(ListRefreshTest, UnknownTotalShowsDesconocidoAndOnlyTheBytesReceived) {
    auto d = AddDownload("AAAAAAAAA", StateDownloading);
    d->fileName = "stream";
    // fileSize keeps the script's default of "0", which is how a total that is not known arrives
    // here.
    d->bits = 500;
    d->bufferSize = 500;
    Tick();
    EXPECT_EQ(list.Sub(1, ColTimeLeft), "Desconocido");
    EXPECT_EQ(list.Sub(1, ColSize), "500 Bytes");
    EXPECT_EQ(list.rows[0].stateImage, NoMark);  // never split: no expand mark
}

TEST_F(ListRefreshTest, PauseEmptiesSpeedAndTimeButKeepsTheBarCancelAndErrorEmptyTheBar) {
    const int states[] = {StatePaused, StateCancelled, StateError};
    for (int s : states) {
        SCOPED_TRACE(s);
        // Rows and downloads are emptied together because each pass adds the same key again and
        // reads its result from row 1.
        list.rows.clear();
        downloads = Downloads();
        auto d = AddDownload("AAAAAAAAA", StateDownloading);
        d->fileName = "f.zip";
        d->fileSize = "1000";
        d->bits = 400;
        d->percentage = 40;
        d->bufferSize = 100;
        // A tick while running fills the speed, the time and the bar first; otherwise the empty
        // cells checked below might never have held anything.
        Tick();
        d->state = s;
        Tick();
        EXPECT_EQ(list.Sub(1, ColState), texts::StateWord(s));
        EXPECT_EQ(list.Sub(1, ColSpeed), "");
        EXPECT_EQ(list.Sub(1, ColTimeLeft), "");
        EXPECT_EQ(list.Sub(1, ColProgress), s == StatePaused ? "40" : "");
        EXPECT_EQ(ui.timerInterval, 0);
        EXPECT_EQ(ui.status, "Listo");
    }
}

TEST_F(ListRefreshTest, CompletionClosesMarksBeepsAndRunsOnce) {
    auto d = AddDownload("AAAAAAAAA", StateDownloading);
    d->split = true;
    d->fileName = "a.iso";
    d->fileSize = "2048";
    d->bits = 1024;
    d->bufferSize = 1024;
    d->percentage = 50;
    Tick();
    d->state = StateComplete;
    d->bits = 2048;
    d->percentage = 100;
    // The callback is expected for a selected row; the next test completes a download with nothing
    // selected and expects no call.
    list.selected = 1;
    // The download stays complete for three ticks, yet the file is closed, the beep given and the
    // callback run once, so later ticks have to tell that the row is already finished.
    for (int tick = 0; tick < 3; ++tick) Tick();
    EXPECT_EQ(d->closeFileCalls, 1);
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(verified, std::vector<int>{1});
    EXPECT_EQ(list.rows[0].stateImage, CompleteMark);
    EXPECT_EQ(list.Sub(1, ColState), "Completo");
    EXPECT_EQ(list.Sub(1, ColProgress), "100");
    EXPECT_EQ(list.Sub(1, ColSize), "2 KB de 2 KB");
    EXPECT_EQ(list.Sub(1, ColSpeed), "");
    EXPECT_EQ(ui.status, "Listo");
}

TEST_F(ListRefreshTest, DownloadCompletedBeforeAnyTickStillGetsNameTypeIconAndTheCompleteMark) {
    // Complete from the start, so no earlier tick could have filled in the name, the type or the
    // icon; the completing tick has to do it.
    auto d = AddDownload("AAAAAAAAA", StateComplete);
    d->split = true;
    d->fileName = "small.txt";
    d->fileSize = "12";
    d->bits = 12;
    d->percentage = 100;
    Tick();
    EXPECT_EQ(list.rows[0].text, "small.txt");
    EXPECT_EQ(list.Sub(1, ColType), "Type of small.txt");
    EXPECT_EQ(ui.replaced["AAAAAAAAA"], "/tmp/Descargas/small.txt");
    EXPECT_EQ(list.rows[0].stateImage, CompleteMark);
    EXPECT_TRUE(verified.empty());  // nothing selected
}

TEST_F(ListRefreshTest, AnExpandedDownloadKeepsItsCollapseMarkOnCompletion) {
    auto d = AddDownload("AAAAAAAAA", StateComplete);
    // Set by hand to stand for a row whose connections are already unfolded; completion must not
    // put CompleteMark over it.
    list.rows[0].stateImage = CollapseMark;
    Tick();
    EXPECT_EQ(list.rows[0].stateImage, CollapseMark);
}

TEST_F(ListRefreshTest, ConnectionRowsShowTheirConnectionAndACancelledOneNoBar) {
    auto d = AddDownload("AAAAAAAAA", StateDownloading);
    d->fileName = "big.bin";
    d->fileSize = "4096";
    // Each entry gives state, percentage, bytes received and total, so the first must read "30"
    // and "600 Bytes de 2 KB". The download is row 1, which puts its connections in rows 2 and 3.
    d->connections = {{StateDownloading, 30, 600, 2048}, {StateCancelled, 70, 1400, 2048}};
    list.AddConnectionRow();
    list.AddConnectionRow();
    // A bar is put there beforehand, so the empty cell below shows that the refresh cleared it.
    list.SetSubItemText(3, ColProgress, "70");
    Tick();
    EXPECT_EQ(list.Sub(2, ColState), "Descargando");
    EXPECT_EQ(list.Sub(2, ColProgress), "30");
    EXPECT_EQ(list.Sub(2, ColSize), "600 Bytes de 2 KB");
    EXPECT_EQ(list.rows[1].icon, StateDownloading + 1);
    EXPECT_EQ(list.Sub(3, ColState), "Cancelado");
    EXPECT_EQ(list.Sub(3, ColProgress), "");
    EXPECT_EQ(list.rows[2].icon, StateCancelled + 1);
}

// The comparison is by value, so "40.0" equals 40, but the whole text must be a number: "4x" does
// not match 4, and an empty cell does not match 0.
TEST(ReadsAsNumber, TextThatIsNoNumberCountsAsADifference) {
    EXPECT_TRUE(ReadsAsNumber("40", 40));
    EXPECT_TRUE(ReadsAsNumber("40.0", 40));
    EXPECT_FALSE(ReadsAsNumber("41", 40));
    EXPECT_FALSE(ReadsAsNumber("", 0));
    EXPECT_FALSE(ReadsAsNumber("4x", 4));
}

TEST_F(ListRefreshTest, SizesPastFourGibibytesReachTheRowWhole) {
    const std::int64_t GiB = 1024LL * 1024 * 1024;
    struct Case {
        std::int64_t total, bits, speed;
        int percentage;
        const char *size, *timeLeft;
    };
    // 3 GiB is beyond a signed 32-bit integer and 5 GiB beyond an unsigned one, so narrowing on
    // the way would change the text. In the first case 1 GiB is left at 64 MiB per second, 16
    // seconds; in the second, half a GiB at 512 MiB per second, 1 second.
    const Case cases[] = {
        {3 * GiB, 2 * GiB, 64 * 1024 * 1024, 67, "2,048.00 MB de 3,072.00 MB", "0:16"},
        {5 * GiB, 4 * GiB + GiB / 2, 512 * 1024 * 1024, 90, "4,608.00 MB de 5,120.00 MB", "0:01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        list.rows.clear();
        downloads = Downloads();
        auto d = AddDownload("AAAAAAAAA", StateDownloading);
        d->fileName = "grande.iso";
        d->fileSize = std::to_string(c.total);
        d->bits = c.bits;
        d->bufferSize = c.speed;
        d->percentage = c.percentage;
        Tick();
        EXPECT_EQ(list.Sub(1, ColSize), c.size);
        EXPECT_EQ(list.Sub(1, ColTimeLeft), c.timeLeft);
        EXPECT_EQ(list.Sub(1, ColProgress), std::to_string(c.percentage));
        EXPECT_EQ(list.Sub(1, ColSpeed), texts::FormatKbPerSecond(c.speed));
    }
}

TEST_F(ListRefreshTest, ADownloadOfNoAnnouncedSizeShowsItsBytesAndAFullBarOnceComplete) {
    auto d = AddDownload("AAAAAAAAA", StateDownloading);
    d->fileName = "flujo.txt";
    d->bits = 5000;
    d->bufferSize = 5000;
    Tick();
    // 5000 / 1024 is about 4.88, so whole kilobytes are cut down and not rounded up.
    EXPECT_EQ(list.Sub(1, ColSize), "4 KB");
    EXPECT_EQ(list.Sub(1, ColTimeLeft), "Desconocido");
    d->state = StateComplete;
    d->bits = 6 * 1024 * 1024;
    Tick();
    // The script's percentage is still 0 here; the full bar comes from the completion, not from
    // the figures.
    EXPECT_EQ(list.Sub(1, ColProgress), "100");
    EXPECT_EQ(list.Sub(1, ColSize), "6.00 MB");
}

TEST_F(ListRefreshTest, WithMetersTheSpeedAndTimeLeftAreSmoothedAndAPauseStartsAfresh) {
    auto d = AddDownload("AAAAAAAAA", StateDownloading);
    d->fileName = "f.bin";
    d->fileSize = std::to_string(10 * 1024 * 1024);
    SpeedMeters meters;
    auto tick = [&](std::int64_t bytes) {
        d->bufferSize = bytes;
        d->bits += bytes;
        // The clock is moved by hand, one second per tick, so the bytes of a tick are also its
        // bytes per second and the test does not depend on real time.
        meters.now += 1.0;
        RefreshDownloadList(list, downloads, ui, {}, &meters);
    };
    tick(200 * 1024);
    EXPECT_EQ(list.Sub(1, ColSpeed), texts::FormatKbPerSecond(200 * 1024));
    tick(0);  // a tick without data still reads as the average
    // The average of 200 KB and 0 KB over two seconds.
    EXPECT_EQ(list.Sub(1, ColSpeed), texts::FormatKbPerSecond(100 * 1024));
    d->state = StatePaused;
    tick(0);
    d->state = StateDownloading;
    tick(300 * 1024);
    // A plain mean of the four ticks, 200, 0, 0 and 300 KB, would give 125 KB instead.
    EXPECT_EQ(list.Sub(1, ColSpeed), texts::FormatKbPerSecond(300 * 1024));  // the pause is not averaged in
}
