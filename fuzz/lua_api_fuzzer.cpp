// The script API as a hostile script would use it: every function of the `tarnwick` and `sdl`
// tables (found by walking the tables, so new functions are fuzzed without a change here) called
// in a sequence the input chooses, with arguments drawn from the objects the sequence made
// (displays, brushes, bitmaps, memory bitmaps, sounds, channels, pointers, freed or closed ones
// too), numbers at the edges (±2^31, ±2^53, ±1e300, NaN, ±inf, 0, -1, sizes around 16384), long
// and invalid UTF-8 strings, option tables with known and unknown keys, and callbacks that make
// further calls or raise errors. Errors raised to the script are expected; crashes, sanitizer
// reports, host memory or SDL windows left behind are not.
//
// One runner serves the whole process: the plug-in is loaded from tarnwick.vmp beside this program
// and required once; each input gets a new Lua state, and everything it made is closed with that
// state before the host is checked.
//
// Nothing may wait for a person or for the clock, or an input would take seconds:
// - every main loop of an input ends after kFramePasses passes (the runner's --frames limit),
//   which also makes `run{wait = true}` and `wait_events` return at once instead of sleeping
//   until there is input;
// - `run`'s `fps` paces the loop with real sleeps (1000 / fps ms a pass), so a value between 0
//   and 1000 is replaced by one that does not sleep (0, 1000, or a tiny one, which is refused);
// - `sleep` is given only times (numbers or numeric texts) up to a millisecond, or ones it must
//   refuse.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <SDL.h>

#include <lua.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/edge_values.h"
#include "fuzz/host_checks.h"
#include "runner/run/runner.h"

namespace {

constexpr int kMaxCalls = 24;        // calls an input makes, those from callbacks included
constexpr int kMaxDepth = 2;         // callbacks within callbacks
constexpr int kMaxObjects = 24;      // objects an input keeps to pass on
constexpr int kMaxArguments = 10;    // draw takes ten
constexpr int64_t kFramePasses = 3;  // passes of the main loop an input may make
// Numbers above this in size are "large": sizes of pictures, sounds and texts that cost memory and
// time. An input gets one; the edges far beyond (2^31, 1e300) are refused and cost nothing.
constexpr double kLargeFrom = 256;
constexpr double kLargeTo = 1 << 24;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr lua_Integer kEdgeIntegers[] = {
    LLONG_MIN,        LLONG_MAX, LLONG_MIN + 1, int64_t{1} << 32, -(int64_t{1} << 31) - 1,
    int64_t{1} << 53, 0xFFFFFFFF};

// Every option key the functions know, and some they do not.
constexpr const char* kOptionKeys[] = {
    "title", "x", "y", "width", "height", "buffer_width", "buffer_height", "borderless", "sizeable",
    "fullscreen", "keep_screen_on", "smooth", "handle_close", "resize_buffer", "src_x", "src_y",
    "opacity", "anchor_x", "anchor_y", "angle", "scale", "scale_x", "scale_y", "matrix", "replace",
    "transparent_pen", "alpha", "target", "font", "size", "bold", "italic", "wrap", "align",
    "frame", "event", "fps", "wait", "format", "stream", "frequency", "seconds", "rate",
    "amplitude", "fade", "wave", "volume", "loop", "clear", "bytes_per_row", "data", "palette",
    "useaudioadapter", "usebitmapadapter", "forcefullrefresh", "renderdriver",
    // unknown ones
    "widht", "", "Width", "x ", "__index", "\xff\xfe"};

// Words the functions take as values.
constexpr const char* kWords[] = {"argb",    "pens",       "bits",     "u8_mono",    "u8_stereo",
                                  "s8_mono", "s8_stereo",  "s16_mono", "s16_stereo", "sine",
                                  "square",  "triangle",   "saw",      "left",       "center",
                                  "right",   "busy",       "default",  "nearest",    "linear",
                                  "best",    "software",   "dummy",    "0",          "-1",
                                  "1e400",   "0x7fffffff", "nan",      " 12 ",       "abc"};

// Text pieces that are not valid UTF-8, or only just are.
constexpr const char* kOddText[] = {"\xff",
                                    "\xc3",
                                    "\xc3\x28",
                                    "\xe2\x82",
                                    "\xf0\x9f\x98",
                                    "\xed\xa0\x80",
                                    "\xf4\x90\x80\x80",
                                    "\xc0\xaf",
                                    "\xe0\x80\xaf",
                                    "\x00",
                                    "\n",
                                    "\r\n",
                                    "\t",
                                    "W",
                                    "\xe2\x80\x93",
                                    "\xf0\x9f\x98\x80",
                                    "\xef\xbb\xbf",
                                    " "};

struct Fuzzer {
  std::vector<std::string> functions;  // "tarnwick.rect", "sdl.RenderClear", ...
  std::vector<std::string> paths;      // files and folders the loaders are given
};

Fuzzer* fuzzer = nullptr;

// The input being run.
FuzzedDataProvider* in = nullptr;
int callsLeft = 0;
int depth = 0;
bool largeUsed = false;
bool tracing = false;

// The registry key of the list of objects the input made.
char kObjectsKey;

std::string ProgramFolder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  std::string folder(path);
  return folder.substr(0, folder.rfind('/'));
}

// Calls `table.name(...)` with the arguments on the stack; errors are thrown away.
void CallQuietly(lua_State* L, const char* table, const char* name, int arguments) {
  lua_getglobal(L, table);
  lua_getfield(L, -1, name);
  lua_remove(L, -2);
  lua_insert(L, -arguments - 1);
  lua_pcall(L, arguments, 0, 0);
}

void Start() {
  if (fuzzer != nullptr) return;
  fuzzer = new Fuzzer;
  tracing = std::getenv("FUZZ_TRACE") != nullptr;
  // A headless runner: the offscreen video driver when asked for, else the dummy one.
  const char* video = std::getenv("SDL_VIDEODRIVER");
  if (video == nullptr || std::strcmp(video, "offscreen") != 0)
    setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  runner::RunnerOptions options;
  options.scriptPath = "fuzz.lua";
  options.pluginPath = ProgramFolder() + "/tarnwick.vmp";
  options.headless = true;
  options.frames = kFramePasses;
  fuzz::Require(runner::StartRunner(options), "the runner did not start");

  lua_State* L = runner::OpenScriptState();
  fuzz::Require(L != nullptr, "no Lua state");
  // Memory bitmaps need the bitmap adapter; the plug-in stays required for the whole process.
  luaL_dostring(L, "tarnwick.require{usebitmapadapter = true, enablevsync = false}");
  for (const char* table : {"tarnwick", "sdl"}) {
    lua_getglobal(L, table);
    fuzz::Require(lua_istable(L, -1), "a table of the API is missing");
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
      if (lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1))
        fuzzer->functions.push_back(std::string(table) + "." + lua_tostring(L, -2));
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  // The tables' order is the hash's; the input picks by place, so the places are kept fixed.
  std::sort(fuzzer->functions.begin(), fuzzer->functions.end());
  runner::CloseScriptState();
  fuzz::Require(fuzzer->functions.size() > 40, "too few functions in the API");

  std::string assets = TARNWICK_SOURCE_DIR "/examples/assets/";
  fuzzer->paths = {assets + "chime.wav",
                   assets + "music.ogg",
                   assets + "orb.png",
                   assets + "tile.png",
                   assets,
                   TARNWICK_SOURCE_DIR "/README.md",
                   "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                   "/nonexistent/file.png",
                   "",
                   "/"};
}

// A number, rarely a large one (see kLargeFrom).
double PickNumber() {
  double value;
  switch (in->ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
    case 1:
      value = in->PickValueInArray(fuzz::kEdgeDoubles);
      break;
    case 2:
      value = in->ConsumeFloatingPointInRange<double>(-4.0, 4.0);
      break;
    case 3:
      value = in->ConsumeFloatingPoint<double>();
      break;
    default:
      value = in->ConsumeIntegralInRange<int>(-80, 160);
      break;
  }
  double size = std::fabs(value);
  if (size > kLargeFrom && size <= kLargeTo) {
    if (largeUsed) return std::fmod(value, 100.0);
    largeUsed = true;
  }
  return value;
}

void PushNumber(lua_State* L) {
  if (in->ConsumeIntegralInRange<int>(0, 9) == 0)
    lua_pushinteger(L, in->PickValueInArray(kEdgeIntegers));
  else if (double value = PickNumber(); in->ConsumeBool() && std::fabs(value) < 1e18)
    lua_pushinteger(L, static_cast<lua_Integer>(value));
  else
    lua_pushnumber(L, value);
}

void PushString(lua_State* L) {
  switch (in->ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
    case 1:
      lua_pushstring(L, in->PickValueInArray(kWords));
      break;
    case 2:
      lua_pushstring(
          L,
          fuzzer->paths[in->ConsumeIntegralInRange<size_t>(0, fuzzer->paths.size() - 1)].c_str());
      break;
    case 3: {
      std::string text = in->ConsumeRandomLengthString(64);
      lua_pushlstring(L, text.data(), text.size());
      break;
    }
    default: {
      // A long text of pieces repeated, valid UTF-8 or not; as long as a large number allows.
      luaL_Buffer buffer;
      luaL_buffinit(L, &buffer);
      size_t length = in->ConsumeIntegralInRange<size_t>(0, 8);
      if (!largeUsed && in->ConsumeBool()) {
        largeUsed = true;
        length = in->ConsumeIntegralInRange<size_t>(0, 4096);
      }
      size_t piece = in->ConsumeIntegralInRange<size_t>(0, std::size(kOddText) - 1);
      for (size_t i = 0; i < length; ++i) {
        if (in->ConsumeIntegralInRange<int>(0, 7) == 0)
          piece = in->ConsumeIntegralInRange<size_t>(0, std::size(kOddText) - 1);
        const char* text = kOddText[piece];
        luaL_addlstring(&buffer, text, text[0] == '\0' ? 1 : std::strlen(text));
      }
      luaL_pushresult(&buffer);
      break;
    }
  }
}

// An object the input made, or nil when it made none yet.
void PushObject(lua_State* L) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kObjectsKey);
  lua_Integer count = luaL_len(L, -1);
  if (count == 0) {
    lua_pop(L, 1);
    lua_pushnil(L);
    return;
  }
  lua_rawgeti(L, -1, in->ConsumeIntegralInRange<lua_Integer>(1, count));
  lua_remove(L, -2);
}

void PushValue(lua_State* L, int nesting);

// A table of options: mostly known keys, sometimes unknown ones, numbers as keys, or a list.
void PushOptions(lua_State* L, int nesting) {
  lua_newtable(L);
  int fields = in->ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < fields; ++i) {
    if (in->ConsumeIntegralInRange<int>(0, 9) == 0) {
      lua_pushinteger(L, in->ConsumeIntegralInRange<int>(-1, 3));
    } else {
      lua_pushstring(L, in->PickValueInArray(kOptionKeys));
    }
    PushValue(L, nesting + 1);
    lua_settable(L, -3);
  }
}

// A list of numbers: colours for new_bitmap and palettes, a matrix.
void PushList(lua_State* L) {
  int length = in->ConsumeIntegralInRange<int>(0, 20);
  lua_createtable(L, length, 0);
  for (int i = 1; i <= length; ++i) {
    if (in->ConsumeIntegralInRange<int>(0, 15) == 0)
      lua_pushstring(L, "x");
    else
      PushNumber(L);
    lua_rawseti(L, -2, i);
  }
}

int Callback(lua_State* L);

void PushValue(lua_State* L, int nesting) {
  switch (in->ConsumeIntegralInRange<int>(0, 11)) {
    case 0:
    case 1:
    case 2:
      PushObject(L);
      break;
    case 3:
    case 4:
    case 5:
      PushNumber(L);
      break;
    case 6:
    case 7:
      PushString(L);
      break;
    case 8:
      if (nesting < 2)
        PushOptions(L, nesting);
      else
        lua_pushnil(L);
      break;
    case 9:
      PushList(L);
      break;
    case 10:
      lua_pushcfunction(L, &Callback);
      break;
    default:
      if (in->ConsumeBool())
        lua_pushboolean(L, in->ConsumeBool());
      else
        lua_pushnil(L);
      break;
  }
}

// ---- What a call looks like, for FUZZ_TRACE --------------------------------------------------

std::string Describe(lua_State* L, int index, int nesting = 0) {
  index = lua_absindex(L, index);
  char text[64];
  switch (lua_type(L, index)) {
    case LUA_TNUMBER:
      if (lua_isinteger(L, index))
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(lua_tointeger(L, index)));
      else
        std::snprintf(text, sizeof text, "%.17g", lua_tonumber(L, index));
      return text;
    case LUA_TSTRING: {
      size_t length = 0;
      const char* s = lua_tolstring(L, index, &length);
      std::string out = "\"";
      for (size_t i = 0; i < std::min<size_t>(length, 40); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
          out += static_cast<char>(c);
        } else {
          std::snprintf(text, sizeof text, "\\x%02X", c);
          out += text;
        }
      }
      out += "\"";
      if (length > 40) out += " (" + std::to_string(length) + " bytes)";
      return out;
    }
    case LUA_TTABLE: {
      if (nesting > 1) return "{...}";
      std::string out = "{";
      lua_pushnil(L);
      while (lua_next(L, index) != 0) {
        out += (lua_type(L, -2) == LUA_TSTRING ? std::string(lua_tostring(L, -2))
                                               : "[" + Describe(L, -2, nesting + 1) + "]") +
               " = " + Describe(L, -1, nesting + 1) + ", ";
        lua_pop(L, 1);
      }
      return out + "}";
    }
    case LUA_TUSERDATA: {
      std::snprintf(text, sizeof text, "<%s %p>", luaL_typename(L, index),
                    lua_touserdata(L, index));
      if (luaL_getmetafield(L, index, "__name") == LUA_TSTRING) {
        std::snprintf(text, sizeof text, "<%s %p>", lua_tostring(L, -1), lua_touserdata(L, index));
        lua_pop(L, 1);
      } else if (lua_type(L, -1) != LUA_TNIL) {
        lua_pop(L, 1);
      }
      return text;
    }
    case LUA_TFUNCTION:
      return "callback";
    default:
      return luaL_typename(L, index);
  }
}

// ---- Calls ------------------------------------------------------------------------------------

// Keeps the objects a call returned, to pass them on (freed or closed later, or not).
void KeepObjects(lua_State* L, int first, int last) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kObjectsKey);
  lua_Integer count = luaL_len(L, -1);
  for (int i = first; i <= last && count < kMaxObjects; ++i) {
    if (lua_type(L, i) != LUA_TUSERDATA) continue;
    lua_pushvalue(L, i);
    lua_rawseti(L, -2, ++count);
  }
  lua_pop(L, 1);
}

// Objects an input may start with, each made by one script; the first byte of the input picks
// which. A sequence of calls alone seldom makes several objects before it uses them.
constexpr const char* kPrelude[] = {
    "return tarnwick.open_display{width = 64, height = 48}",
    "local d = tarnwick.open_display{width = 32, height = 24, buffer_width = 48, "
    "buffer_height = 40}\n"
    "tarnwick.begin_double_buffer(d)\n"
    "return d, tarnwick.new_brush(d, 8, 6, nil, {target = true}),\n"
    "  tarnwick.new_brush(d, 5, 5, function(x, y) return 0x80FF0000 + x end)",
    "return tarnwick.new_bitmap(3, 2, {0xFF0000FF, 0, 0x80FFFFFF, 1, 2, 3})",
    "return tarnwick.new_memory_bitmap('pens', 9, 5, {clear = true})",
    "return tarnwick.new_memory_bitmap('argb', 4, 4), tarnwick.new_memory_bitmap('bits', 17, 3)",
    "return tarnwick.tone{seconds = 0.05}, tarnwick.load_sound(...)",
    "return tarnwick.new_pointer(tarnwick.new_bitmap(2, 2, {1, 2, 3, 4}), 1, 1)",
    // A closed display and a freed brush (opening the audio device here would cost 90 ms an input:
    // closing it waits for SDL's audio thread).
    "local d = tarnwick.open_display{width = 16, height = 16, handle_close = true}\n"
    "tarnwick.begin_double_buffer(d)\n"
    "local b = tarnwick.new_brush(d, 4, 4)\n"
    "tarnwick.free_brush(b)\n"
    "tarnwick.close_display(d)\n"
    "return d, b",
};

void RunPrelude(lua_State* L) {
  auto chosen = in->ConsumeIntegral<uint8_t>();
  for (size_t i = 0; i < std::size(kPrelude); ++i) {
    if ((chosen & (1u << i)) == 0) continue;
    int base = lua_gettop(L);
    fuzz::Trace("-- %s", kPrelude[i]);
    fuzz::Require(luaL_loadstring(L, kPrelude[i]) == LUA_OK, "a prelude script does not load");
    lua_pushstring(L, (std::string(TARNWICK_SOURCE_DIR) + "/examples/assets/chime.wav").c_str());
    if (lua_pcall(L, 1, LUA_MULTRET, 0) == LUA_OK)
      KeepObjects(L, base + 1, lua_gettop(L));
    else
      fuzz::Trace("  error: %s", lua_tostring(L, -1));
    lua_settop(L, base);
  }
}

// Keeps the calls within bounds of time (see the top of the file).
void BoundWaits(lua_State* L, const std::string& name, int base, int arguments) {
  if (arguments < 1) return;
  if (name == "tarnwick.sleep") {
    constexpr double kTimes[] = {0.0,    -1.0, 0.001, 1e-9,
                                 -1e300, kInf, -kInf, std::numeric_limits<double>::quiet_NaN()};
    int isNumber = 0;
    double seconds = lua_tonumberx(L, base + 1, &isNumber);
    if (isNumber && !(seconds <= 0.001)) {
      lua_pushnumber(L, in->PickValueInArray(kTimes));
      lua_replace(L, base + 1);
    }
  } else if (name == "tarnwick.run" && lua_istable(L, base + 1)) {
    lua_getfield(L, base + 1, "fps");
    int isNumber = 0;
    double fps = lua_tonumberx(L, -1, &isNumber);
    lua_pop(L, 1);
    if (isNumber && fps > 0 && fps < 1000) {
      constexpr double kRates[] = {0.0, 1000.0, 1e-300, 4.9e-324};
      lua_pushnumber(L, in->PickValueInArray(kRates));
      lua_setfield(L, base + 1, "fps");
    }
  }
}

// One call of a function the input picks, with arguments it makes.
void Step(lua_State* L) {
  --callsLeft;
  const std::string& name =
      fuzzer->functions[in->ConsumeIntegralInRange<size_t>(0, fuzzer->functions.size() - 1)];
  int base = lua_gettop(L);
  size_t dot = name.find('.');
  lua_getglobal(L, name.substr(0, dot).c_str());
  lua_getfield(L, -1, name.c_str() + dot + 1);
  lua_remove(L, -2);
  int arguments = in->ConsumeIntegralInRange<int>(0, kMaxArguments);
  for (int a = 1; a <= arguments; ++a) {
    // Objects come first in most functions.
    if (a <= 2 && in->ConsumeIntegralInRange<int>(0, 2) != 0)
      PushObject(L);
    else
      PushValue(L, 0);
  }
  BoundWaits(L, name, base + 1, arguments);
  if (tracing) {
    std::string line = std::string(depth * 2, ' ') + name + "(";
    for (int a = 1; a <= arguments; ++a) line += (a > 1 ? ", " : "") + Describe(L, base + 1 + a);
    fuzz::Trace("%s)", line.c_str());
  }
  int status = lua_pcall(L, arguments, LUA_MULTRET, 0);
  if (status == LUA_OK) {
    KeepObjects(L, base + 1, lua_gettop(L));
    if (tracing && lua_gettop(L) > base) {
      std::string line = std::string(depth * 2, ' ') + "  -> ";
      for (int i = base + 1; i <= lua_gettop(L); ++i)
        line += (i > base + 1 ? ", " : "") + Describe(L, i);
      fuzz::Trace("%s", line.c_str());
    }
  } else if (tracing) {
    const char* message = luaL_tolstring(L, -1, nullptr);
    fuzz::Trace("%s  error: %.200s", std::string(depth * 2, ' ').c_str(), message);
  }
  lua_settop(L, base);
}

// A function the input passes as a callback (run's frame and event, new_bitmap's pixels, ...):
// it makes a few more calls, then returns nothing, a number or false, or raises an error.
int Callback(lua_State* L) {
  int top = lua_gettop(L);
  if (depth < kMaxDepth && callsLeft > 0 && in->remaining_bytes() > 0) {
    ++depth;
    int calls = in->ConsumeIntegralInRange<int>(0, 2);
    for (int i = 0; i < calls && callsLeft > 0 && in->remaining_bytes() > 0; ++i) Step(L);
    --depth;
  }
  lua_settop(L, top);
  switch (in->ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      return 0;
    case 1:
      lua_pushboolean(L, 0);
      return 1;
    case 2:
      return luaL_error(L, "the callback fails");
    default:
      PushNumber(L);
      return 1;
  }
}

}  // namespace

// libFuzzer's own leak check runs LeakSanitizer over the whole heap (the plug-in's, SDL's, Lua's)
// after every input whose mallocs and frees differ in number, which nearly every input here does
// through caches of SDL and the C++ library: it took over nine tenths of the time. Leaks are
// checked after each input by CheckHost instead (host memory, locks, texts, SDL windows), and by
// LeakSanitizer once at exit. The flag goes first, so that one given on the command line wins.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> arguments;
  static char noLeakCheck[] = "-detect_leaks=0";
  arguments.assign(*argv, *argv + *argc);
  arguments.insert(arguments.begin() + 1, noLeakCheck);
  arguments.push_back(nullptr);
  *argc += 1;
  *argv = arguments.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Start();
  fuzz::HostMark mark = fuzz::MarkHost();
  lua_State* L = runner::OpenScriptState();
  fuzz::Require(L != nullptr, "no Lua state");
  // What a state leaves in the plug-in for the next: its offscreen flag and scale quality.
  lua_pushinteger(L, 0);
  CallQuietly(L, "sdl", "EnableOffscreenRender", 1);
  lua_pushstring(L, "nearest");
  CallQuietly(L, "sdl", "SetScaleQuality", 1);
  CallQuietly(L, "sdl", "StopTextInput", 0);
  lua_newtable(L);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kObjectsKey);

  FuzzedDataProvider provider(data, size);
  in = &provider;
  callsLeft = kMaxCalls;
  depth = 0;
  largeUsed = false;
  RunPrelude(L);
  while (callsLeft > 0 && provider.remaining_bytes() > 0) Step(L);
  in = nullptr;

  runner::CloseScriptState();
  fuzz::CheckHost(mark);
  return 0;
}
