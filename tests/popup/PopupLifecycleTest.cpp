/*
 * Checks the popup's state machine without a window or running timers: each call stands for an
 * event and returns the step the owner has to carry out. ShowInfo leads to Waiting, a Timer2 tick
 * with the pointer on the list to Shown, and leaving the list, touching the popup or Close to
 * Closed, from where ShowInfo starts again. It also checks how a size text becomes a number.
 */
#include "popup/PopupLifecycle.h"

#include <gtest/gtest.h>

#include "popup/PopupDownload.h"

namespace popup {
namespace {

TEST(PopupLifecycle, WaitsThenShowsWhileThePointerStaysOnTheList) {
    PopupLifecycle popup;
    EXPECT_EQ(popup.State(), PopupState::NotLoaded);
    EXPECT_EQ(popup.Timer2Tick(true), PopupStep::None);
    EXPECT_EQ(popup.ShowInfo(), PopupStep::Wait);
    EXPECT_EQ(popup.Timer2Tick(false), PopupStep::None);  // keeps waiting
    EXPECT_EQ(popup.State(), PopupState::Waiting);
    EXPECT_EQ(popup.ShowInfo(), PopupStep::Wait);  // another download: waits a full second again
    // Off the list, Timer1 closes only a shown popup; while waiting it does nothing.
    EXPECT_EQ(popup.Timer1Tick(false), PopupStep::None);
    EXPECT_EQ(popup.Timer2Tick(true), PopupStep::Show);
    EXPECT_EQ(popup.State(), PopupState::Shown);
    EXPECT_EQ(popup.Timer1Tick(true), PopupStep::Redraw);
    EXPECT_EQ(popup.Timer2Tick(true), PopupStep::None);
    EXPECT_EQ(popup.ShowInfo(), PopupStep::Show);  // new contents, new place, at once
    EXPECT_EQ(popup.State(), PopupState::Shown);
}

TEST(PopupLifecycle, ClosesWhenThePointerLeavesTheListOrTouchesThePopup) {
    PopupLifecycle left;
    left.ShowInfo();
    left.Timer2Tick(true);
    EXPECT_EQ(left.Timer1Tick(false), PopupStep::CloseLeftList);
    EXPECT_EQ(left.State(), PopupState::Closed);
    // Already closed, so the owner is not told to close twice.
    EXPECT_EQ(left.Timer1Tick(false), PopupStep::None);
    EXPECT_EQ(left.ShowInfo(), PopupStep::Wait);  // starts over

    PopupLifecycle touched;
    touched.ShowInfo();
    EXPECT_EQ(touched.PointerOnPopup(), PopupStep::None);  // hidden while waiting
    touched.Timer2Tick(true);
    EXPECT_EQ(touched.PointerOnPopup(), PopupStep::Close);
    EXPECT_EQ(touched.PointerOnPopup(), PopupStep::None);

    PopupLifecycle closedByOwner;
    EXPECT_EQ(closedByOwner.Close(), PopupStep::None);
    closedByOwner.ShowInfo();
    EXPECT_EQ(closedByOwner.Close(), PopupStep::Close);
    // Close also ends the wait, so a late tick cannot show the popup.
    EXPECT_EQ(closedByOwner.Timer2Tick(true), PopupStep::None);
}

TEST(ParseFileSize, DecimalTextOrNothing) {
    EXPECT_EQ(ParseFileSize("1000003"), 1000003);
    EXPECT_EQ(ParseFileSize("0"), 0);
    EXPECT_EQ(ParseFileSize(""), 0);
    // Trailing text spoils the whole value; the result is 0, not 12.
    EXPECT_EQ(ParseFileSize("12 KB"), 0);
    // Twenty digits exceed 64 bits, and the result is 0 and not a wrapped number.
    EXPECT_EQ(ParseFileSize("99999999999999999999"), 0);
}

}  // namespace
}  // namespace popup
