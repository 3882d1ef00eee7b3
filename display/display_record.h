// Displays: the record behind each host display, the display list, and the globals of event
// translation and the pointer.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "plugin/entry_points.h"
#include "plugin/host_api.h"
#include "plugin/interface.h"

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

// The longest side SDL makes a window with; SDL_CreateWindow refuses longer ones.
constexpr int32_t kMaxWindowSide = 16384;

extern DisplayRecord* displayList;
extern TimeValue eventPollTime;
extern uint32_t quitRequested;
extern SDL_Cursor* busyPointer;

// Frees the busy pointer SetPointer made, if it made one (at shut-down).
void FreeBusyPointer();

int32_t CreateFrameTexture(DisplayRecord* d, int32_t w, int32_t h);
DisplayRecord* DisplayFromWindowId(uint32_t windowId);
// Drops DisplayFromWindowId's memory of its last answer (done when a display closes and before
// each drain of SDL's queue).
void ForgetWindowLookup();
// Whether a title must be converted before SDL shows it: titles with bytes of 0x80 or more are
// Latin-1 unless the host says its text is UTF-8.
bool TitleNeedsConversion(const char* title);
