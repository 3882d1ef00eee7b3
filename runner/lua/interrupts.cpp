// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
#include "runner/lua/interrupts.h"

#include "runner/lua/objects.h"
#include "runner/model/run.h"

namespace runner {
namespace {

// The errors that pass through every pcall, told apart by their addresses.
char kReloadKey;
char kExitKey;
// Registry key of the status os.exit was given.
char kExitStatus;

// Ends the running code with "<file>:<line>: interrupted"; the hook stays set, so code that
// catches the error ends at its next instruction too.
void StopHook(lua_State* L, lua_Debug*) {
  luaL_where(L, 0);
  lua_pushstring(L, "interrupted");
  lua_concat(L, 2);
  lua_error(L);
}

void ReloadHook(lua_State* L, lua_Debug*) {
  lua_pushlightuserdata(L, &kReloadKey);
  lua_error(L);
}

void ExitHook(lua_State* L, lua_Debug*) {
  lua_pushlightuserdata(L, &kExitKey);
  lua_error(L);
}

// Sets the hook on the thread running now and on the main thread: an error leaves a coroutine
// only as resume's result, and the main thread must end too.
void HookEverywhere(lua_State* L, lua_Hook hook) {
  lua_sethook(L, hook, LUA_MASKCOUNT, 1);
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
  lua_State* main = lua_tothread(L, -1);
  lua_pop(L, 1);
  if (main != nullptr && main != L) lua_sethook(main, hook, LUA_MASKCOUNT, 1);
}

// os.exit([code]): true or nothing is 0, false is 1, a number is itself.
int Exit(lua_State* L) {
  int status = 0;
  if (lua_isboolean(L, 1))
    status = lua_toboolean(L, 1) ? 0 : 1;
  else if (!lua_isnoneornil(L, 1))
    status = static_cast<int>(luaL_checkinteger(L, 1));
  lua_pushinteger(L, status);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kExitStatus);
  HookEverywhere(L, &ExitHook);
  ExitHook(L, nullptr);
  return 0;
}

}  // namespace

void InterruptAtNextInstruction(lua_State* L) {
  lua_sethook(L, &StopHook, LUA_MASKCOUNT, 1);
}

void ReloadAtNextInstruction(lua_State* L) {
  lua_sethook(L, &ReloadHook, LUA_MASKCOUNT, 1);
}

void RaiseIfStopped(lua_State* L) {
  const RunServices& services = RunOf(L).services;
  if (services.stopRequested != nullptr && services.stopRequested()) luaL_error(L, "interrupted");
  if (services.reloadPending != nullptr && services.reloadPending()) {
    HookEverywhere(L, &ReloadHook);
    ReloadHook(L, nullptr);
  }
}

bool IsReloadError(lua_State* L, int index) {
  return lua_type(L, index) == LUA_TLIGHTUSERDATA && lua_touserdata(L, index) == &kReloadKey;
}

bool IsExitError(lua_State* L, int index, int* status) {
  if (lua_type(L, index) != LUA_TLIGHTUSERDATA || lua_touserdata(L, index) != &kExitKey)
    return false;
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kExitStatus);
  *status = static_cast<int>(lua_tointeger(L, -1));
  lua_pop(L, 1);
  return true;
}

void ReplaceExit(lua_State* L) {
  lua_getglobal(L, "os");
  if (lua_istable(L, -1)) {
    lua_pushcfunction(L, &Exit);
    lua_setfield(L, -2, "exit");
  }
  lua_pop(L, 1);
}

}  // namespace runner
