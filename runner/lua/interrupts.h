// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// How a script is ended from outside its own code: a stop (a signal, the X server gone) ends the
// running code with the error "interrupted"; a saved file (--watch) with the reload error;
// os.exit with the exit error. A hook raises the error at the next instruction, and again at
// every instruction after it, so that no pcall keeps the script going. The hooks may be set from
// a signal handler or another thread, as Lua allows.
#pragma once

#include <lua.hpp>

namespace runner {

// Sets the hook that ends the running code with "interrupted".
void InterruptAtNextInstruction(lua_State* L);
// Sets the hook that ends the running code with the reload error.
void ReloadAtNextInstruction(lua_State* L);

// Raises "interrupted" when the run's stop is due, and the reload error when a watched file
// changed: the checks at the start and end of each pass and wait.
void RaiseIfStopped(lua_State* L);

bool IsReloadError(lua_State* L, int index);
// Whether the value is the exit error, and the status os.exit was called with.
bool IsExitError(lua_State* L, int index, int* status);

// Replaces os.exit: the run ends as at the script's end (captures written, checks made), with
// the status os.exit was given.
void ReplaceExit(lua_State* L);

}  // namespace runner
