// The plug-in's process-wide state and the small services on it that every subsystem uses.
#include "plugin/plugin_info.h"

#include "os/os_library.h"

HostApi* hostApi = nullptr;
PluginInfo* pluginInfo = nullptr;
uint32_t hostTextUtf8 = 0;
uint32_t hostApi71 = 0;
uint32_t hostApi8 = 0;
int32_t errSdlInit = 0;
int32_t errTexture = 0;
int32_t errNoSdl = 0;
void* dosBase = nullptr;
void* sdlBase = nullptr;
uint32_t sdlInitialised = 0;

void SetHostTextUtf8(uint32_t value) {
  hostTextUtf8 = value;
}

bool OpenSdlLibrary() {
  sdlBase = OpenLibrary("sdl2.library", 0);
  return sdlBase != nullptr;
}

uint32_t ReadSignals() {
  return SetSignal(0, 0);
}
