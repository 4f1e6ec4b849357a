#include "cli/InterruptSignal.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t pendingSignal = 0;

extern "C" void OnSignal(int signalNumber) { pendingSignal = signalNumber; }

}  // namespace

namespace interrupt_signal {

void Install() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A peer that closes its end must give an error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
}

int Pending() { return pendingSignal; }

}  // namespace interrupt_signal
