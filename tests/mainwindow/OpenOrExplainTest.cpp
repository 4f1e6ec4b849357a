// Opening a file or folder that has no program, or is gone, says so.
#include <gtest/gtest.h>

#include "mainwindow/OpenOrExplain.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "support/TempFolder.h"

using namespace mainwindow;

TEST(OpenOrExplain, AFailedOpenShowsWhyInSpanishAndASuccessShowsNothing) {
    test::TempFolder folder;
    std::vector<std::pair<std::string, std::string>> boxes;
    platform::SetMessageBoxHook([&](const std::string& text, const std::string& title) { boxes.emplace_back(text, title); });
    bool opens = false;
    platform::SetOpenHook([&](const std::string&) { return opens; });

    EXPECT_FALSE(OpenOrExplain(folder.path()));  // there, but nothing to open it with
    EXPECT_FALSE(OpenOrExplain(folder.path() + "ya-no-esta.bin"));
    opens = true;
    EXPECT_TRUE(OpenOrExplain(folder.path()));
    platform::SetOpenHook({});
    platform::SetMessageBoxHook({});

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].first, "No hay ningún programa para abrir \"" + folder.path() + "\".");
    EXPECT_EQ(boxes[1].first, "No se encuentra \"" + folder.path() + "ya-no-esta.bin\".");
    EXPECT_EQ(boxes[0].second, "Parvelio");
}
