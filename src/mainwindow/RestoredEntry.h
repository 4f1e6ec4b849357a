// A download of an earlier run that has nothing left to do: complete, or
// failed with its reason. It keeps what its row shows and steers nothing.
#pragma once

#include "mainwindow/DownloadEntry.h"

namespace mainwindow {

class RestoredEntry : public DownloadEntry {
public:
    struct Figures {
        int state = StateComplete;  // StateComplete or StateError
        std::string url, folder, name;
        std::int16_t connections = 1;
        std::int64_t size = 0;
        std::string reason;  // the failure's description
    };

    explicit RestoredEntry(Figures figures) : f_(std::move(figures)) {}

    void SetNumOfConnections(std::int16_t count) override { f_.connections = count; }
    std::int16_t NumOfConnections() const override { return f_.connections; }
    void Download(const std::string&, const std::string&) override {}
    bool OpenSaved(const std::string&, const std::string&, const std::string&) override { return false; }

    int State() const override { return f_.state; }
    bool AceptBytesRange() const override { return false; }
    std::string Destination() const override { return f_.folder; }
    std::string FileName() const override { return f_.name; }
    std::int64_t GetLastBufferSize() override { return 0; }
    std::int64_t BitsDownload() const override { return f_.state == StateComplete ? f_.size : 0; }
    std::string FileSize() const override { return std::to_string(f_.size); }
    std::int32_t Percentage() const override { return f_.state == StateComplete ? 100 : 0; }
    std::string URL() const override { return f_.url; }
    // Its reason is told as it was told then, whatever the number was.
    std::int32_t LastErrorNumber() const override { return f_.state == StateError ? 1 : 0; }
    std::string LastErrorDescription() const override { return f_.reason; }

    int ConnectionCount() const override { return 0; }
    ConnectionFigures Connection(int) const override { return {}; }

    void CloseFile() override {}
    void Pause() override {}
    void ResumeDownLoad() override {}
    void Cancel() override {}

private:
    Figures f_;
};

}  // namespace mainwindow
