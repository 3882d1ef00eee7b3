// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// Memory bitmaps: the plug-in's plain blocks of pixels (32-bit colours, 8-bit pens with a
// palette, or 1 bit a pixel), which the host leaves to the plug-in once it has claimed the bitmap
// adapter. The host reads them through a lock, and blits them by reading them into one of its
// own bitmaps, which the plug-in then draws.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/bitmaps.h"
#include "host/loader.h"
#include "plugin/entry_points.h"
#include "plugin/interface.h"
#include "runner/media/drawing_cache.h"

namespace runner {

struct Run;

constexpr int kPens = 256;

// A memory bitmap a script holds; freed through the plug-in with the object.
struct MemoryBitmap {
  const host::EntryPoints* entries = nullptr;
  SoftBitmap* handle = nullptr;
  int32_t type = 0;
  std::vector<uint32_t> palette;  // pens: a colour for each of the 256 pens; bits: 0 and 1
  DrawingCache* keptIn = nullptr;  // the cache holding a brush of it, if any

  MemoryBitmap() = default;
  MemoryBitmap(const MemoryBitmap&) = delete;
  MemoryBitmap& operator=(const MemoryBitmap&) = delete;
  ~MemoryBitmap() { Free(); }
  void Free();
};

// How the plug-in lays the bitmap out, as a lock and its attributes report it.
struct BitmapLayout {
  uint8_t* base = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerRow = 0;
  int32_t modulo = 0;
  int32_t format = 0;
  int32_t bytesPerPixel = 0;
};

// The rows' length a bitmap of the type gets when none is asked for.
int32_t DefaultBytesPerRow(int32_t type, int32_t width);
// The palette a new bitmap of the type starts with: grey pens, or black and white bits.
void DefaultPalette(int32_t type, std::vector<uint32_t>* palette);
// Whether the plug-in has the bitmap adapter: memory bitmaps are its only then.
bool BitmapAdapterClaimed();

// Makes a bitmap through the plug-in; `data` (bytesPerRow × height bytes) fills it, or null.
// Throws when the plug-in cannot make it.
void AllocMemoryBitmap(Run& run, MemoryBitmap* bitmap, int32_t type, int32_t width, int32_t height,
                       bool clear, int32_t bytesPerRow, const char* data);
// Locks the bitmap for the length of one call: the plug-in's pixels never move, and its unlock
// has nothing to undo, but the host brackets every access as it would for any back-end.
BitmapLayout LockLayout(const MemoryBitmap& bitmap);
// A pixel's value: a colour, a pen or a bit.
uint32_t ReadBitmapPixel(const BitmapLayout& layout, int32_t type, int32_t x, int32_t y);
void WriteBitmapPixel(const BitmapLayout& layout, int32_t type, int32_t x, int32_t y,
                      uint32_t value);

// A memory bitmap read into a host bitmap for a blit: 32-bit colours, or 8-bit pens with the
// bitmap's palette of 256 colours.
struct HostCopy {
  std::unique_ptr<host::HostBitmap> bitmap;
  std::vector<uint32_t> palette;  // empty unless the copy has pens
};
HostCopy CopyToHostBitmap(const MemoryBitmap& bitmap);

}  // namespace runner
