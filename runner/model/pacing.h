// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// Keeping loops to real time, and the fixed update steps of tarnwick.run: one rule for both, a
// loop that fell behind by more than kMostBehind neither rushes nor floods.
#pragma once

#include <cstdint>

namespace runner {

struct Run;

// The most real time a paced loop lags before it starts counting again from now, and the most
// time the update steps of one pass catch up after a stall.
constexpr double kMostBehind = 0.25;

// A loop kept to real time: its pass at loop time `t` begins no earlier than `origin + t` on the
// real clock.
struct Pacing {
  double origin = 0;  // real seconds minus loop seconds, where counting starts

  // The seconds to wait before the pass at loop time `t` begins, at real time `real`: 0 when it
  // is due, and when the loop fell more than kMostBehind behind it counts again from now.
  double Delay(double t, double real);
};

// Sleeps, unless a stop comes, until the pass at loop time `t` is due.
void PaceTo(Run& run, Pacing& pacing, double t);

// Fixed update steps of `step` seconds, as many as the time passed asks for.
class FixedSteps {
 public:
  explicit FixedSteps(double step) : step_(step) {}
  // A pass of `dt` seconds passed; `capped` (the real clock): a long stall owes at most
  // kMostBehind, so that the loop does not run a flood of steps to catch up.
  void Add(double dt, bool capped);
  // Takes a step when one is due; false when none is.
  bool Take();
  // The fraction of a step not yet taken, for drawing between the last two steps.
  double Fraction() const { return spare_ / step_; }

 private:
  double step_;
  double spare_ = 0;  // time not yet taken by steps
};

}  // namespace runner
