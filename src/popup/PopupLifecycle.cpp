/*
 * Decides, without timers or a window of its own, which step each event calls for; the caller must
 * carry the returned step out.
 */
#include "popup/PopupLifecycle.h"

namespace popup {

PopupStep PopupLifecycle::ShowInfo() {
    // Already shown: the new download appears at once, without a second wait.
    if (state_ == PopupState::Shown) return PopupStep::Show;
    state_ = PopupState::Waiting;
    return PopupStep::Wait;
}

PopupStep PopupLifecycle::Timer2Tick(bool pointerOverList) {
    if (state_ != PopupState::Waiting || !pointerOverList) return PopupStep::None;
    state_ = PopupState::Shown;
    return PopupStep::Show;
}

PopupStep PopupLifecycle::Timer1Tick(bool pointerOverList) {
    // A tick that arrives after the close is ignored.
    if (state_ != PopupState::Shown) return PopupStep::None;
    if (pointerOverList) return PopupStep::Redraw;
    state_ = PopupState::Closed;
    return PopupStep::CloseLeftList;
}

PopupStep PopupLifecycle::PointerOnPopup() {
    if (state_ != PopupState::Shown) return PopupStep::None;
    state_ = PopupState::Closed;
    return PopupStep::Close;
}

PopupStep PopupLifecycle::Close() {
    if (!Loaded()) return PopupStep::None;
    state_ = PopupState::Closed;
    return PopupStep::Close;
}

}  // namespace popup
