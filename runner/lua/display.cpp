// The display side of the `tarnwick` table: requiring the plug-in, colours, displays and their
// double buffering.
#include <algorithm>
#include <string>
#include <vector>

#include "host/bitmaps.h"
#include "host/events.h"
#include "host/options.h"
#include "host/runtime.h"
#include "host/script.h"
#include "plugin/interface.h"
#include "runner/lua/args.h"
#include "runner/session/capture.h"
#include "runner/model/state.h"
#include "runner/run/watch.h"

namespace runner {
namespace {

uintptr_t Word(int32_t value) {
  return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}

void CloseDisplayEntry(Runner& runner, DisplayEntry* entry) {
  if (entry->first) CaptureFinalFrame(entry);
  std::vector<VideoBitmap*> owned;
  for (const auto& [handle, brush] : runner.brushes)
    if (brush.display == entry) owned.push_back(brush.handle);
  for (VideoBitmap* handle : owned) FreeBrushEntry(runner, handle);
  ++runner.objectsGeneration;
  host::UnregisterDisplay(entry->handle);
  host::ClearDisplayScaling(entry->handle);
  runner.plugin.entries.CloseDisplay(entry->handle);
  if (runner.L != nullptr) luaL_unref(runner.L, LUA_REGISTRYINDEX, entry->objectRef);
  std::erase_if(runner.displays, [entry](const auto& e) { return e.get() == entry; });
}

}  // namespace

// The host shows a display scaled while its window and its buffer differ in size.
void AnswerScaling(const DisplayEntry* entry) {
  bool scaled =
      entry->windowWidth != entry->bufferWidth || entry->windowHeight != entry->bufferHeight;
  if (!scaled) {
    host::ClearDisplayScaling(entry->handle);
    return;
  }
  host::SetDisplayScaling(entry->handle, {static_cast<uint32_t>(entry->windowWidth),
                                          static_cast<uint32_t>(entry->windowHeight),
                                          entry->smooth ? 1u : 0u, kDisplayShownScaled});
}

namespace {

// ---- The plug-in --------------------------------------------------------------------------------

// Option values: numbers as they are, true and false as 1 and 0, strings as text. The plug-in
// judges the names.
int Require(lua_State* L) {
  Runner& runner = CurrentRunner();
  if (runner.required) FunctionError(L, "the plug-in is already required");
  PLUGIN_ENTRY(L, RequirePlugin);
  bool given = !ArgOmitted(L, 1);
  if (given) {
    if (lua_type(L, 1) != LUA_TTABLE) TypeError(L, 1, "table of options");
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
      if (lua_type(L, -2) != LUA_TSTRING)
        ArgError(L, 1, "option keys are names, not %s", luaL_typename(L, -2));
      int type = lua_type(L, -1);
      if (type != LUA_TNUMBER && type != LUA_TBOOLEAN && type != LUA_TSTRING)
        ArgError(L, 1, "option '%s': number, boolean or string expected, got %s",
                 lua_tostring(L, -2), luaL_typename(L, -1));
      lua_pop(L, 1);
    }
  }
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
    host::OptionList options;
    for (const std::string& name : names) {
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
    std::vector<TagItem> tags = host::RequireTags({&options});
    host::ClearErrorArgument();
    SettleHeadlessVideo(runner);
    result = runner.plugin.entries.RequirePlugin(nullptr, nullptr, nullptr, nullptr, tags.data());
  }
  if (result != 0) RaiseHostError(L, result);
  runner.required = true;
  return 0;
}

int Rgb(lua_State* L) {
  auto component = [L](int index, lua_Integer fallback) {
    lua_Number value =
        ArgOmitted(L, index) ? static_cast<lua_Number>(fallback) : ArgFinite(L, index);
    return static_cast<uint32_t>(std::clamp<lua_Number>(value, 0, 255));
  };
  uint32_t r = component(1, 0), g = component(2, 0), b = component(3, 0), a = component(4, 255);
  lua_pushinteger(L, (a << 24) | (r << 16) | (g << 8) | b);
  return 1;
}

// ---- Displays -----------------------------------------------------------------------------------

int OpenDisplayFn(lua_State* L) {
  Runner& runner = CurrentRunner();
  Options options(
      L, 1,
      {"title", "x", "y", "width", "height", "buffer_width", "buffer_height", "borderless",
       "sizeable", "fullscreen", "keep_screen_on", "smooth", "handle_close", "resize_buffer"});
  const char* title = options.String("title", "Tarnwick");
  int32_t width = options.Side("width", 640);
  int32_t height = options.Side("height", 480);
  int32_t x = options.Coordinate("x", SDL_WINDOWPOS_CENTERED);
  int32_t y = options.Coordinate("y", SDL_WINDOWPOS_CENTERED);
  int32_t bufferWidth = options.Side("buffer_width", width);
  int32_t bufferHeight = options.Side("buffer_height", height);
  uint32_t flags = 0;
  if (options.Boolean("borderless", false)) flags |= kDisplayBorderless;
  if (options.Boolean("sizeable", false)) flags |= kDisplaySizeable;
  if (options.Boolean("fullscreen", false)) flags |= kDisplayFullscreen;
  if (options.Boolean("keep_screen_on", false)) flags |= kDisplayNoScreenSaver;
  bool smooth = options.Boolean("smooth", false);
  bool handleClose = options.Boolean("handle_close", false);
  bool resizeBuffer = options.Boolean("resize_buffer", false);
  EnsureRequired(L);
  if (!runner.openedDisplay) PlaceFirstWindow(width, height, &x, &y);

  runner.displays.push_back(std::make_unique<DisplayEntry>());
  DisplayEntry* entry = runner.displays.back().get();
  const TagItem tags[] = {{kDisplayTagBufferWidth, Word(bufferWidth)},
                          {kDisplayTagBufferHeight, Word(bufferHeight)},
                          {kDisplayTagHostDisplay, reinterpret_cast<uintptr_t>(entry)},
                          {kDisplayTagLinear, smooth ? 1u : 0u},
                          {0, 0}};
  DisplayRecord* d = PLUGIN_ENTRY(L, OpenDisplay)(title, x, y, width, height, flags, tags);
  if (d == nullptr) {
    runner.displays.pop_back();
    FunctionError(L, "cannot open the display (%s)", SDL_GetError());
  }
  entry->handle = d;
  entry->ordinal = ++runner.displaysOpened;
  ++runner.objectsGeneration;
  FindDisplayWindow(runner, entry);
  entry->first = !runner.openedDisplay;
  runner.openedDisplay = true;
  entry->windowWidth = width;
  entry->windowHeight = height;
  entry->bufferWidth = bufferWidth;
  entry->bufferHeight = bufferHeight;
  entry->smooth = smooth;
  entry->resizeBuffer = resizeBuffer;
  AnswerScaling(entry);
  if (handleClose) {
    const TagItem attributes[] = {{kAttributeHostHandlesClose, 1}, {0, 0}};
    PLUGIN_ENTRY(L, SetDisplayAttributes)(d, attributes);
  }
  host::PushDisplayObject(L, host::RegisterDisplay(d));
  lua_pushvalue(L, -1);
  entry->objectRef = luaL_ref(L, LUA_REGISTRYINDEX);
  return 1;
}

int CloseDisplayFn(lua_State* L) {
  CloseDisplayEntry(CurrentRunner(), CheckDisplay(L, 1));
  return 0;
}

int SetTitle(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  PLUGIN_ENTRY(L, SetDisplayTitle)(entry->handle, ArgString(L, 2));
  return 0;
}

// ---- Double buffering ---------------------------------------------------------------------------

int BeginDoubleBufferFn(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  PLUGIN_ENTRY(L, BeginDoubleBuffer)(entry->handle);
  entry->doubleBuffered = true;
  return 0;
}

int EndDoubleBufferFn(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  PLUGIN_ENTRY(L, EndDoubleBuffer)(entry->handle);
  entry->doubleBuffered = false;
  return 0;
}

int FlipFn(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  if (entry->doubleBuffered) CaptureBeforeFlip(entry);
  int32_t result = PLUGIN_ENTRY(L, Flip)(entry->handle);
  if (entry->doubleBuffered) entry->lastPresentedByFlip = true;
  if (result != 0) RaiseHostError(L, result);
  return 0;
}

// The plug-in's Cls clears whatever target the renderer has, which after a brush was made or
// read is that brush. An empty fill first makes the display's own target current again. On a
// single-buffered display the pixel buffer is filled instead, and shows at once.
int ClsFn(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  uint32_t colour = ArgOmitted(L, 2) ? 0 : ArgColour(L, 2);
  if (!entry->doubleBuffered) {
    PLUGIN_ENTRY(L, RectFill)
    (entry->handle, 0, 0, entry->bufferWidth, entry->bufferHeight, colour | 0xFF000000u, 0);
    entry->lastPresentedByFlip = false;
    return 0;
  }
  PLUGIN_ENTRY(L, RectFill)(entry->handle, 0, 0, 0, 0, 0, 0);
  PLUGIN_ENTRY(L, Cls)(entry->handle, colour);
  return 0;
}

const luaL_Reg kFunctions[] = {{"require", &Require},
                               {"rgb", &Rgb},
                               {"open_display", &OpenDisplayFn},
                               {"close_display", &CloseDisplayFn},
                               {"set_title", &SetTitle},
                               {"begin_double_buffer", &BeginDoubleBufferFn},
                               {"end_double_buffer", &EndDoubleBufferFn},
                               {"flip", &FlipFn},
                               {"cls", &ClsFn},
                               {nullptr, nullptr}};

}  // namespace

void AddDisplayFunctions(lua_State* L) {
  AddFunctions(L, "tarnwick", kFunctions);
}

void EnsureRequired(lua_State* L) {
  if (CurrentRunner().required) return;
  lua_pushcfunction(L, &Require);
  lua_call(L, 0, 0);
}

DisplayEntry* FindDisplayEntry(const void* hostDisplay) {
  for (const auto& entry : CurrentRunner().displays)
    if (entry.get() == hostDisplay) return entry.get();
  return nullptr;
}

// Registry keys of the object kinds' metatables.
char kDisplayKind;
char kBrushKind;

void RememberObjectKinds(lua_State* L) {
  luaL_newmetatable(L, host::kDisplayObjectType);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kDisplayKind);
  luaL_newmetatable(L, host::kBrushObjectType);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kBrushKind);
}

bool ObjectOfKind(lua_State* L, int index, ObjectKind kind, HostHandle* handle) {
  if (!lua_getmetatable(L, index)) return false;
  lua_rawgetp(L, LUA_REGISTRYINDEX, kind == ObjectKind::kDisplay ? &kDisplayKind : &kBrushKind);
  bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  if (same) *handle = host::ObjectHandle(lua_touserdata(L, index));
  return same;
}

DisplayEntry* TestDisplay(lua_State* L, int index) {
  HostHandle handle;
  if (!ObjectOfKind(L, index, ObjectKind::kDisplay, &handle)) return nullptr;
  Runner& runner = CurrentRunner();
  if (void* known = runner.lastDisplay.Find(handle, runner.objectsGeneration))
    return static_cast<DisplayEntry*>(known);
  auto* record = static_cast<DisplayRecord*>(host::FindDisplay(&handle, 0));
  if (record != nullptr)
    for (const auto& entry : runner.displays)
      if (entry->handle == record) {
        runner.lastDisplay.Keep(handle, runner.objectsGeneration, entry.get());
        return entry.get();
      }
  ArgError(L, index, "the display is closed");
}

DisplayEntry* CheckDisplay(lua_State* L, int index) {
  DisplayEntry* entry = TestDisplay(L, index);
  if (entry == nullptr) TypeError(L, index, "display");
  return entry;
}

void PushDisplay(lua_State* L, const DisplayEntry* entry) {
  if (entry == nullptr)
    lua_pushnil(L);
  else
    lua_rawgeti(L, LUA_REGISTRYINDEX, entry->objectRef);
}

void CloseAllDisplays(Runner& runner) {
  while (!runner.displays.empty()) CloseDisplayEntry(runner, runner.displays.back().get());
}

void WindowResized(DisplayEntry* entry, int32_t width, int32_t height) {
  entry->windowWidth = width;
  entry->windowHeight = height;
  if (entry->resizeBuffer) FollowWindowSize(entry);
  AnswerScaling(entry);
}

// A single-buffered display whose window was exposed is shown again from its pixel buffer: the
// plug-in asked the host to refresh it.
void RefreshExposed(Runner& runner) {
  static const std::unique_ptr<host::HostBitmap> nothing = host::MakeArgbBitmap(1, 1, {0});
  std::vector<host::RefreshCall> calls = host::RefreshCalls();
  host::ForgetRefreshCalls();
  if (runner.plugin.entries.BltBitMap == nullptr) return;
  for (const host::RefreshCall& call : calls) {
    for (const auto& entry : runner.displays) {
      if (entry->handle != call.display || entry->doubleBuffered) continue;
      BltBitMapControl control = {};
      control.width = entry->bufferWidth;
      control.height = entry->bufferHeight;
      control.opacity = -1;
      control.transparentPen = -1;
      runner.plugin.entries.BltBitMap(nothing.get(), entry->handle, &control, kBltRefreshOnly);
    }
  }
}

}  // namespace runner
