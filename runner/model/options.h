// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// What the command line asks of a run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/session/golden.h"
#include "runner/session/sound_check.h"

namespace runner {

// A frame checked against its golden at the end of a pass of a test case.
struct FrameCheckpoint {
  int64_t pass = 0;
  std::string name;
  FrameCheckOptions options;
};

// The checks of a run: a test case's (`tarnwick-host test` runs each case with them) and, in any
// run, those tarnwick.expect_frame makes. Goldens are named files in one folder: NAME.png,
// NAME.wav, trace.txt.
struct RunChecks {
  bool caseRun = false;   // the run of a test case (--case)
  std::string caseFile;   // the case file of that run
  std::string goldens;    // the goldens' folder; empty: SCRIPT.goldens beside the script
  std::string artefacts;  // where failed checks leave their files; empty: the goldens' folder
  std::string results;    // the results file the test command reads; empty: none
  UpdateMode update = UpdateMode::kMissing;
  bool updateFromCi = false;            // `update` is none because CI is set, not as asked
  std::vector<FrameCheckpoint> frames;  // in the order of their passes
  std::string sound;                    // the golden sound's name; empty: not checked
  SoundTolerance soundTolerance;
  std::vector<std::string> output;  // lines the script must print, in this order
  bool trace = false;               // a hash a pass against the golden trace
};

struct RunnerOptions {
  std::string scriptPath;
  std::vector<std::string> scriptArguments;  // the script's global `arg`, from 1 on
  std::string pluginPath;
  // Headless: SDL's dummy video driver (or offscreen, when SDL_VIDEODRIVER asks for it) and its
  // dummy audio driver (the disk driver when recording). Otherwise real windows when a display
  // server answers, else headless too.
  bool headless = false;
  std::string screenshotPath;  // the last frame shown on the first display, as PNG or JPEG
  std::string wavPath;         // everything the mixer played, as a 16-bit stereo WAV file
  int64_t frames = -1;         // main-loop passes before the loop ends; -1: no limit
  double seconds = -1.0;       // seconds before the main loop ends; negative: no limit
  double fixedDt = 0;          // every pass of the main loop advances time by this much; 0: real
  bool seeded = false;         // math.random is seeded with `seed`
  int64_t seed = 0;
  std::string recordPath;  // every input event the plug-in took, by pass, as text
  std::string replayPath;  // a recorded session fed to SDL's queue pass by pass
  std::string expectPath;  // the last frame is compared with this image at the end
  int tolerance = 0;       // largest channel difference that still counts as equal
  // Every frame of the first display and the mixer's sound as a movie (its name's ending chooses
  // the format), scaled to movieWidth x movieHeight when given, at movieFps frames a second on
  // the real clock, of movieQuality 1..100 (0: the writer's default).
  std::string moviePath;
  int movieWidth = 0, movieHeight = 0;
  double movieFps = 0;
  int movieQuality = 0;
  // Runs the script again from the top when it or a Lua file it loaded changes on disk.
  bool watch = false;
  RunChecks checks;
};

// Exit statuses of a run.
constexpr int kExitOk = 0;
constexpr int kExitError = 1;         // a script error, a missing file, a failed capture or check
constexpr int kExitBadCommand = 2;    // the command line asked for what cannot be done
constexpr int kExitSignalBase = 128;  // + the number of the signal that stopped the run

}  // namespace runner
