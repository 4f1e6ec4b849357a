// The application's wait cursor, over every window of the program while work
// runs on the UI thread. Calls nest: the normal cursor comes back with the
// last RestoreCursor.
#pragma once

namespace platform::qt {

void SetWaitCursor();
void RestoreCursor();  // nothing when no wait cursor is shown

}  // namespace platform::qt
