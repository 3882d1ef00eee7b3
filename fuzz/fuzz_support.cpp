#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "host/memory.h"
#include "host/options.h"
#include "host/services.h"
#include "plugin/entry_points.h"
#include "plugin/plugin_info.h"

namespace fuzz {

void StartPlugin() {
  static bool started = false;
  if (started) return;
  started = true;
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  static PluginInfo info = {};
  info.hostVersion = 8;
  if (InitPlugin(&info, host::Api()) != 1 ||
      RequirePlugin(nullptr, nullptr, nullptr, nullptr, nullptr) != 0) {
    std::fprintf(stderr, "fuzz: the plug-in did not start\n");
    std::abort();
  }
}

void CheckHostMemory() {
  host::MemoryStats memory = host::Memory();
  if (memory.badFrees != 0) {
    std::fprintf(stderr, "fuzz: %zu frees of blocks the host never gave out\n", memory.badFrees);
    std::abort();
  }
}

}  // namespace fuzz
