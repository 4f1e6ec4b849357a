#include "cli/InterruptSignal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace cli {

namespace {

volatile std::sig_atomic_t pendingSignal = 0;
int wakePipe[2] = {-1, -1};

extern "C" void OnSignal(int signalNumber) {
    pendingSignal = signalNumber;
    const int saved = errno;
    if (wakePipe[1] >= 0) {
        const char byte = 1;
        // A full pipe already wakes the loop; the byte may be dropped.
        [[maybe_unused]] const ssize_t ignored = write(wakePipe[1], &byte, 1);
    }
    errno = saved;
}

}  // namespace

namespace interrupt_signal {

void Install() {
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A peer that closes its end must give an error, not end the process;
    // so must a file that reaches the size limit (EFBIG).
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

int Pending() { return pendingSignal; }

int WakeDescriptor() { return wakePipe[0]; }

void Drain() {
    if (wakePipe[0] < 0) return;
    char bytes[64];
    while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace interrupt_signal

}  // namespace cli
