// Memory bitmaps: plain blocks of host memory with a small descriptor.
#pragma once

#include <cstdint>

#include "plugin/entry_points.h"

struct SoftBitmap {
  uint8_t* pixels;
  int32_t type;
  int32_t width;
  int32_t height;
  int32_t bytesPerRow;
};

// Bitmap types (the host's numbering).
constexpr int32_t kSoftBitmapArgb = 0;
constexpr int32_t kSoftBitmapPens = 1;
constexpr int32_t kSoftBitmapBits = 2;
constexpr int32_t kSoftBitmapPens2 = 3;

// AllocBitMap flag and tags (tags read for types 1 and 2 only).
constexpr uint32_t kSoftBitmapFlagClear = 0x1;
constexpr uint32_t kSoftBitmapTagData = 2;
constexpr uint32_t kSoftBitmapTagBytesPerRow = 3;

// GetBitMapAttr attributes.
constexpr int32_t kSoftBitmapAttrWidth = 0;
constexpr int32_t kSoftBitmapAttrHeight = 1;
constexpr int32_t kSoftBitmapAttrBytesPerRow = 2;
