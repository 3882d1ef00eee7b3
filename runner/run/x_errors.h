// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
//
// X errors end the run, not the process. Xlib ends a program whose connection to the X server
// breaks, and by default one whose request the server refuses (a window destroyed by another
// program); SDL passes the errors it does not expect on to the handler it found. With real
// windows the runner takes both handlers over before SDL connects: a refused request stops the
// run the way a stop signal does (the script is interrupted, everything is closed and the
// captures are written); a broken connection marks the connection lost and stops the run too,
// and the main thread then writes the captures it has without touching the windows. Either way
// the run reports the reason in one line and exits with status 1.
#pragma once

#include <SDL.h>

#include <csetjmp>

namespace runner {

// Installs the handlers; called before SDL connects to the X server (libX11 is opened at run
// time, so that headless runs need no X libraries).
void CatchXErrors();
// Where the main thread goes on when its connection breaks under it, while the script runs (null:
// nowhere). SDL cannot be trusted to go on once its connection is broken (its event pump takes
// the empty answers of a dead connection for real ones): the main thread leaves SDL's call
// through this landing and ends the run from there. Elsewhere the call returns and the stop
// ends the run.
void SetXLossLanding(std::jmp_buf* landing);
// SDL hides a window before it destroys it and waits for the window system to say it is hidden,
// which it never says of a window another program destroyed: for such a window the answer SDL
// waits for is put in its queue, so that closing it does not wait for ever. Nothing for a window
// that still exists. Called just before the displays are closed.
void ForgetIfDestroyed(SDL_Window* window);
// Makes Xlib go on after the connection of this window's X display breaks, instead of ending
// the process: called for every window of a display once it exists.
void KeepRunningAfterXLoss(SDL_Window* window);

}  // namespace runner
