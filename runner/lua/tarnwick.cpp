// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// The `tarnwick` table as a script sees it.
#include "runner/lua/bindings.h"
#include "runner/lua/objects.h"
#include "runner/model/run.h"

namespace runner {
namespace {

// sdl.EnableOffscreenRender(on), noting whether brushes made from now on are drawing targets.
int EnableOffscreenRender(lua_State* L) {
  int arguments = lua_gettop(L);
  bool on = arguments >= 1 && lua_tointeger(L, 1) != 0;
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, arguments, LUA_MULTRET);
  RunOf(L).displays.offscreenBrushes = on;
  return lua_gettop(L);
}

}  // namespace

void AddTarnwickTable(lua_State* L) {
  RememberObjectKinds(L);
  lua_newtable(L);
  AddDisplayFunctions(L);
  AddDrawFunctions(L);
  AddBrushFunctions(L);
  AddAudioFunctions(L);
  AddLoopFunctions(L);
  AddInputFunctions(L);
  AddTextFunctions(L);
  AddMemoryBitmapFunctions(L);
  AddWindowFunctions(L);
  AddPointerFunctions(L);
  AddCheckFunctions(L);
  lua_pushboolean(L, RunOf(L).headless);
  lua_setfield(L, -2, "headless");
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, "tarnwick");
  lua_pop(L, 1);
  lua_setglobal(L, "tarnwick");
}

void NoteOffscreenRender(lua_State* L) {
  if (lua_getglobal(L, "sdl") == LUA_TTABLE &&
      lua_getfield(L, -1, "EnableOffscreenRender") == LUA_TFUNCTION) {
    lua_pushcclosure(L, &EnableOffscreenRender, 1);
    lua_setfield(L, -2, "EnableOffscreenRender");
  } else {
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

}  // namespace runner
