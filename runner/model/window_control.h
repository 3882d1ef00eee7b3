// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// Display control: showing, hiding, placing and raising a display's window, who handles its close
// button, the size of its buffer, the monitors and their screen modes, and the plug-in's timing
// and screen-grab hooks.
#pragma once

#include <cstdint>
#include <vector>

#include "plugin/interface.h"

namespace runner {

struct Run;
struct DisplayEntry;

// Shows or hides the display's window (kShowHideShow, kShowHideHide); throws the host's error.
void ShowHideDisplay(Run& run, DisplayEntry* entry, int32_t show);
// Places the window at (x, y) with the size, then answers the size the window took (SDL takes a
// new size at once and reports no resize for it, so no size event follows). Throws when the size
// does not fit the window's canvas, the plug-in refuses, or a buffer that follows the window's
// size could not.
void MoveDisplay(Run& run, DisplayEntry* entry, int32_t x, int32_t y, int width, int height);
void ActivateDisplay(Run& run, DisplayEntry* entry);
// Whether the host (true) or the plug-in handles the window's close button.
void SetHandleClose(Run& run, DisplayEntry* entry, bool on);
// Changes the display's buffer to width × height; throws, naming the buffer, when it cannot.
void SetBufferSize(Run& run, DisplayEntry* entry, int32_t width, int32_t height);
// The plug-in's VWait, which returns at once.
void VWait(Run& run);

// The plug-in's lists of monitors and of a monitor's screen modes (counted from 0), copied up to
// the record of zeros and given back to the plug-in; throws the host's error naming `what`.
std::vector<MonitorRecord> MonitorList(Run& run);
std::vector<ScreenModeRecord> ScreenModeList(Run& run, int32_t monitor, const char* what);

// The plug-in offers no screen capture: GrabScreenPixels answers null. Anything else it might
// answer is given back unread, since no format for it is defined.
void GrabScreen(Run& run);

}  // namespace runner
