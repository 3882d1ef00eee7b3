// Memory bitmaps: the host's bitmaps that are not video bitmaps, kept as plain blocks of host
// memory with a small descriptor. No SDL object is involved.
#include <cstring>

#include "plugin/entry_points.h"
#include "plugin/plugin_info.h"
#include "plugin/values.h"
#include "render/memory_bitmap.h"

namespace {

// The row length a type gets when the host names none; false for an unknown type or a row length
// that does not fit a 32-bit signed byte count.
bool DefaultBytesPerRow(int32_t type, int32_t width, int32_t* bytesPerRow) {
  int64_t bytes;
  switch (type) {
    case kSoftBitmapArgb:
      bytes = static_cast<int64_t>(width) * kPixelBytes;
      break;
    case kSoftBitmapPens:
    case kSoftBitmapPens2:
      bytes = width;
      break;
    case kSoftBitmapBits:
      // Whole 16-bit words per row.
      bytes = 2 * ((static_cast<int64_t>(width) + 15) / 16);
      break;
    default:
      return false;
  }
  if (bytes > INT32_MAX) return false;
  *bytesPerRow = static_cast<int32_t>(bytes);
  return true;
}

void Release(void* block) {
  hostApi->core->FreeMem(block);
}

}  // namespace

SoftBitmap* AllocBitMap(int32_t type, int32_t width, int32_t height, uint32_t flags,
                        const TagItem* tags) {
  auto* bitmap = static_cast<SoftBitmap*>(hostApi->core->AllocMemZeroed(sizeof(SoftBitmap), 1));
  if (bitmap == nullptr) return nullptr;

  const uint8_t* initial = nullptr;
  int32_t rowBytes = 0;
  if ((type == kSoftBitmapPens || type == kSoftBitmapBits) && !TagListEmpty(tags)) {
    uintptr_t value;
    if (LastTag(tags, kSoftBitmapTagData, &value))
      initial = reinterpret_cast<const uint8_t*>(value);
    if (LastTag(tags, kSoftBitmapTagBytesPerRow, &value)) rowBytes = TagLowWord(value);
  }

  // Negative sizes are refused here: they would otherwise reach the host in every lock.
  if (width < 0 || height < 0) {
    Release(bitmap);
    return nullptr;
  }
  int32_t bytesPerRow = rowBytes;
  if (!DefaultBytesPerRow(type, width, &bytesPerRow)) {
    Release(bitmap);
    return nullptr;
  }
  if (rowBytes != 0) bytesPerRow = rowBytes;

  bitmap->type = type;
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bytesPerRow = bytesPerRow;

  size_t bytes = 0;
  if (!BufferBytes(bytesPerRow, height, 1, &bytes) || bytes == 0) {
    Release(bitmap);
    return nullptr;
  }
  bitmap->pixels = static_cast<uint8_t*>((flags & kSoftBitmapFlagClear) != 0
                                             ? hostApi->core->AllocMemZeroed(bytes, 1)
                                             : hostApi->core->AllocMem(bytes));
  if (bitmap->pixels == nullptr) {
    Release(bitmap);
    return nullptr;
  }
  if (initial != nullptr) std::memcpy(bitmap->pixels, initial, bytes);
  return bitmap;
}

void FreeBitMap(SoftBitmap* bitmap) {
  if (bitmap == nullptr) return;
  Release(bitmap->pixels);
  Release(bitmap);
}

SoftBitmap* LockBitMap(SoftBitmap* bitmap, void* /*unused*/, BitMapLock* lock) {
  // The pixels never move, so the lock only describes them.
  bool argb = bitmap->type == kSoftBitmapArgb;
  lock->base = bitmap->pixels;
  lock->modulo = argb ? bitmap->bytesPerRow / 4 : bitmap->bytesPerRow;
  lock->pixelFormat = argb                              ? kPixelFormatArgb
                      : bitmap->type == kSoftBitmapBits ? kPixelFormatBits
                                                        : kPixelFormatPens;
  lock->bytesPerPixel = argb ? 4 : 1;
  lock->width = bitmap->width;
  lock->height = bitmap->height;
  return bitmap;
}

void UnLockBitMap(void* /*unused*/) {}

int32_t GetBitMapAttr(SoftBitmap* bitmap, int32_t attribute) {
  switch (attribute) {
    case kSoftBitmapAttrWidth:
      return bitmap->width;
    case kSoftBitmapAttrHeight:
      return bitmap->height;
    case kSoftBitmapAttrBytesPerRow:
      return bitmap->bytesPerRow;
    default:
      return 0;
  }
}
