// Waiting in a test for something to come about: a socket's event, a
// download's progress, a file another process writes.
#pragma once

#include <chrono>
#include <functional>

namespace test {

// True once done() holds, false when timeout passes first. This thread's
// event loop runs meanwhile, in slices of a few milliseconds, so the same
// wait serves what the loop brings about and what another thread or process
// does.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace test
