// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
#include "runner/session/clock.h"

#include <SDL.h>

#include <algorithm>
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
  seconds_ = runStart_ = 0.0;
  runDt_ = -1.0;
  runPasses_ = 0;
  microseconds_.store(0);
  hostMicroseconds_ = 0;
  if (stepped_) host::UseManualClock(kHostBaseSeconds, 0);
}

double RunClock::RealSeconds() const {
  return static_cast<double>(SDL_GetPerformanceCounter() - realStart_) /
         static_cast<double>(SDL_GetPerformanceFrequency());
}

double RunClock::Seconds() const {
  return stepped_ ? seconds_ : RealSeconds();
}

uint64_t RunClock::Microseconds() const {
  return stepped_ ? microseconds_.load() : ToMicroseconds(RealSeconds());
}

void RunClock::BeginPass(double dt) {
  if (!stepped_) return;
  if (!(dt >= 0)) dt = 0;
  if (dt != runDt_) {
    runStart_ = seconds_;
    runDt_ = dt;
    runPasses_ = 0;
  }
  ++runPasses_;
  seconds_ = runStart_ + static_cast<double>(runPasses_) * runDt_;
  Moved(hostStepAtLeast_);
}

void RunClock::Advance(double seconds) {
  if (!stepped_ || !(seconds > 0)) return;
  seconds_ += seconds;
  // The passes after a sleep count from its end.
  runStart_ = seconds_;
  runPasses_ = 0;
  Moved(0);
}

void RunClock::Moved(uint32_t hostAtLeast) {
  uint64_t after = ToMicroseconds(seconds_);
  microseconds_.store(after);
  // The host's clock follows the run's, moving at least `hostAtLeast` in one go; it may run
  // ahead of the run's then, and catches up no step back. It takes at most 2^32 - 1 microseconds
  // a step.
  uint64_t target = std::max(after, hostMicroseconds_ + hostAtLeast);
  for (uint64_t left = target - hostMicroseconds_; left > 0;) {
    uint32_t step = left > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(left);
    host::AdvanceClock(step);
    left -= step;
  }
  hostMicroseconds_ = target;
}

}  // namespace runner
