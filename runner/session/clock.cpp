// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
#include "runner/session/clock.h"

#include <SDL.h>

#include <cmath>

#include "host/runtime.h"

namespace runner {
namespace {

// Where the host's clock stands when a stepped run starts: the same in every run.
constexpr uint32_t kHostBaseSeconds = 1000;

uint64_t ToMicroseconds(double seconds) {
  return seconds > 0 ? static_cast<uint64_t>(std::llround(seconds * 1e6)) : 0;
}

}  // namespace

void RunClock::Start(bool stepped) {
  stepped_ = stepped;
  realStart_ = SDL_GetPerformanceCounter();
  steppedSeconds_ = 0.0;
  steppedMicroseconds_.store(0);
  if (stepped_) host::UseManualClock(kHostBaseSeconds, 0);
}

double RunClock::RealSeconds() const {
  return static_cast<double>(SDL_GetPerformanceCounter() - realStart_) /
         static_cast<double>(SDL_GetPerformanceFrequency());
}

double RunClock::Seconds() const {
  return stepped_ ? steppedSeconds_ : RealSeconds();
}

uint64_t RunClock::Microseconds() const {
  return stepped_ ? steppedMicroseconds_.load() : ToMicroseconds(RealSeconds());
}

void RunClock::Advance(double seconds) {
  if (!stepped_ || !(seconds > 0)) return;
  steppedSeconds_ += seconds;
  uint64_t before = steppedMicroseconds_.load();
  uint64_t after = ToMicroseconds(steppedSeconds_);
  steppedMicroseconds_.store(after);
  // The host's clock takes at most 2^32 - 1 microseconds a step.
  for (uint64_t left = after - before; left > 0;) {
    uint32_t step = left > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(left);
    host::AdvanceClock(step);
    left -= step;
  }
}

}  // namespace runner
