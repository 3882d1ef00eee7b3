// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
//
// The script runner: runs a person's Lua script against the plug-in, headless or in real windows.
// The script sees the global table `tarnwick` (docs/scripting.md) and the plug-in's `sdl` library.
#pragma once

#include <lua.hpp>

#include "runner/model/options.h"

namespace runner {

// Runs the script and returns the process exit status. Messages go to standard error.
int RunScript(const RunnerOptions& options);

// For programs that call the script functions themselves instead of running a script file, such
// as the fuzzer of the Lua API. One runner a process: StartRunner loads and initialises the
// plug-in and chooses the drivers as RunScript does (`scriptPath` only becomes arg[0]); false,
// with the reason on standard error, when it cannot. OpenScriptState gives a new Lua state with
// `arg`, `tarnwick` and `sdl` (null while another is open); CloseScriptState closes whatever
// its calls left open (channels, the audio device, brushes, displays) and then the state. The
// plug-in stays required from one state to the next. Nothing is captured and no signal is
// taken over. StopRunner closes the plug-in.
bool StartRunner(const RunnerOptions& options);
lua_State* OpenScriptState();
void CloseScriptState();
void StopRunner();

}  // namespace runner
