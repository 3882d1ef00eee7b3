// The host's display and audio back-ends, as the plug-in claims them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "plugin/host_api.h"
#include "plugin/plugin_info.h"

namespace host {

int32_t ActivateDisplayAdapter(PluginInfo* info, uint32_t mask, const TagItem* tags);
int32_t SetAudioAdapter(PluginInfo* info, int32_t what, const TagItem* tags);

using TagCopy = std::vector<std::pair<uint32_t, uintptr_t>>;
// Copies a tag list up to (not including) its tag 0.
TagCopy CopyTags(const TagItem* tags);

struct AdapterCall {
  PluginInfo* info;
  uint32_t what;  // the mask for the display adapter, the code for the audio adapter
  TagCopy tags;
};
const std::vector<AdapterCall>& DisplayAdapterCalls();
const std::vector<AdapterCall>& AudioAdapterCalls();
// Results the two services give from now on.
void SetDisplayAdapterResult(int32_t result);
void SetAudioAdapterResult(int32_t result);

}  // namespace host
