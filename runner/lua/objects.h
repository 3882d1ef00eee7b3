// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// The script objects of the `tarnwick` table and the run they belong to: displays and brushes
// (the host's objects, told apart by their metatables), host bitmaps, and objects that own one
// C++ object each.
#pragma once

#include <lua.hpp>

#include "plugin/host_api.h"

namespace runner {

struct Run;
struct DisplayEntry;
struct BrushEntry;
struct HostImage;
struct MemoryBitmap;
struct Target;

// The run whose script the state runs: kept in the state's extra space (with the objects the
// bindings last resolved in it), so that every function of the table finds it (coroutines share
// it).
Run& RunOf(lua_State* L);
void SetRunOf(lua_State* L, Run* run);

// A script object that owns one C++ object, held through a pointer in a full userdata with the
// metatable `type`; the object is deleted when Lua collects the userdata.
template <typename T, const char* type>
int FreeOwnedObject(lua_State* L) {
  auto** slot = static_cast<T**>(luaL_checkudata(L, 1, type));
  delete *slot;
  *slot = nullptr;
  return 0;
}

// Pushes a new, empty object of that kind; the returned slot receives the owned object.
template <typename T, const char* type>
T** NewOwnedObject(lua_State* L) {
  auto** slot = static_cast<T**>(lua_newuserdatauv(L, sizeof(T*), 0));
  *slot = nullptr;
  if (luaL_newmetatable(L, type)) {
    lua_pushcfunction(L, (&FreeOwnedObject<T, type>));
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  return slot;
}

// Fetches the metatables of displays and brushes once, so that a frame that draws thousands of
// brushes looks no type name up.
void RememberObjectKinds(lua_State* L);

// The display behind a script object; raises an error for anything else or a closed display.
DisplayEntry* CheckDisplay(lua_State* L, int index);
// The same for an object that may be a display; null when the value is no display object.
DisplayEntry* TestDisplay(lua_State* L, int index);
// Pushes a new script object for a display just opened, and keeps it for PushDisplay.
void PushNewDisplay(lua_State* L, DisplayEntry* entry);
// Pushes the script object of a display (nil when it is closed or null).
void PushDisplay(lua_State* L, const DisplayEntry* entry);
// Forgets the script object of a display being closed.
void ForgetDisplay(lua_State* L, const DisplayEntry* entry);

// The brush behind a script object: raises an error for anything else or a freed brush; Test
// returns null for a value that is no brush object.
BrushEntry* CheckBrush(lua_State* L, int index);
BrushEntry* TestBrush(lua_State* L, int index);
// Pushes a new script object for a brush just made.
void PushNewBrush(lua_State* L, BrushEntry* brush);

// A host bitmap object (tarnwick.new_bitmap, load_bitmap): a new empty one, and the one at
// `index` (null for any other value).
HostImage** NewBitmapObject(lua_State* L);
HostImage* TestBitmap(lua_State* L, int index);

// The memory bitmap at `index`, null for any other value; raises an error for a freed one.
MemoryBitmap* TestMemoryBitmap(lua_State* L, int index);

// What drawing at `index` lands in: a display, or a brush made as a drawing target; an error
// for anything else.
Target CheckTarget(lua_State* L, int index);

}  // namespace runner
