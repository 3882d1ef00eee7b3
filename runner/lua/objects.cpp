// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
#include "runner/lua/objects.h"

#include "host/script.h"
#include "runner/lua/args.h"
#include "runner/model/run.h"

namespace runner {
namespace {

constexpr char kBitmapObjectType[] = "tarnwick.bitmap";

// Registry keys: the metatables of the object kinds, and the table of open displays' objects by
// their entries.
char kDisplayKind;
char kBrushKind;
char kDisplayObjects;

enum class ObjectKind { kDisplay, kBrush };

// The handle the object at `index` carries, when it is an object of that kind.
bool ObjectOfKind(lua_State* L, int index, ObjectKind kind, HostHandle* handle) {
  if (!lua_getmetatable(L, index)) return false;
  lua_rawgetp(L, LUA_REGISTRYINDEX, kind == ObjectKind::kDisplay ? &kDisplayKind : &kBrushKind);
  bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  if (same) *handle = host::ObjectHandle(lua_touserdata(L, index));
  return same;
}

void PushDisplayObjects(lua_State* L) {
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kDisplayObjects) == LUA_TTABLE) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kDisplayObjects);
}

}  // namespace

Run& RunOf(lua_State* L) {
  return **static_cast<Run**>(lua_getextraspace(L));
}

void SetRunOf(lua_State* L, Run* run) {
  *static_cast<Run**>(lua_getextraspace(L)) = run;
}

void RememberObjectKinds(lua_State* L) {
  luaL_newmetatable(L, host::kDisplayObjectType);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kDisplayKind);
  luaL_newmetatable(L, host::kBrushObjectType);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kBrushKind);
}

DisplayEntry* TestDisplay(lua_State* L, int index) {
  HostHandle handle;
  if (!ObjectOfKind(L, index, ObjectKind::kDisplay, &handle)) return nullptr;
  Run& run = RunOf(L);
  if (void* known = run.lastDisplay.Find(handle, run.objectsGeneration))
    return static_cast<DisplayEntry*>(known);
  auto* record = static_cast<DisplayRecord*>(host::FindDisplay(&handle, 0));
  if (record != nullptr)
    for (const auto& entry : run.displays)
      if (entry->handle == record) {
        run.lastDisplay.Keep(handle, run.objectsGeneration, entry.get());
        return entry.get();
      }
  ArgError(L, index, "the display is closed");
}

DisplayEntry* CheckDisplay(lua_State* L, int index) {
  DisplayEntry* entry = TestDisplay(L, index);
  if (entry == nullptr) TypeError(L, index, "display");
  return entry;
}

void PushNewDisplay(lua_State* L, DisplayEntry* entry) {
  host::PushDisplayObject(L, host::RegisterDisplay(entry->handle));
  PushDisplayObjects(L);
  lua_pushvalue(L, -2);
  lua_rawsetp(L, -2, entry);
  lua_pop(L, 1);
}

void PushDisplay(lua_State* L, const DisplayEntry* entry) {
  if (entry == nullptr) {
    lua_pushnil(L);
    return;
  }
  PushDisplayObjects(L);
  lua_rawgetp(L, -1, entry);
  lua_remove(L, -2);
}

void ForgetDisplay(lua_State* L, const DisplayEntry* entry) {
  PushDisplayObjects(L);
  lua_pushnil(L);
  lua_rawsetp(L, -2, entry);
  lua_pop(L, 1);
}

BrushEntry* TestBrush(lua_State* L, int index) {
  HostHandle handle;
  if (!ObjectOfKind(L, index, ObjectKind::kBrush, &handle)) return nullptr;
  Run& run = RunOf(L);
  if (void* known = run.lastBrush.Find(handle, run.objectsGeneration))
    return static_cast<BrushEntry*>(known);
  auto* bitmap = static_cast<VideoBitmap*>(host::FindVideoBitmap(&handle, 0));
  BrushEntry* entry = bitmap != nullptr ? FindBrushEntry(run, bitmap) : nullptr;
  if (entry == nullptr) ArgError(L, index, "the brush was freed");
  run.lastBrush.Keep(handle, run.objectsGeneration, entry);
  return entry;
}

BrushEntry* CheckBrush(lua_State* L, int index) {
  BrushEntry* entry = TestBrush(L, index);
  if (entry == nullptr) TypeError(L, index, "brush");
  return entry;
}

void PushNewBrush(lua_State* L, BrushEntry* brush) {
  host::PushBrushObject(L, host::RegisterVideoBitmap(brush->handle));
}

HostImage** NewBitmapObject(lua_State* L) {
  return NewOwnedObject<HostImage, kBitmapObjectType>(L);
}

HostImage* TestBitmap(lua_State* L, int index) {
  auto** slot = static_cast<HostImage**>(luaL_testudata(L, index, kBitmapObjectType));
  return slot != nullptr ? *slot : nullptr;
}

// Displays first: they are what most drawing lands on. A brush takes drawing only when it was
// made as a drawing target: into any other the renderer would draw nothing.
Target CheckTarget(lua_State* L, int index) {
  if (DisplayEntry* entry = TestDisplay(L, index)) return {entry->handle, entry, nullptr};
  if (BrushEntry* brush = TestBrush(L, index)) {
    if (!brush->target)
      ArgError(L, index,
               "the brush is no drawing target (make it with target = true, or copy it with "
               "copy_brush)");
    return {brush->handle, brush->display, brush};
  }
  TypeError(L, index, "display or brush");
}

}  // namespace runner
