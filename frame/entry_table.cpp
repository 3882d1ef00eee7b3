// The header record the host scans for, and the entry table behind its lookup function.
#include <cstring>

#include "plugin/entry_points.h"
#include "plugin/plugin_info.h"

// Entry points are declared weak here: a row whose entry point is not built into this object holds
// null, and the lookup reports it as missing instead of the link failing.
#define TARNWICK_WEAK_ENTRY(name, result, params) \
  __attribute__((weak, visibility("hidden"))) result name params;
TARNWICK_ENTRY_POINTS(TARNWICK_WEAK_ENTRY)
#undef TARNWICK_WEAK_ENTRY

#define TARNWICK_ENTRY_ROW(name, result, params) {#name, reinterpret_cast<void*>(&name)},
const EntryPointRow entryPointTable[kEntryPointCount + 1] = {
    TARNWICK_ENTRY_POINTS(TARNWICK_ENTRY_ROW){nullptr, nullptr}};
#undef TARNWICK_ENTRY_ROW

void* FindEntryPoint(const char* name) {
  if (name == nullptr) return nullptr;
  if (name == entryPointTable[0].name) return entryPointTable[0].function;
  for (const EntryPointRow* row = entryPointTable; row->name != nullptr; ++row) {
    if (row->name == name || std::strcmp(row->name, name) == 0) return row->function;
  }
  return nullptr;
}

// Kept although nothing refers to it: the host finds the plug-in through this record alone.
extern const PluginHeader pluginHeader;
__attribute__((used)) const PluginHeader pluginHeader = {
    {'V', 'E', 'L', 'L', 'U', 'M', 'O', 'R'}, kPluginHeaderVersion, &FindEntryPoint};
