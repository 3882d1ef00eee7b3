// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// The pass of the main loop: the clock moved on, the sound pulled to the new time, the replayed
// events of the pass pushed, HandleEvents, the host's answers to what the plug-in posted, and
// the events queued for the script. Also the waits of the loop and the script's sleeps.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "host/events.h"
#include "runner/sys/sdl_interpose.h"

namespace runner {

struct Run;
struct ReplayPart;

// An event the plug-in posted, waiting for the script: `repeat` marks a key press of a key that
// was already down.
struct ScriptEvent {
  host::PostedEvent posted;
  bool repeat = false;
};

// Whether a limit ends the loop: --frames, --seconds or the end of a replayed session.
bool LimitReached(const Run& run);
// One pass: returns HandleEvents' result (0, the quit code 1003 or a host error code). The
// posted events wait in run.loop.pendingEvents.
int32_t RunPass(Run& run);
// Sleeps until SDL has events, the time limit passes or a stop comes, as the loop's `wait`
// does. Under a limit of passes (--frames) nothing waits: every pass counts, so the limit ends
// the loop; nor does stepped time headless or a replay wait for a person.
void WaitForEvents(Run& run);
// The script's sleep: on the stepped clock the time passes and the mixer plays that long.
void Sleep(Run& run, double seconds);
// Paces a loop on the stepped clock to real time in a window.
void Pace(Run& run);

// The interposed SDL_GetMouseState of the run: in a replay, the replayed pointer.
Uint32 MouseState(const ReplayPart& replay, int* x, int* y, GetMouseStateFn real);

// The interposed SDL_PollEvent of the run: while the plug-in's HandleEvents runs, the input
// events it takes are recorded, and in a replay live input is left out.
int PollEvent(Run& run, SDL_Event* event, PollEventFn real);

}  // namespace runner
