// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
//
// The files of a suite, declared in one plan (sys/file_plan.h) and checked before any case runs:
// the paths searched, the case files, their scripts, sessions and goldens, the plug-in; the
// report, the JUnit file, the artefacts' folder and its case folders, the goldens the update mode
// may write.
#pragma once

#include <string>
#include <vector>

#include "runner/suite/case_file.h"
#include "runner/suite/test_command.h"

namespace runner {

// A case's artefacts folder holds this file, so that the runner empties only folders it made.
constexpr char kArtefactsMark[] = ".tarnwick-case";

// Checks the plan of the suite's files and makes the folders it needs; false with the reason
// printed. `found`: every case file under the paths (those the filter or the shard leave out are
// inputs too); `specs`: the cases that run, `folders` their artefacts' folders.
bool PrepareSuiteFiles(const TestCommand& command, const std::vector<std::string>& paths,
                       const std::vector<FoundCase>& found, const std::vector<CaseSpec>& specs,
                       const std::vector<std::string>& folders);

}  // namespace runner
