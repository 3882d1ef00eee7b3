// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
//
// The run's clock, behind tarnwick.time(), the main loop's dt and the host's own clock.
//
// Real: SDL's performance counter from the start of the run (sub-millisecond). Stepped (a fixed
// dt from the command line, or the dts of a replayed or recorded session): time moves only when
// a pass of the main loop begins (or the script sleeps), by exactly that pass's dt, so that two
// runs see the same times. While stepped, the host's clock (GetCurrentTime) reads the same time,
// so that what the plug-in does by the clock, such as draining SDL's queue at most every 10 ms,
// happens in the same passes in every run.
#pragma once

#include <atomic>
#include <cstdint>

namespace runner {

class RunClock {
 public:
  // Starts the clock at 0; `stepped` chooses the stepped clock.
  void Start(bool stepped);
  bool Stepped() const { return stepped_; }
  // Seconds since the run started.
  double Seconds() const;
  // The same in whole microseconds; safe from any thread.
  uint64_t Microseconds() const;
  // Moves the stepped clock on by `seconds` (nothing for the real clock).
  void Advance(double seconds);
  // Seconds of real time since the run started, whatever the clock.
  double RealSeconds() const;

 private:
  bool stepped_ = false;
  uint64_t realStart_ = 0;
  double steppedSeconds_ = 0.0;
  std::atomic<uint64_t> steppedMicroseconds_{0};
};

}  // namespace runner
