// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
#include "runner/suite/results.h"

namespace runner {

bool IsError(const CaseResult& result) {
  if (result.status != CaseStatus::kFailed) return false;
  for (const CheckResult& check : result.checks)
    if (check.kind == "run" && !check.passed) return true;
  return false;
}

std::vector<Artefact> FilesOf(const CheckResult& check) {
  std::vector<Artefact> files;
  auto add = [&](const std::string& label, const std::string& path) {
    if (!path.empty()) files.push_back({label, path});
  };
  add("expected", check.expected);
  add("actual", check.actual);
  add("diff", check.diff);
  add("waveform", check.waveform);
  add("frame before", check.frameBefore);
  add("frame at", check.frameAt);
  for (const Artefact& artefact : check.more) add(artefact.label, artefact.path);
  return files;
}

SuiteCounts CountCases(const SuiteResult& suite) {
  SuiteCounts counts;
  for (const CaseResult& result : suite.cases) {
    switch (result.status) {
      case CaseStatus::kPassed:
        ++counts.passed;
        break;
      case CaseStatus::kSkipped:
        ++counts.skipped;
        break;
      case CaseStatus::kFailed:
        ++(IsError(result) ? counts.errors : counts.failures);
        break;
    }
  }
  return counts;
}

std::string SuiteName(const SuiteResult& suite) {
  return suite.name.empty() ? "tarnwick-host test" : suite.name;
}

}  // namespace runner
