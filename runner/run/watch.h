// Reloading on save (--watch): the script and every Lua file it loads with require, dofile or
// loadfile are watched with inotify. A change (a file written and closed, or another file
// renamed over it, as editors save) is noted by a thread of its own, which wakes a waiting main
// loop; the main loop ends the script at the end of its pass with a reload error that no pcall
// keeps, and the runner runs the script again from the top.
#pragma once

#include <lua.hpp>

#include <SDL.h>

#include <cstdint>
#include <string>

namespace runner {

// Starts watching `scriptPath` (and later the files the script loads); false, with the reason,
// when inotify cannot be used.
bool StartWatching(const std::string& scriptPath, std::string* error);
// Stops the thread and closes inotify; nothing is watched afterwards.
void StopWatching();
bool Watching();

// Watches the script alone again, for a new run of it.
void ForgetLoadedFiles();
// Replaces dofile and loadfile and wraps require's searcher of Lua files, so that every Lua file
// the script loads is watched too. Does nothing when not watching.
void TrackLoadedFiles(lua_State* L);

// ForceEventLoopIteration of the loaded plug-in, called to wake its WaitEvents when a watched
// file changes (null: none).
void SetWatchWakeFunction(int32_t (*wake)());

// Whether a watched file changed since the last TakeChange; the changed file's path.
bool ChangePending();
std::string TakeChange();
// Waits until a watched file changes (true) or a stop is asked for (false).
bool WaitForChange();

// Raises the reload error when a watched file changed, and keeps raising it at every instruction
// of code that catches it, so the script ends.
void CheckReload(lua_State* L);
// Whether the value at `index` is the reload error.
bool IsReloadError(lua_State* L, int index);

// The first display's window keeps its place over a reload: when a run opens its first display
// with the size and place the run before asked for, the window is put where the old one was at
// the end. Called with what the script asks for; changes x and y to the kept place.
void PlaceFirstWindow(int32_t width, int32_t height, int32_t* x, int32_t* y);
// Called at the end of a run with the first display's window, or null when none is open.
void KeepFirstWindowPlace(SDL_Window* window);

}  // namespace runner
