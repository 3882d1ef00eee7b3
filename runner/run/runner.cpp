// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
#include "runner/run/runner.h"

#include <SDL_image.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>

#include "host/bitmaps.h"
#include "host/loader.h"
#include "host/memory.h"
#include "host/services.h"
#include "runner/media/sound.h"
#include "runner/model/frame_step.h"
#include "runner/model/run.h"
#include "runner/run/drivers.h"
#include "runner/run/error_screen.h"
#include "runner/run/preflight.h"
#include "runner/run/script.h"
#include "runner/run/stopping.h"
#include "runner/run/watch.h"
#include "runner/run/waker.h"
#include "runner/run/x_errors.h"
#include "runner/session/golden.h"
#include "runner/session/session_format.h"
#include "runner/sys/files.h"
#include "runner/sys/messages.h"
#include "runner/sys/sdl_interpose.h"

namespace runner {
namespace {

constexpr uint32_t kPlugInReadsEventsEvery = 10000;  // microseconds of the host's clock

// ---- The SDL interposers of a run ---------------------------------------------------------------

int PollEventOfRun(void* context, SDL_Event* event, PollEventFn real) {
  return PollEvent(*static_cast<Run*>(context), event, real);
}

SDL_AudioDeviceID OpenAudioOfRun(void* context, const char* device, int capture,
                                 const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                 int allowedChanges, OpenAudioDeviceFn real) {
  Run& run = *static_cast<Run*>(context);
  return run.sound.pulledSound.Open(device, capture, desired, obtained, allowedChanges, real,
                                    run.loop.clock.Microseconds());
}

Uint32 MouseStateOfRun(void* context, int* x, int* y, GetMouseStateFn real) {
  return MouseState(static_cast<Run*>(context)->replay, x, y, real);
}

// Removes SDL's queued news of a size change of the window: it was the host's own doing.
int NotOfWindow(void* window, SDL_Event* event) {
  return event->type != SDL_WINDOWEVENT ||
         event->window.windowID != SDL_GetWindowID(static_cast<SDL_Window*>(window));
}

// A window of the plug-in's, made headless on the offscreen driver: with GL its surface is made
// once, at the size the window has then, and never changes, so that a window that grew later
// would be drawn in part. The window of a display that may grow is made at its canvas, the size of
// the headless screen or its own when larger, and then given its own size: it can grow up to its
// canvas, drawn whole. Another keeps a surface of its own size and cannot grow.
SDL_Window* CreateWindowOfRun(void* context, const char* title, int x, int y, int width, int height,
                              Uint32 flags, CreateWindowFn real) {
  Run& run = *static_cast<Run*>(context);
  const char* driver = SDL_GetCurrentVideoDriver();
  SDL_DisplayMode screen;
  if (!run.headless || driver == nullptr || std::strcmp(driver, "offscreen") != 0 ||
      SDL_GetDesktopDisplayMode(0, &screen) != 0)
    return real(title, x, y, width, height, flags);
  bool grows = run.displays.openingGrowable || (flags & SDL_WINDOW_RESIZABLE) != 0;
  int canvasWidth = grows ? std::max(width, screen.w) : width;
  int canvasHeight = grows ? std::max(height, screen.h) : height;
  SDL_Window* window = real(title, x, y, canvasWidth, canvasHeight, flags | SDL_WINDOW_OPENGL);
  if (window == nullptr) return nullptr;
  if (canvasWidth != width || canvasHeight != height) {
    SDL_SetWindowSize(window, width, height);
    SDL_FilterEvents(&NotOfWindow, window);
  }
  run.displays.canvases[window] = {canvasWidth, canvasHeight};
  return window;
}

bool ReloadPending() {
  return Watching() && ChangePending();
}

RunServices Services() {
  RunServices services;
  services.sleepUnlessStopped = &SleepUnlessStopped;
  services.stopRequested = &StopRequested;
  services.reloadPending = &ReloadPending;
  services.windowOpened = &KeepRunningAfterXLoss;
  services.settleHeadlessVideo = &ChooseHeadlessVideo;
  return services;
}

// ---- Starting and stopping the plug-in ----------------------------------------------------------

// Loads and initialises the plug-in, starts the clock its options ask for and chooses the
// drivers; false, with the reason on standard error, when the plug-in cannot be used.
bool StartPlugin(Run& run) {
  const RunnerOptions& options = run.options;
  run.services = Services();
  // Time is stepped for a fixed dt and for a recorded or replayed session; sound then follows
  // the stepped clock, pulled from the mixer by the host.
  run.loop.virtualTime = options.fixedDt > 0 || !options.replayPath.empty();
  // A movie takes the sound from the mixer pulled by the clock too, so that it is placed by the
  // same clock as the frames.
  bool stepped = run.loop.virtualTime || !options.recordPath.empty() || !options.moviePath.empty();
  std::string error;
  if (!options.recordPath.empty() &&
      !run.replay.recorder.Start(options.recordPath, !run.loop.virtualTime, &error)) {
    Report("--record %s", error.c_str());
    return false;
  }
  error = host::LoadPlugin(options.pluginPath, &run.plugin);
  if (!error.empty()) {
    Report("%s", error.c_str());
    return false;
  }
  run.loop.clock.Start(stepped);
  // The plug-in's HandleEvents reads SDL's queue at most every 10 ms of the host's clock: in a
  // replay it reads it in every pass, so that each event arrives in the pass it was recorded in,
  // whatever the dt.
  if (!options.replayPath.empty()) run.loop.clock.SetHostStepAtLeast(kPlugInReadsEventsEvery);
  SdlInterposers interposers;
  interposers.context = &run;
  interposers.pollEvent = &PollEventOfRun;
  interposers.getMouseState = &MouseStateOfRun;
  interposers.createWindow = &CreateWindowOfRun;
  if (stepped) {
    interposers.openAudioDevice = &OpenAudioOfRun;
    run.sound.pulledSound.SetSink([&run](const uint8_t* frames, size_t count, uint64_t at) {
      if (!run.options.wavPath.empty() || !run.options.checks.sound.empty())
        run.sound.soundCapture.Append(frames, count);
      AddMovieSound(run, frames, count, at);
      NoteSound(run, frames, count);
    });
  }
  SetSdlInterposers(interposers);
  ChooseDrivers(run);

  run.info.hostVersion = host::kHostVersion;
  if (run.plugin.entries.InitPlugin == nullptr ||
      run.plugin.entries.InitPlugin(&run.info, host::Api()) != 1) {
    Report("%s: InitPlugin failed", options.pluginPath.c_str());
    host::UnloadPlugin(&run.plugin);
    ClearSdlInterposers();
    return false;
  }
  run.initialised = true;
  SetPluginWake(run.plugin.entries.ForceEventLoopIteration);
  return true;
}

void StopPlugin(Run& run) {
  SetPluginWake(nullptr);
  if (run.plugin.entries.ClosePlugin != nullptr) run.plugin.entries.ClosePlugin();
  host::UnloadPlugin(&run.plugin);
  IMG_Quit();
}

// ---- One run ------------------------------------------------------------------------------------

// After a script error: the error screen in a window; with --watch and no window, a wait for
// the next change of a watched file. Neither with --frames or --seconds, nor after a stop.
ScriptEnd AfterError(Run& run, const std::string& text) {
  if (WantsErrorScreen(run)) return ShowErrorScreen(run, text);
  bool limited = run.options.frames >= 0 || run.options.seconds >= 0;
  if (Watching() && !limited && !StopRequested()) {
    CloseAudioDevice(run);
    Report("waiting for a change of the script");
    if (WaitForChange()) return ScriptEnd::kReload;
  }
  return ScriptEnd::kError;
}

void CheckHostMemory() {
  host::MemoryStats memory = host::Memory();
  if (memory.liveBlocks != 0)
    Report("warning: %zu blocks (%zu bytes) of host memory still allocated at exit",
           memory.liveBlocks, memory.liveBytes);
  if (memory.badFrees != 0)
    Report("warning: %zu frees of blocks the host never gave out", memory.badFrees);
}

// Writes the captures the command line asked for; false when one could not be written.
bool WriteCaptures(Run& run, const Image& screenshot) {
  bool ok = true;
  std::string error;
  const RunnerOptions& options = run.options;
  if (!options.screenshotPath.empty()) {
    if (screenshot.Empty()) {
      Report("no frame was presented on a display; %s not written", options.screenshotPath.c_str());
      ok = false;
    } else if (!SaveImage(screenshot, options.screenshotPath, &error)) {
      Report("%s", error.c_str());
      ok = false;
    }
  }
  // A script that never opened the audio device played nothing: the file holds no frames.
  if (!options.wavPath.empty() &&
      !WriteWav(run.sound.soundCapture.Frames(), options.wavPath, &error)) {
    Report("%s", error.c_str());
    ok = false;
  }
  return ok;
}

// Runs the script's code, and after an error the error screen or the wait for a change. When the
// X connection breaks under the main thread, it lands here and the run ends.
ScriptEnd RunScriptCode(Run& run, std::string* text, int* exitStatus) {
  std::jmp_buf landing;
  if (setjmp(landing) != 0) {
    SetXLossLanding(nullptr);
    SetInterruptibleState(nullptr);
    return ScriptEnd::kError;
  }
  SetXLossLanding(&landing);
  SetInterruptibleState(run.L);
  ScriptEnd end = RunChunk(run, text, exitStatus);
  SetInterruptibleState(nullptr);
  SetDeadline(0);
  if (end == ScriptEnd::kError) end = AfterError(run, *text);
  SetXLossLanding(nullptr);
  return end;
}

// Loads and starts the plug-in, runs the script and closes everything again; the exit status
// goes to `status`. kReload when a watched file changed and the script is to run again.
ScriptEnd RunOnce(Run& run, int* status) {
  const RunnerOptions& options = run.options;
  *status = kExitError;
  std::string movieError;
  if (!StartMovie(run, &movieError)) {
    Report("--movie %s", movieError.c_str());
    return ScriptEnd::kError;
  }
  if (!StartPlugin(run)) {
    FinishMovie(run, &movieError);
    return ScriptEnd::kError;
  }
  OpenState(run);
  // The waits are woken in whole milliseconds of SDL's ticks, read after the clock started: one
  // more millisecond makes sure the clock has reached the limit when they wake.
  if (options.seconds >= 0 && !run.loop.virtualTime)
    SetDeadline(SDL_GetTicks64() + static_cast<uint64_t>(std::ceil(options.seconds * 1000.0)) + 1);

  std::string text;
  int exitStatus = -1;
  ScriptEnd end = RunScriptCode(run, &text, &exitStatus);
  SetDeadline(0);
  // A version that ends before its main loop ran a pass (an empty one, caught between an editor's
  // truncation of the file and its writing) waits for the next save, as one that failed does.
  if (end == ScriptEnd::kDone && Watching() && run.loop.framesDone == 0 && exitStatus < 0 &&
      !StopRequested()) {
    CloseAudioDevice(run);
    Report("%s ended at once; waiting for a change of the script", options.scriptPath.c_str());
    end = WaitForChange() ? ScriptEnd::kReload : ScriptEnd::kError;
  }

  SetPluginWake(nullptr);
  CloseState(run);
  const bool xLost = XConnectionLost();
  if (!xLost) StopPlugin(run);
  ClearSdlInterposers();

  if (const char* reason = StopReason()) {
    Report("%s", reason);
    end = ScriptEnd::kError;
  }
  // The captures, the recording and the golden check are those of the last run; the golden
  // check only when the run itself went well: a script error says more than a picture.
  if (end != ScriptEnd::kReload) {
    std::string error;
    const Image screenshot = run.captures.lastFrame.ToImage();
    if (!WriteCaptures(run, screenshot)) end = ScriptEnd::kError;
    if (!FinishMovie(run, &error)) {
      Report("--movie %s", error.c_str());
      end = ScriptEnd::kError;
    }
    if (HasChecks(run)) {
      std::string failure;
      if (end != ScriptEnd::kDone)
        failure = StopReason() != nullptr ? StopReason()
                  : text.empty()          ? "the run failed"
                                          : text.substr(0, text.find('\n'));
      if (!FinishChecks(run, failure)) end = ScriptEnd::kError;
    }
    if (!run.replay.recorder.Finish(run.loop.framesDone, &error)) {
      Report("--record %s", error.c_str());
      end = ScriptEnd::kError;
    }
    std::string message;
    if (end == ScriptEnd::kDone && !options.expectPath.empty() && StopSignal() == 0 &&
        !CheckExpectedFrame(screenshot, *run.captures.golden, options.expectPath, options.tolerance,
                            DifferencePath(options.screenshotPath, options.expectPath), &message)) {
      Report("%s", message.c_str());
      end = ScriptEnd::kError;
    }
  }
  if (!xLost) CheckHostMemory();
  // os.exit's status stands unless a capture or a check failed.
  *status = end != ScriptEnd::kDone ? kExitError : exitStatus >= 0 ? exitStatus : kExitOk;
  return end;
}

// The runner of StartRunner.
std::unique_ptr<Run> started;

}  // namespace

int RunScript(const RunnerOptions& options) {
  RunInputs inputs;
  if (int status = Preflight(options, &inputs)) return status;
  // Scripts that print progress are read through pipes too.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  StartStopHandling();
  std::string error;
  if (options.watch && !StartWatching(options.scriptPath, &error)) {
    Report("--watch: %s", error.c_str());
    EndStopHandling();
    return kExitError;
  }
  // The first display's place, kept from one run to the next when watching.
  WindowPlace place;
  int status = kExitOk;
  while (true) {
    auto run = std::make_unique<Run>();
    run->options = options;
    run->displays.windowPlace = options.watch ? &place : nullptr;
    run->captures.golden = &inputs.golden;
    if (!options.replayPath.empty()) run->replay.replay.Load(inputs.session);
    ScriptEnd end = RunOnce(*run, &status);
    run.reset();
    if (end != ScriptEnd::kReload || StopRequested()) break;
    // Everything of the run before is closed; the script runs again from the top.
    Report("%s changed; running %s again", TakeChange().c_str(), options.scriptPath.c_str());
    ForgetLoadedFiles();
  }
  EndStopHandling();
  StopWatching();
  CloseDisplayServerProbe();
  if (XConnectionLost()) {
    // Nothing may touch the dead connection on the way out (the libraries' exit handlers would).
    std::fflush(nullptr);
    _exit(StopSignal() != 0 ? kExitSignalBase + StopSignal() : status);
  }
  if (StopSignal() != 0) return kExitSignalBase + StopSignal();
  return status;
}

bool StartRunner(const RunnerOptions& options) {
  if (started != nullptr) return false;
  started = std::make_unique<Run>();
  started->options = options;
  if (StartPlugin(*started)) return true;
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
  ClearSdlInterposers();
  CloseDisplayServerProbe();
  started.reset();
}

}  // namespace runner
