// The `sdl` script library: its tables, the argument helpers every command uses, and the input
// devices the input commands open.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "plugin/entry_points.h"
#include "plugin/host_api.h"

struct VideoBitmap;

using CommandFunction = int32_t (*)(void* state);

struct CommandEntry {
  const char* name;
  CommandFunction function;
};
static_assert(sizeof(CommandEntry) == 16);

struct ConstantEntry {
  const char* name;
  const char* stringValue;
  double numberValue;
};
static_assert(sizeof(ConstantEntry) == 24);

struct HelpStringEntry {
  const char* text;
  uint32_t reserved;
};
static_assert(sizeof(HelpStringEntry) == 16);

constexpr size_t kCommandCount = 49;
constexpr size_t kConstantCount = 41;

// One opened joystick or game controller, keyed by its port.
struct ControllerSlot {
  ControllerSlot* next;
  SDL_GameController* controller;
  SDL_GameController* savedController;
  SDL_Joystick* joystick;
  int32_t port;
};

extern ControllerSlot* controllerList;
extern int32_t joystickCount;
extern uint32_t controllersOpened;

int32_t GetIntArg(void* state, int32_t index);
DisplayRecord* ResolveDisplayArg(void* state, int32_t index);
VideoBitmap* ResolveTextureArg(void* state, int32_t index);
void OpenControllers();
ControllerSlot* FindControllerSlot(int32_t port, int32_t refresh);
