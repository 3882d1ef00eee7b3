// sys/: what the runner needs of the system and of SDL's linking: messages, files, libX11.
#include "runner/sys/sdl_interpose.h"

#include <atomic>

namespace runner {
namespace {

SdlInterposers interposers;
std::atomic<bool> xConnectionLost{false};

}  // namespace

void SetSdlInterposers(const SdlInterposers& set) {
  interposers = set;
}

void ClearSdlInterposers() {
  interposers = SdlInterposers{};
}

const SdlInterposers& CurrentSdlInterposers() {
  return interposers;
}

void MarkXConnectionLost() {
  xConnectionLost.store(true);
}

bool XConnectionLost() {
  return xConnectionLost.load();
}

}  // namespace runner
