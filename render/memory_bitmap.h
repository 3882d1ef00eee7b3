// Memory bitmaps: plain blocks of host memory with a small descriptor.
#pragma once

#include <cstdint>

#include "plugin/entry_points.h"
#include "plugin/interface.h"

struct SoftBitmap {
  uint8_t* pixels;
  int32_t type;
  int32_t width;
  int32_t height;
  int32_t bytesPerRow;
};
