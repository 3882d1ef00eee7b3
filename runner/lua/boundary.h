// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// The boundary between Lua and the model. Every function of the `tarnwick` table runs inside it:
// a C++ exception the model throws (ScriptError, HostError, std::bad_alloc, any std::exception)
// never crosses Lua's C frames, where it could not unwind; it is raised as a script error of the
// function instead, which a pcall catches as any other.
//
// Lua raises errors with longjmp, which skips C++ destructors: a binding keeps no object with a
// destructor alive across a call that may raise (lua_call, lua_error, the checks of args.h).
// Model calls may throw freely: their objects unwind before the boundary raises.
#pragma once

#include <lua.hpp>

#include <cstdint>

namespace runner {

// Adds the functions to the table on top of the stack, each under its name and inside the
// boundary, named "<table>.<name>" in messages.
void AddFunctions(lua_State* L, const char* table, const luaL_Reg* functions);

// The name of the bound function running now ("tarnwick.size"), or null outside one.
const char* BoundFunctionName(lua_State* L);

// Raises a script error for a host error code, with the host's text and the argument last given
// to SetErrorArgument.
[[noreturn]] void RaiseHostError(lua_State* L, int32_t code);

}  // namespace runner
