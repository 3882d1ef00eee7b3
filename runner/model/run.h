// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// The run object: everything one run of a script has, made anew for each run and each reload
// (--watch): the plug-in it loaded, its Lua state, its displays, brushes, channels and sounds,
// the input state, the clock, the input session recorded or replayed, the captures and the fonts.
// What the process has once (the stop signal, the X connection's state, the SDL interposers) is
// kept where it is declared, and said so there.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "host/loader.h"
#include "plugin/host_api.h"
#include "plugin/plugin_info.h"
#include "runner/media/image.h"
#include "runner/media/text.h"
#include "runner/model/brushes.h"
#include "runner/model/case_checks.h"
#include "runner/model/displays.h"
#include "runner/media/drawing_cache.h"
#include "runner/model/frame_step.h"
#include "runner/model/input_state.h"
#include "runner/model/options.h"
#include "runner/model/pacing.h"
#include "runner/model/movie_recording.h"
#include "runner/model/playback.h"
#include "runner/session/clock.h"
#include "runner/session/frame_reader.h"
#include "runner/session/input_session.h"
#include "runner/session/pulled_sound.h"
#include "runner/session/sound_capture.h"

struct lua_State;

namespace runner {

// What the run's life (run/) offers the model and the bindings: waits that a stop ends, whether a
// stop or a reload is due, what becomes of a display's new window, the choice of the headless
// video driver.
struct RunServices {
  // Sleeps up to `milliseconds`; true when a stop ended the sleep early.
  bool (*sleepUnlessStopped)(uint64_t milliseconds) = nullptr;
  // A stop signal came or the run must end from inside (the X server gone).
  bool (*stopRequested)() = nullptr;
  // A watched file changed (--watch): the script is to run again.
  bool (*reloadPending)() = nullptr;
  // Called with each display's window once it exists.
  void (*windowOpened)(SDL_Window* window) = nullptr;
  // Chooses the headless video driver, before the plug-in starts SDL (run.headlessVideoPending).
  void (*settleHeadlessVideo)() = nullptr;
};

// The displays a script opened and their brushes, and the headless windows' canvases.
struct DisplaysPart {
  std::vector<std::unique_ptr<DisplayEntry>> open;
  bool openedDisplay = false;  // a display was opened (the first one is captured)
  int displaysOpened = 0;
  uint32_t highestWindowId = 0;
  WindowPlace* windowPlace = nullptr;  // kept by the run loop over reloads; null: none kept
  std::unordered_map<const VideoBitmap*, BrushEntry> brushes;
  // Opening, closing, making or freeing any display or brush moves this on, so that what a
  // binding remembered of them is forgotten.
  uint64_t objectsGeneration = 0;
  // sdl.EnableOffscreenRender is on: every brush made from now on is a drawing target.
  bool offscreenBrushes = false;

  // Headless windows drawn through GL keep the surface they were made with, whatever their size
  // later: the windows of displays that may grow get one of their canvas, the size they can grow
  // to (the headless screen's, or the size they opened with when larger); the others one of their
  // own size.
  struct Canvas {
    int width = 0, height = 0;
  };
  std::unordered_map<const SDL_Window*, Canvas> canvases;
  // The display being opened may grow (sizeable, or its buffer follows its window): its window
  // headless gets a canvas. Others keep a surface of their own size, drawn exactly as a window's.
  bool openingGrowable = false;
};

// The audio device, the channels and sounds playing, and the sound the mixer played.
struct SoundPart {
  SDL_AudioDeviceID audioDevice = 0;
  // With real windows the sound output is looked for when the script first opens the audio
  // device; SDL's dummy audio driver stands in until then.
  bool soundOutputDeferred = false;
  std::vector<std::unique_ptr<Playback>> playbacks;
  uint64_t nextPlaybackId = 1;
  SoundCapture soundCapture;  // what the mixer played, for --wav
  PulledSound pulledSound;    // the mixer pulled by the stepped clock
};

// The main loop and the clock.
struct LoopPart {
  RunClock clock;
  uint64_t framesDone = 0;
  // Time is virtual (a fixed dt or a replayed session's dts): it is not measured but stepped,
  // headless as fast as the passes go, in a window paced to real time.
  bool virtualTime = false;
  double lastPassReal = 0;     // real seconds when the last pass began
  Pacing pacing;               // a stepped clock in a window kept to real time
  double passDt = 0;           // the dt of the pass under way
  bool stopRequested = false;  // tarnwick.quit()
  bool loopEnded = false;      // quit, a limit or an interruption ended the loop for good
  std::deque<ScriptEvent> pendingEvents;
  // The pass whose HandleEvents is taking events from SDL's queue (0: none).
  uint64_t eventPass = 0;
};

// The input state, and the input session replayed or recorded.
struct ReplayPart {
  InputState input;
  Replay replay;
  InputRecorder recorder;
  // In a replay, the pointer as the replayed motion and buttons left it: what SDL reports of the
  // mouse to the plug-in (neither the live pointer of a window nor nothing headless).
  struct Pointer {
    int x = 0, y = 0;
    uint32_t buttons = 0;
  } replayPointer;
};

// The last frame of the first display, read into a buffer kept for the run, the picture it is
// checked against (--expect-screenshot), read before the run, and the movie.
struct CapturesPart {
  FrameBuffer lastFrame;
  const Image* golden = nullptr;
  bool firstDisplayDone = false;  // the first display was closed and captured
  MovieRecording movie;           // --movie
};

// Brushes kept for text and bitmaps drawn again and again; emptied before the displays close,
// and told of every font the font cache closes (which it outlives).
struct TextPart {
  DrawingCache drawingCache;
  FontCache fonts;
};

struct Run {
  RunnerOptions options;
  RunServices services;
  host::LoadedPlugin plugin;
  PluginInfo info{};
  lua_State* L = nullptr;  // the script's state, while it is open
  bool initialised = false;
  bool required = false;
  bool headless = false;              // the video driver the run uses is a headless one
  bool headlessVideoPending = false;  // the headless driver is chosen when the plug-in is required

  DisplaysPart displays;
  SoundPart sound;
  LoopPart loop;
  ReplayPart replay;
  CapturesPart captures;
  CheckState checks;  // the checks of a test case and of tarnwick.expect_frame
  TextPart text;
};

}  // namespace runner
