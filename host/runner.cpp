// The script runner: chooses the drivers, loads the plug-in, runs the script and closes whatever
// the script left open, then writes the captures and checks host memory.
#include "host/runner.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/memory.h"
#include "host/runner_state.h"
#include "host/runtime.h"
#include "host/script.h"
#include "host/sdl_library.h"
#include "host/services.h"
#include "os/os_library.h"
#include "plugin/plugin_info.h"

namespace host {
namespace {

constexpr int32_t kHostVersion = 8;

Runner* current = nullptr;

void OnInterrupt(int) {
  SetSignal(kSignalBreak, kSignalBreak);
}

// Whether an X server answers at DISPLAY. libX11 is opened at run time, so the runner needs it
// only when it looks for a display server.
bool DisplayServerAnswers() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || name[0] == '\0') return false;
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (x11 == nullptr) return false;
  using OpenFn = void* (*)(const char*);
  using CloseFn = int (*)(void*);
  auto open = reinterpret_cast<OpenFn>(dlsym(x11, "XOpenDisplay"));
  auto close = reinterpret_cast<CloseFn>(dlsym(x11, "XCloseDisplay"));
  bool answers = false;
  if (open != nullptr && close != nullptr) {
    if (void* display = open(name)) {
      answers = true;
      close(display);
    }
  }
  dlclose(x11);
  return answers;
}

bool IsHeadlessDriver(const char* driver) {
  return driver != nullptr &&
         (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
}

// Sends the mixer's output to a file through SDL's disk audio driver; its notice that it is in
// use is not shown.
bool UseDiskAudio(Runner& runner) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern =
      std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/tarnwick-audio-XXXXXX";
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  int fd = mkstemp(path.data());
  if (fd < 0) return false;
  close(fd);
  runner.diskAudioPath = path.data();
  runner.diskAudio = true;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", runner.diskAudioPath.c_str(), 1);
  SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_NUM_LOG_PRIORITIES);
  return true;
}

// Whether SDL's chosen sound output can open a device in the mixer's format.
bool SoundOutputAnswers() {
  if (SDL_AudioInit(nullptr) != 0) return false;
  SDL_AudioSpec wanted = {};
  wanted.freq = 48000;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 2;
  wanted.samples = 2048;
  wanted.callback = [](void*, Uint8* stream, int length) { SDL_memset(stream, 0, length); };
  SDL_AudioSpec granted;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &granted, 0);
  if (device != 0) SDL_CloseAudioDevice(device);
  SDL_AudioQuit();
  return device != 0;
}

// Video: real windows when a display server answers, else a headless driver. Sound: into a file
// for --wav; without it the dummy driver when headless or when no sound output answers, so the
// mixer still runs at the pace of real time.
void ChooseDrivers(Runner& runner) {
  const char* video = std::getenv("SDL_VIDEODRIVER");
  bool headless = runner.options.headless;
  if (!headless && video == nullptr && !DisplayServerAnswers()) {
    std::fprintf(stderr, "tarnwick-host: no display server answers; running headless\n");
    headless = true;
  }
  if (headless && !IsHeadlessDriver(video)) setenv("SDL_VIDEODRIVER", "dummy", 1);
  runner.headless = IsHeadlessDriver(std::getenv("SDL_VIDEODRIVER"));

  if (!runner.options.wavPath.empty()) {
    if (!UseDiskAudio(runner))
      std::fprintf(stderr, "tarnwick-host: cannot make a file for the sound; no sound recorded\n");
    return;
  }
  if (headless) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  } else if (std::getenv("SDL_AUDIODRIVER") == nullptr && !SoundOutputAnswers()) {
    std::fprintf(stderr, "tarnwick-host: no sound output answers; the sound is not heard\n");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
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

void AddTarnwickTable(lua_State* L, const Runner& runner) {
  lua_newtable(L);
  AddDisplayFunctions(L);
  AddAudioFunctions(L);
  AddLoopFunctions(L);
  lua_pushboolean(L, runner.headless);
  lua_setfield(L, -2, "headless");
  lua_setglobal(L, "tarnwick");
}

// Message handler of the script: the error's text (a host error's message through its
// __tostring) followed by the stack traceback.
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
  if (status != LUA_OK) {
    const char* message = lua_tostring(L, -1);
    std::fprintf(stderr, "tarnwick-host: %s\n", message != nullptr ? message : "(no message)");
    lua_settop(L, 0);
    return false;
  }
  lua_settop(L, 0);
  return true;
}

void CheckHostMemory() {
  MemoryStats memory = Memory();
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
    } else if (!SavePng(runner.screenshot, runner.options.screenshotPath, &error)) {
      std::fprintf(stderr, "tarnwick-host: %s\n", error.c_str());
      ok = false;
    }
  }
  if (!runner.options.wavPath.empty()) {
    if (!runner.diskAudio) {
      std::fprintf(stderr, "tarnwick-host: no sound was recorded; %s not written\n",
                   runner.options.wavPath.c_str());
      ok = false;
    } else if (!WriteWav(runner.recorded, runner.options.wavPath, &error)) {
      std::fprintf(stderr, "tarnwick-host: %s\n", error.c_str());
      ok = false;
    }
  }
  return ok;
}

}  // namespace

Runner& CurrentRunner() {
  return *current;
}

int RunScript(const RunnerOptions& options) {
  if (FILE* script = std::fopen(options.scriptPath.c_str(), "r")) {
    std::fclose(script);
  } else {
    std::fprintf(stderr, "tarnwick-host: %s: %s\n", options.scriptPath.c_str(),
                 std::strerror(errno));
    return 1;
  }
  // Scripts that print progress are read through pipes too.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  auto runner = std::make_unique<Runner>();
  runner->options = options;
  current = runner.get();

  std::string error = LoadPlugin(options.pluginPath, &runner->plugin);
  if (!error.empty()) {
    std::fprintf(stderr, "tarnwick-host: %s\n", error.c_str());
    current = nullptr;
    return 1;
  }
  ChooseDrivers(*runner);

  runner->info.hostVersion = kHostVersion;
  if (runner->plugin.entries.InitPlugin == nullptr ||
      runner->plugin.entries.InitPlugin(&runner->info, Api()) != 1) {
    std::fprintf(stderr, "tarnwick-host: %s: InitPlugin failed\n", options.pluginPath.c_str());
    UnloadPlugin(&runner->plugin);
    current = nullptr;
    return 1;
  }
  runner->initialised = true;
  IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);

  struct sigaction interrupt = {};
  interrupt.sa_handler = &OnInterrupt;
  interrupt.sa_flags = SA_RESETHAND;
  struct sigaction previous = {};
  sigaction(SIGINT, &interrupt, &previous);

  runner->L = luaL_newstate();
  lua_State* L = runner->L;
  luaL_openlibs(L);
  SetArguments(L, options);
  AddTarnwickTable(L, *runner);
  if (!RegisterScriptLibrary(L, runner->plugin.entries))
    std::fprintf(stderr, "tarnwick-host: the plug-in's sdl library could not be registered\n");
  runner->startTicks = SDL_GetTicks64();

  bool ok = RunChunk(*runner);

  if (runner->wakeTimer != 0) SDL_RemoveTimer(runner->wakeTimer);
  // Whatever the script left open is closed here, the first display's last frame taken first.
  for (const auto& entry : runner->displays)
    if (entry->first) CaptureFinalFrame(entry.get());
  CloseAudioDevice(*runner);
  FreeAllBrushes(*runner);
  CloseAllDisplays(*runner);
  FreeScriptLibrary(L, runner->plugin.entries);
  lua_close(L);
  runner->L = nullptr;
  if (runner->plugin.entries.ClosePlugin != nullptr) runner->plugin.entries.ClosePlugin();
  UnloadPlugin(&runner->plugin);
  IMG_Quit();
  sigaction(SIGINT, &previous, nullptr);

  if (!WriteCaptures(*runner)) ok = false;
  if (!runner->diskAudioPath.empty()) std::remove(runner->diskAudioPath.c_str());
  CheckHostMemory();
  current = nullptr;
  return ok ? 0 : 1;
}

int RaiseHostError(lua_State* L, int32_t code) {
  PushHostError(L, code, ErrorArgument());
  ClearErrorArgument();
  return lua_error(L);
}

}  // namespace host
