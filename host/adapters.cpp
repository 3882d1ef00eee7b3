/*
 * Stands in for the host's two adapter services by logging each call with a copy of its tags and
 * answering with a result that can be set beforehand, 0 until then.
 */
#include "host/adapters.h"

namespace host {
namespace {

std::vector<AdapterCall> displayCalls;
std::vector<AdapterCall> audioCalls;
int32_t displayResult = 0;
int32_t audioResult = 0;

}  // namespace

// The pairs are copied, so a record outlives the caller's list, but pointers held in the values
// are not followed. A null list gives an empty copy.
TagCopy CopyTags(const TagItem* tags) {
  TagCopy copy;
  if (tags == nullptr) return copy;
  for (const TagItem* item = tags; item->tag != 0; ++item)
    copy.emplace_back(item->tag, item->value);
  return copy;
}

int32_t ActivateDisplayAdapter(PluginInfo* info, uint32_t mask, const TagItem* tags) {
  displayCalls.push_back({info, mask, CopyTags(tags)});
  return displayResult;
}

int32_t SetAudioAdapter(PluginInfo* info, int32_t what, const TagItem* tags) {
  audioCalls.push_back({info, static_cast<uint32_t>(what), CopyTags(tags)});
  return audioResult;
}

const std::vector<AdapterCall>& DisplayAdapterCalls() {
  return displayCalls;
}
const std::vector<AdapterCall>& AudioAdapterCalls() {
  return audioCalls;
}
void SetDisplayAdapterResult(int32_t result) {
  displayResult = result;
}
void SetAudioAdapterResult(int32_t result) {
  audioResult = result;
}

}  // namespace host
