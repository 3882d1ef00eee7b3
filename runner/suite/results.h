// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
//
// What a run of a suite of test cases found, case by case and check by check: plain records that
// the test runner fills in and the reports (junit.h, html_report.h) read. Paths are as the runner
// wrote them: absolute, or relative to the folder it ran in. Texts are UTF-8; the reports make
// whatever else they hold (stray bytes, control characters) safe to show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/session/check_result.h"

namespace runner {

// kWrote: every check passed, but one or more of them wrote its golden in this run and so
// compared nothing; it is not counted a pass.
enum class CaseStatus { kPassed, kFailed, kSkipped, kWrote };

struct CaseResult {
  std::string name;  // the case's name, its path below the suite's folder: "levels/two"
  std::string file;  // the case file's path
  CaseStatus status = CaseStatus::kPassed;
  std::string skipReason;
  double seconds = 0;
  std::vector<CheckResult> checks;
  std::string output;  // what the run printed (standard output and error), the tail kept
  std::string movie;   // a movie of the run (.webm), when one was kept
};

struct SuiteResult {
  std::string name;  // the suite's title in the reports; "tarnwick-host test" when empty
  std::vector<CaseResult> cases;
  double seconds = 0;
  std::string started;  // local time of the start, "2025-01-31T14:05:09"
};

// How many cases ended which way. A failed case is an error when one of its failed checks is a
// "run" check, else a failure; `wrote` counts the cases that wrote goldens; every case is one of
// the five.
struct SuiteCounts {
  int passed = 0, failures = 0, errors = 0, skipped = 0, wrote = 0;
  int Total() const { return passed + failures + errors + skipped + wrote; }
};
// The status of a case none of whose checks failed: kWrote when one wrote its golden.
CaseStatus StatusOfPassing(const std::vector<CheckResult>& checks);
// The goldens the case's checks wrote, each with " (new)" or " (updated)".
std::vector<std::string> WrittenGoldens(const CaseResult& result);
bool IsError(const CaseResult& result);
// The files a check left, labelled: a frame check's "expected", "actual" and "diff", a sound
// check's "waveform", a trace check's "frame before" and "frame at", then its other files.
std::vector<Artefact> FilesOf(const CheckResult& check);
SuiteCounts CountCases(const SuiteResult& suite);
// The files in the case's goldens folder that none of its checks named, in name order: left as
// they are, but worth a look. None for a case skipped or whose run went wrong (its checks are not
// all known); a trace.txt is named by any case run with --trace.
std::vector<std::string> UnnamedGoldens(const std::string& folder, const CaseResult& result);
std::string SuiteName(const SuiteResult& suite);

}  // namespace runner
