// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
//
// Stopping a run from outside: SIGINT, SIGTERM and SIGHUP belong to the host, not to SDL. The
// first of them raises the task's Ctrl-C break signal (as the platform does), wakes every wait,
// and makes running Lua code end at once with the error "interrupted"; the run then closes
// everything, writes its captures and exits with 128 + the signal's number. A second signal ends
// the process at once. A stop from inside the process (the X server gone) works the same way,
// with a reason the run reports.
//
// The stop is process-wide, as signals are.
#pragma once

#include <lua.hpp>

#include <cstdint>

namespace runner {

// Takes the three signals over and starts the waker; EndStopHandling gives them back.
void StartStopHandling();
void EndStopHandling();

// Whether the caller runs on the main thread (the one that took the signals over).
bool OnMainThread();

// The Lua state whose code a stop interrupts (null: none).
void SetInterruptibleState(lua_State* L);
// Sets the reload hook on the interruptible state, as a stop sets its own (a saved file while
// watching).
void InterruptForReload();

// Stops the run from inside the process, as a stop signal does from outside, for a reason the run
// reports as its one line before it exits with status 1. The first reason is kept. Callable from
// any thread.
void RequestStop(const char* reason);
// The reason given to RequestStop, or null.
const char* StopReason();

// The signal that stopped the run, or 0.
int StopSignal();
bool StopRequested();
// Sleeps for up to `milliseconds`; returns early, with true, when a stop is asked for.
bool SleepUnlessStopped(uint64_t milliseconds);

}  // namespace runner
