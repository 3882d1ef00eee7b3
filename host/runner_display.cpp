// The display side of the `tarnwick` table: requiring the plug-in, displays, drawing into
// displays and brushes, host bitmaps from image files or pixel tables, double buffering, brushes
// (video bitmaps) and their scaled or rotated copies.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "display/display_record.h"
#include "host/bitmaps.h"
#include "host/events.h"
#include "host/options.h"
#include "host/runner_state.h"
#include "host/runtime.h"
#include "host/script.h"
#include "plugin/values.h"
#include "render/render_target.h"
#include "render/video_bitmap.h"

namespace host {
namespace {

// Lua functions that check a script's arguments, turn its display, brush and bitmap objects into
// the plug-in's records and call the plug-in's entries with them. Display and brush objects carry
// handles that are looked up again on use, so an object that outlives its record raises a Lua
// error; a bitmap object owns its pixels on the host side. The runner's lists of displays and
// brushes are the shared state: opening and allocating append to them, CloseDisplayEntry and
// FreeBrushEntry remove from them, and a display's brushes go before the display. Drawing also
// keeps the flag that tells the final capture where the last frame is.
constexpr char kBitmapObjectType[] = "tarnwick.bitmap";
// Limit on the sizes a script gives. 16384 × 16384 is 268,435,456 pixels, so a count that passed
// CheckSize still fits the int that the messages and lua_createtable take.
constexpr int64_t kMaxSide = 16384;

// The display flags and attribute tags the runner passes.
constexpr uint32_t kAttributeHostHandlesClose = 1;
// Goes into the last member given to SetDisplayScaling, and only while the window and buffer sizes
// differ.
constexpr uint32_t kDisplayShownScaled = 0x20;
// This tag and the next carry the address of a uint32_t for ReadVideoPixels to fill in, not a
// value.
constexpr uint32_t kVideoPixelsTagAlpha = 1;
constexpr uint32_t kVideoPixelsTagFormat = 2;
constexpr int32_t kVideoMethodAlpha = 1;

// A host bitmap a script holds: the pixels and, when they carry alpha, the alpha channel.
struct HostImage {
  std::unique_ptr<HostBitmap> bitmap;
  // Null stands for fully opaque and goes to the plug-in as it is in control.alpha. It also stays
  // null when the image file has no transparency, without a look at the pixels.
  std::unique_ptr<HostAlpha> alpha;
};

// The step through uint32_t keeps a negative value from being sign-extended on a 64-bit machine:
// -1 becomes 0x00000000FFFFFFFF, not sixteen F digits.
uintptr_t Word(int32_t value) {
  return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}

// The tag holds just the number and keeps nothing alive, so the object pointed at must live at
// least until the plug-in call returns.
template <typename T>
uintptr_t Address(T* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

// ---- Arguments ----------------------------------------------------------------------------------

int32_t CheckInt(lua_State* L, int index) {
  // luaL_checknumber takes fractions and numeric strings, where luaL_checkinteger would raise an
  // error for 2.5.
  return TruncToInt32(luaL_checknumber(L, index));
}

uint32_t ToColour(lua_Number value) {
  // std::clamp hands NaN through unchanged, and converting NaN to an integer is undefined, so it
  // is settled first.
  if (std::isnan(value)) return 0;
  // Going through int64_t lets signed colours wrap to their bit pattern: -1 gives 0xFFFFFFFF and
  // -16777216 gives 0xFF000000. Values beyond the range stop at its ends, so 5000000000 also gives
  // 0xFFFFFFFF.
  return static_cast<uint32_t>(
      static_cast<int64_t>(std::clamp<lua_Number>(value, -4294967296.0, 4294967295.0)));
}

uint32_t CheckColour(lua_State* L, int index) {
  return ToColour(luaL_checknumber(L, index));
}

// A missing argument and nil both mean no options. Anything else that is not a table raises an
// error, so a misplaced argument is not silently ignored.
bool HasOptions(lua_State* L, int index) {
  if (lua_isnoneornil(L, index)) return false;
  luaL_checktype(L, index, LUA_TTABLE);
  return true;
}

// Field readers of an options table at `index` (absolute); a missing table or field gives the
// fallback, a field of the wrong type raises an error naming it.
lua_Number NumberField(lua_State* L, int index, const char* name, lua_Number fallback) {
  if (!HasOptions(L, index)) return fallback;
  lua_getfield(L, index, name);
  lua_Number value = fallback;
  if (!lua_isnil(L, -1)) {
    // lua_isnumber also accepts a string that converts to a number, so "12" is read as 12.
    if (!lua_isnumber(L, -1)) luaL_error(L, "option '%s' must be a number", name);
    value = lua_tonumber(L, -1);
  }
  lua_pop(L, 1);
  return value;
}

// Tells an absent field from one set to false, which the fallback readers cannot. LoadBrush needs
// this for alpha and Blit for opacity.
bool HasField(lua_State* L, int index, const char* name) {
  if (!HasOptions(L, index)) return false;
  bool present = lua_getfield(L, index, name) != LUA_TNIL;
  lua_pop(L, 1);
  return present;
}

// The fallback makes the trip through lua_Number unchanged, since a double holds any 32-bit
// integer exactly.
int32_t IntField(lua_State* L, int index, const char* name, int32_t fallback) {
  return TruncToInt32(NumberField(L, index, name, fallback));
}

bool BoolField(lua_State* L, int index, const char* name, bool fallback) {
  if (!HasOptions(L, index)) return fallback;
  lua_getfield(L, index, name);
  bool value = fallback;
  if (!lua_isnil(L, -1)) {
    // Strict on purpose of meaning: by Lua's own truth rules 0 and the string "false" would both
    // count as true.
    if (!lua_isboolean(L, -1)) luaL_error(L, "option '%s' must be true or false", name);
    value = lua_toboolean(L, -1);
  }
  lua_pop(L, 1);
  return value;
}

// The string stays valid while the options table holds it.
const char* StringField(lua_State* L, int index, const char* name, const char* fallback) {
  if (!HasOptions(L, index)) return fallback;
  lua_getfield(L, index, name);
  const char* value = fallback;
  if (!lua_isnil(L, -1)) {
    // A number is refused although lua_tostring could convert it. The conversion would make a new
    // string held by the stack slot alone, and the returned pointer could dangle after the pop.
    if (lua_type(L, -1) != LUA_TSTRING) luaL_error(L, "option '%s' must be a string", name);
    value = lua_tostring(L, -1);
  }
  lua_pop(L, 1);
  return value;
}

// Does not return when a side is out of range: 1 and 16384 pass, 0 and 16385 raise. Callers run it
// before they allocate anything of that size.
void CheckSize(lua_State* L, int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
    luaL_error(L, "size %d x %d is out of range (1 to %d a side)", static_cast<int>(width),
               static_cast<int>(height), static_cast<int>(kMaxSide));
}

// Fills width × height words from a pixel source at `index`: a table of at least width × height
// colours, row by row, or a function (x, y) → colour. The words belong to a Lua object, so an
// error raised on the way leaves nothing behind.
void ReadPixelSource(lua_State* L, int index, int32_t width, int32_t height, uint32_t* out) {
  int64_t count = int64_t{width} * height;
  if (lua_type(L, index) == LUA_TTABLE) {
    // luaL_len and lua_geti honour metamethods, so a proxy object with __len and __index works as
    // a pixel table. Extra entries beyond count are ignored.
    lua_Integer length = luaL_len(L, index);
    if (length < count)
      luaL_error(L, "the pixel table holds %d colours; %d x %d needs %d", static_cast<int>(length),
                 width, height, static_cast<int>(count));
    for (int64_t i = 0; i < count; ++i) {
      // Lua counts from 1 and the buffer from 0. For a width of 4, the pixel at (1, 2) is table
      // entry 10 and out[9].
      lua_geti(L, index, i + 1);
      if (!lua_isnumber(L, -1)) luaL_error(L, "pixel %d is not a colour", static_cast<int>(i + 1));
      out[i] = ToColour(lua_tonumber(L, -1));
      lua_pop(L, 1);
    }
    return;
  }
  luaL_checktype(L, index, LUA_TFUNCTION);
  // The function is called with coordinates from 0, x running fastest: a 2 x 2 source asks for (0,
  // 0), (1, 0), (0, 1), (1, 1). A script function with side effects sees that order.
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      lua_pushvalue(L, index);
      lua_pushinteger(L, x);
      lua_pushinteger(L, y);
      lua_call(L, 2, 1);
      if (!lua_isnumber(L, -1))
        luaL_error(L, "the pixel function gave no colour at (%d, %d)", x, y);
      out[int64_t{y} * width + x] = ToColour(lua_tonumber(L, -1));
      lua_pop(L, 1);
    }
  }
}

// ---- Objects ------------------------------------------------------------------------------------

// A new, empty bitmap object on the stack; the slot receives the HostImage.
HostImage** NewBitmapObject(lua_State* L) {
  return NewOwnedObject<HostImage, kBitmapObjectType>(L);
}

// Null for a value of another type and also for a bitmap object whose slot is still empty. It
// raises nothing, so callers can go on to try a brush or a display.
HostImage* TestBitmap(lua_State* L, int index) {
  auto** slot = static_cast<HostImage**>(luaL_testudata(L, index, kBitmapObjectType));
  return slot != nullptr ? *slot : nullptr;
}

// An alpha channel for pixels that are not all opaque, else null.
std::unique_ptr<HostAlpha> AlphaOf(int32_t width, int32_t height, const uint32_t* pixels) {
  // The cast comes before the multiplication, so the product is formed in size_t and not in 32
  // bits.
  size_t count = static_cast<size_t>(width) * height;
  // One pixel with a top byte below 0xFF is enough to make a channel for the whole image.
  bool opaque = std::all_of(pixels, pixels + count, [](uint32_t p) { return (p >> 24) == 0xFF; });
  if (opaque) return nullptr;
  std::vector<uint8_t> values(count);
  for (size_t i = 0; i < count; ++i) values[i] = static_cast<uint8_t>(pixels[i] >> 24);
  return MakeAlphaChannel(width, height, values);
}

// The pointer leads into the runner's own list and must not be used after that brush is freed.
BrushEntry* FindBrushEntry(const VideoBitmap* bitmap) {
  for (BrushEntry& entry : CurrentRunner().brushes)
    if (entry.bitmap == bitmap) return &entry;
  return nullptr;
}

// Has three outcomes: null when the value is no brush object, the entry for a live brush, and a
// Lua error for a brush object whose handle or entry is gone. Callers that try several types
// therefore still report a freed brush as such.
BrushEntry* TestBrush(lua_State* L, int index) {
  if (luaL_testudata(L, index, kBrushObjectType) == nullptr) return nullptr;
  HostHandle handle;
  GetHandleArg(L, index, &handle);
  auto* bitmap = static_cast<VideoBitmap*>(FindVideoBitmap(&handle, 0));
  BrushEntry* entry = bitmap != nullptr ? FindBrushEntry(bitmap) : nullptr;
  if (entry == nullptr) luaL_argerror(L, index, "the brush was freed");
  return entry;
}

// luaL_typeerror does not return, so the result is not null.
BrushEntry* CheckBrush(lua_State* L, int index) {
  BrushEntry* entry = TestBrush(L, index);
  if (entry == nullptr) luaL_typeerror(L, index, "brush");
  return entry;
}

// What drawing lands in: a display or a brush.
struct Target {
  // A VideoBitmap when brush is set, else a DisplayRecord. The type is lost here, so drawing calls
  // must pass the matching flag, kDrawDestVideo or kBltDestVideo, for a brush.
  void* destination;
  DisplayEntry* display;  // the display drawn into, or the brush's display
  BrushEntry* brush;      // null for a display
};

Target CheckTarget(lua_State* L, int index) {
  if (BrushEntry* brush = TestBrush(L, index)) return {brush->bitmap, brush->display, brush};
  if (luaL_testudata(L, index, kDisplayObjectType) != nullptr) {
    DisplayEntry* entry = CheckDisplay(L, index);
    return {entry->record, entry, nullptr};
  }
  // Raises and does not come back; the return after it is not reached.
  luaL_typeerror(L, index, "display or brush");
  return {nullptr, nullptr, nullptr};
}

// Drawing into a single-buffered display presents at once.
void NoteDrawn(const Target& target) {
  // Sends CaptureFinalFrame to the pixel buffer instead of the image kept from the last flip.
  // Drawing into a brush or a double-buffered display shows nothing yet, so the flag stays as it
  // was.
  if (target.brush == nullptr && !target.display->doubleBuffered)
    target.display->lastPresentedByFlip = false;
}

// The entry is listed before the Lua object is made: if making the object raises an error,
// FreeAllBrushes still finds the bitmap and frees it at the end of the run.
void PushBrush(lua_State* L, Runner& runner, VideoBitmap* bitmap, DisplayEntry* display,
               int32_t width, int32_t height) {
  runner.brushes.push_back({bitmap, display, width, height});
  PushBrushObject(L, RegisterVideoBitmap(bitmap));
}

// The handle goes first, so no lookup can reach the bitmap once the plug-in has freed it. After
// the free the pointer is used for comparison alone. The Lua object may live on; its next use
// gives the "freed" error.
void FreeBrushEntry(Runner& runner, VideoBitmap* bitmap) {
  UnregisterVideoBitmap(bitmap);
  runner.plugin.entries.FreeVideoBitMap(bitmap);
  std::erase_if(runner.brushes, [bitmap](const BrushEntry& e) { return e.bitmap == bitmap; });
}

void CloseDisplayEntry(Runner& runner, DisplayEntry* entry) {
  // Must come before the record is closed, because the capture may copy the record's pixel buffer.
  if (entry->first) CaptureFinalFrame(entry);
  // The brushes are collected first because FreeBrushEntry erases from the list this loop walks.
  std::vector<VideoBitmap*> owned;
  for (const BrushEntry& brush : runner.brushes)
    if (brush.display == entry) owned.push_back(brush.bitmap);
  for (VideoBitmap* bitmap : owned) FreeBrushEntry(runner, bitmap);
  UnregisterDisplay(entry->record);
  ClearDisplayScaling(entry->record);
  runner.plugin.entries.CloseDisplay(entry->record);
  // Drops the registry's hold on the display object, so Lua can collect it once the script lets go
  // too.
  if (runner.L != nullptr) luaL_unref(runner.L, LUA_REGISTRYINDEX, entry->objectRef);
  // Destroys the DisplayEntry itself, so the caller's pointer is dead from here on.
  std::erase_if(runner.displays, [entry](const auto& e) { return e.get() == entry; });
}

// The host shows a display scaled while its window and its buffer differ in size.
void AnswerScaling(const DisplayEntry* entry) {
  bool scaled =
      entry->windowWidth != entry->bufferWidth || entry->windowHeight != entry->bufferHeight;
  if (!scaled) {
    ClearDisplayScaling(entry->record);
    return;
  }
  // The size passed is the window's. A 640 x 480 buffer in a 1280 x 960 window gives {1280, 960, 0
  // or 1 for smooth, 0x20}; once both are equal again the branch above clears the scaling.
  SetDisplayScaling(entry->record, {static_cast<uint32_t>(entry->windowWidth),
                                    static_cast<uint32_t>(entry->windowHeight),
                                    entry->smooth ? 1u : 0u, kDisplayShownScaled});
}

// ---- The plug-in --------------------------------------------------------------------------------

// Option values: numbers as they are, true and false as 1 and 0, strings as text.
int Require(lua_State* L) {
  Runner& runner = CurrentRunner();
  // The flag is set only after success, so a script may try again after a failed require.
  if (runner.required) return luaL_error(L, "the plug-in is already required");
  PLUGIN_ENTRY(L, RequirePlugin);
  bool given = HasOptions(L, 1);
  if (given) {
    // This first pass only checks types. A Lua error may leave by longjmp and skip C++
    // destructors, so wrong options must be found while no string, vector or OptionList is alive.
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
      // Tested before lua_tostring touches the key: on a number key that call would change it to a
      // string in place and confuse lua_next.
      if (lua_type(L, -2) != LUA_TSTRING) return luaL_error(L, "option names must be strings");
      int type = lua_type(L, -1);
      if (type != LUA_TNUMBER && type != LUA_TBOOLEAN && type != LUA_TSTRING)
        return luaL_error(L, "option '%s' must be a number, a boolean or a string",
                          lua_tostring(L, -2));
      // Takes off the value and leaves the key, from which lua_next continues.
      lua_pop(L, 1);
    }
  }
  // Declared outside the block so that an error is raised after the block's containers have been
  // destroyed.
  int32_t result;
  {
    // Options in name order, so a script's run does not depend on the table's order.
    std::vector<std::string> names;
    if (given) {
      lua_pushnil(L);
      while (lua_next(L, 1) != 0) {
        names.emplace_back(lua_tostring(L, -2));
        lua_pop(L, 1);
      }
    }
    std::sort(names.begin(), names.end());
    OptionList options;
    for (const std::string& name : names) {
      // A raw read runs no metamethods, so script code cannot raise an error while the containers
      // are alive.
      lua_pushstring(L, name.c_str());
      lua_rawget(L, 1);
      if (lua_type(L, -1) == LUA_TSTRING)
        options.Text(name, lua_tostring(L, -1));
      else if (lua_type(L, -1) == LUA_TBOOLEAN)
        options.Number(name, lua_toboolean(L, -1) ? 1.0 : 0.0);
      else
        options.Number(name, lua_tonumber(L, -1));
      lua_pop(L, 1);
    }
    std::vector<TagItem> tags = RequireTags({&options});
    // RaiseHostError reports whatever argument is recorded, so one left by an earlier failure is
    // cleared before the call.
    ClearErrorArgument();
    result = runner.plugin.entries.RequirePlugin(nullptr, nullptr, nullptr, nullptr, tags.data());
  }
  if (result != 0) return RaiseHostError(L, result);
  runner.required = true;
  return 0;
}

int Rgb(lua_State* L) {
  // Missing components default to 0, and alpha to 255. Fractions are cut off and the result is
  // held to 0..255, so a large component cannot spill into its neighbour: rgb(300, -5, 0) equals
  // rgb(255, 0, 0).
  auto component = [L](int index, lua_Integer fallback) {
    lua_Integer v = static_cast<lua_Integer>(luaL_optnumber(L, index, fallback));
    return static_cast<uint32_t>(std::clamp<lua_Integer>(v, 0, 255));
  };
  uint32_t r = component(1, 0), g = component(2, 0), b = component(3, 0), a = component(4, 255);
  // The sum is unsigned, so the script gets a positive integer: rgb(255, 128, 0) is 0xFFFF8000, or
  // 4294934528.
  lua_pushinteger(L, (a << 24) | (r << 16) | (g << 8) | b);
  return 1;
}

// ---- Displays -----------------------------------------------------------------------------------

int OpenDisplayFn(lua_State* L) {
  Runner& runner = CurrentRunner();
  const char* title = StringField(L, 1, "title", "Tarnwick");
  int32_t width = IntField(L, 1, "width", 640);
  int32_t height = IntField(L, 1, "height", 480);
  int32_t x = IntField(L, 1, "x", SDL_WINDOWPOS_CENTERED);
  int32_t y = IntField(L, 1, "y", SDL_WINDOWPOS_CENTERED);
  // The buffer takes the window's size unless told otherwise; giving only buffer_width changes one
  // side and turns scaling on.
  int32_t bufferWidth = IntField(L, 1, "buffer_width", width);
  int32_t bufferHeight = IntField(L, 1, "buffer_height", height);
  uint32_t flags = 0;
  if (BoolField(L, 1, "borderless", false)) flags |= kDisplayBorderless;
  if (BoolField(L, 1, "sizeable", false)) flags |= kDisplaySizeable;
  if (BoolField(L, 1, "fullscreen", false)) flags |= kDisplayFullscreen;
  if (BoolField(L, 1, "keep_screen_on", false)) flags |= kDisplayNoScreenSaver;
  bool smooth = BoolField(L, 1, "smooth", false);
  bool handleClose = BoolField(L, 1, "handle_close", false);
  CheckSize(L, width, height);
  CheckSize(L, bufferWidth, bufferHeight);
  // A script that has not called require gets the plug-in required here with no options. The
  // options above are already checked, so a bad one is reported before that happens.
  EnsureRequired(L);

  // The entry exists before the display because its address goes to the plug-in as the host
  // display. Holding it by unique_ptr keeps that address fixed while the list grows;
  // FindDisplayEntry later matches it.
  runner.displays.push_back(std::make_unique<DisplayEntry>());
  DisplayEntry* entry = runner.displays.back().get();
  const TagItem tags[] = {{kDisplayTagBufferWidth, Word(bufferWidth)},
                          {kDisplayTagBufferHeight, Word(bufferHeight)},
                          {kDisplayTagHostDisplay, Address(entry)},
                          {kDisplayTagLinear, smooth ? 1u : 0u},
                          {0, 0}};
  DisplayRecord* d = PLUGIN_ENTRY(L, OpenDisplay)(title, x, y, width, height, flags, tags);
  // Takes back the entry just added, so the list holds no display that failed to open.
  if (d == nullptr) {
    runner.displays.pop_back();
    return luaL_error(L, "cannot open the display (%s)", SDL_GetError());
  }
  entry->record = d;
  // True for the first display opened in the whole run. Closing it and opening another does not
  // pass the mark on, and a failed open does not use it up.
  entry->first = !runner.openedDisplay;
  runner.openedDisplay = true;
  entry->windowWidth = width;
  entry->windowHeight = height;
  entry->bufferWidth = bufferWidth;
  entry->bufferHeight = bufferHeight;
  entry->smooth = smooth;
  // Needs the sizes and the smooth setting stored above.
  AnswerScaling(entry);
  if (handleClose) {
    const TagItem attributes[] = {{kAttributeHostHandlesClose, 1}, {0, 0}};
    PLUGIN_ENTRY(L, SetDisplayAttributes)(d, attributes);
  }
  // The object is pushed twice: luaL_ref takes one copy for the registry and the other is
  // returned. PushDisplay can then hand out the same object later, so scripts can compare displays
  // with ==.
  PushDisplayObject(L, RegisterDisplay(d));
  lua_pushvalue(L, -1);
  entry->objectRef = luaL_ref(L, LUA_REGISTRYINDEX);
  return 1;
}

int CloseDisplayFn(lua_State* L) {
  // Frees the display's brushes as well. Closing a display a second time raises the error from
  // CheckDisplay.
  CloseDisplayEntry(CurrentRunner(), CheckDisplay(L, 1));
  return 0;
}

int SetTitle(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  PLUGIN_ENTRY(L, SetDisplayTitle)(entry->record, luaL_checkstring(L, 2));
  return 0;
}

// Width and height of a display's buffer, a brush or a bitmap.
int Size(lua_State* L) {
  // The types are tried in turn, the display last because CheckDisplay raises for whatever is left
  // over.
  if (HostImage* image = TestBitmap(L, 1)) {
    lua_pushinteger(L, image->bitmap->width);
    lua_pushinteger(L, image->bitmap->height);
    return 2;
  }
  if (BrushEntry* brush = TestBrush(L, 1)) {
    lua_pushinteger(L, brush->width);
    lua_pushinteger(L, brush->height);
    return 2;
  }
  DisplayEntry* entry = CheckDisplay(L, 1);
  // These are the buffer's sides, which drawing coordinates refer to; they stay the same when the
  // window is resized.
  lua_pushinteger(L, entry->bufferWidth);
  lua_pushinteger(L, entry->bufferHeight);
  return 2;
}

// ---- Drawing ------------------------------------------------------------------------------------

int Rect(lua_State* L) {
  Target target = CheckTarget(L, 1);
  int32_t x = CheckInt(L, 2), y = CheckInt(L, 3), w = CheckInt(L, 4), h = CheckInt(L, 5);
  uint32_t colour = CheckColour(L, 6);
  // The last argument tells the plug-in how to read the untyped destination: kDrawDestVideo for a
  // brush, 0 for a display.
  PLUGIN_ENTRY(L, RectFill)
  (target.destination, x, y, w, h, colour, target.brush != nullptr ? kDrawDestVideo : 0);
  NoteDrawn(target);
  return 0;
}

int Pixel(lua_State* L) {
  Target target = CheckTarget(L, 1);
  int32_t x = CheckInt(L, 2), y = CheckInt(L, 3);
  uint32_t colour = CheckColour(L, 4);
  PLUGIN_ENTRY(L, WritePixel)
  (target.destination, x, y, colour, target.brush != nullptr ? kDrawDestVideo : 0);
  // Reached only after the argument checks, so a call with a bad argument leaves the capture flag
  // alone.
  NoteDrawn(target);
  return 0;
}

int LineFn(lua_State* L) {
  Target target = CheckTarget(L, 1);
  int32_t x1 = CheckInt(L, 2), y1 = CheckInt(L, 3), x2 = CheckInt(L, 4), y2 = CheckInt(L, 5);
  uint32_t colour = CheckColour(L, 6);
  // Needs the same destination flag as RectFill, since a brush and a display arrive through the
  // same pointer parameter.
  PLUGIN_ENTRY(L, Line)
  (target.destination, x1, y1, x2, y2, colour, target.brush != nullptr ? kDrawDestVideo : 0);
  NoteDrawn(target);
  return 0;
}

// Builds the transformation of a blit or a brush copy from its options: `matrix` {a, b, c, d},
// or `angle` (degrees, clockwise on the screen) with `scale`, `scale_x` and `scale_y`. False when
// the options ask for none.
bool ReadTransform(lua_State* L, int index, Matrix2x2* matrix) {
  // A matrix wins: angle and the scale options are not looked at when one is given.
  if (HasField(L, index, "matrix")) {
    lua_getfield(L, index, "matrix");
    luaL_checktype(L, -1, LUA_TTABLE);
    // Table entries 1 to 4 land in a, b, c, d in this order. TransformedBox shows their use: x' =
    // a·x + c·y and y' = b·x + d·y.
    double* out[] = {&matrix->a, &matrix->b, &matrix->c, &matrix->d};
    for (int i = 0; i < 4; ++i) {
      lua_geti(L, -1, i + 1);
      if (!lua_isnumber(L, -1)) luaL_error(L, "the matrix needs four numbers a, b, c, d");
      *out[i] = lua_tonumber(L, -1);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return true;
  }
  // Presence counts, not the value: scale = 1 alone still gives a transformation, the identity.
  bool any = HasField(L, index, "angle") || HasField(L, index, "scale") ||
             HasField(L, index, "scale_x") || HasField(L, index, "scale_y");
  if (!any) return false;
  double angle = NumberField(L, index, "angle", 0.0) * std::numbers::pi / 180.0;
  // scale serves both axes and each axis option overrides it: scale = 2 with scale_y = 3 gives 2
  // across and 3 down.
  double scale = NumberField(L, index, "scale", 1.0);
  double sx = NumberField(L, index, "scale_x", scale);
  double sy = NumberField(L, index, "scale_y", scale);
  // Scaling after the rotation: the plug-in reads the scale factors back as the row lengths.
  double c = std::cos(angle), s = std::sin(angle);
  // pi is not exact in a double, so the cosine of 90 degrees comes out near 6e-17. Snapping to
  // zero keeps quarter turns exact: angle 90 with scale 2 gives {0, 2, -2, 0}, which sends (1, 0)
  // to (0, 2), downwards on the screen.
  if (std::fabs(c) < 1e-12) c = 0.0;
  if (std::fabs(s) < 1e-12) s = 0.0;
  *matrix = {sx * c, sy * s, -sx * s, sy * c};
  return true;
}

int Blit(lua_State* L) {
  Target target = CheckTarget(L, 1);
  HostImage* image = TestBitmap(L, 2);
  // Tried only when argument 2 is no bitmap; a freed brush raises its own error here.
  BrushEntry* brush = image == nullptr ? TestBrush(L, 2) : nullptr;
  if (image == nullptr && brush == nullptr) return luaL_typeerror(L, 2, "bitmap or brush");
  if (image != nullptr && image->bitmap == nullptr) return luaL_argerror(L, 2, "empty bitmap");
  int32_t x = CheckInt(L, 3), y = CheckInt(L, 4);
  int32_t sourceWidth = image != nullptr ? image->bitmap->width : brush->width;
  int32_t sourceHeight = image != nullptr ? image->bitmap->height : brush->height;

  BltBitMapControl control = {};
  control.srcX = IntField(L, 5, "src_x", 0);
  control.srcY = IntField(L, 5, "src_y", 0);
  control.dstX = x;
  control.dstY = y;
  // By default the part reaches from the source offset to the far edge: a source 100 wide with
  // src_x = 30 gives 70.
  control.width = IntField(L, 5, "width", sourceWidth - control.srcX);
  control.height = IntField(L, 5, "height", sourceHeight - control.srcY);
  control.alpha = image != nullptr ? image->alpha.get() : nullptr;
  // -1 marks the option as absent. Clamping keeps a script from producing it: opacity = -5 becomes
  // 0 and 300 becomes 255.
  control.opacity =
      HasField(L, 5, "opacity") ? std::clamp(IntField(L, 5, "opacity", 255), 0, 255) : -1;
  control.anchorX = NumberField(L, 5, "anchor_x", 0.0);
  control.anchorY = NumberField(L, 5, "anchor_y", 0.0);
  control.transparentPen = -1;
  // control.matrix points at this local, so it has to live until the plug-in call below. Without a
  // transformation the pointer stays null from the zeroed control.
  Matrix2x2 matrix;
  if (ReadTransform(L, 5, &matrix)) control.matrix = &matrix;

  uint32_t flags = 0;
  if (brush != nullptr) {
    flags |= kBltSourceVideo;
    // For a brush target, target.display is that brush's display, so one comparison covers drawing
    // onto a display and into another brush.
    if (brush->display != target.display)
      return luaL_argerror(L, 2, "the brush belongs to another display");
    if (target.brush == nullptr && !target.display->doubleBuffered)
      return luaL_error(L, "brushes are drawn onto double-buffered displays or into brushes");
  }
  if (target.brush != nullptr) flags |= kBltDestVideo;
  if (BoolField(L, 5, "replace", false)) flags |= kBltReplace;
  void* source = image != nullptr ? static_cast<void*>(image->bitmap.get()) : brush->bitmap;
  PLUGIN_ENTRY(L, BltBitMap)(source, target.destination, &control, flags);
  NoteDrawn(target);
  return 0;
}

// ---- Host bitmaps -------------------------------------------------------------------------------

bool MakeBitmapFromFile(const char* path, HostImage** slot, std::string* error) {
  // Failure comes back as text, not as a Lua error, because C++ objects are alive here.
  Image pixels;
  bool hasAlpha = false;
  if (!LoadImageFile(path, &pixels, &hasAlpha, error)) return false;
  auto image = std::make_unique<HostImage>();
  image->bitmap = MakeArgbBitmap(pixels.width, pixels.height, pixels.pixels);
  // A file whose format has alpha but whose pixels are all opaque still ends up with no channel.
  if (hasAlpha) image->alpha = AlphaOf(pixels.width, pixels.height, pixels.pixels.data());
  *slot = image.release();
  return true;
}

int LoadBitmap(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  // The Lua object is made before the image is read, so the loaded pixels can pass straight to an
  // owner and no Lua allocation is left to fail after them.
  HostImage** slot = NewBitmapObject(L);
  // A plain array outlives the block below, so the std::string is destroyed before luaL_error
  // leaves. Text beyond 511 characters is cut.
  char message[512] = "";
  {
    std::string error;
    if (!MakeBitmapFromFile(path, slot, &error))
      std::snprintf(message, sizeof message, "%s", error.c_str());
  }
  if (*slot == nullptr) return luaL_error(L, "%s", message);
  return 1;
}

int NewBitmap(lua_State* L) {
  int32_t width = CheckInt(L, 1), height = CheckInt(L, 2);
  // Runs before the bitmap is allocated, so a bad size costs no memory.
  CheckSize(L, width, height);
  HostImage** slot = NewBitmapObject(L);
  *slot = new HostImage;
  (*slot)->bitmap = MakeArgbBitmap(width, height, {});
  // Writes straight into the bitmap the Lua object owns, and must precede AlphaOf, which inspects
  // these pixels. A colour without a top byte, such as 0xFF8000, yields alpha 0 there.
  ReadPixelSource(L, 3, width, height, (*slot)->bitmap->argb.data());
  (*slot)->alpha = AlphaOf(width, height, (*slot)->bitmap->argb.data());
  return 1;
}

// ---- Double buffering ---------------------------------------------------------------------------

int BeginDoubleBufferFn(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  PLUGIN_ENTRY(L, BeginDoubleBuffer)(entry->record);
  // The host's own copy of the mode: Blit, NoteDrawn, ClsFn and RefreshExposed decide by it.
  entry->doubleBuffered = true;
  return 0;
}

int EndDoubleBufferFn(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  PLUGIN_ENTRY(L, EndDoubleBuffer)(entry->record);
  entry->doubleBuffered = false;
  return 0;
}

int FlipFn(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  // Has to precede the present, since SDL does not keep the back buffer's contents valid after
  // one.
  CaptureBeforeFlip(entry);
  int32_t result = PLUGIN_ENTRY(L, Flip)(entry->record);
  // Set before the result is looked at, so the final capture keeps the image taken above and does
  // not turn to the pixel buffer.
  entry->lastPresentedByFlip = true;
  if (result != 0) return RaiseHostError(L, result);
  return 0;
}

// The plug-in's Cls clears whatever target the renderer has, which after a brush was made or
// read is that brush. An empty fill first makes the display's own target current again. On a
// single-buffered display the pixel buffer is filled instead, and shows at once.
int ClsFn(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  uint32_t colour = lua_isnoneornil(L, 2) ? 0 : CheckColour(L, 2);
  if (!entry->doubleBuffered) {
    // The top byte is forced to 0xFF because the capture and the window blend the buffer over
    // black by its alpha; the default colour 0 thus fills with opaque black.
    PLUGIN_ENTRY(L, RectFill)
    (entry->record, 0, 0, entry->bufferWidth, entry->bufferHeight, colour | 0xFF000000u, 0);
    entry->lastPresentedByFlip = false;
    return 0;
  }
  PLUGIN_ENTRY(L, RectFill)(entry->record, 0, 0, 0, 0, 0, 0);
  PLUGIN_ENTRY(L, Cls)(entry->record, colour);
  return 0;
}

// ---- Brushes ------------------------------------------------------------------------------------

VideoBitmap* AllocBrush(DisplayEntry* display, int32_t width, int32_t height, uint32_t flags,
                        const uint32_t* pixels) {
  // Three slots, of which the last stays {0, 0}, so the list is ended with or without a pixel
  // source.
  TagItem tags[] = {{kVideoTagDisplay, Address(display->record)}, {0, 0}, {0, 0}};
  if (pixels != nullptr) tags[1] = {kVideoTagSource, Address(pixels)};
  // Calls the entry directly. Callers name it through PLUGIN_ENTRY beforehand, outside the scope
  // of their C++ objects.
  return CurrentRunner().plugin.entries.AllocVideoBitMap(width, height, flags, tags);
}

int LoadBrush(lua_State* L) {
  Runner& runner = CurrentRunner();
  DisplayEntry* display = CheckDisplay(L, 1);
  const char* path = luaL_checkstring(L, 2);
  bool smooth = BoolField(L, 3, "smooth", false);
  // Makes alpha three-valued: absent follows the file, true or false overrides it. A transparent
  // PNG loaded with alpha = false gets no alpha flag.
  bool alphaGiven = HasField(L, 3, "alpha");
  bool alpha = BoolField(L, 3, "alpha", false);
  PLUGIN_ENTRY(L, AllocVideoBitMap);
  VideoBitmap* bitmap = nullptr;
  int32_t width = 0, height = 0;
  char message[512] = "";
  {
    Image image;
    bool hasAlpha = false;
    std::string error;
    if (LoadImageFile(path, &image, &hasAlpha, &error)) {
      uint32_t flags = (alphaGiven ? alpha : hasAlpha) ? kVideoFlagAlpha : 0;
      if (smooth) flags |= kVideoFlagSmooth;
      // The plug-in gets the address of image's pixels, so the call has to happen inside this
      // block.
      bitmap = AllocBrush(display, image.width, image.height, flags, image.pixels.data());
      width = image.width;
      height = image.height;
      if (bitmap == nullptr)
        std::snprintf(message, sizeof message, "cannot make a brush of %s", path);
    } else {
      std::snprintf(message, sizeof message, "%s", error.c_str());
    }
  }
  // Raised after the block so that the image and the error string are already destroyed.
  if (bitmap == nullptr) return luaL_error(L, "%s", message);
  PushBrush(L, runner, bitmap, display, width, height);
  return 1;
}

int NewBrush(lua_State* L) {
  Runner& runner = CurrentRunner();
  DisplayEntry* display = CheckDisplay(L, 1);
  int32_t width = CheckInt(L, 2), height = CheckInt(L, 3);
  CheckSize(L, width, height);
  PLUGIN_ENTRY(L, AllocVideoBitMap);
  // A new brush has alpha unless the script says otherwise, while LoadBrush follows its file.
  uint32_t flags = BoolField(L, 5, "alpha", true) ? kVideoFlagAlpha : 0;
  if (BoolField(L, 5, "smooth", false)) flags |= kVideoFlagSmooth;
  uint32_t* pixels = nullptr;
  if (!lua_isnoneornil(L, 4)) {
    // Userdata lets the collector reclaim the words if the pixel source raises an error. It stays
    // on the stack, and so alive, until AllocBrush has used the pixels.
    pixels = static_cast<uint32_t*>(
        lua_newuserdatauv(L, static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0));
    ReadPixelSource(L, 4, width, height, pixels);
  }
  VideoBitmap* bitmap = AllocBrush(display, width, height, flags, pixels);
  if (bitmap == nullptr) return luaL_error(L, "cannot make a brush of %d x %d", width, height);
  PushBrush(L, runner, bitmap, display, width, height);
  return 1;
}

// The box a transformed copy needs: the corners transformed, as the plug-in measures them.
void TransformedBox(const Matrix2x2& m, int32_t w0, int32_t h0, int32_t* width, int32_t* height) {
  // Turning 100 x 50 by 90 degrees uses {0, 1, -1, 0}: x' is 0, 0, -50, -50 and y' is 0, 100, 100,
  // 0, so the box is 50 x 100. The ceil of the span less 0.5 rounds to the nearest whole number
  // with halves down: 50.5 gives 50 and 50.6 gives 51.
  const double corners[4][2] = {{0, 0}, {double(w0), 0}, {double(w0), double(h0)}, {0, double(h0)}};
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    double cx = std::trunc(corners[i][0] + 0.5), cy = std::trunc(corners[i][1] + 0.5);
    double tx = m.a * cx + m.c * cy, ty = m.b * cx + m.d * cy;
    if (i == 0 || tx < minX) minX = tx;
    if (i == 0 || tx > maxX) maxX = tx;
    if (i == 0 || ty < minY) minY = ty;
    if (i == 0 || ty > maxY) maxY = ty;
  }
  *width = TruncToInt32(std::ceil((maxX - minX) - 0.5));
  *height = TruncToInt32(std::ceil((maxY - minY) - 0.5));
}

int CopyBrush(lua_State* L) {
  Runner& runner = CurrentRunner();
  BrushEntry* source = CheckBrush(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  uint32_t flags = kVideoFlagFromVideo;
  if (BoolField(L, 2, "smooth", false)) flags |= kVideoFlagSmooth;
  Matrix2x2 matrix;
  bool transformed = ReadTransform(L, 2, &matrix);
  int32_t width = 0, height = 0;
  // With a transformation the size follows from the box, and the width and height options are
  // ignored.
  if (transformed) {
    TransformedBox(matrix, source->width, source->height, &width, &height);
  } else {
    width = IntField(L, 2, "width", source->width);
    height = IntField(L, 2, "height", source->height);
  }
  // Also catches a transformation that collapses the brush: scale = 0 gives a 0 x 0 box and is
  // refused here.
  CheckSize(L, width, height);
  // Five usable slots and an end mark. Without a transformation the third slot ends the list.
  TagItem tags[] = {{kVideoTagSource, Address(source->bitmap)},
                    {kVideoTagDisplay, Address(source->display->record)},
                    {0, 0},
                    {0, 0},
                    {0, 0},
                    {0, 0}};
  if (transformed) {
    tags[2] = {kVideoTagSourceWidth, Word(source->width)};
    tags[3] = {kVideoTagSourceHeight, Word(source->height)};
    // The matrix is passed by address; the local lives until the call has returned.
    tags[4] = {kVideoTagMatrix, Address(&matrix)};
  }
  VideoBitmap* bitmap = PLUGIN_ENTRY(L, AllocVideoBitMap)(width, height, flags, tags);
  if (bitmap == nullptr) return luaL_error(L, "cannot make a copy of %d x %d", width, height);
  // source->display is read before PushBrush appends to the list, so it does not matter if the
  // append moves the entries.
  PushBrush(L, runner, bitmap, source->display, width, height);
  return 1;
}

int BrushPixels(lua_State* L) {
  BrushEntry* brush = CheckBrush(L, 1);
  int64_t count = int64_t{brush->width} * brush->height;
  // Made before the plug-in hands out its pixels, because a Lua memory error after that point
  // would leave them without an owner.
  lua_createtable(L, static_cast<int>(count), 0);
  uint32_t hasAlpha = 0, format = 0;
  const TagItem tags[] = {{kVideoPixelsTagAlpha, Address(&hasAlpha)},
                          {kVideoPixelsTagFormat, Address(&format)},
                          {0, 0}};
  uint32_t* pixels = PLUGIN_ENTRY(L, ReadVideoPixels)(brush->bitmap, tags);
  if (pixels == nullptr) return luaL_error(L, "cannot read the brush's pixels");
  // The table has its room already, so filling it raises nothing.
  for (int64_t i = 0; i < count; ++i) {
    lua_pushinteger(L, pixels[i]);
    lua_rawseti(L, -2, i + 1);
  }
  // The buffer came from the plug-in, so it goes back through the plug-in's own call.
  PLUGIN_ENTRY(L, FreeVideoPixels)(pixels);
  lua_pushboolean(L, hasAlpha != 0);
  return 2;
}

int SetBrushAlpha(lua_State* L) {
  BrushEntry* brush = CheckBrush(L, 1);
  // A missing argument raises an error here; lua_toboolean alone would read it as false.
  luaL_checktype(L, 2, LUA_TBOOLEAN);
  PLUGIN_ENTRY(L, DoVideoBitMapMethod)
  (brush->bitmap, kVideoMethodAlpha, lua_toboolean(L, 2) ? 1 : 0);
  return 0;
}

int FreeBrush(lua_State* L) {
  // The bitmap pointer is copied out of the entry before FreeBrushEntry erases that entry.
  FreeBrushEntry(CurrentRunner(), CheckBrush(L, 1)->bitmap);
  return 0;
}

// The names scripts call. luaL_setfuncs stops at the null pair, so additions go before it.
const luaL_Reg kFunctions[] = {{"require", &Require},
                               {"rgb", &Rgb},
                               {"open_display", &OpenDisplayFn},
                               {"close_display", &CloseDisplayFn},
                               {"set_title", &SetTitle},
                               {"size", &Size},
                               {"rect", &Rect},
                               {"pixel", &Pixel},
                               {"line", &LineFn},
                               {"blit", &Blit},
                               {"load_bitmap", &LoadBitmap},
                               {"new_bitmap", &NewBitmap},
                               {"begin_double_buffer", &BeginDoubleBufferFn},
                               {"end_double_buffer", &EndDoubleBufferFn},
                               {"flip", &FlipFn},
                               {"cls", &ClsFn},
                               {"load_brush", &LoadBrush},
                               {"new_brush", &NewBrush},
                               {"copy_brush", &CopyBrush},
                               {"brush_pixels", &BrushPixels},
                               {"set_brush_alpha", &SetBrushAlpha},
                               {"free_brush", &FreeBrush},
                               {nullptr, nullptr}};

}  // namespace

void AddDisplayFunctions(lua_State* L) {
  // Expects the table on top of the stack and leaves it there. The functions need no upvalues
  // because they reach their state through CurrentRunner.
  luaL_setfuncs(L, kFunctions, 0);
}

void EnsureRequired(lua_State* L) {
  // Once this has required the plug-in, a later require with options fails as already required, so
  // a script that wants options must call require before it opens a display.
  if (CurrentRunner().required) return;
  lua_pushcfunction(L, &Require);
  lua_call(L, 0, 0);
}

// The address is compared and not followed, so null or the address of a closed display simply
// gives null.
DisplayEntry* FindDisplayEntry(const void* hostDisplay) {
  for (const auto& entry : CurrentRunner().displays)
    if (entry.get() == hostDisplay) return entry.get();
  return nullptr;
}

// Goes from the object's handle to the record and from the record to the entry. A closed display
// fails one of these steps and raises an error, so the result is a live entry.
DisplayEntry* CheckDisplay(lua_State* L, int index) {
  if (luaL_testudata(L, index, kDisplayObjectType) == nullptr) luaL_typeerror(L, index, "display");
  HostHandle handle;
  GetHandleArg(L, index, &handle);
  auto* record = static_cast<DisplayRecord*>(FindDisplay(&handle, 0));
  if (record != nullptr)
    for (const auto& entry : CurrentRunner().displays)
      if (entry->record == record) return entry.get();
  luaL_argerror(L, index, "the display is closed");
  return nullptr;
}

// Gives the very object OpenDisplayFn returned, or nil for no display.
void PushDisplay(lua_State* L, const DisplayEntry* entry) {
  if (entry == nullptr)
    lua_pushnil(L);
  else
    lua_rawgeti(L, LUA_REGISTRYINDEX, entry->objectRef);
}

// Takes the last entry until none is left, since FreeBrushEntry shortens the list and a plain walk
// over it would break.
void FreeAllBrushes(Runner& runner) {
  while (!runner.brushes.empty()) FreeBrushEntry(runner, runner.brushes.back().bitmap);
}

// Safe to run with brushes still listed by order of work: CloseDisplayEntry frees a display's
// brushes before the display.
void CloseAllDisplays(Runner& runner) {
  while (!runner.displays.empty()) CloseDisplayEntry(runner, runner.displays.back().get());
}

// The buffer keeps its size, so a resize turns scaling on, and resizing back to the buffer's size
// turns it off.
void WindowResized(DisplayEntry* entry, int32_t width, int32_t height) {
  entry->windowWidth = width;
  entry->windowHeight = height;
  AnswerScaling(entry);
}

// A single-buffered display whose window was exposed is shown again from its pixel buffer.
void RefreshExposed(Runner& runner, const std::vector<RefreshCall>& calls, size_t from) {
  // BltBitMap is given a source even for a refresh, so one 1 x 1 bitmap is made on first use and
  // kept.
  static const std::unique_ptr<HostBitmap> nothing = MakeArgbBitmap(1, 1, {0});
  for (size_t i = from; i < calls.size(); ++i) {
    for (const auto& entry : runner.displays) {
      // Double-buffered displays are left out; the pixel buffer is not what they show. A record
      // that matches no open display does nothing.
      if (entry->record != calls[i].display || entry->doubleBuffered) continue;
      BltBitMapControl control = {};
      control.width = entry->bufferWidth;
      control.height = entry->bufferHeight;
      control.opacity = -1;
      control.transparentPen = -1;
      // Returns quietly because there is no lua_State here to raise an error in.
      if (runner.plugin.entries.BltBitMap == nullptr) return;
      runner.plugin.entries.BltBitMap(nothing.get(), entry->record, &control, kBltRefreshOnly);
    }
  }
}

}  // namespace host
