// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
#include "runner/run/drivers.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/model/run.h"
#include "runner/run/x_errors.h"
#include "runner/sys/messages.h"
#include "runner/sys/sdl_interpose.h"
#include "runner/sys/xlib.h"

namespace runner {
namespace {

// The connection that found the X server at DISPLAY, kept open until the process's runs end:
// when it was the server's only client, closing it would make the server reset itself, and
// SDL's connection a moment later would wait for the reset to finish. Process-wide, as the X
// connection is.
_XDisplay* probe = nullptr;

// Whether an X server answers at DISPLAY.
bool DisplayServerAnswers() {
  if (probe != nullptr) return true;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || name[0] == '\0') return false;
  const Xlib* xlib = OpenXlib();
  if (xlib == nullptr) return false;
  probe = xlib->openDisplay(name);
  return probe != nullptr;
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

}  // namespace

void CloseDisplayServerProbe() {
  if (probe != nullptr && !XConnectionLost()) OpenXlib()->closeDisplay(probe);
  probe = nullptr;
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
    Report("no GL renderer headless (%s); drawing with SDL's software renderer",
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
void ChooseDrivers(Run& run) {
  // Whether the person chose the sound driver, as the first run found it: a later run of the
  // script (--watch) finds the runner's own choice there.
  static const bool audioDriverGiven = std::getenv("SDL_AUDIODRIVER") != nullptr;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const char* video = std::getenv("SDL_VIDEODRIVER");
  bool headless = run.options.headless;
  if (!headless && video == nullptr && !DisplayServerAnswers()) {
    Report("no display server answers; running headless");
    headless = true;
  }
  if (headless && !IsHeadlessDriver(video)) {
    // Which headless driver is settled when the script requires the plug-in: a script that
    // draws nothing pays nothing for looking for a GL renderer.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    run.headlessVideoPending = true;
  }
  run.headless = IsHeadlessDriver(std::getenv("SDL_VIDEODRIVER"));
  if (!run.headless) CatchXErrors();

  if (!run.options.wavPath.empty() && !run.loop.clock.Stepped()) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_NUM_LOG_PRIORITIES);
  } else if (headless || !run.options.wavPath.empty()) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  } else if (!audioDriverGiven) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    run.sound.soundOutputDeferred = true;
  }
}

}  // namespace runner
