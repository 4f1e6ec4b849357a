/*
 * Turns Unix signals into a callback on Qt's event loop by way of a pipe. The handler writes one
 * byte, the notifier wakes on the read end, and the callback then runs as ordinary code. The pipe
 * is global because a signal handler receives no object, so one instance at a time can use it.
 */
#include "mainwindow/qt/QuitSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace mainwindow::qt {

namespace {

int pipeEnds[2] = {-1, -1};
const int Handled[] = {SIGTERM, SIGINT, SIGHUP};

// A handler may only do what is safe in a signal: one write to the pipe.
void OnSignal(int number) {
    // write may change errno under the code that was interrupted.
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // The pipe is emptied, until the non-blocking read fails, or the notifier would fire
        // again; signals that pile up before this share one callback.
        while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
        }
        if (onSignal_) onSignal_();
    });
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : Handled) ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    // Default handling comes back before the pipe closes, so OnSignal cannot write to a closed
    // descriptor.
    for (int number : Handled) ::signal(number, SIG_DFL);
    delete notifier_;
    for (int& end : pipeEnds) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

}  // namespace mainwindow::qt
