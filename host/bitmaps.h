// Host bitmaps (32-bit ARGB or 8-bit pens, with optional mask and alpha: bitmaps.cpp), the raw
// drawing services into pixel buffers (raw_drawing.cpp), and the lookup of video bitmaps for
// scripts (video_bitmaps.cpp). Their test controls are in bitmap_controls.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/adapters.h"
#include "host/bitmap_controls.h"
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

// ---- Host bitmaps -------------------------------------------------------------------------------

// What every host graphics object starts with, so a service handed the wrong kind refuses it.
enum class HostObjectKind : uint32_t {
  kBitmap = 0x424D4150,  // "BMAP"
  kMask = 0x4D41534B,    // "MASK"
  kAlpha = 0x414C5048,   // "ALPH"
};

// A host bitmap: 32-bit ARGB words or 8-bit pens, rows `modulo` pixels apart. Pixels between
// `width` and `modulo` in a row are padding (kPaddingArgb or kPaddingPen).
struct HostBitmap {
  HostObjectKind kind = HostObjectKind::kBitmap;
  int32_t width = 0;
  int32_t height = 0;
  int32_t modulo = 0;
  bool pens = false;
  std::vector<uint32_t> argb;     // 32-bit bitmaps: modulo × height words
  std::vector<uint8_t> penBytes;  // 8-bit bitmaps: modulo × height bytes
  std::vector<uint32_t> palette;  // 8-bit bitmaps: colour of each pen unless a read names one
};

// A one-bit mask: a set bit shows the pixel. Rows are whole 16-bit words, the first pixel in the
// top bit of the first byte.
struct HostMask {
  HostObjectKind kind = HostObjectKind::kMask;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerRow = 0;
  std::vector<uint8_t> bits;
};

// An 8-bit alpha channel, one byte per pixel, rows of `width` bytes.
struct HostAlpha {
  HostObjectKind kind = HostObjectKind::kAlpha;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> values;
};

constexpr uint32_t kPaddingArgb = 0xDEADBEEF;
constexpr uint8_t kPaddingPen = 0xEE;

// `pixels` and `pens` hold width × height entries, row after row; a modulo below `width` (0 for
// instance) means `width`.
std::unique_ptr<HostBitmap> MakeArgbBitmap(int32_t width, int32_t height,
                                           const std::vector<uint32_t>& pixels, int32_t modulo = 0);
std::unique_ptr<HostBitmap> MakePenBitmap(int32_t width, int32_t height,
                                          const std::vector<uint8_t>& pens,
                                          std::vector<uint32_t> palette = {}, int32_t modulo = 0);
// `shown` holds width × height entries, nonzero for a shown pixel.
std::unique_ptr<HostMask> MakeMask(int32_t width, int32_t height,
                                   const std::vector<uint8_t>& shown);
std::unique_ptr<HostAlpha> MakeAlphaChannel(int32_t width, int32_t height,
                                            const std::vector<uint8_t>& values);

// ---- Video bitmaps known to the host
// ---------------------------------------------------------------

// Makes `bitmap` (a VideoBitmap of the plug-in) known under a new handle, as the host does for a
// brush a script can name.
HostHandle RegisterVideoBitmap(void* bitmap);
void UnregisterVideoBitmap(void* bitmap);

}  // namespace host
