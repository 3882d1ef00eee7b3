// Small helpers every subsystem uses on values coming from the host: tag lists, numbers given as
// doubles, and the byte size of a buffer.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "plugin/host_api.h"

// Finds the last item with `tag` before the terminating tag 0 (a later item overrides an earlier
// one). A null list holds no items.
inline bool LastTag(const TagItem* tags, uint32_t tag, uintptr_t* value) {
  bool found = false;
  if (tags == nullptr) return false;
  for (const TagItem* item = tags; item->tag != 0; ++item) {
    if (item->tag == tag) {
      *value = item->value;
      found = true;
    }
  }
  return found;
}

inline bool TagListEmpty(const TagItem* tags) {
  return tags == nullptr || tags->tag == 0;
}

// Tag values are 32-bit words widened to the item's size, whichever way the host widened them:
// only the low word counts.
inline int32_t TagLowWord(uintptr_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}
// A 32-bit word as a tag value, widened without its sign as the host widens it.
inline uintptr_t TagOfWord(int32_t value) {
  return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}

// Truncates toward zero into a signed 32-bit integer. NaN gives 0 and values beyond the range
// clamp to its ends, so no host value leads to undefined behaviour.
inline int32_t TruncToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Bytes of one ARGB pixel, the format of every pixel buffer, texture and image the plug-in makes.
constexpr int32_t kPixelBytes = 4;

// The largest buffer the plug-in asks the host for in one block: what a signed 32-bit byte count
// holds, as on the plug-in's original 32-bit target.
constexpr uint64_t kMaxBufferBytes = INT32_MAX;

// Computes a × b × c for a buffer size. Negative factors and products above kMaxBufferBytes fail,
// so the caller treats them like an allocation that failed.
inline bool BufferBytes(int64_t a, int64_t b, int64_t c, size_t* bytes) {
  if (a < 0 || b < 0 || c < 0) return false;
  if (a > static_cast<int64_t>(kMaxBufferBytes) || b > static_cast<int64_t>(kMaxBufferBytes) ||
      c > static_cast<int64_t>(kMaxBufferBytes))
    return false;
  uint64_t ab = static_cast<uint64_t>(a) * static_cast<uint64_t>(b);
  if (ab > kMaxBufferBytes) return false;
  uint64_t abc = ab * static_cast<uint64_t>(c);
  if (abc > kMaxBufferBytes) return false;
  *bytes = static_cast<size_t>(abc);
  return true;
}
