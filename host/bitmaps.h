// Host bitmaps (32-bit ARGB or 8-bit pens, with optional mask and alpha), the raw drawing services
// into pixel buffers, and the lookup of video bitmaps for scripts.
#pragma once

#include <cstdint>

#include "plugin/host_api.h"

namespace host {

void* LockHostBitMap(void* bitmap, uintptr_t reserved, BitMapLock* lock, uintptr_t reserved2);
void UnLockHostBitMap(void* handle);
uint32_t* ReadHostBitMap(void* bitmap, void* mask, void* alpha, const TagItem* tags);
void FreeHostPixels(void* block);
int32_t RawRectFill(uint32_t* pixels, int32_t x, int32_t y, int32_t width, int32_t height,
                    uint32_t colour, int32_t one, const TagItem* tags);
int32_t RawWritePixel(uint32_t* pixels, int32_t x, int32_t y, uint32_t colour, int32_t one,
                      const TagItem* tags);
int32_t RawLine(uint32_t* pixels, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                int32_t one, const TagItem* tags);
void* FindVideoBitmap(const HostHandle* handle, int32_t reserved);

}  // namespace host
