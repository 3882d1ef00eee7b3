// Joysticks and game controllers opened by port for the input commands, and SDL's text input.
#include "library/script_args.h"

#include "plugin/plugin_info.h"

ControllerSlot* controllerList = nullptr;
int32_t joystickCount = 0;
uint32_t controllersOpened = 0;

void OpenControllers() {
  // A missing file gives a null stream, which SDL refuses; its built-in mappings remain.
  SDL_RWops* mappings = SDL_RWFromFile(kControllerMappingFile, "rb");
  SDL_GameControllerAddMappingsFromRW(mappings, 1);
  joystickCount = SDL_NumJoysticks();
  controllersOpened = 1;
}

ControllerSlot* FindControllerSlot(int32_t port, int32_t refresh) {
  if (joystickCount <= port) return nullptr;

  ControllerSlot* tail = nullptr;
  for (ControllerSlot* slot = controllerList; slot != nullptr; slot = slot->next) {
    if (slot->port == port) {
      if (refresh) {
        if (slot->joystick != nullptr)
          SDL_JoystickUpdate();
        else
          SDL_GameControllerUpdate();
      }
      return slot;
    }
    tail = slot;
  }

  auto* slot =
      static_cast<ControllerSlot*>(hostApi->core->AllocMemZeroed(sizeof(ControllerSlot), 1));
  if (slot == nullptr) return nullptr;
  slot->controller = SDL_GameControllerOpen(port);
  if (slot->controller == nullptr) {
    slot->joystick = SDL_JoystickOpen(port);
    if (slot->joystick == nullptr) {
      hostApi->core->FreeMem(slot);
      return nullptr;
    }
  }
  slot->port = port;
  if (tail != nullptr)
    tail->next = slot;
  else
    controllerList = slot;
  return slot;
}

void CloseControllers() {
  for (ControllerSlot* slot = controllerList; slot != nullptr;) {
    ControllerSlot* next = slot->next;
    if (slot->controller != nullptr || slot->savedController != nullptr) {
      SDL_GameControllerClose(slot->savedController != nullptr ? slot->savedController
                                                               : slot->controller);
      if (slot->joystick != nullptr && slot->savedController == nullptr)
        SDL_JoystickClose(slot->joystick);
    } else if (slot->joystick != nullptr) {
      SDL_JoystickClose(slot->joystick);
    }
    hostApi->core->FreeMem(slot);
    slot = next;
  }
  // The freed nodes are forgotten, so a second call cannot free them again.
  controllerList = nullptr;
}

namespace {

// The start of every input-device command once its arguments are read: the devices are counted
// at first use, then the port's slot is found or opened.
ControllerSlot* SlotForPort(int32_t port, int32_t refresh) {
  if (!controllersOpened) OpenControllers();
  return FindControllerSlot(port, refresh);
}

void PushInt(void* state, int32_t value) {
  hostApi->script->PushNumber(state, value);
}

// SDL checks hat, axis, button and ball numbers only against their count, so a negative number
// would index before SDL's arrays. Such numbers never reach SDL: they read as released, centred
// or 0, like numbers above the count, and a negative ball fails like a missing one.
bool ValidNumber(int32_t number) {
  return number >= 0;
}

// The four joystick counts share one shape: joystick mode only, one result.
int32_t PushJoystickCount(void* state, int (*count)(SDL_Joystick*)) {
  int32_t port = GetIntArg(state, 1);
  ControllerSlot* slot = SlotForPort(port, 1);
  if (slot == nullptr) return kErrPortNotOpened;
  if (slot->joystick == nullptr) return kErrWrongMode;
  PushInt(state, count(slot->joystick));
  return 1;
}

}  // namespace

int32_t GetJoysticks(void* state) {
  if (!controllersOpened) OpenControllers();
  PushInt(state, joystickCount);
  return 1;
}

int32_t IsGameController(void* state) {
  int32_t port = GetIntArg(state, 1);
  ControllerSlot* slot = SlotForPort(port, 0);
  if (slot == nullptr) return kErrPortNotOpened;
  PushInt(state, slot->controller != nullptr ? 1 : 0);
  return 1;
}

int32_t ForceJoystickMode(void* state) {
  int32_t port = GetIntArg(state, 1);
  ControllerSlot* slot = SlotForPort(port, 0);
  if (slot == nullptr) return kErrPortNotOpened;
  if (slot->controller == nullptr) return kErrWrongMode;
  SDL_Joystick* joystick = SDL_GameControllerGetJoystick(slot->controller);
  if (joystick == nullptr) return kErrNoJoystick;
  slot->joystick = joystick;
  slot->savedController = slot->controller;
  slot->controller = nullptr;
  return 0;
}

int32_t GetNumButtons(void* state) {
  return PushJoystickCount(state, &SDL_JoystickNumButtons);
}

int32_t GetNumAxes(void* state) {
  return PushJoystickCount(state, &SDL_JoystickNumAxes);
}

int32_t GetNumBalls(void* state) {
  return PushJoystickCount(state, &SDL_JoystickNumBalls);
}

int32_t GetNumHats(void* state) {
  return PushJoystickCount(state, &SDL_JoystickNumHats);
}

int32_t GetHat(void* state) {
  int32_t port = GetIntArg(state, 1);
  int32_t hat = GetIntArg(state, 2);
  ControllerSlot* slot = SlotForPort(port, 1);
  if (slot == nullptr) return kErrPortNotOpened;
  if (slot->joystick == nullptr) return kErrWrongMode;
  PushInt(state, ValidNumber(hat) ? SDL_JoystickGetHat(slot->joystick, hat) : 0);
  return 1;
}

int32_t GetBall(void* state) {
  int32_t port = GetIntArg(state, 1);
  int32_t ball = GetIntArg(state, 2);
  ControllerSlot* slot = SlotForPort(port, 1);
  if (slot == nullptr) return kErrPortNotOpened;
  if (slot->joystick == nullptr) return kErrWrongMode;
  int dx = 0;
  int dy = 0;
  if (!ValidNumber(ball) || SDL_JoystickGetBall(slot->joystick, ball, &dx, &dy) == -1)
    return kErrNoJoystick;
  PushInt(state, dx);
  PushInt(state, dy);
  return 2;
}

int32_t GetAxis(void* state) {
  int32_t port = GetIntArg(state, 1);
  int32_t axis = GetIntArg(state, 2);
  ControllerSlot* slot = SlotForPort(port, 1);
  if (slot == nullptr) return kErrPortNotOpened;
  if (slot->joystick != nullptr) {
    PushInt(state, ValidNumber(axis) ? SDL_JoystickGetAxis(slot->joystick, axis) : 0);
    return 1;
  }
  if (axis > kHighestControllerAxis) return kErrWrongMode;
  PushInt(state, ValidNumber(axis)
                     ? SDL_GameControllerGetAxis(slot->controller,
                                                 static_cast<SDL_GameControllerAxis>(axis))
                     : 0);
  return 1;
}

int32_t GetButton(void* state) {
  int32_t port = GetIntArg(state, 1);
  int32_t button = GetIntArg(state, 2);
  ControllerSlot* slot = SlotForPort(port, 1);
  if (slot == nullptr) return kErrPortNotOpened;
  if (slot->joystick != nullptr) {
    PushInt(state, ValidNumber(button) ? SDL_JoystickGetButton(slot->joystick, button) : 0);
    return 1;
  }
  if (button > kHighestControllerButton) return kErrWrongMode;
  PushInt(state, ValidNumber(button)
                     ? SDL_GameControllerGetButton(slot->controller,
                                                   static_cast<SDL_GameControllerButton>(button))
                     : 0);
  return 1;
}

int32_t StartTextInput(void*) {
  SDL_StartTextInput();
  return 0;
}

int32_t StopTextInput(void*) {
  SDL_StopTextInput();
  return 0;
}

int32_t SetTextInputRect(void* state) {
  SDL_Rect rect;
  rect.x = GetIntArg(state, 1);
  rect.y = GetIntArg(state, 2);
  rect.w = GetIntArg(state, 3);
  rect.h = GetIntArg(state, 4);
  SDL_SetTextInputRect(&rect);
  return 0;
}
