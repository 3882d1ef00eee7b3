// Waiting for a condition with a deadline. Tests never wait for an amount of time: they wait for
// what they need (a window shown, a line printed, a frame on the screen) and give up only when a
// deadline passes. Deadlines are generous, since the machine may be busy with other work; a test
// that meets its condition early goes on at once.
//
//   EXPECT_TRUE(test::WaitUntil(test::Deadline(), [&] { return Ready(); })) << "never ready";
//
// The predicate is asked again and again; whatever it depends on (a window's place, the screen's
// picture, SDL's event queue) must be read anew inside it on every try.
#pragma once

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace test {

using WaitClock = std::chrono::steady_clock;

// How long a test waits for something the machine does for it (a window manager, an X server, a
// child process) before it counts as never happening.
constexpr std::chrono::seconds kWaitSeconds{60};

// The time point `within` from now.
inline WaitClock::time_point Deadline(WaitClock::duration within = kWaitSeconds) {
  return WaitClock::now() + within;
}

// What is left until the deadline in whole milliseconds, 0 once it has passed: a timeout for
// poll() and the like, for waits that block on a file descriptor instead of asking a predicate.
inline int MillisecondsLeft(WaitClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - WaitClock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, std::numeric_limits<int>::max()));
}

// Asks `predicate` until it returns true (true) or the deadline has passed (false); it is asked
// once more after the deadline, so a condition met while the waiter was descheduled still counts.
// Between tries the thread gives up the processor for `pause`, so that the processes the test
// waits for get to run on a busy machine; the pause sets how often the condition is looked at,
// never whether the wait succeeds.
template <typename Predicate>
bool WaitUntil(WaitClock::time_point deadline, Predicate predicate,
               std::chrono::milliseconds pause = std::chrono::milliseconds(5)) {
  while (true) {
    bool late = WaitClock::now() >= deadline;
    if (predicate()) return true;
    if (late) return false;
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace test
