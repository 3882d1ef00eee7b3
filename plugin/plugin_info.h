// The plug-in's header record, its information record and the process-wide state of the plug-in
// frame (start-up, shut-down, library handles, host flags and error codes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/host_api.h"

struct PluginInfo {
  uint32_t capabilities;
  int32_t version;
  int32_t revision;
  int32_t hostVersion;
  int32_t hostRevision;
  const char* name;
  const char* moduleName;
  const char* author;
  const char* description;
  const char* legalNotice;
  const char* url;
  const char* date;
  uint32_t reserved;
  const char* helpFile;
};
static_assert(offsetof(PluginInfo, name) == 24);
static_assert(offsetof(PluginInfo, reserved) == 80);
static_assert(offsetof(PluginInfo, helpFile) == 88);
static_assert(sizeof(PluginInfo) == 96);

using EntryLookupFunc = void* (*)(const char* name);

// The record the host scans the loaded object for.
struct PluginHeader {
  char magic[8];
  uint32_t headerVersion;
  EntryLookupFunc lookup;
};
static_assert(sizeof(PluginHeader) == 24);
static_assert(offsetof(PluginHeader, headerVersion) == 8);
static_assert(offsetof(PluginHeader, lookup) == 16);

constexpr uint32_t kPluginHeaderVersion = 1;
constexpr size_t kEntryPointCount = 58;

struct EntryPointRow {
  const char* name;
  void* function;
};

extern const EntryPointRow entryPointTable[kEntryPointCount + 1];

// Process-wide state of the frame; zero at load, never reset.
extern HostApi* hostApi;
extern PluginInfo* pluginInfo;
extern uint32_t hostTextUtf8;
extern uint32_t hostApi71;
extern uint32_t hostApi8;
extern int32_t errSdlInit;
extern int32_t errTexture;
extern int32_t errNoSdl;
extern void* dosBase;
extern void* sdlBase;
extern uint32_t sdlInitialised;

void* FindEntryPoint(const char* name);
void SetHostTextUtf8(uint32_t value);
bool OpenSdlLibrary();
uint32_t ReadSignals();
