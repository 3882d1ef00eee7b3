// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
//
// The waker: the one thread that wakes whatever waits when something from outside the script's
// code happens: a stop signal or a stop from inside (Wake), the --seconds deadline, a watched
// file saved (a descriptor it reads). It wakes the runner's own waits through a condition
// variable and the plug-in's WaitEvents through ForceEventLoopIteration. Process-wide: the
// process has one, started with the first run and ended at exit.
#pragma once

#include <cstdint>

namespace runner {

void StartWaker();
// Ends the thread (also on the way out of a process that exits without it).
void EndWaker();

// Wakes the thread, which then wakes every wait. Async-signal-safe.
void Wake();
// The time limit of the main loop, in SDL ticks (0: none); the waits are woken when it passes.
void SetDeadline(uint64_t ticks);
// A descriptor the thread reads with `readable` whenever it has data (the file watch); -1: none.
void WatchDescriptor(int descriptor, void (*readable)(int descriptor));
// ForceEventLoopIteration of the loaded plug-in, called to wake its WaitEvents (null: none).
void SetPluginWake(int32_t (*wake)());

// Waits until `done()` or, with a limit, `milliseconds` have passed; returns done(). Woken by
// the thread whenever something happened, so `done` is looked at again then.
bool WaitUntil(bool (*done)(), uint64_t milliseconds);
bool WaitUntil(bool (*done)());

}  // namespace runner
