// RequirePlugin with random tag lists and option lists: any names, numbers (NaN and infinities
// included) and texts.
#include <SDL.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <deque>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/services.h"
#include "plugin/entry_points.h"
#include "plugin/options.h"

namespace {

// The fuzz body picks an index from 0 to 8 out of these nine names, so its range has to change
// together with the list.
const char* const kNames[] = {
    "useaudioadapter",  "usebitmapadapter",     "usevideobitmapadapter", "usedoublebufferadapter",
    "forcefullrefresh", "usedesktopfullscreen", "enablevsync",           "usesoftwarerenderer",
    "renderdriver"};

}  // namespace

// The plug-in is initialised by the first input only and stays up for the rest of the process,
// which is why info is static. The dummy drivers are set before InitPlugin so that SDL finds them
// when it chooses its video and audio drivers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PluginInfo info = {};
  static bool initialised = false;
  if (!initialised) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    info.hostVersion = 8;
    InitPlugin(&info, host::Api());
    initialised = true;
  }
  fuzz::HostMark mark = fuzz::MarkHost();
  FuzzedDataProvider input(data, size);
  // Tags and nodes keep raw pointers into these two containers. A deque leaves its elements in
  // place when it grows at the end, whereas a vector would move them and leave the c_str and next
  // pointers dangling.
  std::deque<std::string> texts;
  std::deque<OptionNode> nodes;
  std::vector<TagItem> tags;
  size_t items = input.ConsumeIntegralInRange<size_t>(0, 6);
  for (size_t i = 0; i < items; ++i) {
    uint32_t tag = input.ConsumeIntegralInRange<uint32_t>(1, 4);
    if (tag != kRequireTagOptions) {
      tags.push_back({tag, input.ConsumeIntegral<uintptr_t>() & 0xFF});
      continue;
    }
    // With a count of 0 the list stays null, so the options tag is then passed with the value 0.
    OptionNode* first = nullptr;
    OptionNode* last = nullptr;
    size_t count = input.ConsumeIntegralInRange<size_t>(0, 5);
    for (size_t n = 0; n < count; ++n) {
      if (input.ConsumeBool())
        texts.push_back(kNames[input.ConsumeIntegralInRange<size_t>(0, 8)]);
      else
        texts.push_back(input.ConsumeRandomLengthString(24));
      const char* name = texts.back().c_str();
      texts.push_back(input.ConsumeRandomLengthString(16));
      const char* text = texts.back().c_str();
      nodes.push_back({nullptr, name, text, nullptr, input.ConsumeFloatingPoint<double>()});
      if (last != nullptr) last->next = &nodes.back();
      if (first == nullptr) first = &nodes.back();
      last = &nodes.back();
    }
    tags.push_back({kRequireTagOptions, reinterpret_cast<uintptr_t>(first)});
  }
  tags.push_back({0, 0});
  RequirePlugin(nullptr, nullptr, nullptr, nullptr, input.ConsumeBool() ? tags.data() : nullptr);
  // SDL stays initialised between inputs: a repeated SDL_Init only counts references.
  fuzz::CheckHost(mark);
  return 0;
}
