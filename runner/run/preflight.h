// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
//
// The files of a command line, checked before the script runs: the plan of the run's files
// (sys/file_plan.h: every output can be written, is none of the inputs, holds none and is no
// other output), then what only some files need (a recording over a file that is no session,
// a movie's name); every input reads. The session and the golden are read here, once, so that the
// run compares with the golden as it was before the run.
#pragma once

#include "runner/media/image.h"
#include "runner/model/options.h"
#include "runner/session/session_format.h"
#include "runner/sys/file_plan.h"

namespace runner {

struct RunInputs {
  Session session;  // --replay
  Image golden;     // --expect-screenshot
};

// Declares the files of a run: the script, every file an option names, the difference image,
// the case file and the goldens.
void PlanRunFiles(const RunnerOptions& options, FilePlan* plan);
// Declares a case's goldens: the folder (an input nothing else writes in), each golden there (an
// input), and those `update` may write (outputs). `owner` says whose they are in messages ("of
// case levels/two"; empty for a plain run).
void PlanGoldens(const RunChecks& checks, const std::string& folder, UpdateMode update,
                 const std::string& owner, FilePlan* plan);

// 0 when the run may start; else the exit status, with the reason printed (2 for a command line
// that asks for what cannot be done, 1 for a script that is not there).
int Preflight(const RunnerOptions& options, RunInputs* inputs);

}  // namespace runner
