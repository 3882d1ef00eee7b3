// Displays: the record behind each host display, the display list, and the globals of event
// translation and the pointer.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "plugin/entry_points.h"
#include "plugin/host_api.h"

struct DisplayRecord {
  DisplayRecord* next;
  SDL_Window* window;
  SDL_Renderer* renderer;
  SDL_Texture* frameTexture;
  SDL_Texture* backBuffer;
  SDL_Texture* currentTarget;
  void* hostDisplay;
  uint32_t* pixels;
  int32_t width;
  int32_t height;
  int32_t bufferWidth;
  int32_t bufferHeight;
  uint32_t linearScaling;
  uint32_t doubleBuffer;
  uint32_t qualifiers;
  uint32_t hostHandlesClose;
  double scaleX;
  double scaleY;
  uint32_t windowFlags;
};

// Display flags of OpenDisplay (host values).
constexpr uint32_t kDisplayBorderless = 0x1;
constexpr uint32_t kDisplaySizeable = 0x2;
constexpr uint32_t kDisplayFullscreen = 0x400;
constexpr uint32_t kDisplayNoScreenSaver = 0x800;

// The longest side SDL makes a window with; SDL_CreateWindow refuses longer ones.
constexpr int32_t kMaxWindowSide = 16384;

// Tags of OpenDisplay.
constexpr uint32_t kDisplayTagBufferWidth = 1;
constexpr uint32_t kDisplayTagBufferHeight = 2;
constexpr uint32_t kDisplayTagDone1 = 3;
constexpr uint32_t kDisplayTagDone2 = 4;
constexpr uint32_t kDisplayTagHostDisplay = 5;
constexpr uint32_t kDisplayTagLinear = 12;

// Host event types.
constexpr int32_t kEventMouse = 3;
constexpr int32_t kEventKey = 4;
constexpr int32_t kEventClose = 5;
constexpr int32_t kEventSize = 6;
constexpr int32_t kEventMove = 7;
constexpr int32_t kEventShow = 8;
constexpr int32_t kEventActivate = 9;
constexpr int32_t kEventCharacter = 10;
constexpr int32_t kEventWheel = 13;

// Monitor and screen-mode lists made by GetMonitorInfo; each ends with a record of zeros.
struct MonitorRecord {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};
static_assert(sizeof(MonitorRecord) == 16);

struct ScreenModeRecord {
  int32_t width;
  int32_t height;
  int32_t depth;
};
static_assert(sizeof(ScreenModeRecord) == 12);

extern DisplayRecord* displayList;
extern TimeValue eventPollTime;
extern uint32_t quitRequested;
extern SDL_Cursor* busyPointer;

int32_t CreateFrameTexture(DisplayRecord* d, int32_t w, int32_t h);
DisplayRecord* DisplayFromWindowId(uint32_t windowId);
// Drops DisplayFromWindowId's memory of its last answer (done when a display closes and before
// each drain of SDL's queue).
void ForgetWindowLookup();
