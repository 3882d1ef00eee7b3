// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
//
// The drivers a run uses. Video: real windows when a display server answers, else headless, on
// a GL renderer through SDL's offscreen driver when there is one (so that headless frames are
// drawn as a window's are), else SDL's software renderer on the dummy driver. Sound: the mixer's
// output captured for --wav, pulled by the stepped clock, or SDL's own choice with real windows.
#pragma once

namespace runner {

struct Run;

// Chooses the drivers for the run (the environment SDL reads); sets run.headless.
void ChooseDrivers(Run& run);
// For a headless run, chooses the headless video driver (offscreen with a GL renderer, else
// dummy); called when the plug-in is first required, so a script that draws nothing pays
// nothing for the look.
void ChooseHeadlessVideo();
// Closes the connection that looked for the X server (kept open for the run: when it was the
// server's only client, closing it would make the server reset itself).
void CloseDisplayServerProbe();

}  // namespace runner
