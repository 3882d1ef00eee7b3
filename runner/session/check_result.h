// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
//
// The result of one check of a test case, as the run that made it hands it to the test command
// (a results file, one a case: see ReadCheckResults) and as the reports show it
// (runner/suite/results.h).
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
  // The golden this check wrote in this run, and whether there was none before ("new") or it
  // was written anew ("updated"); empty when it wrote none. A check that wrote its golden
  // compared nothing, so the reports never count it a plain pass.
  std::string written;
  std::string golden;
};

// Whether the check wrote its golden in this run.
inline bool WroteGolden(const CheckResult& check) {
  return !check.written.empty();
}

// "frame title": the check's kind and name, as messages and the reports head it.
std::string CheckTitle(const CheckResult& check);

// Writes the checks to `path` as JSON ({"format": "tarnwick checks", "version": 1, "checks":
// [...]}, every field of every check written, texts as they are). False with a message.
bool WriteCheckResults(const std::string& path, const std::vector<CheckResult>& checks,
                       std::string* error);
// Reads what WriteCheckResults wrote, every field checked for its type; false with a message
// ("<path>: ...") for a file that is missing, damaged or cut short, with `checks` left empty.
bool ReadCheckResults(const std::string& path, std::vector<CheckResult>* checks,
                      std::string* error);

}  // namespace runner
