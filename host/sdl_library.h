// The plug-in's script library in Lua: a global table named by GetBaseTable ("sdl") holding one
// function per command and one value per constant.
#pragma once

#include <lua.hpp>

#include "host/loader.h"

namespace host {

// Calls InitLibrary and registers the library's table. A command function calls the plug-in's
// command with the Lua state; a returned error code becomes a script error (see PushHostError in
// host/script.h). Returns false, registering nothing, when the plug-in lacks the library's entry
// points or InitLibrary refuses.
bool RegisterScriptLibrary(lua_State* L, const EntryPoints& entries);

// Calls FreeLibrary, as the host does before it closes the state.
void FreeScriptLibrary(lua_State* L, const EntryPoints& entries);

}  // namespace host
