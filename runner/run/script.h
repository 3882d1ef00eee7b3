// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
//
// The script's Lua state: made for each run (and each reload) with `arg`, the `tarnwick` table
// and the plug-in's `sdl` library; the script run in it; everything it left open closed again.
#pragma once

#include <lua.hpp>

#include <string>

namespace runner {

struct Run;

// What ended one run of the script.
enum class ScriptEnd { kDone, kError, kReload };

// A new Lua state for the run, as a script sees it; the main loop's counters, the first display
// and the clock start again.
void OpenState(Run& run);
// Runs the script file; a script error's text, as reported, goes to `text`. os.exit ends it as
// its end does (kDone), with its status in `exitStatus` (-1 when it did not call it).
ScriptEnd RunChunk(Run& run, std::string* text, int* exitStatus);
// Closes whatever the script left open, the first display's last frame taken first and its
// window's place kept for a run after a reload, then the Lua state and the fonts its texts
// used. After a lost X connection only the sound is closed: SDL would wait for ever for a dead
// server to confirm the windows closed.
void CloseState(Run& run);

// The error text as the runner reports it: the message, then the traceback's lines of the
// script's own functions, with file and line (the frames of C functions, the runner's among
// them, are left out).
std::string ScriptErrorText(const char* raw);

}  // namespace runner
