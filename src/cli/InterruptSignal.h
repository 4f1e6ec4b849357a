// Ctrl-C (SIGINT), SIGTERM and SIGHUP (a closed terminal, a dropped ssh
// session) become a flag and a byte in a pipe: the handler
// only stores the signal number and writes the byte, so nothing unsafe runs
// inside it, and the event loop wakes on the pipe instead of polling the flag.
#pragma once

namespace cli {

namespace interrupt_signal {

// Also ignores SIGPIPE and SIGXFSZ: a closed peer or a file past the size
// limit is a failed call, never the end of the process.
void Install();
int Pending();  // the signal received, 0 when none
// Readable once a signal has arrived (-1 before Install); read it empty with Drain.
int WakeDescriptor();
void Drain();

}  // namespace interrupt_signal

}  // namespace cli
