// Ctrl-C (SIGINT) and SIGTERM become a flag that the event loop polls: the
// handler only stores the signal number, so nothing unsafe runs inside it.
#pragma once

namespace interrupt_signal {

void Install();
int Pending();  // the signal received, 0 when none

}  // namespace interrupt_signal
