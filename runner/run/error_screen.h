// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
//
// The error screen: when a run with real windows ends with a script error, the message and its
// traceback are drawn in the first display's window (one is opened when the script has none
// open) until Esc, a close of that window or a stop signal, or with --watch until a watched file
// changes. Ctrl+C there puts the message on the clipboard.
#pragma once

#include <cstdint>
#include <string>

#include "runner/run/script.h"

namespace runner {

struct Run;

// How the error screen looks; tests draw the message's first line the same way to find it.
constexpr uint32_t kErrorScreenBackground = 0xFF2A1E24;  // 0xAARRGGBB
constexpr uint32_t kErrorScreenInk = 0xFFF4E8D8;         // the message
constexpr uint32_t kErrorScreenDim = 0xFFB8A8A0;         // the traceback and the hint
constexpr int kErrorScreenMargin = 16;                   // from the window's top-left corner
constexpr int kErrorScreenTextSize = 16;                 // pixels, the default font
constexpr int kErrorScreenSmallestTextSize = 9;          // the message in a small window
// The size of the window opened for the error screen when no display is open.
constexpr int kErrorScreenWidth = 800;
constexpr int kErrorScreenHeight = 480;

// Whether the run shows its script error in a window: it has real windows, no --frames or
// --seconds limit, replays no session (nobody is there to read it), and no stop signal ended it.
bool WantsErrorScreen(const Run& run);

// Shows the error text until the person quits (kError) or, when watching, a watched file
// changes (kReload). With --screenshot the error screen becomes the run's last frame.
ScriptEnd ShowErrorScreen(Run& run, const std::string& text);

}  // namespace runner
