// What the URL box does with each thing a user can do to it. A download starts
// only on purpose: a pick from the open drop-down list, or Enter on the text
// typed. Turning the wheel over the box or pressing an arrow key on the closed
// box never starts one, so a stray gesture cannot fetch a sample URL.
#pragma once

namespace mainwindow {

enum class UrlBoxInput {
    WheelTurn,             // the wheel over the box, open or closed
    ArrowKeyOnClosedBox,   // Up, Down, Page Up, Page Down with the list closed
    PickFromList,          // a click or Enter on an entry of the open list
    EnterOnText,           // Enter (or the keypad's) in the box's text
    TextMatchesAnEntry,    // the text typed or left in the box equals an entry
};

enum class UrlBoxAction {
    Nothing,
    OpenList,      // show the drop-down list, so the keyboard picks there
    StartPicked,   // start the entry picked, as "Descargar" would
    StartTyped,    // start the box's text exactly as "Descargar" would
};

constexpr UrlBoxAction UrlBoxActionFor(UrlBoxInput input) {
    switch (input) {
    case UrlBoxInput::ArrowKeyOnClosedBox: return UrlBoxAction::OpenList;
    case UrlBoxInput::PickFromList: return UrlBoxAction::StartPicked;
    case UrlBoxInput::EnterOnText: return UrlBoxAction::StartTyped;
    case UrlBoxInput::WheelTurn:
    case UrlBoxInput::TextMatchesAnEntry: return UrlBoxAction::Nothing;
    }
    return UrlBoxAction::Nothing;
}

}  // namespace mainwindow
