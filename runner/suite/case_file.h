// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
//
// A test case file, NAME.case.lua: a Lua chunk that returns a table saying what to run and what to
// check. It runs with Lua's basic functions and the string, math and table libraries, nothing
// else (no files, no os), so that reading it has no effects, and in a process of its own under
// limits of time and memory (case_chunk.h).
//
//   return {
//     script = "../game.lua",          -- the script, from the case file's folder (required)
//     args = {"--level", "2"},         -- the script's arguments
//     replay = "round.txt",            -- a session replayed, from the case file's folder
//     fixed_dt = 1/60, seed = 1,       -- the clock's step and math.random's seed (these defaults)
//     passes = 300,                    -- the run's length when no session ends it
//     timeout = 120,                   -- seconds of real time before the case is stopped
//     frames = {[60] = "title", [300] = {"end", tolerance = 2, mask = {{0, 0, 640, 24}},
//               max_diff_pixels = 10, max_diff_ratio = 0.001}},
//     sound = "round",                 -- or {"round", tolerance = 4} (units) / tolerance_db = 60
//     output = "game: done",           -- a line, or a list of lines, the script prints in order
//     trace = true,                    -- a hash a pass against the golden trace
//     skip = "why",                    -- the case is skipped, saying why
//   }
//
// Goldens are kept beside the case file in NAME.case-goldens/: a frame's NAME.png, the sound's
// NAME.wav, trace.txt.
#pragma once

#include <string>
#include <vector>

#include "runner/model/options.h"

namespace runner {

constexpr char kCaseFileEnding[] = ".case.lua";
constexpr double kDefaultCaseTimeout = 120;

struct CaseSpec {
  std::string file;     // the case file's path
  std::string name;     // below the suite's folder, without .case.lua: "levels/two"
  std::string script;   // paths from the case file's folder
  std::string replay;   // empty: none
  std::string goldens;  // NAME.case-goldens beside the case file
  std::vector<std::string> args;
  double fixedDt = 1.0 / 60.0;
  int64_t seed = 1;
  int64_t passes = -1;  // -1: no limit of its own
  double timeout = kDefaultCaseTimeout;
  std::string skip;  // why the case is skipped; empty: it runs
  // The checks, as the run makes them (goldens, update mode, results and artefacts are filled in
  // when the case runs).
  RunChecks checks;
};

// Reads and checks a case file. False with "FILE:LINE: FIELD: why" (the line of the field at
// fault, when it can be found, and its path, as frames[2].tolerance) for a file that does not
// read, is no Lua, runs too long or grows too large, does not return a table, or holds a field
// that is unknown, of the wrong kind or out of its range, a check that cannot fail, or two
// checkpoints naming one golden.
bool ReadCaseFile(const std::string& path, CaseSpec* spec, std::string* error);

}  // namespace runner
