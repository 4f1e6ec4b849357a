// When the popup waits, shows, redraws and closes, apart from its window.
// ShowInfo while hidden waits one second (Timer2) for the pointer to be over
// the list; shown, the map is redrawn every half second (Timer1) while the
// pointer stays over the list, and the popup closes when it leaves the list
// (the main window then forgets the row) or touches the popup. Once closed,
// the next ShowInfo starts over.
#pragma once

namespace popup {

enum class PopupState { NotLoaded, Waiting, Shown, Closed };

// What the window does for an event.
enum class PopupStep {
    None,
    Wait,          // (re)start Timer2 at 1000 ms
    Show,          // stop Timer2, draw, place and show, start Timer1 at 500 ms
    Redraw,        // draw the map again, same place
    Close,         // hide, stop both timers, let go of the download
    CloseLeftList  // the same, after setting the main window's LastItemIndex to 0
};

inline constexpr int WaitInterval = 1000;    // Timer2
inline constexpr int RedrawInterval = 500;   // Timer1

class PopupLifecycle {
public:
    PopupState State() const { return state_; }
    bool Loaded() const { return state_ == PopupState::Waiting || state_ == PopupState::Shown; }

    PopupStep ShowInfo();
    PopupStep Timer2Tick(bool pointerOverList);
    PopupStep Timer1Tick(bool pointerOverList);
    PopupStep PointerOnPopup();
    PopupStep Close();

private:
    PopupState state_ = PopupState::NotLoaded;
};

}  // namespace popup
