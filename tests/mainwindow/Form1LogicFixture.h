// The logic of a main window over a fake list, fake services and scripted
// downloads, in a folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MainWindowFakes.h"
#include "mainwindow/Form1Logic.h"

namespace mainwindow::fakes {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "parvelio-mw-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    std::string Slash() const { return path_.string() + "/"; }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

class Form1LogicTest : public ::testing::Test {
protected:
    TempFolder program, home;
    FakeList list;
    FakeServices ui;
    std::vector<std::shared_ptr<FakeDownloadScript>> made;
    std::unique_ptr<Form1Logic> logic;

    void SetUp() override { Make(program.Slash(), home.Slash()); }

    void Make(const std::string& programFolder, const std::string& homeFolder) {
        logic = std::make_unique<Form1Logic>(list, ui, DownloadsFolder(programFolder, homeFolder), [this] {
            made.push_back(std::make_shared<FakeDownloadScript>());
            return std::make_unique<FakeDownload>(made.back());
        });
    }

    // Starts a download and sets what its next refresh reads.
    std::shared_ptr<FakeDownloadScript> Start(int state, const std::string& name = "f.bin") {
        logic->StartDownload("http://127.0.0.1/" + name, "5");
        auto d = made.back();
        d->state = state;
        d->fileName = name;
        d->fileSize = "1000";
        return d;
    }
};


}  // namespace mainwindow::fakes
