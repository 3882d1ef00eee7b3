#include "host/sdl_library.h"

#include "host/runtime.h"
#include "host/script.h"
#include "library/script_args.h"

namespace host {
namespace {

// Result counts are small; every host error code is at least this.
constexpr int32_t kLowestErrorCode = 1000;

int CallCommand(lua_State* L) {
  const auto* entry = static_cast<const CommandEntry*>(lua_touserdata(L, lua_upvalueindex(1)));
  ClearErrorArgument();
  int32_t result = entry->function(L);
  if (result >= 0 && result < kLowestErrorCode && result <= lua_gettop(L)) return result;
  PushHostError(L, result, ErrorArgument());
  ClearErrorArgument();
  return lua_error(L);
}

}  // namespace

bool RegisterScriptLibrary(lua_State* L, const EntryPoints& entries) {
  if (entries.GetBaseTable == nullptr || entries.GetCommands == nullptr ||
      entries.GetConstants == nullptr)
    return false;
  if (entries.InitLibrary != nullptr && entries.InitLibrary(L) != 0) return false;

  const char* name = entries.GetBaseTable();
  const CommandEntry* commands = entries.GetCommands();
  const ConstantEntry* constants = entries.GetConstants();
  if (name == nullptr || commands == nullptr || constants == nullptr) return false;

  lua_newtable(L);
  for (const CommandEntry* entry = commands; entry->name != nullptr; ++entry) {
    if (entry->function == nullptr) continue;
    lua_pushlightuserdata(L, const_cast<CommandEntry*>(entry));
    lua_pushcclosure(L, &CallCommand, 1);
    lua_setfield(L, -2, entry->name);
  }
  for (const ConstantEntry* entry = constants; entry->name != nullptr; ++entry) {
    if (entry->stringValue != nullptr)
      lua_pushstring(L, entry->stringValue);
    else
      PushNumber(L, entry->numberValue);
    lua_setfield(L, -2, entry->name);
  }
  lua_setglobal(L, name);
  return true;
}

void FreeScriptLibrary(lua_State* L, const EntryPoints& entries) {
  if (entries.FreeLibrary != nullptr) entries.FreeLibrary(L);
}

}  // namespace host
