// X errors end the run, not the process. Xlib ends a program whose connection to the X server
// breaks, and by default one whose request the server refuses (a window destroyed by another
// program); SDL passes the errors it does not expect on to the handler it found. With real
// windows the runner takes both handlers over before SDL connects: a refused request stops the run
// the way a stop signal does (the script is interrupted, everything is closed and the captures
// are written); a broken connection ends it at once with the captures it has. Either way the run
// reports the reason in one line and exits with status 1.
#pragma once

#include <SDL.h>

namespace runner {

// Installs the handlers; called before SDL connects to the X server (libX11 is opened at run
// time, so that headless runs need no X libraries).
void CatchXErrors();
// Makes Xlib go on after the connection of this window's X display breaks, instead of ending
// the process: called for every window of a display once it exists.
void KeepRunningAfterXLoss(SDL_Window* window);
// Whether an X error stopped the run: the windows cannot be read or drawn any more.
bool XConnectionFailed();
// Ends the process after the X connection broke: the sound recorded and the last frame read are
// written, the reason printed, status 1. False when no run is under way (nothing happens then).
bool EndAfterXLoss(const char* reason);

}  // namespace runner
