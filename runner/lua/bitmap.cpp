// Memory bitmaps for scripts: the plug-in's plain blocks of pixels (32-bit colours, 8-bit pens
// with a palette, or 1 bit a pixel), which the host leaves to the plug-in once it has claimed the
// bitmap adapter (tarnwick.require{usebitmapadapter = true}). Scripts make them, fill them, read
// their pixels through a lock and blit them: the host reads them through the lock into one of its
// own bitmaps, which the plug-in then draws.
#include <algorithm>
#include <cstring>

#include "host/adapters.h"
#include "host/bitmaps.h"
#include "plugin/interface.h"
#include "runner/lua/args.h"
#include "runner/model/state.h"

namespace runner {
namespace {

// Lets scripts make, read, write and free blocks of pixels that the plug-in allocates. Each script
// object owns a MemoryBitmap, which pairs the plug-in's handle with the kind and palette kept on
// this side. Functions reach a live bitmap through CheckMemoryBitmap, ask Lock for its layout and
// then address the pixels directly, with the kind deciding how a pixel is stored. For drawing,
// TestMemoryBitmap has to accept a value before CopyMemoryBitmap turns it into a host bitmap.
constexpr char kMemoryBitmapType[] = "tarnwick.memory_bitmap";
constexpr int kPens = 256;

struct Kind {
  const char* name;
  int32_t type;
};
// NewMemoryBitmap looks names up here and BitmapInfo maps types back to them. The "unknown kind"
// message lists the names by hand and must be kept in step.
constexpr Kind kKinds[] = {
    {"argb", kSoftBitmapArgb}, {"pens", kSoftBitmapPens}, {"bits", kSoftBitmapBits}};

// A memory bitmap a script holds; freed through the plug-in when Lua collects the object.
struct MemoryBitmap {
  // Null until the allocation succeeds and again after FreeMemoryBitmap; CheckMemoryBitmap refuses
  // the object in both states.
  SoftBitmap* handle = nullptr;
  int32_t type = 0;
  // DefaultPalette sets the size and ReadPalette never changes it, so a stored pen or bit is
  // always a valid index.
  std::vector<uint32_t> palette;  // pens: a colour for each of the 256 pens; bits: 0 and 1

  MemoryBitmap() = default;
  // The destructor frees the handle, so a copy would free it a second time.
  MemoryBitmap(const MemoryBitmap&) = delete;
  MemoryBitmap& operator=(const MemoryBitmap&) = delete;
  ~MemoryBitmap() {
    if (handle != nullptr) CurrentRunner().plugin.entries.FreeBitMap(handle);
  }
};

// How the plug-in lays the bitmap out, as a lock and its attributes report it.
struct Layout {
  uint8_t* base = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerRow = 0;
  // Only passed on to scripts; row addresses are computed from bytesPerRow.
  int32_t modulo = 0;
  int32_t format = 0;
  int32_t bytesPerPixel = 0;
};

MemoryBitmap* CheckMemoryBitmap(lua_State* L, int index) {
  auto** slot = static_cast<MemoryBitmap**>(luaL_testudata(L, index, kMemoryBitmapType));
  if (slot == nullptr) TypeError(L, index, "memory bitmap");
  // An object can outlive its pixels: after free_memory_bitmap the script still holds it, with a
  // null handle.
  if (*slot == nullptr || (*slot)->handle == nullptr) ArgError(L, index, "the bitmap was freed");
  return *slot;
}

// Locks the bitmap for the length of one call: the plug-in's pixels never move, and its unlock
// has nothing to undo, but the host brackets every access as it would for any back-end.
Layout Lock(const MemoryBitmap& bitmap) {
  const host::EntryPoints& entries = CurrentRunner().plugin.entries;
  BitMapLock lock = {};
  entries.LockBitMap(bitmap.handle, nullptr, &lock);
  Layout layout;
  layout.base = static_cast<uint8_t*>(lock.base);
  layout.width = lock.width;
  layout.height = lock.height;
  layout.modulo = lock.modulo;
  layout.format = lock.pixelFormat;
  layout.bytesPerPixel = lock.bytesPerPixel;
  layout.bytesPerRow = entries.GetBitMapAttr(bitmap.handle, kSoftBitmapAttrBytesPerRow);
  // Callers go on using `base` after the unlock, which works only as long as the pixels stay where
  // they are.
  entries.UnLockBitMap(nullptr);
  return layout;
}

int32_t DefaultBytesPerRow(int32_t type, int32_t width) {
  if (type == kSoftBitmapArgb) return width * 4;
  // Rows of bits are rounded up to whole 16-bit words: a width of 17 needs 2 * ((17 + 15) / 16) =
  // 4 bytes, a width of 16 needs 2.
  if (type == kSoftBitmapBits) return 2 * ((width + 15) / 16);
  return width;
}

// A pixel's value: a colour, a pen or a bit.
uint32_t ReadPixel(const Layout& layout, int32_t type, int32_t x, int32_t y) {
  // The offset is computed in size_t, so that it does not overflow 32-bit arithmetic. The caller
  // has to keep x and y inside the bitmap; nothing is checked here.
  const uint8_t* row = layout.base + static_cast<size_t>(y) * layout.bytesPerRow;
  if (type == kSoftBitmapArgb) {
    uint32_t word;
    // Copying the bytes puts no alignment demand on the row's address.
    std::memcpy(&word, row + static_cast<size_t>(x) * 4, 4);
    return word;
  }
  // The leftmost pixel is the highest bit of its byte: x = 10 lies in row[1] and is shifted down
  // by 7 - 2 = 5.
  if (type == kSoftBitmapBits) return (row[x / 8] >> (7 - x % 8)) & 1;
  return row[x];
}

void WritePixel(const Layout& layout, int32_t type, int32_t x, int32_t y, uint32_t value) {
  uint8_t* row = layout.base + static_cast<size_t>(y) * layout.bytesPerRow;
  if (type == kSoftBitmapArgb) {
    std::memcpy(row + static_cast<size_t>(x) * 4, &value, 4);
  } else if (type == kSoftBitmapBits) {
    // For x = 10 the mask is 1 << 5 = 0x20; the other seven pixels of the byte keep their values.
    uint8_t bit = static_cast<uint8_t>(1u << (7 - x % 8));
    row[x / 8] = static_cast<uint8_t>((value & 1) != 0 ? row[x / 8] | bit : row[x / 8] & ~bit);
  } else {
    row[x] = static_cast<uint8_t>(value);
  }
}

uint32_t CheckValue(lua_State* L, int arg, int32_t type) {
  if (type == kSoftBitmapArgb) return ArgColour(L, arg);
  lua_Number value = ArgFinite(L, arg);
  lua_Number highest = type == kSoftBitmapBits ? 1 : kPens - 1;
  // The range is tested before the fraction is cut, so pen 254.7 becomes 254 and 255.5 is refused.
  // NaN and infinities have already failed in ArgFinite.
  if (!(value >= 0 && value <= highest))
    ArgError(L, arg, "%g is no %s (0 to %g)", value, type == kSoftBitmapBits ? "bit" : "pen",
             highest);
  return static_cast<uint32_t>(value);
}

// Reads a palette table at `index` into `palette`, which keeps its other entries.
void ReadPalette(lua_State* L, int arg, const char* what, std::vector<uint32_t>* palette) {
  // The table is expected on top of the stack; `arg` only numbers the argument in messages. A
  // shorter table replaces the first entries alone: two colours change pens 0 and 1.
  lua_Integer length = luaL_len(L, -1);
  if (length > static_cast<lua_Integer>(palette->size()))
    ArgError(L, arg, "%s has %lld colours; %zu at most", what, static_cast<long long>(length),
             palette->size());
  for (lua_Integer i = 1; i <= length; ++i) {
    lua_geti(L, -1, i);
    // A string that converts to a number passes too. Lua counts from 1 and pens from 0, hence the
    // i - 1 below. Colours before a bad one are already stored when the error is raised.
    if (!lua_isnumber(L, -1))
      ArgError(L, arg, "%s: colour %lld is not a number", what, static_cast<long long>(i));
    (*palette)[static_cast<size_t>(i - 1)] = ToColour(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
}

void DefaultPalette(int32_t type, std::vector<uint32_t>* palette) {
  if (type == kSoftBitmapBits) {
    *palette = {0xFF000000u, 0xFFFFFFFFu};
    return;
  }
  palette->resize(kPens);
  // An opaque grey ramp: the product repeats the pen in red, green and blue, so pen 128 becomes
  // 0xFF808080.
  for (uint32_t pen = 0; pen < kPens; ++pen) (*palette)[pen] = 0xFF000000u | pen * 0x010101u;
}

bool BitmapAdapterClaimed() {
  const auto& calls = host::DisplayAdapterCalls();
  // Only the latest call counts. The empty test comes first because back() needs at least one
  // element.
  return !calls.empty() && (calls.back().what & kAdapterMemoryBitmaps) != 0;
}

// new_memory_bitmap(kind, width, height[, options]) → memory bitmap.
int NewMemoryBitmap(lua_State* L) {
  const char* name = ArgString(L, 1);
  const Kind* kind = nullptr;
  for (const Kind& k : kKinds)
    if (std::strcmp(k.name, name) == 0) kind = &k;
  if (kind == nullptr) ArgError(L, 1, "unknown kind '%s' (argb, pens, bits)", name);
  int32_t width = ArgSide(L, 2), height = ArgSide(L, 3);
  Options options(L, 4, {"clear", "bytes_per_row", "data", "palette"});
  bool clear = options.Boolean("clear", true);
  int32_t least = DefaultBytesPerRow(kind->type, width);
  int32_t bytesPerRow = least;
  if (options.Has("bytes_per_row")) {
    // The copy of `data` into an argb bitmap at the end treats the pixels as one unbroken block,
    // which requires rows of exactly this length.
    if (kind->type == kSoftBitmapArgb)
      options.Error("bytes_per_row", "argb bitmaps have rows of width x 4 bytes");
    lua_Number asked = options.Finite("bytes_per_row", least);
    if (!(asked >= least && asked <= 4 * kMaxSide))
      options.Error("bytes_per_row", "%g is out of range (%d to %d)", asked, least,
                    4 * static_cast<int>(kMaxSide));
    bytesPerRow = static_cast<int32_t>(asked);
  }
  size_t bytes = static_cast<size_t>(bytesPerRow) * static_cast<size_t>(height);
  const char* data = options.String("data", nullptr);
  if (data != nullptr) {
    // String returns a bare pointer, and pixel data may contain zero bytes, so the length is taken
    // from the Lua string. The pointer outlives the pop because the options table still holds the
    // string.
    lua_getfield(L, 4, "data");
    size_t length = lua_rawlen(L, -1);
    lua_pop(L, 1);
    // The plug-in is handed a pointer without a length, so a short string has to be refused here.
    // A longer one is accepted.
    if (length < bytes)
      options.Error("data", "%zu bytes; %d rows of %d bytes need %zu", length, height, bytesPerRow,
                    bytes);
  }
  EnsureRequired(L);
  if (!BitmapAdapterClaimed())
    FunctionError(L,
                  "memory bitmaps are the plug-in's only when it is required with "
                  "usebitmapadapter (tarnwick.require{usebitmapadapter = true})");
  // Lua owns the object before the plug-in allocates anything, so an error raised further down
  // leaves the handle and the palette to the collector.
  auto** slot = NewOwnedObject<MemoryBitmap, kMemoryBitmapType>(L);
  *slot = new MemoryBitmap;
  MemoryBitmap& bitmap = **slot;
  bitmap.type = kind->type;
  DefaultPalette(kind->type, &bitmap.palette);
  // Pushes the table or nil, so the single pop after this block balances both cases.
  if (options.PushTable("palette")) {
    if (kind->type == kSoftBitmapArgb) options.Error("palette", "argb bitmaps have no palette");
    ReadPalette(L, 4, "the palette", &bitmap.palette);
  }
  lua_pop(L, 1);
  // Types 1 and 2 take their rows' length and first bytes from the tags; the host writes an
  // argb bitmap's first pixels itself.
  TagItem tags[] = {{kSoftBitmapTagBytesPerRow, static_cast<uintptr_t>(bytesPerRow)},
                    {kSoftBitmapTagData, reinterpret_cast<uintptr_t>(data)},
                    {0, 0}};
  // A zero tag ends the list, so this removes the data entry and keeps the row length.
  if (data == nullptr || kind->type == kSoftBitmapArgb) tags[1] = {0, 0};
  bitmap.handle = PLUGIN_ENTRY(L, AllocBitMap)(kind->type, width, height,
                                               clear ? kSoftBitmapFlagClear : 0, tags);
  if (bitmap.handle == nullptr)
    FunctionError(L, "the plug-in cannot make a bitmap of %d x %d", width, height);
  if (data != nullptr && kind->type == kSoftBitmapArgb) {
    Layout layout = Lock(bitmap);
    std::memcpy(layout.base, data, bytes);
  }
  return 1;
}

int FreeMemoryBitmap(lua_State* L) {
  MemoryBitmap* bitmap = CheckMemoryBitmap(L, 1);
  CurrentRunner().plugin.entries.FreeBitMap(bitmap->handle);
  // Keeps the destructor from freeing the handle again when Lua collects the object.
  bitmap->handle = nullptr;
  return 0;
}

// bitmap_info(bitmap) → {kind, width, height, bytes_per_row, modulo, format, bytes_per_pixel}.
int BitmapInfo(lua_State* L) {
  MemoryBitmap* bitmap = CheckMemoryBitmap(L, 1);
  Layout layout = Lock(*bitmap);
  lua_createtable(L, 0, 7);
  // Must push exactly one name for the lua_setfield below; it does, because the type was taken
  // from this same table.
  for (const Kind& kind : kKinds)
    if (kind.type == bitmap->type) lua_pushstring(L, kind.name);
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
  Layout layout = Lock(*bitmap);
  // `layout` has no destructor, so these errors may leave by longjmp.
  if (x < 0 || x >= layout.width)
    ArgError(L, 2, "%d is outside the bitmap (0 to %d)", x, layout.width - 1);
  if (y < 0 || y >= layout.height)
    ArgError(L, 3, "%d is outside the bitmap (0 to %d)", y, layout.height - 1);
  // The value is checked for the bitmap's kind before the write. The read below then returns what
  // was stored, so a pen given as 7.9 comes back as 7.
  if (!ArgOmitted(L, 4)) WritePixel(layout, bitmap->type, x, y, CheckValue(L, 4, bitmap->type));
  lua_pushinteger(L, ReadPixel(layout, bitmap->type, x, y));
  return 1;
}

int FillBitmap(lua_State* L) {
  MemoryBitmap* bitmap = CheckMemoryBitmap(L, 1);
  // Checked before the first write, so a bad value leaves the bitmap unchanged.
  uint32_t value = CheckValue(L, 2, bitmap->type);
  Layout layout = Lock(*bitmap);
  for (int32_t y = 0; y < layout.height; ++y)
    for (int32_t x = 0; x < layout.width; ++x) WritePixel(layout, bitmap->type, x, y, value);
  return 0;
}

// bitmap_bytes(bitmap) → the rows as they lie in memory, bytes_per_row bytes each.
int BitmapBytes(lua_State* L) {
  MemoryBitmap* bitmap = CheckMemoryBitmap(L, 1);
  Layout layout = Lock(*bitmap);
  // The Lua string is a copy, so later writes to the bitmap do not show in it. Row padding is
  // included: 3 rows of 16 bytes give 48 bytes even if the pens bitmap is 10 wide.
  lua_pushlstring(L, reinterpret_cast<const char*>(layout.base),
                  static_cast<size_t>(layout.bytesPerRow) * static_cast<size_t>(layout.height));
  return 1;
}

int SetPalette(lua_State* L) {
  MemoryBitmap* bitmap = CheckMemoryBitmap(L, 1);
  if (bitmap->type == kSoftBitmapArgb) ArgError(L, 1, "argb bitmaps have no palette");
  if (lua_type(L, 2) != LUA_TTABLE) TypeError(L, 2, "table of colours");
  // Extra arguments may lie above slot 2, and ReadPalette looks at the top of the stack, so the
  // table is pushed there first.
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

void AddBitmapFunctions(lua_State* L) {
  AddFunctions(L, "tarnwick", kFunctions);
}

bool TestMemoryBitmap(lua_State* L, int index, int32_t* width, int32_t* height) {
  auto** slot = static_cast<MemoryBitmap**>(luaL_testudata(L, index, kMemoryBitmapType));
  // Any other value is no error, and width and height are left untouched, so the caller can go on
  // to try another kind of object. A freed memory bitmap does raise one.
  if (slot == nullptr) return false;
  if (*slot == nullptr || (*slot)->handle == nullptr) ArgError(L, index, "the bitmap was freed");
  Layout layout = Lock(**slot);
  *width = layout.width;
  *height = layout.height;
  return true;
}

HostCopy CopyMemoryBitmap(lua_State* L, int index) {
  // No check is made: the caller must already know that the slot holds a live memory bitmap.
  MemoryBitmap& bitmap = **static_cast<MemoryBitmap**>(lua_touserdata(L, index));
  Layout layout = Lock(bitmap);
  // From here on C++ objects with destructors may be alive, so no Lua call that can raise an error
  // belongs below.
  HostCopy copy;
  size_t count = static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height);
  if (bitmap.type == kSoftBitmapPens) {
    std::vector<uint8_t> pens(count);
    // Copies just the first `width` bytes of each row, which leaves the padding out and packs the
    // pens tightly.
    for (int32_t y = 0; y < layout.height; ++y)
      std::memcpy(&pens[static_cast<size_t>(y) * layout.width],
                  layout.base + static_cast<size_t>(y) * layout.bytesPerRow,
                  static_cast<size_t>(layout.width));
    copy.bitmap = host::MakePenBitmap(layout.width, layout.height, pens, bitmap.palette);
    // Set for pens alone; the other kinds return with the palette untouched.
    copy.palette = bitmap.palette;
    return copy;
  }
  std::vector<uint32_t> pixels(count);
  for (int32_t y = 0; y < layout.height; ++y)
    for (int32_t x = 0; x < layout.width; ++x) {
      uint32_t value = ReadPixel(layout, bitmap.type, x, y);
      // Bits turn into colours here: 0 and 1 select the two palette entries, while argb values are
      // taken as they are.
      pixels[static_cast<size_t>(y) * layout.width + x] =
          bitmap.type == kSoftBitmapBits ? bitmap.palette[value] : value;
    }
  copy.bitmap = host::MakeArgbBitmap(layout.width, layout.height, pixels);
  return copy;
}

}  // namespace runner
