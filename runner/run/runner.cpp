// The script runner: checks the capture paths, chooses the drivers, loads the plug-in, runs the
// script and closes whatever the script left open, then writes the captures and checks host
// memory.
#include "runner/run/runner.h"

#include <dlfcn.h>
#include <unistd.h>

#include <SDL_image.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/bitmaps.h"
#include "host/events.h"
#include "host/memory.h"
#include "host/runtime.h"
#include "host/script.h"
#include "host/sdl_library.h"
#include "runner/run/x_errors.h"
#include "host/services.h"
#include "plugin/plugin_info.h"
#include "runner/session/capture.h"
#include "runner/session/clock.h"
#include "runner/run/error_screen.h"
#include "runner/session/golden.h"
#include "runner/session/input_log.h"
#include "runner/session/pulled_sound.h"
#include "runner/model/state.h"
#include "runner/run/stopping.h"
#include "runner/media/text.h"
#include "runner/run/watch.h"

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

// Whether SDL's offscreen video driver gives a GL renderer here (through EGL), so that headless
// frames are drawn as a window's are; false with SDL's reason.
bool OffscreenGlWorks(std::string* why) {
  QuietStandardError quiet;  // a GL library that finds no device says so in lines of its own
  if (SDL_VideoInit("offscreen") != 0) {
    *why = SDL_GetError();
    return false;
  }
  SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_Renderer* renderer =
      window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
  SDL_RendererInfo info = {};
  bool works = renderer != nullptr && SDL_GetRendererInfo(renderer, &info) == 0 &&
               (info.flags & SDL_RENDERER_ACCELERATED) != 0;
  if (!works) *why = SDL_GetError();
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (window != nullptr) SDL_DestroyWindow(window);
  SDL_VideoQuit();
  return works;
}

// Headless frames are drawn with a GL renderer on SDL's offscreen driver when it has one, the
// same renderer a window gets; else with SDL's software renderer on the dummy driver.
void ChooseHeadlessVideo() {
  const char* renderDriver = std::getenv("SDL_RENDER_DRIVER");
  std::string why;
  if (renderDriver == nullptr || std::strcmp(renderDriver, "software") != 0) {
    if (OffscreenGlWorks(&why)) {
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
      return;
    }
    std::fprintf(stderr,
                 "tarnwick-host: no GL renderer headless (%s); drawing with SDL's software "
                 "renderer\n",
                 why.empty() ? "no reason given" : why.c_str());
  }
  setenv("SDL_VIDEODRIVER", "dummy", 1);
}

// Video: real windows when a display server answers, else a headless driver. Sound: into the
// recording for --wav (the disk driver, whose notice that it is in use is not shown; on the
// stepped clock the host pulls the mixer itself and the dummy driver stands by); the dummy
// driver when headless, so the mixer still runs at the pace of real time. Otherwise SDL's own
// choice, looked for when the script first opens the audio device (the dummy driver stands in until
// then, so a script without sound waits for no sound system). Signals stay the host's.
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
  if (headless && !IsHeadlessDriver(video)) {
    // Which headless driver is settled when the script requires the plug-in: a script that
    // draws nothing pays nothing for looking for a GL renderer.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    runner.headlessVideoPending = true;
  }
  runner.headless = IsHeadlessDriver(std::getenv("SDL_VIDEODRIVER"));
  if (!runner.headless) CatchXErrors();

  if (!runner.options.wavPath.empty() && !ClockStepped()) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_NUM_LOG_PRIORITIES);
  } else if (headless || !runner.options.wavPath.empty()) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  } else if (!audioDriverGiven) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    runner.soundOutputDeferred = true;
  }
}

// math.random from a seed of the command line, so that runs repeat.
void SeedRandom(lua_State* L, int64_t seed) {
  lua_getglobal(L, "math");
  lua_getfield(L, -1, "randomseed");
  lua_pushinteger(L, seed);
  lua_call(L, 1, 0);
  lua_pop(L, 1);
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
  } else if (status != LUA_OK && StopReason() != nullptr) {
    // A stop from inside the process is reported by its reason alone, once the run is closed.
    end = ScriptEnd::kError;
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

// Loads and initialises the plug-in, starts the clock its options ask for and chooses the
// drivers; false, with the reason on standard error, when the plug-in cannot be used.
bool StartPlugin(Runner& runner) {
  const RunnerOptions& options = runner.options;
  std::string error = host::LoadPlugin(options.pluginPath, &runner.plugin);
  if (!error.empty()) {
    std::fprintf(stderr, "tarnwick-host: %s\n", error.c_str());
    return false;
  }
  // Time is stepped for a fixed dt and for a recorded or replayed session; sound then follows
  // the stepped clock, pulled from the mixer by the host.
  runner.virtualTime = options.fixedDt > 0 || !options.replayPath.empty();
  runner.stepped = runner.virtualTime || !options.recordPath.empty();
  StartClock(runner.stepped);
  TakeAudioDevices(runner.stepped);
  SetFeedsWaitForDecoder(runner.stepped);
  if (runner.stepped) SetPulledSoundRecording(runner.recording.PulledFrames());
  if (!options.recordPath.empty()) StartRecording(options.recordPath);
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
  SetWatchWakeFunction(runner.plugin.entries.ForceEventLoopIteration);
  ForgetInputState();
  return true;
}

// A new Lua state with `arg`, `tarnwick` and `sdl`, as a script sees them; the main loop's
// counters, the first display and the clock start again.
void OpenState(Runner& runner) {
  const RunnerOptions& options = runner.options;
  runner.L = luaL_newstate();
  lua_State* L = runner.L;
  luaL_openlibs(L);
  if (options.seeded) SeedRandom(L, options.seed);
  TrackLoadedFiles(L);
  SetArguments(L, options);
  AddTarnwickTable(L, runner);
  if (host::RegisterScriptLibrary(L, runner.plugin.entries))
    NoteOffscreenRender(L);
  else
    std::fprintf(stderr, "tarnwick-host: the plug-in's sdl library could not be registered\n");
  runner.framesDone = 0;
  runner.stopRequested = false;
  runner.loopEnded = false;
  runner.openedDisplay = false;
  runner.firstDisplayDone = false;
  runner.screenshot = {};
  StartClock(runner.stepped);
  runner.lastPassReal = RealSeconds();
}

// Closes whatever the script left open, the first display's last frame taken first and its
// window's place kept for a run after a reload, then the Lua state and the fonts its texts used;
// false when the X connection was lost, which leaves all but the sound open.
bool CloseState(Runner& runner) {
  lua_State* L = runner.L;
  SDL_Window* firstWindow = nullptr;
  for (const auto& entry : runner.displays)
    if (entry->first) {
      CaptureFinalFrame(entry.get());
      firstWindow = entry->window;
    }
  KeepFirstWindowPlace(firstWindow);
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
  SetWatchWakeFunction(nullptr);
  if (runner.plugin.entries.ClosePlugin != nullptr) runner.plugin.entries.ClosePlugin();
  host::UnloadPlugin(&runner.plugin);
  IMG_Quit();
}

// Loads and starts the plug-in, runs the script and closes everything again; the exit status
// goes to `status`. kReload when a watched file changed and the script is to run again.
ScriptEnd RunLoaded(Runner& runner, int* status) {
  const RunnerOptions& options = runner.options;
  *status = kExitError;
  if (!StartPlugin(runner)) return ScriptEnd::kError;
  OpenState(runner);
  lua_State* L = runner.L;
  // The waits are woken in whole milliseconds of SDL's ticks, read after the clock started: one
  // more millisecond makes sure the clock has reached the limit when they wake.
  if (options.seconds >= 0 && !runner.virtualTime)
    SetDeadline(SDL_GetTicks64() + static_cast<uint64_t>(std::ceil(options.seconds * 1000.0)) + 1);

  SetInterruptibleState(L);
  std::string text;
  ScriptEnd end = RunChunk(runner, &text);
  SetInterruptibleState(nullptr);
  lua_sethook(L, nullptr, 0, 0);
  SetDeadline(0);
  if (end == ScriptEnd::kError) end = AfterError(runner, text);

  SetWakeFunction(nullptr);
  const bool xLost = !CloseState(runner);
  if (!xLost) StopPlugin(runner);

  if (const char* reason = StopReason()) {
    std::fprintf(stderr, "tarnwick-host: %s\n", reason);
    end = ScriptEnd::kError;
  }
  // The captures, the recording and the golden check are those of the last run; the golden
  // check only when the run itself went well: a script error says more than a picture.
  if (end != ScriptEnd::kReload) {
    std::string error;
    if (!WriteCaptures(runner)) end = ScriptEnd::kError;
    if (!FinishRecording(runner.framesDone, &error)) {
      std::fprintf(stderr, "tarnwick-host: --record %s\n", error.c_str());
      end = ScriptEnd::kError;
    }
    std::string message;
    if (end == ScriptEnd::kDone && !options.expectPath.empty() && StopSignal() == 0 &&
        !CheckExpectedFrame(runner.screenshot, options.expectPath, options.tolerance,
                            DifferencePath(options.screenshotPath, options.expectPath), &message)) {
      std::fprintf(stderr, "tarnwick-host: %s\n", message.c_str());
      end = ScriptEnd::kError;
    }
  }
  if (!xLost) CheckHostMemory();
  *status = end == ScriptEnd::kDone ? kExitOk : kExitError;
  return end;
}

// The runner of StartRunner.
std::unique_ptr<Runner> started;

}  // namespace

void SettleHeadlessVideo(Runner& runner) {
  if (!runner.headlessVideoPending) return;
  runner.headlessVideoPending = false;
  ChooseHeadlessVideo();
}

bool EndAfterXLoss(const char* reason) {
  if (current == nullptr || current->L == nullptr) return false;
  Runner& runner = *current;
  // The audio device needs no X server: closing it ends the recording's writes.
  CloseAudioDevice(runner);
  std::fprintf(stderr, "tarnwick-host: %s\n", reason);
  WriteCaptures(runner);
  std::string error;
  FinishRecording(runner.framesDone, &error);
  std::fflush(nullptr);
  _exit(kExitError);
}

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
  if (!options.recordPath.empty()) {
    std::string why = CheckOutputPath(options.recordPath, false);
    if (!why.empty()) {
      std::fprintf(stderr, "tarnwick-host: --record %s: %s\n", options.recordPath.c_str(),
                   why.c_str());
      return kExitBadCommand;
    }
  }
  if (!options.expectPath.empty() && access(options.expectPath.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "tarnwick-host: --expect-screenshot %s: %s\n", options.expectPath.c_str(),
                 std::strerror(errno));
    return kExitBadCommand;
  }
  // A session that does not read is refused before anything runs.
  if (!options.replayPath.empty()) {
    std::string why;
    if (!LoadReplay(options.replayPath, &why)) {
      std::fprintf(stderr, "tarnwick-host: --replay %s\n", why.c_str());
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
  if (!XConnectionFailed()) CloseDisplayServerProbe();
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
