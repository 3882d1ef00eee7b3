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

namespace runner {

// A file a check or a case left, named by its label ("expected sound", "actual sound"). The HTML
// report shows pictures, sounds and movies by the file's ending and links to anything else.
struct Artefact {
  std::string label;
  std::string path;
};

// One check of a case. Its kind says what was compared:
//   "frame"   a frame at a checkpoint against its golden picture
//   "sound"   the run's sound against the golden sound
//   "trace"   the per-pass hashes against the golden trace
//   "output"  the printed output against the golden output
//   "run"     the process itself: it started, ended with status 0, within its time
// A failed "run" check means the case could not be checked (the process crashed, timed out or
// never started): JUnit XML counts it as an error, not a failure.
struct CheckResult {
  std::string kind;
  std::string name;  // the golden's name ("title"), or what was checked
  bool passed = false;
  std::string message;  // one line, as the runner prints it
  // A frame check's pictures: the golden, the frame the run drew and their difference.
  std::string expected, actual, diff;
  // A sound check's picture around the first difference (runner/media/waveform.h), and that
  // difference's time from the start in seconds (-1 when there is none).
  std::string waveform;
  double firstDifferenceSeconds = -1;
  // A trace check's first pass whose hash differs (-1 when none), and the frames drawn in the
  // pass before it and in that pass.
  int64_t firstDivergentPass = -1;
  std::string frameBefore, frameAt;
  std::vector<Artefact> more;  // any other file the check left
};

enum class CaseStatus { kPassed, kFailed, kSkipped };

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
// "run" check, else a failure; every case is one of the four.
struct SuiteCounts {
  int passed = 0, failures = 0, errors = 0, skipped = 0;
  int Total() const { return passed + failures + errors + skipped; }
};
bool IsError(const CaseResult& result);
// The files a check left, labelled: a frame check's "expected", "actual" and "diff", a sound
// check's "waveform", a trace check's "frame before" and "frame at", then its other files.
std::vector<Artefact> FilesOf(const CheckResult& check);
// "frame title": the check's kind and name, as the reports head it.
std::string CheckTitle(const CheckResult& check);
SuiteCounts CountCases(const SuiteResult& suite);
std::string SuiteName(const SuiteResult& suite);

}  // namespace runner
