// The script runner: checks the capture paths, chooses the drivers, loads the plug-in, runs the
// script and closes whatever the script left open, then writes the captures and checks host
// memory.
#include "runner/runner.h"

#include <dlfcn.h>
#include <unistd.h>

#include <SDL_image.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/bitmaps.h"
#include "host/events.h"
#include "host/memory.h"
#include "host/runtime.h"
#include "host/script.h"
#include "host/sdl_library.h"
#include "runner/x_errors.h"
#include "host/services.h"
#include "plugin/plugin_info.h"
#include "runner/capture.h"
#include "runner/state.h"
#include "runner/stopping.h"
#include "runner/text.h"

namespace runner {
namespace {

constexpr int32_t kHostVersion = 8;

Runner* current = nullptr;

// The connection that found the X server at DISPLAY, kept open until the run ends: when it was
// the server's only client, closing it would make the server reset itself, and SDL's connection
// a moment later would wait for the reset to finish.
struct DisplayServerProbe {
  void* library = nullptr;  // libX11, opened at run time: needed only to look for a server
  void* display = nullptr;
  int (*close)(void*) = nullptr;
} probe;

// Whether an X server answers at DISPLAY.
bool DisplayServerAnswers() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || name[0] == '\0') return false;
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (x11 == nullptr) return false;
  using OpenFn = void* (*)(const char*);
  using CloseFn = int (*)(void*);
  auto open = reinterpret_cast<OpenFn>(dlsym(x11, "XOpenDisplay"));
  auto close = reinterpret_cast<CloseFn>(dlsym(x11, "XCloseDisplay"));
  void* display = open != nullptr && close != nullptr ? open(name) : nullptr;
  if (display == nullptr) {
    dlclose(x11);
    return false;
  }
  probe = {x11, display, close};
  return true;
}

void CloseDisplayServerProbe() {
  if (probe.display != nullptr) probe.close(probe.display);
  if (probe.library != nullptr) dlclose(probe.library);
  probe = {};
}

bool IsHeadlessDriver(const char* driver) {
  return driver != nullptr &&
         (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
}

// Video: real windows when a display server answers, else a headless driver. Sound: into the
// recording for --wav (the disk driver, whose notice that it is in use is not shown); the dummy
// driver when headless, so the mixer still runs at the pace of real time. Otherwise SDL's own
// choice, looked for when the script first opens the audio device (the dummy driver stands in
// until then, so a script without sound waits for no sound system). Signals stay the host's.
void ChooseDrivers(Runner& runner) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const char* video = std::getenv("SDL_VIDEODRIVER");
  bool headless = runner.options.headless;
  if (!headless && video == nullptr && !DisplayServerAnswers()) {
    std::fprintf(stderr, "tarnwick-host: no display server answers; running headless\n");
    headless = true;
  }
  if (headless && !IsHeadlessDriver(video)) setenv("SDL_VIDEODRIVER", "dummy", 1);
  runner.headless = IsHeadlessDriver(std::getenv("SDL_VIDEODRIVER"));
  if (!runner.headless) CatchXErrors();

  if (!runner.options.wavPath.empty()) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_NUM_LOG_PRIORITIES);
  } else if (headless) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  } else if (std::getenv("SDL_AUDIODRIVER") == nullptr) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    runner.soundOutputDeferred = true;
  }
}

void SetArguments(lua_State* L, const RunnerOptions& options) {
  lua_createtable(L, static_cast<int>(options.scriptArguments.size()), 1);
  lua_pushstring(L, options.scriptPath.c_str());
  lua_rawseti(L, -2, 0);
  for (size_t i = 0; i < options.scriptArguments.size(); ++i) {
    lua_pushstring(L, options.scriptArguments[i].c_str());
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  lua_setglobal(L, "arg");
}

// The table is also package.loaded.tarnwick, so that `require "tarnwick"` finds it.
void AddTarnwickTable(lua_State* L, const Runner& runner) {
  RememberObjectKinds(L);
  lua_newtable(L);
  AddDisplayFunctions(L);
  AddDrawFunctions(L);
  AddAudioFunctions(L);
  AddLoopFunctions(L);
  AddInputFunctions(L);
  AddTextFunctions(L);
  AddBitmapFunctions(L);
  AddWindowFunctions(L);
  AddPointerFunctions(L);
  lua_pushboolean(L, runner.headless);
  lua_setfield(L, -2, "headless");
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, "tarnwick");
  lua_pop(L, 1);
  lua_setglobal(L, "tarnwick");
}

// Message handler of the script: the error's text (a host error's message through its
// __tostring) followed by the stack traceback.
// sdl.EnableOffscreenRender(on), noting whether brushes made from now on are drawing targets.
int EnableOffscreenRender(lua_State* L) {
  int arguments = lua_gettop(L);
  bool on = arguments >= 1 && lua_tointeger(L, 1) != 0;
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, arguments, LUA_MULTRET);
  CurrentRunner().offscreenBrushes = on;
  return lua_gettop(L);
}

// Wraps the library's sdl.EnableOffscreenRender in EnableOffscreenRender.
void NoteOffscreenRender(lua_State* L) {
  if (lua_getglobal(L, "sdl") == LUA_TTABLE &&
      lua_getfield(L, -1, "EnableOffscreenRender") == LUA_TFUNCTION) {
    lua_pushcclosure(L, &EnableOffscreenRender, 1);
    lua_setfield(L, -2, "EnableOffscreenRender");
  } else {
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

int ErrorHandler(lua_State* L) {
  const char* text = nullptr;
  if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)
    text = lua_tostring(L, -1);
  else
    text = lua_tostring(L, 1);
  if (text == nullptr)
    text = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  luaL_traceback(L, L, text, 1);
  return 1;
}

bool RunChunk(Runner& runner) {
  lua_State* L = runner.L;
  lua_pushcfunction(L, &ErrorHandler);
  int handler = lua_gettop(L);
  int status = luaL_loadfilex(L, runner.options.scriptPath.c_str(), "t");
  if (status == LUA_OK) status = lua_pcall(L, 0, 0, handler);
  // A stop from inside the process is reported by its reason alone, once the run is closed.
  if (status != LUA_OK && StopReason() == nullptr) {
    const char* message = lua_tostring(L, -1);
    std::fprintf(stderr, "tarnwick-host: %s\n", message != nullptr ? message : "(no message)");
    lua_settop(L, 0);
    return false;
  }
  lua_settop(L, 0);
  return true;
}

void CheckHostMemory() {
  host::MemoryStats memory = host::Memory();
  if (memory.liveBlocks != 0)
    std::fprintf(stderr,
                 "tarnwick-host: warning: %zu blocks (%zu bytes) of host memory still allocated "
                 "at exit\n",
                 memory.liveBlocks, memory.liveBytes);
  if (memory.badFrees != 0)
    std::fprintf(stderr, "tarnwick-host: warning: %zu frees of blocks the host never gave out\n",
                 memory.badFrees);
}

// Writes the captures the command line asked for; false when one could not be written.
bool WriteCaptures(Runner& runner) {
  bool ok = true;
  std::string error;
  if (!runner.options.screenshotPath.empty()) {
    if (runner.screenshot.pixels.empty()) {
      std::fprintf(stderr, "tarnwick-host: no frame was presented on a display; %s not written\n",
                   runner.options.screenshotPath.c_str());
      ok = false;
    } else if (!SaveImage(runner.screenshot, runner.options.screenshotPath, &error)) {
      std::fprintf(stderr, "tarnwick-host: %s\n", error.c_str());
      ok = false;
    }
  }
  if (!runner.options.wavPath.empty()) {
    // A script that never opened the audio device recorded nothing: the file holds no frames.
    if (!WriteWav(runner.recording.Frames(), runner.options.wavPath, &error)) {
      std::fprintf(stderr, "tarnwick-host: %s\n", error.c_str());
      ok = false;
    }
  }
  return ok;
}

// Loads and initialises the plug-in and chooses the drivers; false, with the reason on standard
// error, when the plug-in cannot be used.
bool StartPlugin(Runner& runner) {
  const RunnerOptions& options = runner.options;
  std::string error = host::LoadPlugin(options.pluginPath, &runner.plugin);
  if (!error.empty()) {
    std::fprintf(stderr, "tarnwick-host: %s\n", error.c_str());
    return false;
  }
  ChooseDrivers(runner);
  // The runner runs for long; the host's record of every raw drawing call is for tests.
  host::RecordRawCalls(false);

  runner.info.hostVersion = kHostVersion;
  if (runner.plugin.entries.InitPlugin == nullptr ||
      runner.plugin.entries.InitPlugin(&runner.info, host::Api()) != 1) {
    std::fprintf(stderr, "tarnwick-host: %s: InitPlugin failed\n", options.pluginPath.c_str());
    host::UnloadPlugin(&runner.plugin);
    return false;
  }
  runner.initialised = true;
  SetWakeFunction(runner.plugin.entries.ForceEventLoopIteration);
  return true;
}

// A new Lua state with `arg`, `tarnwick` and `sdl`, as a script sees them; the main loop's
// counters and the first display start again.
void OpenState(Runner& runner) {
  runner.L = luaL_newstate();
  lua_State* L = runner.L;
  luaL_openlibs(L);
  SetArguments(L, runner.options);
  AddTarnwickTable(L, runner);
  if (host::RegisterScriptLibrary(L, runner.plugin.entries))
    NoteOffscreenRender(L);
  else
    std::fprintf(stderr, "tarnwick-host: the plug-in's sdl library could not be registered\n");
  runner.startTicks = SDL_GetTicks64();
  runner.framesDone = 0;
  runner.stopRequested = false;
  runner.loopEnded = false;
  runner.openedDisplay = false;
  runner.firstDisplayDone = false;
  runner.screenshot = {};
}

// Closes whatever the script left open, the first display's last frame taken first, then the Lua
// state and the fonts its texts used; false when the X connection was lost, which leaves all but
// the sound open.
bool CloseState(Runner& runner) {
  lua_State* L = runner.L;
  for (const auto& entry : runner.displays)
    if (entry->first) CaptureFinalFrame(entry.get());
  CloseAudioDevice(runner);
  // Without its X server SDL cannot close a window (it waits for the server to confirm), nor
  // free what the windows' renderers hold: the displays, the brushes, the script's objects and
  // the plug-in are left as they are for the process's end.
  if (XConnectionFailed()) return false;
  FreeAllBrushes(runner);
  CloseAllDisplays(runner);
  host::FreeScriptLibrary(L, runner.plugin.entries);
  lua_close(L);
  runner.L = nullptr;
  // Events of the closed displays that no loop took.
  runner.pendingEvents.clear();
  host::TakePostedEvents();
  CloseFonts();
  return true;
}

void StopPlugin(Runner& runner) {
  SetWakeFunction(nullptr);
  if (runner.plugin.entries.ClosePlugin != nullptr) runner.plugin.entries.ClosePlugin();
  host::UnloadPlugin(&runner.plugin);
  IMG_Quit();
}

// Loads and starts the plug-in, runs the script and closes everything again.
int RunLoaded(Runner& runner) {
  if (!StartPlugin(runner)) return kExitError;
  OpenState(runner);
  lua_State* L = runner.L;
  if (runner.options.seconds >= 0)
    SetDeadline(runner.startTicks + static_cast<uint64_t>(runner.options.seconds * 1000.0));

  SetInterruptibleState(L);
  bool ok = RunChunk(runner);
  SetInterruptibleState(nullptr);
  lua_sethook(L, nullptr, 0, 0);
  SetDeadline(0);

  SetWakeFunction(nullptr);
  const bool xLost = !CloseState(runner);
  if (!xLost) StopPlugin(runner);

  if (const char* reason = StopReason()) {
    std::fprintf(stderr, "tarnwick-host: %s\n", reason);
    ok = false;
  }
  if (!WriteCaptures(runner)) ok = false;
  if (!xLost) CheckHostMemory();
  return ok ? kExitOk : kExitError;
}

// The runner of StartRunner.
std::unique_ptr<Runner> started;

}  // namespace

Runner& CurrentRunner() {
  return *current;
}

int RunScript(const RunnerOptions& options) {
  const std::pair<const std::string*, const char*> outputs[] = {
      {&options.screenshotPath, "--screenshot"}, {&options.wavPath, "--wav"}};
  for (const auto& [path, option] : outputs) {
    if (path->empty()) continue;
    std::string why = CheckOutputPath(*path, path == &options.screenshotPath);
    if (!why.empty()) {
      std::fprintf(stderr, "tarnwick-host: %s %s: %s\n", option, path->c_str(), why.c_str());
      return kExitBadCommand;
    }
  }
  if (FILE* script = std::fopen(options.scriptPath.c_str(), "r")) {
    std::fclose(script);
  } else {
    std::fprintf(stderr, "tarnwick-host: %s: %s\n", options.scriptPath.c_str(),
                 std::strerror(errno));
    return kExitError;
  }
  // Scripts that print progress are read through pipes too.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  StartStopHandling();
  auto runner = std::make_unique<Runner>();
  runner->options = options;
  current = runner.get();
  int status = RunLoaded(*runner);
  if (!XConnectionFailed()) CloseDisplayServerProbe();
  current = nullptr;
  runner.reset();
  EndStopHandling();
  if (StopSignal() != 0) return kExitSignalBase + StopSignal();
  return status;
}

bool StartRunner(const RunnerOptions& options) {
  if (started != nullptr) return false;
  started = std::make_unique<Runner>();
  started->options = options;
  current = started.get();
  if (StartPlugin(*started)) return true;
  current = nullptr;
  started.reset();
  return false;
}

lua_State* OpenScriptState() {
  if (started == nullptr || started->L != nullptr) return nullptr;
  OpenState(*started);
  return started->L;
}

void CloseScriptState() {
  if (started != nullptr && started->L != nullptr) CloseState(*started);
}

void StopRunner() {
  if (started == nullptr) return;
  CloseScriptState();
  StopPlugin(*started);
  CloseDisplayServerProbe();
  current = nullptr;
  started.reset();
}

void RaiseHostError(lua_State* L, int32_t code) {
  host::PushHostError(L, code, host::ErrorArgument());
  host::ClearErrorArgument();
  lua_error(L);
  __builtin_unreachable();
}

}  // namespace runner
