// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// Memory bitmaps for scripts (runner/model/memory_bitmaps.h), theirs once the plug-in is
// required with the bitmap adapter (tarnwick.require{usebitmapadapter = true}): made, filled,
// read through a lock, and blitted.
#include <cstring>

#include "runner/lua/args.h"
#include "runner/lua/bindings.h"
#include "runner/lua/boundary.h"
#include "runner/lua/objects.h"
#include "runner/model/errors.h"
#include "runner/model/memory_bitmaps.h"
#include "runner/model/plugin.h"
#include "runner/model/run.h"

namespace runner {
namespace {

// Gives scripts bitmaps whose pixels lie in memory as colours, pens or bits. NewMemoryBitmap
// checks the sizes and options, makes the Lua object, sets up the palette and allocates last. The
// other script functions first pass their argument through CheckMemoryBitmap, which refuses a
// freed bitmap; those that touch pixels then take a layout from LockLayout. The type stored in the
// bitmap decides which values and options are accepted.
constexpr char kMemoryBitmapType[] = "tarnwick.memory_bitmap";

// The two arrays run in parallel: ArgChoice's index into the names picks the type, and BitmapInfo
// searches the types to get back to the name.
constexpr const char* kKindNames[] = {"argb", "pens", "bits"};
constexpr int32_t kKindTypes[] = {kSoftBitmapArgb, kSoftBitmapPens, kSoftBitmapBits};

// Null from TestMemoryBitmap means another kind of value; a freed bitmap has already raised its
// own error there.
MemoryBitmap* CheckMemoryBitmap(lua_State* L, int index) {
  MemoryBitmap* bitmap = TestMemoryBitmap(L, index);
  if (bitmap == nullptr) TypeError(L, index, "memory bitmap");
  return bitmap;
}

// Colours take the usual colour reading. Pens and bits are range-checked first and then lose their
// fraction, so 0.5 passes as a bit and is stored as 0.
uint32_t ArgPixelValue(lua_State* L, int arg, int32_t type) {
  if (type == kSoftBitmapArgb) return ArgColour(L, arg);
  lua_Number value = ArgFinite(L, arg);
  lua_Number highest = type == kSoftBitmapBits ? 1 : kPens - 1;
  if (!(value >= 0 && value <= highest))
    ArgError(L, arg, "%g is no %s (0 to %g)", value, type == kSoftBitmapBits ? "bit" : "pen",
             highest);
  return static_cast<uint32_t>(value);
}

// Reads the palette table on top of the stack into `palette`, which keeps its other entries.
void ReadPalette(lua_State* L, int arg, const char* what, std::vector<uint32_t>* palette) {
  // The palette's size is the limit and is never changed here. Lua's index 1 goes to entry 0, so a
  // table of three colours replaces entries 0 to 2.
  lua_Integer length = luaL_len(L, -1);
  if (length > static_cast<lua_Integer>(palette->size()))
    ArgError(L, arg, "%s has %lld colours; %zu at most", what, static_cast<long long>(length),
             palette->size());
  for (lua_Integer i = 1; i <= length; ++i) {
    lua_geti(L, -1, i);
    if (!lua_isnumber(L, -1))
      ArgError(L, arg, "%s: colour %lld is not a number", what, static_cast<long long>(i));
    (*palette)[static_cast<size_t>(i - 1)] = ToColour(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
}

// new_memory_bitmap(kind, width, height[, options]) → memory bitmap.
int NewMemoryBitmap(lua_State* L) {
  int32_t type = kKindTypes[ArgChoice(L, 1, "kind", kKindNames)];
  int32_t width = ArgSide(L, 2), height = ArgSide(L, 3);
  Options options(L, 4, {"clear", "bytes_per_row", "data", "palette"});
  bool clear = options.Boolean("clear", true);
  int32_t least = DefaultBytesPerRow(type, width);
  int32_t bytesPerRow = least;
  if (options.Has("bytes_per_row")) {
    if (type == kSoftBitmapArgb)
      options.Error("bytes_per_row", "argb bitmaps have rows of width x 4 bytes");
    lua_Number asked = options.Finite("bytes_per_row", least);
    // The lower bound is a whole number, so cutting off a fraction below cannot make a row shorter
    // than the width needs.
    if (!(asked >= least && asked <= 4 * kMaxSide))
      options.Error("bytes_per_row", "%g is out of range (%d to %d)", asked, least,
                    4 * static_cast<int>(kMaxSide));
    bytesPerRow = static_cast<int32_t>(asked);
  }
  // Widened before multiplying, so that large sides do not overflow 32 bits.
  size_t bytes = static_cast<size_t>(bytesPerRow) * static_cast<size_t>(height);
  const char* data = options.String("data", nullptr);
  if (data != nullptr) {
    // The string is fetched again for its length, which counts zero bytes too. Popping it does not
    // end the life of data, as the options table still holds the string. Longer data than needed
    // is accepted.
    lua_getfield(L, 4, "data");
    size_t length = lua_rawlen(L, -1);
    lua_pop(L, 1);
    if (length < bytes)
      options.Error("data", "%zu bytes; %d rows of %d bytes need %zu", length, height, bytesPerRow,
                    bytes);
  }
  // The plug-in has to be required before the question whether its bitmap adapter was claimed has
  // a settled answer.
  Run& run = RunOf(L);
  EnsureRequired(run);
  if (!BitmapAdapterClaimed())
    FunctionError(L,
                  "memory bitmaps are the plug-in's only when it is required with "
                  "usebitmapadapter (tarnwick.require{usebitmapadapter = true})");
  // The bitmap is put into its Lua object before the palette is read and the memory allocated, so
  // an error in either step leaves it with an owner.
  auto** slot = NewOwnedObject<MemoryBitmap, kMemoryBitmapType>(L);
  *slot = new MemoryBitmap;
  MemoryBitmap& bitmap = **slot;
  // The defaults come first: they give the palette the size ReadPalette checks against and the
  // entries a shorter table leaves alone.
  DefaultPalette(type, &bitmap.palette);
  if (options.PushTable("palette")) {
    if (type == kSoftBitmapArgb) options.Error("palette", "argb bitmaps have no palette");
    ReadPalette(L, 4, "the palette", &bitmap.palette);
  }
  // Removes what PushTable left, table or not, so that the new object is on top as the result.
  lua_pop(L, 1);
  AllocMemoryBitmap(run, &bitmap, type, width, height, clear, bytesPerRow, data);
  return 1;
}

// The Lua object stays behind after its memory is gone; TestMemoryBitmap knows such a bitmap by
// its null handle.
int FreeMemoryBitmap(lua_State* L) {
  CheckMemoryBitmap(L, 1)->Free();
  return 0;
}

// bitmap_info(bitmap) → {kind, width, height, bytes_per_row, modulo, format, bytes_per_pixel}.
int BitmapInfo(lua_State* L) {
  MemoryBitmap* bitmap = CheckMemoryBitmap(L, 1);
  BitmapLayout layout = LockLayout(*bitmap);
  lua_createtable(L, 0, 7);
  // Exactly one name must be pushed, because the setfield after the loop pops it. A new kind
  // therefore needs its entry in both arrays.
  for (size_t i = 0; i < std::size(kKindTypes); ++i)
    if (kKindTypes[i] == bitmap->type) lua_pushstring(L, kKindNames[i]);
  lua_setfield(L, -2, "kind");
  const std::pair<const char*, int32_t> fields[] = {{"width", layout.width},
                                                    {"height", layout.height},
                                                    {"bytes_per_row", layout.bytesPerRow},
                                                    {"modulo", layout.modulo},
                                                    {"format", layout.format},
                                                    {"bytes_per_pixel", layout.bytesPerPixel}};
  for (const auto& [field, value] : fields) SetInteger(L, field, value);
  return 1;
}

// bitmap_pixel(bitmap, x, y[, value]) → the pixel's value (a colour, a pen or a bit); with a
// value, sets it first.
int BitmapPixel(lua_State* L) {
  MemoryBitmap* bitmap = CheckMemoryBitmap(L, 1);
  int32_t x = ArgCoordinate(L, 2), y = ArgCoordinate(L, 3);
  BitmapLayout layout = LockLayout(*bitmap);
  // Both coordinates are checked against the locked layout before any pixel is touched: a width of
  // 8 allows x from 0 to 7.
  if (x < 0 || x >= layout.width)
    ArgError(L, 2, "%d is outside the bitmap (0 to %d)", x, layout.width - 1);
  if (y < 0 || y >= layout.height)
    ArgError(L, 3, "%d is outside the bitmap (0 to %d)", y, layout.height - 1);
  // ArgPixelValue runs before the write, so a value that does not fit the type raises with the
  // pixel unchanged.
  if (!ArgOmitted(L, 4))
    WriteBitmapPixel(layout, bitmap->type, x, y, ArgPixelValue(L, 4, bitmap->type));
  // Read back from the bitmap, so after a write the script gets the value as stored.
  lua_pushinteger(L, ReadBitmapPixel(layout, bitmap->type, x, y));
  return 1;
}

int FillBitmap(lua_State* L) {
  MemoryBitmap* bitmap = CheckMemoryBitmap(L, 1);
  // Checked once, before the first write: a bad value leaves the whole bitmap as it was.
  uint32_t value = ArgPixelValue(L, 2, bitmap->type);
  BitmapLayout layout = LockLayout(*bitmap);
  for (int32_t y = 0; y < layout.height; ++y)
    for (int32_t x = 0; x < layout.width; ++x) WriteBitmapPixel(layout, bitmap->type, x, y, value);
  return 0;
}

// bitmap_bytes(bitmap) → the rows as they lie in memory, bytes_per_row bytes each.
int BitmapBytes(lua_State* L) {
  MemoryBitmap* bitmap = CheckMemoryBitmap(L, 1);
  BitmapLayout layout = LockLayout(*bitmap);
  // Lua copies the bytes, zeros included, so the string does not follow later drawing. Any padding
  // at the row ends is part of it: 3 rows of 16 bytes give 48.
  lua_pushlstring(L, reinterpret_cast<const char*>(layout.base),
                  static_cast<size_t>(layout.bytesPerRow) * static_cast<size_t>(layout.height));
  return 1;
}

int SetPalette(lua_State* L) {
  MemoryBitmap* bitmap = CheckMemoryBitmap(L, 1);
  if (bitmap->type == kSoftBitmapArgb) ArgError(L, 1, "argb bitmaps have no palette");
  if (lua_type(L, 2) != LUA_TTABLE) TypeError(L, 2, "table of colours");
  // ReadPalette reads the table on top of the stack, which need not be argument 2 when the script
  // passes more arguments.
  lua_pushvalue(L, 2);
  ReadPalette(L, 2, "the palette", &bitmap->palette);
  lua_pop(L, 1);
  return 0;
}

const luaL_Reg kFunctions[] = {{"new_memory_bitmap", &NewMemoryBitmap},
                               {"free_memory_bitmap", &FreeMemoryBitmap},
                               {"bitmap_info", &BitmapInfo},
                               {"bitmap_pixel", &BitmapPixel},
                               {"fill_bitmap", &FillBitmap},
                               {"bitmap_bytes", &BitmapBytes},
                               {"set_palette", &SetPalette},
                               {nullptr, nullptr}};

}  // namespace

void AddMemoryBitmapFunctions(lua_State* L) {
  AddFunctions(L, "tarnwick", kFunctions);
}

// Null only says that the value is no memory bitmap, so callers can go on to try other kinds. An
// object whose slot is empty or whose handle is null raises instead of returning, so a pointer
// that comes back has a handle.
MemoryBitmap* TestMemoryBitmap(lua_State* L, int index) {
  auto** slot = static_cast<MemoryBitmap**>(luaL_testudata(L, index, kMemoryBitmapType));
  if (slot == nullptr) return nullptr;
  if (*slot == nullptr || (*slot)->handle == nullptr) ArgError(L, index, "the bitmap was freed");
  return *slot;
}

}  // namespace runner
