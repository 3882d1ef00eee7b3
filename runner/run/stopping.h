// Stopping a run from outside: SIGINT, SIGTERM and SIGHUP belong to the host, not to SDL. The
// first of them raises the task's Ctrl-C break signal (as the platform does), wakes a waiting
// WaitEvents, and makes running Lua code end at once with the error "interrupted"; the run then
// closes everything, writes its captures and exits with 128 + the signal's number. A second
// signal ends the process at once.
//
// The command line's time limit (--seconds) wakes a waiting loop in the same way when it runs
// out.
#pragma once

#include <lua.hpp>

#include <cstdint>

namespace runner {

// Takes the three signals over for the rest of the run and starts the thread that wakes waits.
void StartStopHandling();
// Gives the signals back to their defaults and ends the thread; a process that exits without it
// (os.exit in a script) has the thread ended on its way out.
void EndStopHandling();

// The Lua state whose code a stop interrupts (null: none).
void SetInterruptibleState(lua_State* L);
// ForceEventLoopIteration of the loaded plug-in, called to wake its WaitEvents (null: none).
void SetWakeFunction(int32_t (*wake)());
// The time limit of the main loop, in SDL ticks (0: none); the waits end when it passes.
void SetDeadline(uint64_t ticks);

// Stops the run from inside the process, as a stop signal does from outside, for a reason the run
// reports as its one line before it exits with status 1 (the X server gone). The first reason
// is kept. Callable from any thread.
void RequestStop(const char* reason);
// The reason given to RequestStop, or null.
const char* StopReason();

// The signal that stopped the run, or 0.
int StopSignal();
bool StopRequested();
// Raises the script error "interrupted" when a stop was asked for.
void CheckInterrupted(lua_State* L);
// Sleeps for up to `milliseconds`; returns early, with true, when a stop is asked for.
bool SleepUnlessStopped(uint64_t milliseconds);

}  // namespace runner
