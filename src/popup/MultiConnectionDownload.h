// A program's download as the popup reads it. Non-owning: the download must
// outlive this view (the main window closes the popup before releasing it).
#pragma once

#include "engine/ClsMultiConnection.h"
#include "popup/PopupDownload.h"

namespace popup {

class MultiConnectionDownload : public PopupDownload {
public:
    explicit MultiConnectionDownload(const engine::ClsMultiConnection& download) : download_(download) {}

    const engine::ClsMultiConnection& Download() const { return download_; }

    std::string FileName() const override { return download_.FileName(); }
    std::string FileSize() const override;
    // The ranges the engine reports: first the finished ranges of connections
    // that went on to another (whole, so all done), then each connection's
    // current range with its progress.
    int ConnectionCount() const override {
        return static_cast<int>(download_.DoneRanges().size() + download_.CollDownload().size());
    }
    ConnectionSpan Connection(int n) const override;

private:
    const engine::ClsMultiConnection& download_;
};

}  // namespace popup
