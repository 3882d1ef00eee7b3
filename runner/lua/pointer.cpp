// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// The mouse pointer: pointer images made from host bitmaps, the pointer a display shows (the
// default, the busy one or an image), showing, hiding and moving it, its position and the
// qualifier keys.
#include <cstdint>
#include <cstring>

#include "host/bitmaps.h"
#include "plugin/interface.h"
#include "runner/lua/args.h"
#include "runner/lua/bindings.h"
#include "runner/lua/boundary.h"
#include "runner/lua/objects.h"
#include "runner/model/brushes.h"
#include "runner/model/displays.h"
#include "runner/model/pointers.h"

namespace runner {
namespace {

constexpr char kPointerObjectType[] = "tarnwick.pointer";
// The registry field holding the pointer object shown now, so that Lua does not collect a pointer
// while it shows (freeing a shown cursor would put SDL's default one back).
constexpr char kShownPointerKey[] = "tarnwick.shown_pointer";

// A pointer image a script holds; the model's image goes back to the plug-in when the script
// frees the pointer, Lua collects it or the run ends.
// The pointer behind a script object: null for a value that is no pointer object, an error for
// a freed one.
PointerImage* TestPointer(lua_State* L, int index) {
  auto** slot = static_cast<PointerImage**>(luaL_testudata(L, index, kPointerObjectType));
  if (slot == nullptr) return nullptr;
  if (*slot == nullptr) ArgError(L, index, "the pointer was freed");
  return *slot;
}

PointerImage* CheckPointer(lua_State* L, int index) {
  PointerImage* image = TestPointer(L, index);
  if (image == nullptr) TypeError(L, index, "pointer");
  return image;
}

// Whether the value at `index` is the pointer object shown now.
bool IsShown(lua_State* L, int index) {
  lua_getfield(L, LUA_REGISTRYINDEX, kShownPointerKey);
  bool shown = lua_rawequal(L, -1, index);
  lua_pop(L, 1);
  return shown;
}

// ---- Pointer images -----------------------------------------------------------------------------

// The part of the bitmap given by the options (default: all of it) becomes the pointer's image;
// the hot spot, the point that is the pointer's position, lies inside it.
int NewPointer(lua_State* L) {
  const HostImage* held = TestBitmap(L, 1);
  const host::HostBitmap* bitmap = held != nullptr ? held->bitmap.get() : nullptr;
  if (bitmap == nullptr) TypeError(L, 1, "bitmap");
  if (bitmap->pens || bitmap->argb.empty()) ArgError(L, 1, "the bitmap holds no colours");
  int32_t hotX = ArgCoordinate(L, 2), hotY = ArgCoordinate(L, 3);
  Options options(L, 4, {"src_x", "src_y", "width", "height"});
  int64_t srcX = options.Coordinate("src_x", 0), srcY = options.Coordinate("src_y", 0);
  if (srcX < 0 || srcX >= bitmap->width)
    options.Error("src_x", "%lld lies outside the bitmap's %d columns",
                  static_cast<long long>(srcX), bitmap->width);
  if (srcY < 0 || srcY >= bitmap->height)
    options.Error("src_y", "%lld lies outside the bitmap's %d rows", static_cast<long long>(srcY),
                  bitmap->height);
  int64_t width = options.Coordinate("width", static_cast<int32_t>(bitmap->width - srcX));
  int64_t height = options.Coordinate("height", static_cast<int32_t>(bitmap->height - srcY));
  if (width < 1 || height < 1)
    options.Error(width < 1 ? "width" : "height", "the pointer image would be %lld x %lld pixels",
                  static_cast<long long>(width), static_cast<long long>(height));
  if (srcX + width > bitmap->width || srcY + height > bitmap->height)
    ArgError(L, 4, "the part %lld x %lld at (%lld, %lld) reaches outside the %d x %d bitmap",
             static_cast<long long>(width), static_cast<long long>(height),
             static_cast<long long>(srcX), static_cast<long long>(srcY), bitmap->width,
             bitmap->height);
  if (hotX < 0 || hotX >= width)
    ArgError(L, 2, "the hot spot's x %d lies outside the %lld pixels wide image", hotX,
             static_cast<long long>(width));
  if (hotY < 0 || hotY >= height)
    ArgError(L, 3, "the hot spot's y %d lies outside the %lld pixels high image", hotY,
             static_cast<long long>(height));
  // The object owns the image once it is made, so an error below leaves nothing behind.
  PointerImage** slot = NewOwnedObject<PointerImage, kPointerObjectType>(L);
  *slot = MakePointer(RunOf(L), *bitmap, static_cast<int32_t>(srcX), static_cast<int32_t>(srcY),
                      static_cast<int32_t>(width), static_cast<int32_t>(height), hotX, hotY)
              .release();
  return 1;
}

// A pointer that shows goes back to SDL's default pointer when it is freed.
int FreePointer(lua_State* L) {
  CheckPointer(L, 1);
  if (IsShown(L, 1)) {
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kShownPointerKey);
  }
  auto** slot = static_cast<PointerImage**>(lua_touserdata(L, 1));
  delete *slot;
  *slot = nullptr;
  return 0;
}

// ---- The pointer of a display -------------------------------------------------------------------

// `pointer` is "default", "busy" or a pointer object. SDL has one pointer for all windows; the
// display must be open all the same.
int SetPointer(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  int32_t type = kPointerDefault;
  SDL_Cursor* cursor = nullptr;
  if (PointerImage* image = TestPointer(L, 2)) {
    type = kPointerCustom;
    cursor = image->cursor;
  } else if (lua_type(L, 2) == LUA_TSTRING) {
    const char* name = lua_tostring(L, 2);
    if (std::strcmp(name, "busy") == 0)
      type = kPointerBusy;
    else if (std::strcmp(name, "default") != 0)
      ArgError(L, 2, "unknown pointer '%s'; known: default, busy", name);
  } else {
    TypeError(L, 2, "pointer, 'default' or 'busy'");
  }
  runner::SetPointer(RunOf(L), entry, type, cursor);
  if (type == kPointerCustom)
    lua_pushvalue(L, 2);
  else
    lua_pushnil(L);
  lua_setfield(L, LUA_REGISTRYINDEX, kShownPointerKey);
  return 0;
}

// Without `show` the state is only asked for. The result is the plug-in's, which is SDL's: 1 when
// the pointer showed before the call, 0 when it was hidden, negative when SDL failed.
int ShowPointer(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  int32_t show = kShowHideQuery;
  if (!ArgOmitted(L, 2)) show = ArgBoolean(L, 2) ? kShowHideShow : kShowHideHide;
  lua_pushinteger(L, ShowHidePointer(RunOf(L), entry, show));
  return 1;
}

// Window pixels, as the plug-in takes them.
int MovePointer(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  int32_t x = ArgCoordinate(L, 2), y = ArgCoordinate(L, 3);
  runner::MovePointer(RunOf(L), entry, x, y);
  return 0;
}

int PointerPosition(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  int32_t x = 0, y = 0;
  runner::PointerPosition(RunOf(L), entry, &x, &y);
  lua_pushinteger(L, x);
  lua_pushinteger(L, y);
  return 2;
}

int Qualifiers(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  lua_pushinteger(L, runner::Qualifiers(RunOf(L), entry));
  return 1;
}

const luaL_Reg kFunctions[] = {
    {"new_pointer", &NewPointer},   {"free_pointer", &FreePointer},
    {"set_pointer", &SetPointer},   {"show_pointer", &ShowPointer},
    {"move_pointer", &MovePointer}, {"pointer_position", &PointerPosition},
    {"qualifiers", &Qualifiers},    {nullptr, nullptr}};

}  // namespace

void AddPointerFunctions(lua_State* L) {
  AddFunctions(L, "tarnwick", kFunctions);
}

}  // namespace runner
