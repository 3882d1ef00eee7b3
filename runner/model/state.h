// What the script runner keeps while a script runs, shared by its parts: the plug-in, the Lua
// state, the displays, brushes and channels the script holds, the main loop's counters and the
// captures. One runner exists per process (the plug-in's state is process-wide too).
//
// The runner reaches the plug-in only through its entry points, the host's services and the SDL
// objects the plug-in hands out: a display's window (found by the display handle the window
// carries as data) and that window's renderer. Displays, brushes and channels are opaque
// handles here.
//
// Lua raises errors with longjmp, which skips C++ destructors: functions called from Lua keep no
// object with a destructor alive across a call that may raise (lua_call, lua_error, the checks
// of runner/args.h).
#pragma once

#include <lua.hpp>

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/bitmaps.h"
#include "host/events.h"
#include "host/loader.h"
#include "runner/session/recording.h"
#include "runner/run/runner.h"
#include "runner/media/sound_files.h"

namespace host {
struct HostBitmap;
}

namespace runner {

// A script object that owns one C++ object, held through a pointer in a full userdata with the
// metatable `type`; the object is deleted when Lua collects the userdata.
template <typename T, const char* type>
int FreeOwnedObject(lua_State* L) {
  auto** slot = static_cast<T**>(luaL_checkudata(L, 1, type));
  delete *slot;
  *slot = nullptr;
  return 0;
}

// Pushes a new, empty object of that kind; the returned slot receives the owned object.
template <typename T, const char* type>
T** NewOwnedObject(lua_State* L) {
  auto** slot = static_cast<T**>(lua_newuserdatauv(L, sizeof(T*), 0));
  *slot = nullptr;
  if (luaL_newmetatable(L, type)) {
    lua_pushcfunction(L, (&FreeOwnedObject<T, type>));
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  return slot;
}

// Pixels read back from a renderer or copied from a pixel buffer: 0xAARRGGBB, rows of `width`.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// The runner's record of an open display. Its address is the host display handle given to
// OpenDisplay (tag 5), so the events the plug-in posts name it.
struct DisplayEntry {
  DisplayRecord* handle = nullptr;  // the plug-in's handle of the display
  SDL_Window* window = nullptr;     // the display's window, as the plug-in made it
  SDL_Renderer* renderer = nullptr;
  int objectRef = LUA_NOREF;    // the script's display object, held in the registry
  bool first = false;           // the first display the script opened
  int ordinal = 0;              // 1 for the first display opened in the run, 2 for the next...
  bool doubleBuffered = false;  // between begin_double_buffer and end_double_buffer
  // Whether the last frame was presented by Flip (true) or by a single-buffered refresh.
  bool lastPresentedByFlip = false;
  int32_t windowWidth = 0;
  int32_t windowHeight = 0;
  int32_t bufferWidth = 0;
  int32_t bufferHeight = 0;
  bool smooth = false;  // the host shows the display scaled with filtering
  // The buffer follows the window's size (open_display's resize_buffer).
  bool resizeBuffer = false;
  // The host error code of the last ChangeBufferSize that failed, 0 when none did since: the
  // display then has no buffer (the plug-in skips drawing into it) and bufferWidth and
  // bufferHeight keep the old size, as the plug-in's record does.
  int32_t bufferError = 0;
};

struct BrushEntry {
  VideoBitmap* handle = nullptr;
  DisplayEntry* display = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  bool target = false;  // made as a drawing target: drawing can land in it
};

// One sound playing on one channel. The feed reads it on SDL's audio thread while the device
// lock is held; the runner changes it only before the channel exists and after it is freed.
struct Playback {
  uint64_t id = 0;
  AudioChannel* channel = nullptr;
  std::shared_ptr<const SoundData> sound;
  std::unique_ptr<SoundStream> stream;  // a streamed sound's own reading of its file
  size_t position = 0;                  // next frame to feed from memory
  bool loop = false;
  std::atomic<bool> ended{false};
  std::atomic<uint64_t> endedAt{0};  // the clock's microseconds when the feed ran out
};

// An event the plug-in posted, waiting for the script: `repeat` marks a key press of a key that
// was already down.
struct ScriptEvent {
  host::PostedEvent posted;
  bool repeat = false;
};

// The last object of a kind a script named, by its handle, and what it resolved to: a frame that
// draws one brush many times looks it up once. Opening, closing, making or freeing any display
// or brush moves `Runner::objectsGeneration` on, which forgets them.
struct ResolvedObject {
  HostHandle handle{};
  uint64_t generation = UINT64_MAX;
  void* entry = nullptr;

  void* Find(const HostHandle& wanted, uint64_t now) const {
    return generation == now && std::memcmp(handle.bytes, wanted.bytes, sizeof handle.bytes) == 0
               ? entry
               : nullptr;
  }
  void Keep(const HostHandle& found, uint64_t now, void* resolved) {
    handle = found;
    generation = now;
    entry = resolved;
  }
};

struct Runner {
  RunnerOptions options;
  host::LoadedPlugin plugin;
  PluginInfo info{};
  lua_State* L = nullptr;
  bool initialised = false;
  bool required = false;
  bool headless = false;              // the video driver the run uses is a headless one
  bool headlessVideoPending = false;  // the headless driver is chosen when the plug-in is required

  std::vector<std::unique_ptr<DisplayEntry>> displays;
  bool openedDisplay = false;  // a display was opened (the first one is captured)
  int displaysOpened = 0;
  uint32_t highestWindowId = 0;
  std::unordered_map<const VideoBitmap*, BrushEntry> brushes;
  uint64_t objectsGeneration = 0;
  ResolvedObject lastDisplay;
  ResolvedObject lastBrush;
  // sdl.EnableOffscreenRender is on: every brush made from now on is a drawing target.
  bool offscreenBrushes = false;

  SDL_AudioDeviceID audioDevice = 0;
  // With real windows the sound output is looked for when the script first opens the audio
  // device; SDL's dummy audio driver stands in until then.
  bool soundOutputDeferred = false;
  std::vector<std::unique_ptr<Playback>> playbacks;
  uint64_t nextPlaybackId = 1;
  Recording recording;  // what the mixer played, for --wav

  // The main loop.
  uint64_t framesDone = 0;
  // Time is virtual (a fixed dt or a replayed session's dts): it is not measured but stepped,
  // headless as fast as the passes go, in a window paced to real time.
  bool virtualTime = false;
  bool stepped = false;        // the run's clock is stepped (runner/clock.h)
  double lastPassReal = 0;     // real seconds when the last pass began
  double paceOffset = 0;       // real seconds minus the clock's, where pacing counts from
  double passDt = 0;           // the dt of the pass under way
  bool stopRequested = false;  // tarnwick.quit()
  bool loopEnded = false;      // quit, a limit or an interruption ended the loop for good
  std::deque<ScriptEvent> pendingEvents;

  // The screenshot of the first display.
  Image screenshot;
  bool firstDisplayDone = false;  // the first display was closed and captured
};

Runner& CurrentRunner();

// The plug-in's entry point `name`; a script error when the plug-in does not provide it.
template <typename F>
F NeedEntry(lua_State* L, F function, const char* name) {
  if (function == nullptr) luaL_error(L, "the plug-in does not provide %s", name);
  return function;
}
#define PLUGIN_ENTRY(L, name) \
  (::runner::NeedEntry((L), ::runner::CurrentRunner().plugin.entries.name, #name))

// The parts of the `tarnwick` table; each adds its functions to the table on top of the stack.
void AddDisplayFunctions(lua_State* L);
void AddDrawFunctions(lua_State* L);
void AddAudioFunctions(lua_State* L);
void AddLoopFunctions(lua_State* L);
void AddInputFunctions(lua_State* L);
void AddTextFunctions(lua_State* L);
void AddBitmapFunctions(lua_State* L);

// A memory bitmap read into a host bitmap for a blit: 32-bit colours, or 8-bit pens with the
// bitmap's palette of 256 colours.
struct HostCopy {
  std::unique_ptr<host::HostBitmap> bitmap;
  std::vector<uint32_t> palette;  // empty unless the copy has pens
};
// Whether the value at `index` is a memory bitmap, with its size; a freed one raises an error.
bool TestMemoryBitmap(lua_State* L, int index, int32_t* width, int32_t* height);
// Reads the memory bitmap at `index` (tested before) into a host bitmap; raises nothing.
HostCopy CopyMemoryBitmap(lua_State* L, int index);

// Follows a posted event in the input state (keys down, mouse buttons); returns whether it is a
// repeated press of a key already down.
bool FollowInput(const host::PostedEvent& event);
// The name of the key a key event's code is for, as `tarnwick.keys` names it: the same with and
// without Shift; null for a code that names no key.
const char* KeyName(uint32_t code);
// Forgets which keys and buttons are down, for a new run of the script.
void ForgetInputState();
void AddWindowFunctions(lua_State* L);
void AddPointerFunctions(lua_State* L);
// Pushes the pointer's position as the plug-in reports it for the display (GetMousePos).
int PushPointerPosition(lua_State* L, DisplayEntry* entry);

// Requires the plug-in with default options unless the script already did.
void EnsureRequired(lua_State* L);
// Before the plug-in starts SDL: a headless run's video driver, offscreen with a GL renderer when
// there is one, else dummy.
void SettleHeadlessVideo(Runner& runner);
// Raises a script error for a host error code, with the host's text and the argument last given
// to SetErrorArgument.
[[noreturn]] void RaiseHostError(lua_State* L, int32_t code);

// Script objects of displays and brushes are told apart by their metatables, which are fetched
// once: a frame that draws thousands of brushes looks no type name up.
enum class ObjectKind { kDisplay, kBrush };
void RememberObjectKinds(lua_State* L);
// The handle the object at `index` carries, when it is an object of that kind.
bool ObjectOfKind(lua_State* L, int index, ObjectKind kind, HostHandle* handle);

// The display behind a script object; raises an error for anything else or a closed display.
DisplayEntry* CheckDisplay(lua_State* L, int index);
// The same for an object that may be a display; null when the value is no display object.
DisplayEntry* TestDisplay(lua_State* L, int index);
DisplayEntry* FindDisplayEntry(const void* hostDisplay);
// Pushes the script object of a display (nil when it is closed).
void PushDisplay(lua_State* L, const DisplayEntry* entry);
// The brush behind a script object: raises an error for anything else or a freed brush; Test
// returns null for a value that is no brush object.
BrushEntry* CheckBrush(lua_State* L, int index);
BrushEntry* TestBrush(lua_State* L, int index);
void FreeBrushEntry(Runner& runner, VideoBitmap* handle);
// The host's answers to window changes: a new window size changes whether the display is shown
// scaled; an exposed single-buffered display is shown again from its pixel buffer.
void WindowResized(DisplayEntry* entry, int32_t width, int32_t height);
void RefreshExposed(Runner& runner);
// The host shows a display scaled while its window and its buffer differ in size.
void AnswerScaling(const DisplayEntry* entry);
// For a display opened with resize_buffer: gives the buffer the window's size (ChangeBufferSize)
// when the two differ.
void FollowWindowSize(DisplayEntry* entry);

// The pixels of a host bitmap object (tarnwick.new_bitmap, load_bitmap); null for any other value.
const host::HostBitmap* TestHostBitmap(lua_State* L, int index);

// Draws ARGB pixels with their alpha at (x, y) of the display or brush at `targetIndex`, as a
// host bitmap through the plug-in; on a single-buffered display they are laid over what its
// pixel buffer holds first, since the plug-in copies a bitmap's words there as they are. The
// caller checks the target with CheckDrawTarget before it makes the image: DrawImage raises
// nothing then.
void CheckDrawTarget(lua_State* L, int index);
void DrawImage(lua_State* L, int targetIndex, Image* image, int32_t x, int32_t y);

// Captures of the first display: before each Flip its default target is read; when it closes or
// the script ends, its last frame is kept (the pixel buffer when the last frame was a
// single-buffered refresh).
void CaptureBeforeFlip(DisplayEntry* entry);
void CaptureFinalFrame(DisplayEntry* entry);

// Teardown, in the order the runner uses at exit: channels and the audio device, then brushes,
// then displays.
void CloseAudioDevice(Runner& runner);
void FreeAllBrushes(Runner& runner);
void CloseAllDisplays(Runner& runner);

// Whether the path names a directory. Files of sounds, fonts and images that are directories are
// refused with "<path>: is a directory" before their libraries try them.
bool IsDirectory(const std::string& path);
constexpr char kIsADirectory[] = "is a directory";

// Image files through SDL2_image, as ARGB words.
bool LoadImageFile(const std::string& path, Image* image, bool* hasAlpha, std::string* error);

}  // namespace runner
