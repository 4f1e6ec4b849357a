// The one-second refresh of the download list: every row is rewritten from
// its download's figures, the working downloads are counted into the status
// bar, and the refresh timer stops once nothing works any more.
#pragma once

#include <functional>
#include <string>

#include "mainwindow/Downloads.h"
#include "mainwindow/Form1Services.h"
#include "mainwindow/ListRows.h"
#include "mainwindow/SpeedMeter.h"

namespace mainwindow {

// verificState brings the toolbar up to date for a row; it is called when a
// download completes while a row is selected, and may let other work run
// (which may remove rows and downloads). meters (when given) smooth each
// running download's speed, at meters->now; without them each tick's bytes
// are taken as one second's.
void RefreshDownloadList(ListRows& list, const Downloads& downloads, Form1Services& ui,
                         const std::function<void(int row)>& verificState, SpeedMeters* meters = nullptr);

// Whether a list text reads as the number value; a text that is no number
// never does.
bool ReadsAsNumber(const std::string& text, double value);

// A download row's state word: the engine's, or "En cola" for one waiting.
std::string RowStateWord(int state);

// "1 archivo descargando", "2 archivos descargando"; with the longest wait
// a server asked of them: "2 archivos descargando; el servidor pide esperar 30 s".
std::string WorkingDownloadsText(int count, std::int64_t serverWaitSeconds = 0);

}  // namespace mainwindow
