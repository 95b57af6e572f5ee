// Waiting in tests for what another thread, another process or the system brings about (a window, a
// pixel, a file, a message, a count): the condition is tried every few milliseconds until it holds or
// a generous deadline has passed, so a slow or loaded machine only makes the wait longer. A failure
// names what was awaited and how long the test waited for it.
//
// A fixed pause belongs only before checking that something did NOT happen; there a slow machine can
// only make the check weaker, never make it fail.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#ifdef _WIN32
#include "tests/support/win/pump.h"
#endif

namespace tests {

// How long a test waits for what must come: far beyond what any machine needs, short of a hang.
inline constexpr std::chrono::milliseconds kPatience{30000};

// Tries `done` until it holds, running `between` (when given) and pausing two milliseconds between
// the tries: success, or after `patience` a failure that names `what`.
inline ::testing::AssertionResult WaitUntil(const std::string& what, const std::function<bool()>& done,
                                            std::chrono::milliseconds patience = kPatience,
                                            const std::function<void()>& between = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (done()) return ::testing::AssertionSuccess();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (waited >= patience) return ::testing::AssertionFailure() << "waited " << waited.count() << " ms for " << what;
    if (between) between();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

#ifdef _WIN32
// The same while the calling thread's window messages are dispatched between the tries.
inline ::testing::AssertionResult PumpUntil(const std::string& what, const std::function<bool()>& done,
                                            std::chrono::milliseconds patience = kPatience) {
  return WaitUntil(what, done, patience, DispatchWaitingMessages);
}
#endif

}  // namespace tests
