// What starts a download from the URL box.
#include <gtest/gtest.h>

#include "mainwindow/UrlBoxRules.h"

using namespace mainwindow;

TEST(UrlBoxRules, OnlyAPickOrEnterStartsADownload) {
    const struct {
        UrlBoxInput input;
        UrlBoxAction action;
    } cases[] = {
        {UrlBoxInput::WheelTurn, UrlBoxAction::Nothing},
        {UrlBoxInput::ArrowKeyOnClosedBox, UrlBoxAction::OpenList},
        {UrlBoxInput::PickFromList, UrlBoxAction::StartPicked},
        {UrlBoxInput::EnterOnText, UrlBoxAction::StartTyped},
        {UrlBoxInput::TextMatchesAnEntry, UrlBoxAction::Nothing},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlBoxActionFor(c.input), c.action) << static_cast<int>(c.input);
}
