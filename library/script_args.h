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

// What a getter pushes for each result when SDL fails: -1, and for a blend mode -1 as an unsigned
// 32-bit number.
constexpr double kFailedValue = -1.0;
constexpr double kFailedBlendMode = 4294967295.0;

// Reads a number argument and truncates it toward zero into a signed 32-bit integer.
int32_t GetIntArg(void* state, int32_t index);
// A display or texture argument is taken in two steps: its handle is copied from the script, and
// the copy is later turned into this plug-in's record by the host's lookup (null when the handle
// names none). Commands that read several arguments copy every handle before resolving any.
void CopyHandleArg(void* state, int32_t index, HostHandle* handle);
DisplayRecord* ResolveDisplay(const HostHandle* handle);
VideoBitmap* ResolveTexture(const HostHandle* handle);
// Both steps at once.
DisplayRecord* ResolveDisplayArg(void* state, int32_t index);
VideoBitmap* ResolveTextureArg(void* state, int32_t index);

void OpenControllers();
ControllerSlot* FindControllerSlot(int32_t port, int32_t refresh);
// Closes every opened joystick and controller and frees their slots (at shut-down).
void CloseControllers();

// The mapping file the first input command hands to SDL, by its relative name.
constexpr char kControllerMappingFile[] = "gamecontrollerdb.txt";

// Highest game-controller axis and button number the input commands accept.
constexpr int32_t kHighestControllerAxis = 5;
constexpr int32_t kHighestControllerButton = 14;

// The commands, in table order; each returns its result count or a host error code.
#define TARNWICK_SDL_COMMANDS(X) \
  X(EnableOffscreenRender)       \
  X(GetJoysticks)                \
  X(GetButton)                   \
  X(GetAxis)                     \
  X(GetBall)                     \
  X(GetHat)                      \
  X(GetNumButtons)               \
  X(GetNumAxes)                  \
  X(GetNumBalls)                 \
  X(GetNumHats)                  \
  X(ForceJoystickMode)           \
  X(IsGameController)            \
  X(StartTextInput)              \
  X(StopTextInput)               \
  X(SetTextInputRect)            \
  X(RenderCopy)                  \
  X(SetTextureAlphaMod)          \
  X(SetTextureBlendMode)         \
  X(SetTextureColorMod)          \
  X(GetTextureAlphaMod)          \
  X(GetTextureBlendMode)         \
  X(GetTextureColorMod)          \
  X(RenderDrawLine)              \
  X(RenderDrawPoint)             \
  X(RenderDrawRect)              \
  X(RenderFillRect)              \
  X(RenderClear)                 \
  X(RenderPresent)               \
  X(RenderSetClipRect)           \
  X(RenderSetLogicalSize)        \
  X(RenderSetScale)              \
  X(RenderSetViewport)           \
  X(SetRenderDrawBlendMode)      \
  X(SetRenderDrawColor)          \
  X(GetRenderDrawBlendMode)      \
  X(GetRenderDrawColor)          \
  X(GetRendererOutputSize)       \
  X(RenderGetClipRect)           \
  X(RenderGetViewport)           \
  X(RenderGetLogicalSize)        \
  X(RenderGetScale)              \
  X(SetRenderTarget)             \
  X(SetWindowFullscreen)         \
  X(GetCurrentVideoDriver)       \
  X(GetCurrentRenderDriver)      \
  X(GetError)                    \
  X(ClearError)                  \
  X(GetVersion)                  \
  X(SetScaleQuality)

#define TARNWICK_DECLARE_COMMAND(name) int32_t name(void* state);
TARNWICK_SDL_COMMANDS(TARNWICK_DECLARE_COMMAND)
#undef TARNWICK_DECLARE_COMMAND
