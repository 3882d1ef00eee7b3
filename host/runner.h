// The script runner: runs a person's Lua script against the plug-in, headless or in real windows.
// The script sees the global table `tarnwick` (docs/scripting.md) and the plug-in's `sdl` library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct RunnerOptions {
  std::string scriptPath;
  std::vector<std::string> scriptArguments;  // the script's global `arg`, from 1 on
  std::string pluginPath;
  // Headless: SDL's dummy video driver (or offscreen, when SDL_VIDEODRIVER asks for it) and its
  // dummy audio driver (the disk driver when recording). Otherwise real windows when a display
  // server answers, else headless too.
  bool headless = false;
  std::string screenshotPath;  // the last frame presented on the first display, as PNG
  std::string wavPath;         // everything the mixer played, as a 16-bit stereo WAV file
  int64_t frames = -1;         // main-loop iterations before the loop ends; -1: no limit
  double seconds = -1.0;       // seconds before the main loop ends; negative: no limit
};

// Runs the script; returns the process exit status: 0 when the script ran to its end, 1 after a
// script error, a missing file or a failed capture. Messages go to standard error.
int RunScript(const RunnerOptions& options);

}  // namespace host
