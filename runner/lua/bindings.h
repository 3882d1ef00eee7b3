// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// The parts of the `tarnwick` table; each adds its functions to the table on top of the stack.
#pragma once

#include <lua.hpp>

namespace runner {

void AddDisplayFunctions(lua_State* L);
void AddWindowFunctions(lua_State* L);
void AddPointerFunctions(lua_State* L);
void AddDrawFunctions(lua_State* L);
void AddBrushFunctions(lua_State* L);
void AddMemoryBitmapFunctions(lua_State* L);
void AddTextFunctions(lua_State* L);
void AddAudioFunctions(lua_State* L);
void AddLoopFunctions(lua_State* L);
void AddInputFunctions(lua_State* L);
void AddCheckFunctions(lua_State* L);

// The whole table, as global `tarnwick` and as package.loaded.tarnwick (so that
// `require "tarnwick"` finds it).
void AddTarnwickTable(lua_State* L);
// Wraps the plug-in's sdl.EnableOffscreenRender, so that the run knows when brushes made from
// then on are drawing targets.
void NoteOffscreenRender(lua_State* L);

}  // namespace runner
