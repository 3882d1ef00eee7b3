// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// Display control: the window's state and place, its buffer, the monitor lists.
#include "runner/model/window_control.h"

#include <cstdio>
#include <string>

#include "host/runtime.h"
#include "runner/model/displays.h"
#include "runner/model/errors.h"
#include "runner/model/frames.h"
#include "runner/model/plugin.h"
#include "runner/model/run.h"

namespace runner {
namespace {

// Throws the error of a ChangeBufferSize that failed, naming the buffer; nothing for 0.
void ThrowIfBufferRefused(int32_t result, int32_t width, int32_t height) {
  char what[64];
  std::snprintf(what, sizeof what, "buffer of %d x %d", width, height);
  ThrowIfHostError(result, what);
}

// The plug-in's list of the given type up to the record of zeros, which the plug-in then gets
// back.
template <typename Record>
std::vector<Record> MonitorInfo(Run& run, int32_t type, int32_t monitor, const char* what) {
  EnsureRequired(run);
  ENTRY(run, FreeMonitorInfo);
  void* list = nullptr;
  host::ClearErrorArgument();
  ThrowIfHostError(ENTRY(run, GetMonitorInfo)(type, monitor, &list), what);
  if (list == nullptr) ThrowScriptError("the plug-in gave no list");
  const auto* records = static_cast<const Record*>(list);
  auto zero = [](const Record& r) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    for (size_t i = 0; i < sizeof r; ++i)
      if (bytes[i] != 0) return false;
    return true;
  };
  size_t count = 0;
  while (!zero(records[count])) ++count;
  std::vector<Record> copied;
  try {
    copied.assign(records, records + count);
  } catch (...) {
    run.plugin.entries.FreeMonitorInfo(type, list);
    throw;
  }
  run.plugin.entries.FreeMonitorInfo(type, list);
  return copied;
}

}  // namespace

void ShowHideDisplay(Run& run, DisplayEntry* entry, int32_t show) {
  ThrowIfHostError(ENTRY(run, ShowHideDisplay)(entry->handle, show), "show or hide");
}

void MoveDisplay(Run& run, DisplayEntry* entry, int32_t x, int32_t y, int width, int height) {
  std::string why;
  if (!FitsCanvas(run.displays, entry->window, width, height, &why)) throw ScriptError(why);
  SettleFrame(run, entry->window);
  int32_t result = ENTRY(run, SizeMoveDisplay)(entry->handle, x, y, width, height);
  if (entry->window != nullptr) SDL_GetWindowSize(entry->window, &width, &height);
  WindowResized(run, entry, width, height);
  ThrowIfHostError(result, "size and position");
  // A buffer that was to follow the window's size and could not.
  if (entry->resizeBuffer) ThrowIfBufferRefused(entry->bufferError, width, height);
}

void ActivateDisplay(Run& run, DisplayEntry* entry) {
  ENTRY(run, ActivateDisplay)(entry->handle);
}

void SetHandleClose(Run& run, DisplayEntry* entry, bool on) {
  const TagItem tags[] = {{kAttributeHostHandlesClose, on ? 1u : 0u}, {0, 0}};
  ThrowIfHostError(ENTRY(run, SetDisplayAttributes)(entry->handle, tags), "handle_close");
}

void SetBufferSize(Run& run, DisplayEntry* entry, int32_t width, int32_t height) {
  ENTRY(run, ChangeBufferSize);
  ThrowIfBufferRefused(ChangeBuffer(run, entry, width, height), width, height);
}

void VWait(Run& run) {
  ENTRY(run, VWait)();
}

std::vector<MonitorRecord> MonitorList(Run& run) {
  return MonitorInfo<MonitorRecord>(run, kMonitorInfoMonitors, 0, "monitors");
}

std::vector<ScreenModeRecord> ScreenModeList(Run& run, int32_t monitor, const char* what) {
  return MonitorInfo<ScreenModeRecord>(run, kMonitorInfoModes, monitor, what);
}

void GrabScreen(Run& run) {
  EnsureRequired(run);
  if (ENTRY(run, GrabScreenPixels)() != nullptr) ENTRY(run, FreeGrabScreenPixels)();
}

}  // namespace runner
