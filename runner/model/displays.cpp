// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
#include "runner/model/displays.h"

#include <algorithm>
#include <vector>

#include "host/runtime.h"
#include "host/script.h"
#include "runner/model/errors.h"
#include "runner/model/frames.h"
#include "runner/model/plugin.h"
#include "runner/model/run.h"
#include "runner/model/tags.h"

namespace runner {
namespace {

// How far past the highest window id seen the lookup of a new display's window searches. SDL
// numbers windows in the order it makes them, so the new window is normally the next id.
constexpr uint32_t kWindowIdSearch = 4096;

// A new buffer holds whatever its memory held. The host fills it black and shows it, as a new
// display starts. A double-buffered display leaves double buffering for the fill and takes it up
// again, which drops a back buffer of the old size (the plug-in would go on drawing into it and
// stretching it), and presents once more, so that a display shown scaled has a back buffer of
// the new size for its next frame.
void ShowNewBuffer(const Run& run, DisplayEntry* entry) {
  const host::EntryPoints& entries = run.plugin.entries;
  if (entries.RectFill == nullptr || entries.EndDoubleBuffer == nullptr ||
      entries.BeginDoubleBuffer == nullptr || entries.Flip == nullptr)
    return;
  if (entry->doubleBuffered) entries.EndDoubleBuffer(entry->handle);
  entries.RectFill(entry->handle, 0, 0, entry->bufferWidth, entry->bufferHeight, 0xFF000000u, 0);
  if (entry->doubleBuffered) {
    entries.BeginDoubleBuffer(entry->handle);
    // A back buffer it could not make is tried again by the script's next flip.
    entries.Flip(entry->handle);
  }
  entry->lastPresentedByFlip = false;
}

// For a display opened with resize_buffer: gives the buffer the window's size when the two differ.
void FollowWindowSize(Run& run, DisplayEntry* entry) {
  if (run.plugin.entries.ChangeBufferSize == nullptr) return;
  if (entry->windowWidth < 1 || entry->windowHeight < 1) return;
  if (entry->bufferError == 0 && entry->windowWidth == entry->bufferWidth &&
      entry->windowHeight == entry->bufferHeight)
    return;
  ChangeBuffer(run, entry, entry->windowWidth, entry->windowHeight);
}

}  // namespace

DisplayEntry* OpenDisplay(Run& run, DisplaySpec spec) {
  EnsureRequired(run);
  auto openDisplay = ENTRY(run, OpenDisplay);
  if (!run.displays.openedDisplay) AskFirstWindowPlace(run, &spec);
  auto owned = std::make_unique<DisplayEntry>();
  DisplayEntry* entry = owned.get();
  const TagItem tags[] = {{kDisplayTagBufferWidth, TagWord(spec.bufferWidth)},
                          {kDisplayTagBufferHeight, TagWord(spec.bufferHeight)},
                          {kDisplayTagHostDisplay, reinterpret_cast<uintptr_t>(entry)},
                          {kDisplayTagLinear, spec.smooth ? 1u : 0u},
                          {0, 0}};
  run.displays.openingGrowable = spec.resizeBuffer || (spec.flags & kDisplaySizeable) != 0;
  DisplayRecord* d =
      openDisplay(spec.title.c_str(), spec.x, spec.y, spec.width, spec.height, spec.flags, tags);
  run.displays.openingGrowable = false;
  if (d == nullptr) ThrowScriptError("cannot open the display (%s)", SDL_GetError());
  run.displays.open.push_back(std::move(owned));
  entry->handle = d;
  entry->ordinal = ++run.displays.displaysOpened;
  ++run.displays.objectsGeneration;
  FindDisplayWindow(run, entry);
  entry->first = !run.displays.openedDisplay;
  run.displays.openedDisplay = true;
  entry->windowWidth = spec.width;
  entry->windowHeight = spec.height;
  entry->bufferWidth = spec.bufferWidth;
  entry->bufferHeight = spec.bufferHeight;
  entry->smooth = spec.smooth;
  entry->resizeBuffer = spec.resizeBuffer;
  AnswerScaling(entry);
  if (spec.handleClose) {
    const TagItem attributes[] = {{kAttributeHostHandlesClose, 1}, {0, 0}};
    ENTRY(run, SetDisplayAttributes)(d, attributes);
  }
  return entry;
}

void AskFirstWindowPlace(Run& run, DisplaySpec* spec) {
  WindowPlace* place = run.displays.windowPlace;
  if (place == nullptr) return;
  place->request = {spec->x, spec->y, spec->width, spec->height};
  place->requested = true;
  if (place->placeKept && place->request == place->kept) {
    spec->x = place->keptX;
    spec->y = place->keptY;
  }
}

void KeepFirstWindowPlace(Run& run) {
  WindowPlace* place = run.displays.windowPlace;
  if (place == nullptr) return;
  SDL_Window* window = nullptr;
  for (const auto& entry : run.displays.open)
    if (entry->first) window = entry->window;
  place->placeKept = window != nullptr && place->requested;
  if (place->placeKept) {
    place->kept = place->request;
    // SDL learns of a move from the window system's events, so those waiting are read first. A
    // window is placed by the outer corner of the frame a window manager puts round it, while
    // its position is that of its own area inside the frame.
    int top = 0, left = 0;
    SDL_PumpEvents();
    SDL_GetWindowPosition(window, &place->keptX, &place->keptY);
    if (SDL_GetWindowBordersSize(window, &top, &left, nullptr, nullptr) == 0) {
      place->keptX -= left;
      place->keptY -= top;
    }
  }
  place->requested = false;
}

void CloseDisplay(Run& run, DisplayEntry* entry) {
  if (entry->first) CaptureFinalFrame(run, entry);
  run.displays.canvases.erase(entry->window);
  std::vector<VideoBitmap*> owned;
  for (const auto& [handle, brush] : run.displays.brushes)
    if (brush.display == entry) owned.push_back(brush.handle);
  for (VideoBitmap* handle : owned) FreeBrush(run, handle);
  run.text.drawingCache.ForgetDisplay(entry);
  ++run.displays.objectsGeneration;
  host::UnregisterDisplay(entry->handle);
  host::ClearDisplayScaling(entry->handle);
  run.plugin.entries.CloseDisplay(entry->handle);
  std::erase_if(run.displays.open, [entry](const auto& e) { return e.get() == entry; });
}

void CloseAllDisplays(Run& run) {
  while (!run.displays.open.empty()) CloseDisplay(run, run.displays.open.back().get());
}

DisplayEntry* FindDisplayEntry(const DisplaysPart& displays, const void* hostDisplay) {
  for (const auto& entry : displays.open)
    if (entry.get() == hostDisplay) return entry.get();
  return nullptr;
}

bool FindDisplayWindow(Run& run, DisplayEntry* entry) {
  auto matches = [entry](uint32_t id) {
    SDL_Window* window = SDL_GetWindowFromID(id);
    return window != nullptr && SDL_GetWindowData(window, kDisplayWindowDataKey) == entry->handle;
  };
  uint32_t found = 0;
  for (uint32_t id = run.displays.highestWindowId + 1;
       found == 0 && id <= run.displays.highestWindowId + kWindowIdSearch; ++id)
    if (matches(id)) found = id;
  for (uint32_t id = 1; found == 0 && id <= run.displays.highestWindowId; ++id)
    if (matches(id)) found = id;
  if (found == 0) return false;
  run.displays.highestWindowId = std::max(run.displays.highestWindowId, found);
  entry->window = SDL_GetWindowFromID(found);
  entry->renderer = SDL_GetRenderer(entry->window);
  if (run.services.windowOpened != nullptr) run.services.windowOpened(entry->window);
  return true;
}

void AnswerScaling(const DisplayEntry* entry) {
  bool scaled =
      entry->windowWidth != entry->bufferWidth || entry->windowHeight != entry->bufferHeight;
  if (!scaled) {
    host::ClearDisplayScaling(entry->handle);
    return;
  }
  host::SetDisplayScaling(entry->handle, {static_cast<uint32_t>(entry->windowWidth),
                                          static_cast<uint32_t>(entry->windowHeight),
                                          entry->smooth ? 1u : 0u, kDisplayShownScaled});
}

void WindowResized(Run& run, DisplayEntry* entry, int32_t width, int32_t height) {
  entry->windowWidth = width;
  entry->windowHeight = height;
  if (entry->resizeBuffer) FollowWindowSize(run, entry);
  AnswerScaling(entry);
}

int32_t ChangeBuffer(Run& run, DisplayEntry* entry, int32_t width, int32_t height) {
  int32_t result = run.plugin.entries.ChangeBufferSize(entry->handle, width, height);
  entry->bufferError = result;
  if (result == 0) {
    entry->bufferWidth = width;
    entry->bufferHeight = height;
  }
  AnswerScaling(entry);
  if (result == 0) ShowNewBuffer(run, entry);
  return result;
}

void RefreshExposed(Run& run) {
  static const std::unique_ptr<host::HostBitmap> nothing = host::MakeArgbBitmap(1, 1, {0});
  std::vector<host::RefreshCall> calls = host::RefreshCalls();
  host::ForgetRefreshCalls();
  if (run.plugin.entries.BltBitMap == nullptr) return;
  for (const host::RefreshCall& call : calls) {
    for (const auto& entry : run.displays.open) {
      if (entry->handle != call.display || entry->doubleBuffered) continue;
      BltBitMapControl control = {};
      control.width = entry->bufferWidth;
      control.height = entry->bufferHeight;
      control.opacity = -1;
      control.transparentPen = -1;
      run.plugin.entries.BltBitMap(nothing.get(), entry->handle, &control, kBltRefreshOnly);
    }
  }
}

bool FitsCanvas(const DisplaysPart& displays, const SDL_Window* window, int width, int height,
                std::string* why) {
  auto it = displays.canvases.find(window);
  if (it == displays.canvases.end()) return true;
  const DisplaysPart::Canvas& canvas = it->second;
  if (width <= canvas.width && height <= canvas.height) return true;
  *why = "headless, this display's window grows to " + std::to_string(canvas.width) + " x " +
         std::to_string(canvas.height) + " at most, not " + std::to_string(width) + " x " +
         std::to_string(height) +
         " (open it sizeable or with resize_buffer to let it grow to the " + "headless screen)";
  return false;
}

void PointerPosition(Run& run, DisplayEntry* entry, int32_t* x, int32_t* y) {
  ENTRY(run, GetMousePos)(entry->handle, x, y);
}

// A line wholly outside the buffer hands the buffer to the host's raw drawing service (which
// knows its size) and neither changes nor presents anything.
bool DisplayPixelBuffer(Run& run, DisplayEntry* entry, host::RawBuffer* buffer) {
  if (run.plugin.entries.Line == nullptr || entry->doubleBuffered) return false;
  host::ForgetRawBuffer();
  WithoutTrace(entry, [&] { run.plugin.entries.Line(entry->handle, -1, -1, -1, -1, 0, 0); });
  *buffer = host::LastRawBuffer();
  host::ForgetRawBuffer();
  return buffer->pixels != nullptr && buffer->width > 0 && buffer->height > 0;
}

void SetDisplayTitle(Run& run, DisplayEntry* entry, const char* title) {
  ENTRY(run, SetDisplayTitle)(entry->handle, title);
}

void BeginDoubleBuffer(Run& run, DisplayEntry* entry) {
  ENTRY(run, BeginDoubleBuffer)(entry->handle);
  entry->doubleBuffered = true;
}

void EndDoubleBuffer(Run& run, DisplayEntry* entry) {
  ENTRY(run, EndDoubleBuffer)(entry->handle);
  entry->doubleBuffered = false;
}

// The plug-in's Cls clears whatever target the renderer has, which after a brush was made or
// read is that brush. An empty fill first makes the display's own target current again.
void ClearDisplay(Run& run, DisplayEntry* entry, uint32_t colour) {
  auto rectFill = ENTRY(run, RectFill);
  if (!entry->doubleBuffered) {
    rectFill(entry->handle, 0, 0, entry->bufferWidth, entry->bufferHeight, colour | 0xFF000000u, 0);
    entry->lastPresentedByFlip = false;
    return;
  }
  rectFill(entry->handle, 0, 0, 0, 0, 0, 0);
  ENTRY(run, Cls)(entry->handle, colour);
}

}  // namespace runner
