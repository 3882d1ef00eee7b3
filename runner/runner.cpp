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
#include "host/services.h"
#include "plugin/plugin_info.h"
#include "runner/capture.h"
#include "runner/error_screen.h"
#include "runner/state.h"
#include "runner/stopping.h"
#include "runner/text.h"
#include "runner/watch.h"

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
  if (probe.display != nullptr) return true;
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
  // Whether the person chose the sound driver, as the first run found it: a later run of the
  // script (--watch) finds the runner's own choice there.
  static const bool audioDriverGiven = std::getenv("SDL_AUDIODRIVER") != nullptr;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const char* video = std::getenv("SDL_VIDEODRIVER");
  bool headless = runner.options.headless;
  if (!headless && video == nullptr && !DisplayServerAnswers()) {
    std::fprintf(stderr, "tarnwick-host: no display server answers; running headless\n");
    headless = true;
  }
  if (headless && !IsHeadlessDriver(video)) setenv("SDL_VIDEODRIVER", "dummy", 1);
  runner.headless = IsHeadlessDriver(std::getenv("SDL_VIDEODRIVER"));

  if (!runner.options.wavPath.empty()) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_NUM_LOG_PRIORITIES);
  } else if (headless) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  } else if (!audioDriverGiven) {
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
// __tostring) followed by the stack traceback. The reload error passes as it is.
int ErrorHandler(lua_State* L) {
  if (IsReloadError(L, 1)) return 1;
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

// Runs the script; a script error's text, as reported on standard error, goes to `text`.
ScriptEnd RunChunk(Runner& runner, std::string* text) {
  lua_State* L = runner.L;
  lua_pushcfunction(L, &ErrorHandler);
  int handler = lua_gettop(L);
  int status = luaL_loadfilex(L, runner.options.scriptPath.c_str(), "t");
  if (status == LUA_OK) status = lua_pcall(L, 0, 0, handler);
  ScriptEnd end = ScriptEnd::kDone;
  if (status != LUA_OK && IsReloadError(L, -1)) {
    end = ScriptEnd::kReload;
  } else if (status != LUA_OK) {
    *text = ScriptErrorText(lua_tostring(L, -1));
    std::fprintf(stderr, "tarnwick-host: %s\n", text->c_str());
    end = ScriptEnd::kError;
  }
  lua_settop(L, 0);
  return end;
}

// After a script error: the error screen in a window; with --watch and no window, a wait for
// the next change of a watched file. Neither with --frames or --seconds, nor after a stop.
ScriptEnd AfterError(Runner& runner, const std::string& text) {
  if (WantsErrorScreen(runner)) return ShowErrorScreen(runner, text);
  bool limited = runner.options.frames >= 0 || runner.options.seconds >= 0;
  if (Watching() && !limited && !StopRequested()) {
    CloseAudioDevice(runner);
    std::fprintf(stderr, "tarnwick-host: waiting for a change of the script\n");
    if (WaitForChange()) return ScriptEnd::kReload;
  }
  return ScriptEnd::kError;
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

// Loads and starts the plug-in, runs the script and closes everything again; the exit status
// goes to `status`. kReload when a watched file changed and the script is to run again.
ScriptEnd RunLoaded(Runner& runner, int* status) {
  const RunnerOptions& options = runner.options;
  *status = kExitError;
  std::string error = host::LoadPlugin(options.pluginPath, &runner.plugin);
  if (!error.empty()) {
    std::fprintf(stderr, "tarnwick-host: %s\n", error.c_str());
    return ScriptEnd::kError;
  }
  ChooseDrivers(runner);
  // The runner runs for long; the host's record of every raw drawing call is for tests.
  host::RecordRawCalls(false);

  runner.info.hostVersion = kHostVersion;
  if (runner.plugin.entries.InitPlugin == nullptr ||
      runner.plugin.entries.InitPlugin(&runner.info, host::Api()) != 1) {
    std::fprintf(stderr, "tarnwick-host: %s: InitPlugin failed\n", options.pluginPath.c_str());
    host::UnloadPlugin(&runner.plugin);
    return ScriptEnd::kError;
  }
  runner.initialised = true;
  SetWakeFunction(runner.plugin.entries.ForceEventLoopIteration);
  SetWatchWakeFunction(runner.plugin.entries.ForceEventLoopIteration);
  ForgetInputState();

  runner.L = luaL_newstate();
  lua_State* L = runner.L;
  luaL_openlibs(L);
  TrackLoadedFiles(L);
  SetArguments(L, options);
  AddTarnwickTable(L, runner);
  if (!host::RegisterScriptLibrary(L, runner.plugin.entries))
    std::fprintf(stderr, "tarnwick-host: the plug-in's sdl library could not be registered\n");
  runner.startTicks = SDL_GetTicks64();
  if (options.seconds >= 0)
    SetDeadline(runner.startTicks + static_cast<uint64_t>(options.seconds * 1000.0));

  SetInterruptibleState(L);
  std::string text;
  ScriptEnd end = RunChunk(runner, &text);
  SetInterruptibleState(nullptr);
  lua_sethook(L, nullptr, 0, 0);
  SetDeadline(0);
  if (end == ScriptEnd::kError) end = AfterError(runner, text);

  // Whatever the script left open is closed here, the first display's last frame taken first
  // and its window's place kept for a run after a reload.
  SDL_Window* firstWindow = nullptr;
  for (const auto& entry : runner.displays)
    if (entry->first) {
      CaptureFinalFrame(entry.get());
      firstWindow = entry->window;
    }
  KeepFirstWindowPlace(firstWindow);
  CloseAudioDevice(runner);
  FreeAllBrushes(runner);
  CloseAllDisplays(runner);
  host::FreeScriptLibrary(L, runner.plugin.entries);
  lua_close(L);
  runner.L = nullptr;
  SetWakeFunction(nullptr);
  SetWatchWakeFunction(nullptr);
  if (runner.plugin.entries.ClosePlugin != nullptr) runner.plugin.entries.ClosePlugin();
  host::UnloadPlugin(&runner.plugin);
  IMG_Quit();
  CloseFonts();

  // The captures are those of the last run.
  if (end != ScriptEnd::kReload && !WriteCaptures(runner)) end = ScriptEnd::kError;
  CheckHostMemory();
  *status = end == ScriptEnd::kDone ? kExitOk : kExitError;
  return end;
}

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
  std::string error;
  if (options.watch && !StartWatching(options.scriptPath, &error)) {
    std::fprintf(stderr, "tarnwick-host: --watch: %s\n", error.c_str());
    EndStopHandling();
    return kExitError;
  }
  int status = kExitOk;
  while (true) {
    auto runner = std::make_unique<Runner>();
    runner->options = options;
    current = runner.get();
    ScriptEnd end = RunLoaded(*runner, &status);
    current = nullptr;
    runner.reset();
    if (end != ScriptEnd::kReload || StopRequested()) break;
    // Everything of the run before is closed; the script runs again from the top.
    std::fprintf(stderr, "tarnwick-host: %s changed; running %s again\n", TakeChange().c_str(),
                 options.scriptPath.c_str());
    ForgetLoadedFiles();
  }
  StopWatching();
  CloseDisplayServerProbe();
  EndStopHandling();
  if (StopSignal() != 0) return kExitSignalBase + StopSignal();
  return status;
}

void RaiseHostError(lua_State* L, int32_t code) {
  host::PushHostError(L, code, host::ErrorArgument());
  host::ClearErrorArgument();
  lua_error(L);
  __builtin_unreachable();
}

}  // namespace runner
