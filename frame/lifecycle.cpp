// Start-up and shut-down of the plug-in, its information record and the small informational
// entry points. Shut-down reaches every subsystem through the teardown of its own folder.
#include <SDL.h>

#include "display/display_record.h"
#include "library/script_args.h"
#include "os/os_library.h"
#include "plugin/entry_points.h"
#include "plugin/plugin_info.h"

namespace {

// The version string for the system's version tool follows the NUL of the name.
const char nameAndVersion[] = "Tarnwick\0$VER: tarnwick.vmp 1.1 (27.09.20) [MorphOS]";

constexpr uint32_t kCapabilities = 0x30C02;
constexpr int32_t kOldestHostVersion = 6;
constexpr int32_t kHostCallbackTextUtf8 = 3;

// The null checks let InitPlugin call this when dos.library did not open, and let ClosePlugin call
// it when SDL was never opened.
void CloseLibraries() {
  if (sdlBase != nullptr) CloseLibrary(sdlBase);
  if (dosBase != nullptr) CloseLibrary(dosBase);
}

}  // namespace

int32_t InitPlugin(PluginInfo* info, HostApi* api) {
  // Too old a host is turned away before anything is opened or written, so there is nothing to
  // undo.
  if (info->hostVersion < kOldestHostVersion) return 0;

  dosBase = OpenLibrary("dos.library", 0);
  if (dosBase == nullptr) {
    CloseLibraries();
    return 0;
  }

  // This reads the host's own version and must stay above the line that overwrites
  // info->hostVersion: host 6 gives 0, host 7 gives 1.
  hostTextUtf8 = info->hostVersion > kOldestHostVersion ? 1 : 0;
  info->capabilities = kCapabilities;
  info->version = 1;
  info->revision = 1;
  info->hostVersion = kOldestHostVersion;
  info->hostRevision = 0;
  info->name = nameAndVersion;
  info->moduleName = "tarnwick";
  info->author = "Brannoch";
  info->description = "SDL scripting with Vellumore";
  info->legalNotice = "Copyright (C) 2020 Brannoch. Freely distributable.";
  info->url = "https://brannoch.example/tarnwick";
  info->date = "27.09.20";
  info->reserved = 0;
  info->helpFile = "Tarnwick:Docs/Tarnwick.guide";

  hostApi = api;
  // Without an API the start still succeeds with the record filled in, but no error codes are
  // registered and pluginInfo stays unset.
  if (api == nullptr) return 1;

  // Version 7.0 gives 0 here, while 7.1 and 8.0 give 1.
  hostApi71 = (api->version > 7 || (api->version == 7 && api->revision > 0)) ? 1 : 0;
  hostApi8 = api->version > 7 ? 1 : 0;

  errSdlInit = api->runtime->RegisterErrorMessage("Error initializing SDL!");
  errTexture = api->runtime->RegisterErrorMessage("Error creating SDL texture!");
  errNoSdl = api->runtime->RegisterErrorMessage("SDL2 not found on this system!");

  pluginInfo = info;
  if (api->version > 6)
    api->runtime->RegisterHostCallback(kHostCallbackTextUtf8, &SetHostTextUtf8, 0);
  return 1;
}

// Controllers and the pointer go while SDL is still running, and SDL_Quit must come before the
// library that holds its code is closed.
void ClosePlugin() {
  CloseControllers();
  FreeBusyPointer();
  if (sdlInitialised) SDL_Quit();
  CloseLibraries();
}

const char* GetBaseTable() {
  return "sdl";
}

int32_t GetExtensions(int32_t kind) {
  return kind == 2 ? 4 : 0;
}

int32_t InitLibrary(void*) {
  return 0;
}

void FreeLibrary(void*) {}
