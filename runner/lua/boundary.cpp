// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
#include "runner/lua/boundary.h"

#include <cstdio>
#include <exception>
#include <new>

#include "host/script.h"
#include "host/runtime.h"
#include "runner/lua/args.h"
#include "runner/model/errors.h"

namespace runner {
namespace {

constexpr size_t kMessageSize = 1024;

// Upvalue 1: the C function; upvalue 2: its name.
int Boundary(lua_State* L) {
  auto function = reinterpret_cast<lua_CFunction>(lua_touserdata(L, lua_upvalueindex(1)));
  // The message is copied out of the exception, which is gone before anything is raised.
  char message[kMessageSize] = "";
  int32_t hostCode = 0;
  try {
    return function(L);
  } catch (const HostError& error) {
    hostCode = error.Code();
  } catch (const std::bad_alloc&) {
    std::snprintf(message, sizeof message, "not enough memory");
  } catch (const std::exception& error) {
    std::snprintf(message, sizeof message, "%s", error.what());
  } catch (...) {
    std::snprintf(message, sizeof message, "an unknown failure");
  }
  if (hostCode != 0) RaiseHostError(L, hostCode);
  FunctionError(L, "%s", message);
}

}  // namespace

void AddFunctions(lua_State* L, const char* table, const luaL_Reg* functions) {
  for (const luaL_Reg* f = functions; f->name != nullptr; ++f) {
    lua_pushlightuserdata(L, reinterpret_cast<void*>(f->func));
    lua_pushfstring(L, "%s.%s", table, f->name);
    lua_pushcclosure(L, &Boundary, 2);
    lua_setfield(L, -2, f->name);
  }
}

const char* BoundFunctionName(lua_State* L) {
  lua_Debug ar;
  if (!lua_getstack(L, 0, &ar)) return nullptr;
  lua_getinfo(L, "f", &ar);
  bool bound = lua_tocfunction(L, -1) == &Boundary;
  lua_pop(L, 1);
  if (!bound || lua_type(L, lua_upvalueindex(2)) != LUA_TSTRING) return nullptr;
  return lua_tostring(L, lua_upvalueindex(2));
}

void RaiseHostError(lua_State* L, int32_t code) {
  host::PushHostError(L, code, host::ErrorArgument());
  host::ClearErrorArgument();
  lua_error(L);
  __builtin_unreachable();
}

}  // namespace runner
