// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// Requiring the plug-in, colours, displays and their double buffering.
#include <algorithm>
#include <string>
#include <vector>

#include "host/options.h"
#include "runner/lua/args.h"
#include "runner/lua/bindings.h"
#include "runner/lua/boundary.h"
#include "runner/lua/objects.h"
#include "runner/model/displays.h"
#include "runner/model/errors.h"
#include "runner/model/frames.h"
#include "runner/model/plugin.h"
#include "runner/model/run.h"

namespace runner {
namespace {

// Option values: numbers as they are, true and false as 1 and 0, strings as text. The plug-in
// judges the names; they are handed over in name order, so a script's run does not depend on
// the table's order.
int Require(lua_State* L) {
  Run& run = RunOf(L);
  // Comes before the argument is looked at, so a second call is refused for being second, even if
  // its options are wrong as well.
  RefuseSecondRequire(run);
  bool given = !ArgOmitted(L, 1);
  if (given) {
    if (lua_type(L, 1) != LUA_TTABLE) TypeError(L, 1, "table of options");
    // The first of two walks over the table. This one only checks, while no vector or string is
    // alive, so ArgError may leave by longjmp without leaking anything.
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
      // The key's type is tested without converting it: lua_tostring would turn a number key into
      // a string in place, and lua_next would then lose its position.
      if (lua_type(L, -2) != LUA_TSTRING)
        ArgError(L, 1, "option keys are names, not %s", luaL_typename(L, -2));
      int type = lua_type(L, -1);
      if (type != LUA_TNUMBER && type != LUA_TBOOLEAN && type != LUA_TSTRING)
        ArgError(L, 1, "option '%s': number, boolean or string expected, got %s",
                 lua_tostring(L, -2), luaL_typename(L, -1));
      // Pops the value only; the key stays on the stack because lua_next needs it to find the next
      // entry.
      lua_pop(L, 1);
    }
  }
  // Nothing below raises a Lua error: the model's failures leave through the boundary.
  std::vector<std::string> names;
  // The second walk collects the names. The keys are known to be strings by now, so lua_tostring
  // does not change them under lua_next.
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
    // A raw read, as lua_next is raw too: a metatable's __index has no say in the options.
    lua_rawget(L, 1);
    if (lua_type(L, -1) == LUA_TSTRING)
      options.Text(name, lua_tostring(L, -1));
    else if (lua_type(L, -1) == LUA_TBOOLEAN)
      options.Number(name, lua_toboolean(L, -1) ? 1.0 : 0.0);
    else
      options.Number(name, lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  // A failure in the model is thrown as a C++ exception, so `names` and `options` are destroyed
  // before Boundary raises the script error.
  runner::Require(run, options);
  return 0;
}

int Rgb(lua_State* L) {
  // One colour component: the fallback if omitted, otherwise clamped to 0 to 255 before the cast,
  // which drops the fraction. So 300 gives 255, -5 gives 0 and 127.9 gives 127.
  auto component = [L](int index, lua_Integer fallback) {
    lua_Number value =
        ArgOmitted(L, index) ? static_cast<lua_Number>(fallback) : ArgFinite(L, index);
    return static_cast<uint32_t>(std::clamp<lua_Number>(value, 0, 255));
  };
  uint32_t r = component(1, 0), g = component(2, 0), b = component(3, 0), a = component(4, 255);
  // Packed as 0xAARRGGBB: rgb(255, 128, 0) has alpha 255 by default and gives 0xFFFF8000. The
  // components are unsigned, so shifting an alpha of 255 by 24 bits does not overflow, and the
  // script gets a positive integer.
  lua_pushinteger(L, (a << 24) | (r << 16) | (g << 8) | b);
  return 1;
}

int OpenDisplay(lua_State* L) {
  Options options(
      L, 1,
      {"title", "x", "y", "width", "height", "buffer_width", "buffer_height", "borderless",
       "sizeable", "fullscreen", "keep_screen_on", "smooth", "handle_close", "resize_buffer"});
  const char* title = options.String("title", "Tarnwick");
  int32_t width = options.Side("width", 640);
  int32_t height = options.Side("height", 480);
  int32_t x = options.Coordinate("x", SDL_WINDOWPOS_CENTERED);
  int32_t y = options.Coordinate("y", SDL_WINDOWPOS_CENTERED);
  // The buffer takes the window's size unless told otherwise, which is why `width` and `height`
  // are read first: `width = 800` alone gives a window and a buffer of 800 x 480 each.
  int32_t bufferWidth = options.Side("buffer_width", width);
  int32_t bufferHeight = options.Side("buffer_height", height);
  // Four of the switches travel as bits in `flags`; smooth, handle_close and resize_buffer are
  // handed to the model as separate fields.
  uint32_t flags = 0;
  if (options.Boolean("borderless", false)) flags |= kDisplayBorderless;
  if (options.Boolean("sizeable", false)) flags |= kDisplaySizeable;
  if (options.Boolean("fullscreen", false)) flags |= kDisplayFullscreen;
  if (options.Boolean("keep_screen_on", false)) flags |= kDisplayNoScreenSaver;
  bool smooth = options.Boolean("smooth", false);
  bool handleClose = options.Boolean("handle_close", false);
  bool resizeBuffer = options.Boolean("resize_buffer", false);
  DisplayEntry* entry =
      runner::OpenDisplay(RunOf(L), {title, x, y, width, height, bufferWidth, bufferHeight, flags,
                                     smooth, handleClose, resizeBuffer});
  PushNewDisplay(L, entry);
  return 1;
}

int CloseDisplay(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  // Runs before the model closes the display, while `entry` is still sure to be good.
  ForgetDisplay(L, entry);
  runner::CloseDisplay(RunOf(L), entry);
  return 0;
}

int SetTitle(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  const char* title = ArgString(L, 2);
  SetDisplayTitle(RunOf(L), entry, title);
  return 0;
}

int BeginDoubleBuffer(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  // Not a recursion: the binding of this name takes one argument, and argument-dependent lookup
  // finds the model's function, which takes the run and the entry.
  BeginDoubleBuffer(RunOf(L), entry);
  return 0;
}

int EndDoubleBuffer(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  EndDoubleBuffer(RunOf(L), entry);
  return 0;
}

int Flip(lua_State* L) {
  Run& run = RunOf(L);
  int32_t result = runner::Flip(run, CheckDisplay(L, 1));
  // A result other than 0 is the host's error code. Boundary catches the HostError and passes the
  // code to RaiseHostError, which fetches the host's text for it.
  if (result != 0) throw HostError(result);
  return 0;
}

int Cls(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  // Without a colour the display is cleared to 0, with the alpha byte 0 as well; rgb() without
  // arguments would give 0xFF000000.
  uint32_t colour = ArgOmitted(L, 2) ? 0 : ArgColour(L, 2);
  ClearDisplay(RunOf(L), entry, colour);
  return 0;
}

const luaL_Reg kFunctions[] = {{"require", &Require},
                               {"rgb", &Rgb},
                               {"open_display", &OpenDisplay},
                               {"close_display", &CloseDisplay},
                               {"set_title", &SetTitle},
                               {"begin_double_buffer", &BeginDoubleBuffer},
                               {"end_double_buffer", &EndDoubleBuffer},
                               {"flip", &Flip},
                               {"cls", &Cls},
                               {nullptr, nullptr}};

}  // namespace

// Needs the table on top of the stack, where AddFunctions sets the fields.
void AddDisplayFunctions(lua_State* L) {
  AddFunctions(L, "tarnwick", kFunctions);
}

}  // namespace runner
