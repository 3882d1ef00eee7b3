// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
//
// Running the script again on save (--watch): the script and every Lua file it loads with
// require, dofile or loadfile are watched with inotify. A change (a file written and closed, or
// another file renamed over it, as editors save) is noted on the waker's thread, which wakes a
// waiting main loop; the main loop ends the script at the end of its pass with a reload error
// that no pcall keeps, and the runner runs the script again from the top.
#pragma once

#include <lua.hpp>

#include <string>

namespace runner {

// Starts watching `scriptPath` (and later the files the script loads); false, with the reason,
// when inotify cannot be used. The process watches once at a time.
bool StartWatching(const std::string& scriptPath, std::string* error);
// Stops watching and closes inotify; after the waker has ended, so that its thread no longer
// reads the descriptor.
void StopWatching();
bool Watching();

// Watches the script alone again, for a new run of it.
void ForgetLoadedFiles();
// Replaces dofile and loadfile and wraps require's searcher of Lua files, so that every Lua file
// the script loads is watched too. Does nothing when not watching.
void TrackLoadedFiles(lua_State* L);

// Whether a watched file changed since the last TakeChange; the changed file's path.
bool ChangePending();
std::string TakeChange();
// Waits until a watched file changes (true) or a stop is asked for (false).
bool WaitForChange();

}  // namespace runner
