// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
#include "runner/model/pacing.h"

#include <algorithm>

#include "runner/model/run.h"

namespace runner {

double Pacing::Delay(double t, double real) {
  double ahead = origin + t - real;
  if (ahead < -kMostBehind) origin = real - t;
  return ahead > 0 ? ahead : 0;
}

void PaceTo(Run& run, Pacing& pacing, double t) {
  double delay = pacing.Delay(t, run.loop.clock.RealSeconds());
  if (delay > 0 && run.services.sleepUnlessStopped != nullptr)
    run.services.sleepUnlessStopped(static_cast<uint64_t>(delay * 1000.0));
}

void FixedSteps::Add(double dt, bool capped) {
  spare_ += dt;
  if (capped) spare_ = std::min(spare_, kMostBehind);
}

bool FixedSteps::Take() {
  if (!(spare_ >= step_ * (1 - 1e-9))) return false;
  spare_ -= step_;
  if (spare_ < 0) spare_ = 0;
  return true;
}

}  // namespace runner
