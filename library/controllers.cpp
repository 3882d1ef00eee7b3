// Joysticks and game controllers opened by port for the input commands.
#include "library/script_args.h"

ControllerSlot* controllerList = nullptr;
int32_t joystickCount = 0;
uint32_t controllersOpened = 0;
