// Display control: window state, position, size, title and attributes, the monitor and
// screen-mode lists, and the timing and capture hooks the plug-in answers without work.
#include <SDL.h>

#include "display/display_record.h"
#include "plugin/entry_points.h"
#include "plugin/plugin_info.h"
#include "plugin/values.h"

int32_t ShowHideDisplay(DisplayRecord* d, int32_t show) {
  if (show == 0)
    SDL_MinimizeWindow(d->window);
  else
    SDL_RestoreWindow(d->window);
  return 0;
}

int32_t SizeMoveDisplay(DisplayRecord* d, int32_t x, int32_t y, int32_t width, int32_t height) {
  // SDL takes any size here, but a window larger than it would make one is refused like SDL
  // refuses it at creation: software renderers would need a frame of that size.
  if (width <= kMaxWindowSide && height <= kMaxWindowSide)
    SDL_SetWindowSize(d->window, width, height);
  SDL_SetWindowPosition(d->window, x, y);
  return 0;
}

void SetDisplayTitle(DisplayRecord* d, const char* title) {
  if (!TitleNeedsConversion(title)) {
    SDL_SetWindowTitle(d->window, title);
    return;
  }
  char* converted = hostApi->runtime->ConvertString(title, 0, 1, 0);
  if (converted == nullptr) {
    SDL_SetWindowTitle(d->window, title);
    return;
  }
  SDL_SetWindowTitle(d->window, converted);
  hostApi->runtime->FreeString(converted);
}

void ActivateDisplay(DisplayRecord* d) {
  SDL_RaiseWindow(d->window);
}

int32_t SetDisplayAttributes(DisplayRecord* d, const TagItem* tags) {
  uintptr_t value;
  if (LastTag(tags, kAttributeHostHandlesClose, &value))
    d->hostHandlesClose = static_cast<uint32_t>(value);
  return 0;
}

int32_t Sleep() {
  return 0;
}

void VWait() {}

int32_t GetMonitorInfo(int32_t type, int32_t monitor, void** list) {
  if (type == kMonitorInfoMonitors) {
    int n = SDL_GetNumVideoDisplays();
    if (n <= 0) return kErrNoMonitors;
    auto* records = static_cast<MonitorRecord*>(
        hostApi->core->AllocMemZeroed(static_cast<size_t>(n) + 1, sizeof(MonitorRecord)));
    if (records == nullptr) return kErrNoMemory;
    for (int i = 0; i < n; ++i) {
      SDL_Rect bounds;
      // An entry SDL cannot describe stays all zeros.
      if (SDL_GetDisplayBounds(i, &bounds) == 0)
        records[i] = {bounds.x, bounds.y, bounds.w, bounds.h};
    }
    *list = records;
    return 0;
  }
  if (type == kMonitorInfoModes) {
    int m = SDL_GetNumDisplayModes(monitor);
    if (m <= 0) return kErrNoMonitors;
    auto* records = static_cast<ScreenModeRecord*>(
        hostApi->core->AllocMemZeroed(static_cast<size_t>(m) + 1, sizeof(ScreenModeRecord)));
    if (records == nullptr) return kErrNoMemory;
    for (int j = 0; j < m; ++j) {
      SDL_DisplayMode mode;
      if (SDL_GetDisplayMode(monitor, j, &mode) == 0)
        records[j] = {mode.w, mode.h, static_cast<int32_t>(SDL_BITSPERPIXEL(mode.format))};
    }
    *list = records;
    return 0;
  }
  return 0;
}

void FreeMonitorInfo(int32_t, void* list) {
  hostApi->core->FreeMem(list);
}

void* GrabScreenPixels() {
  return nullptr;
}

void FreeGrabScreenPixels() {}
