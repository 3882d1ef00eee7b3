// Loads tarnwick.vmp the way the host does: open the object, find the header record in its loaded
// read-only segments, check its version and look every entry point up by name.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "plugin/entry_points.h"
#include "plugin/plugin_info.h"

namespace host {

// The host version this stand-in gives InitPlugin: the plug-in answers with the oldest it needs.
constexpr int32_t kHostVersion = 8;

// The entry points by name, as the lookup function answered (null for a missing one).
struct EntryPoints {
#define TARNWICK_ENTRY_MEMBER(name, result, params) name##Fn name = nullptr;
  TARNWICK_ENTRY_POINTS(TARNWICK_ENTRY_MEMBER)
#undef TARNWICK_ENTRY_MEMBER
};

// The entry point names in table order.
extern const std::array<const char*, kEntryPointCount> kEntryPointNames;

struct LoadedPlugin {
  void* object = nullptr;
  const PluginHeader* header = nullptr;
  EntryPoints entries;
  // Whether the lookup answered for each name, in table order.
  std::array<bool, kEntryPointCount> provided{};
  std::string path;
};

// Returns an empty string on success, else a one-line error naming the file.
std::string LoadPlugin(const std::string& path, LoadedPlugin* plugin);
void UnloadPlugin(LoadedPlugin* plugin);

// Finds the header record in the loaded segments of an object opened with dlopen; null when there
// is none.
const PluginHeader* FindPluginHeader(void* object);

}  // namespace host
