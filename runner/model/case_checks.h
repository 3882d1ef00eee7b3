// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// The checks of a run (RunChecks in options.h): the frames of a test case's checkpoints, each
// compared at the end of its pass; the frames tarnwick.expect_frame compares when the script asks;
// the run's sound against its golden; the lines the script printed; and the trace, a hash a pass
// of the frame, the sound and the lines, against the golden trace, which names the first pass
// where the run went another way. A golden that is missing or, as the update mode says, out of
// date is written at the end of the run, and only when every other check passed and the run
// ended cleanly: a check that writes its golden compares nothing. Two checks of a run naming one
// golden are refused. Failed checks leave their files (expected, actual and difference pictures,
// the actual sound and a waveform picture, the frames before and at a divergence) in the artefacts'
// folder, and every check's result goes to the results file the test command reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runner/session/check_result.h"
#include "runner/session/frame_reader.h"
#include "runner/session/golden.h"
#include "runner/session/trace.h"

namespace runner {

struct Run;

// A golden a check writes once the run is over, should every other check have passed and the run
// have ended cleanly.
struct PendingGolden {
  size_t result = 0;  // the check's index in CheckState::results
  bool existed = false;
  std::function<bool(std::string*)> write;  // false with a message
  // What the check adds to its result when the golden is not written after all (its pictures).
  std::function<void(CheckResult*)> blocked;
};

struct CheckState {
  std::vector<CheckResult> results;
  size_t nextCheckpoint = 0;
  uint64_t passChecked = 0;   // the last pass whose end was checked
  bool framesWanted = false;  // frames are kept at every flip (expect_frame was called)
  bool runFailed = false;     // the run ended in an error or a stop: no golden is written
  std::vector<PendingGolden> pending;
  // Each golden picture checked in this run, and the check that named it first.
  std::map<std::string, std::string> named;
  // The trace: the golden one (when there is one), this run's, and the hashes of the pass under
  // way; the frame of the pass before, to show beside the first divergent one.
  Trace golden;
  bool hasGolden = false;
  std::string goldenProblem;  // the golden trace is there but does not read
  Trace actual;
  StreamHash passSound, passLines;
  Divergence divergence;
  FrameBuffer frameBefore;
  std::string frameBeforePath, frameAtPath;
  std::vector<std::string> printed;  // every line printed, for the output check
  std::string partialLine;           // printed without its line's end yet
};

// Reads the golden trace; before the script starts.
void StartChecks(Run& run);
// The end of the pass just done (run.loop.framesDone): its checkpoints and its trace line. Once a
// pass.
void RunPassChecks(Run& run);
// What the script printed (the text as written, line ends included) and the mixer made.
void NotePrinted(Run& run, std::string_view text);
void NoteSound(Run& run, const uint8_t* frames, size_t count);
// tarnwick.expect_frame: the frame the first display shows now against golden `name`. False with
// the message when it differs (the run then ends with status 1).
bool ExpectFrame(Run& run, const std::string& name, const FrameCheckOptions& options,
                 std::string* message);
// At the run's end, once the sound is complete: the checkpoints the run never reached, the sound,
// the output, the trace; then the goldens the checks write; the results file. `failure` says why
// the run itself failed (a script error, a stop), empty when it did not: a test case counts that as
// a failed "run" check. False when a check failed.
bool FinishChecks(Run& run, const std::string& failure);
// Whether the run has checks to make (a test case, or expect_frame was called).
bool HasChecks(const Run& run);

}  // namespace runner
