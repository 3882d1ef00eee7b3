// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
#include "runner/suite/run_case.h"

#include "runner/run/runner.h"
#include "runner/suite/case_file.h"
#include "runner/suite/case_group.h"
#include "runner/sys/messages.h"

namespace runner {

int RunCase(const std::string& caseFile, RunnerOptions options) {
  // Started by the test command: the case's processes end with it.
  EndGroupWithTestCommand();
  CaseSpec spec;
  std::string error;
  if (!ReadCaseFile(caseFile, &spec, &error)) {
    Report("%s", error.c_str());
    return kExitBadCommand;
  }
  RunChecks checks = spec.checks;
  checks.caseRun = true;
  checks.caseFile = caseFile;
  checks.goldens = spec.goldens;
  checks.results = options.checks.results;
  checks.artefacts = options.checks.artefacts;
  checks.update = options.checks.update;
  checks.updateFromCi = options.checks.updateFromCi;
  checks.trace = checks.trace || options.checks.trace;
  options.checks = checks;
  options.scriptPath = spec.script;
  options.scriptArguments = spec.args;
  options.replayPath = spec.replay;
  options.fixedDt = spec.fixedDt;
  options.seed = spec.seed;
  options.seeded = true;
  options.frames = spec.passes;
  options.headless = true;
  return RunScript(options);
}

}  // namespace runner
