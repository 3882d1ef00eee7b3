// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
//
// The files of a command line, checked before the script runs: every output can be written and
// is none of the inputs (the script, the session replayed, the golden picture) nor another
// output; every input reads. The session and the golden are read here, once, so that the run
// compares with the golden as it was before the run.
#pragma once

#include "runner/media/image.h"
#include "runner/model/options.h"
#include "runner/session/session_format.h"

namespace runner {

struct RunInputs {
  Session session;  // --replay
  Image golden;     // --expect-screenshot
};

// 0 when the run may start; else the exit status, with the reason printed (2 for a command line
// that asks for what cannot be done, 1 for a script that is not there).
int Preflight(const RunnerOptions& options, RunInputs* inputs);

}  // namespace runner
