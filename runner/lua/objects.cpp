// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
#include "runner/lua/objects.h"

#include <cstdint>
#include <cstring>
#include <new>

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

// The last object of a kind a script named, by its handle, and what it resolved to: a frame that
// draws one brush many times looks it up once. Opening, closing, making or freeing any display
// or brush moves the run's objectsGeneration on, which forgets them.
struct ResolvedObject {
  HostHandle handle{};
  uint64_t generation = UINT64_MAX;
  void* entry = nullptr;

  void* Find(const HostHandle& wanted, uint64_t now) const {
    return generation == now && std::memcmp(handle.bytes, wanted.bytes, sizeof handle.bytes) == 0
               ? entry
               : nullptr;
  }
  void Keep(const HostHandle& found, uint64_t now, void* resolved) {
    handle = found;
    generation = now;
    entry = resolved;
  }
};

// What the state's extra space points to: the run, and the objects last resolved in it. It lives
// in a userdata the registry holds, so it goes with the state.
struct BoundRun {
  Run* run = nullptr;
  ResolvedObject lastDisplay;
  ResolvedObject lastBrush;
};
char kBoundRun;

BoundRun& BoundRunOf(lua_State* L) {
  return **static_cast<BoundRun**>(lua_getextraspace(L));
}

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
  return *BoundRunOf(L).run;
}

void SetRunOf(lua_State* L, Run* run) {
  auto* bound = new (lua_newuserdatauv(L, sizeof(BoundRun), 0)) BoundRun;
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kBoundRun);
  bound->run = run;
  *static_cast<BoundRun**>(lua_getextraspace(L)) = bound;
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
  BoundRun& bound = BoundRunOf(L);
  Run& run = *bound.run;
  if (void* known = bound.lastDisplay.Find(handle, run.displays.objectsGeneration))
    return static_cast<DisplayEntry*>(known);
  auto* record = static_cast<DisplayRecord*>(host::FindDisplay(&handle, 0));
  if (record != nullptr)
    for (const auto& entry : run.displays.open)
      if (entry->handle == record) {
        bound.lastDisplay.Keep(handle, run.displays.objectsGeneration, entry.get());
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
  BoundRun& bound = BoundRunOf(L);
  Run& run = *bound.run;
  if (void* known = bound.lastBrush.Find(handle, run.displays.objectsGeneration))
    return static_cast<BrushEntry*>(known);
  auto* bitmap = static_cast<VideoBitmap*>(host::FindVideoBitmap(&handle, 0));
  BrushEntry* entry = bitmap != nullptr ? FindBrushEntry(run.displays, bitmap) : nullptr;
  if (entry == nullptr) ArgError(L, index, "the brush was freed");
  bound.lastBrush.Keep(handle, run.displays.objectsGeneration, entry);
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
