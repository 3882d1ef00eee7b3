// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
//
// The run's clock, behind tarnwick.time(), the main loop's dt and the host's own clock.
//
// Real: SDL's performance counter from the start of the run (sub-millisecond). Stepped (a fixed
// dt from the command line, or the dts of a replayed or recorded session): time moves only when
// a pass of the main loop begins (or the script sleeps), by exactly that pass's dt, so that two
// runs see the same times. While the dt stays the same, the time is the time when it began plus
// the passes since times dt, not a sum that strays in its last bits: with a fixed dt of 0.1 the
// tenth pass stands at 1.0 exactly. While stepped, the host's clock (GetCurrentTime) follows, so
// that what the plug-in does by the clock, such as draining SDL's queue at most every 10 ms,
// happens in the same passes in every run.
#pragma once

#include <atomic>
#include <cstdint>

namespace runner {

// The longest dt a pass or a sleep of the run takes, in seconds: an hour.
constexpr double kLongestDt = 3600;

class RunClock {
 public:
  // Starts the clock at 0; `stepped` chooses the stepped clock.
  void Start(bool stepped);
  bool Stepped() const { return stepped_; }
  // The host's clock moves at least this much at the start of each pass, whatever the pass's
  // dt (a replay: the plug-in then reads SDL's queue in every pass, so that each replayed event
  // arrives in its pass at any dt).
  void SetHostStepAtLeast(uint32_t microseconds) { hostStepAtLeast_ = microseconds; }
  // Seconds since the run started.
  double Seconds() const;
  // The same in whole microseconds; safe from any thread.
  uint64_t Microseconds() const;
  // A pass of `dt` seconds begins on the stepped clock (nothing for the real clock).
  void BeginPass(double dt);
  // Moves the stepped clock on by `seconds` (a sleep; nothing for the real clock).
  void Advance(double seconds);
  // Seconds of real time since the run started, whatever the clock.
  double RealSeconds() const;

 private:
  void Moved(uint32_t hostAtLeast);

  bool stepped_ = false;
  uint64_t realStart_ = 0;
  double seconds_ = 0.0;
  // The time when the dt of the passes last changed, the dt and the passes since.
  double runStart_ = 0.0;
  double runDt_ = -1.0;
  uint64_t runPasses_ = 0;
  std::atomic<uint64_t> microseconds_{0};
  uint64_t hostMicroseconds_ = 0;  // given to the host's clock so far
  uint32_t hostStepAtLeast_ = 0;
};

}  // namespace runner
