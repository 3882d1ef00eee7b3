// AllocBitMap with random types, sizes, flags and tag lists (initial data, row lengths); every
// bitmap made is locked, and the whole area the lock describes is written and read, so that a
// lock that promises more than was allocated shows at once.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "plugin/entry_points.h"
#include "render/memory_bitmap.h"

namespace {

constexpr uint32_t kTags[] = {kSoftBitmapTagData, kSoftBitmapTagBytesPerRow};
// Initial data and what the fuzzer writes through a lock stay below this many bytes.
constexpr int64_t kDataBudget = 1 << 20;

// The row length the plug-in takes for a type when the host names none.
int64_t DefaultRow(int32_t type, int32_t width) {
  switch (type) {
    case kSoftBitmapArgb:
      return int64_t{width} * 4;
    case kSoftBitmapBits:
      return 2 * ((int64_t{width} + 15) / 16);
    default:
      return width;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartPlugin();
  fuzz::HostMark mark = fuzz::MarkHost();
  FuzzedDataProvider in(data, size);

  int32_t type = fuzz::PickInt(in, -1, 4);
  int32_t width = fuzz::PickInt(in, -2, 300);
  int32_t height = fuzz::PickInt(in, -2, 300);
  uint32_t flags = in.ConsumeIntegral<uint32_t>();

  // The row length the plug-in will take, so that initial data can be as long as promised.
  std::vector<TagItem> tags;
  int64_t row = 0;
  bool hasData = false;
  size_t items = in.ConsumeIntegralInRange<size_t>(0, 6);
  for (size_t i = 0; i < items; ++i) {
    uint32_t tag = fuzz::PickTag(in, kTags, 8);
    if (tag == kSoftBitmapTagBytesPerRow) {
      int32_t value = fuzz::PickInt(in, -2, 400);
      row = value;
      tags.push_back({tag, static_cast<uintptr_t>(static_cast<uint32_t>(value))});
    } else if (tag == kSoftBitmapTagData) {
      hasData = in.ConsumeBool();
      tags.push_back({tag, 0});
    } else {
      tags.push_back({tag, in.ConsumeIntegral<uintptr_t>()});
    }
  }
  tags.push_back({0, 0});
  if (row == 0) row = DefaultRow(type, width);
  std::vector<uint8_t> initial;
  if (hasData) {
    if (row > 0 && height > 0 && (row > kDataBudget || row * height > kDataBudget)) return 0;
    initial.assign(row > 0 && height > 0 ? static_cast<size_t>(row * height) : 1,
                   in.ConsumeIntegral<uint8_t>());
    for (TagItem& item : tags)
      if (item.tag == kSoftBitmapTagData) item.value = reinterpret_cast<uintptr_t>(initial.data());
  }
  bool noTags = in.ConsumeIntegralInRange<int>(0, 7) == 0;

  SoftBitmap* bitmap = AllocBitMap(type, width, height, flags, noTags ? nullptr : tags.data());
  if (bitmap != nullptr) {
    BitMapLock lock = {};
    fuzz::Require(LockBitMap(bitmap, nullptr, &lock) == bitmap, "LockBitMap gave another handle");
    fuzz::Require(lock.base != nullptr && lock.width == width && lock.height == height,
                  "a lock that does not describe the bitmap");
    fuzz::Require(GetBitMapAttr(bitmap, 0) == width && GetBitMapAttr(bitmap, 1) == height,
                  "GetBitMapAttr answers another size");
    fuzz::Require(lock.modulo >= 0 && lock.bytesPerPixel > 0, "a lock with a negative row");
    int64_t rowBytes = int64_t{lock.modulo} * lock.bytesPerPixel;
    if (rowBytes <= kDataBudget && rowBytes * lock.height <= kDataBudget) {
      int64_t bytes = rowBytes * lock.height;
      auto* base = static_cast<uint8_t*>(lock.base);
      uint8_t sum = 0;
      for (int64_t i = 0; i < bytes; ++i) sum = static_cast<uint8_t>(sum + base[i]);
      std::memset(base, sum, static_cast<size_t>(bytes));
    }
    UnLockBitMap(bitmap);
    GetBitMapAttr(bitmap, in.ConsumeIntegral<int32_t>());
    FreeBitMap(bitmap);
  }
  fuzz::CheckHost(mark);
  return 0;
}
