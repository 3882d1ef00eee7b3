// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
//
// One test case run in this process (`tarnwick-host --case FILE`, as the test command starts
// each case): the case file read, its script run headless on its fixed clock with its seed, its
// session replayed and its checks made. Started by the test command (case_group.h), the process
// ends its whole process group when the test command has ended.
#pragma once

#include <string>

#include "runner/model/options.h"

namespace runner {

// Runs the case in `caseFile` with what `options` adds from the command line (the plug-in, the
// results file, the artefacts' folder, the update mode, --trace, --movie). The exit status: 2
// for a case file that does not read.
int RunCase(const std::string& caseFile, RunnerOptions options);

}  // namespace runner
