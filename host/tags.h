// The host's readers of the tag lists the plug-in hands its services: a tag's value as a 32-bit
// number (only the low word counts) or as an address, the last item of a tag winning.
#pragma once

#include <cstdint>

#include "plugin/host_api.h"

namespace host {

inline int32_t TagInt32(uintptr_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

inline int32_t TagOr(const TagItem* tags, uint32_t tag, int32_t fallback) {
  int32_t result = fallback;
  if (tags == nullptr) return result;
  for (const TagItem* item = tags; item->tag != 0; ++item)
    if (item->tag == tag) result = TagInt32(item->value);
  return result;
}

inline uintptr_t TagPointer(const TagItem* tags, uint32_t tag) {
  uintptr_t result = 0;
  if (tags == nullptr) return result;
  for (const TagItem* item = tags; item->tag != 0; ++item)
    if (item->tag == tag) result = item->value;
  return result;
}

inline bool HasTag(const TagItem* tags, uint32_t tag) {
  if (tags == nullptr) return false;
  for (const TagItem* item = tags; item->tag != 0; ++item)
    if (item->tag == tag) return true;
  return false;
}

}  // namespace host
