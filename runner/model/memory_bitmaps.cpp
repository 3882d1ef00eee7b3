// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
#include "runner/model/memory_bitmaps.h"

#include <cstring>

#include "host/adapters.h"
#include "runner/model/errors.h"
#include "runner/model/run.h"

namespace runner {

// Makes blocks of pixels through the plug-in, reads and writes their pixels, and copies them into
// host bitmaps. AllocMemoryBitmap stores the entry points and the handle, which LockLayout needs
// to produce the layout that the pixel functions work on. Pixel access depends on the bitmap's
// type throughout, so the type passed must be the one it was allocated with. Free makes the cache
// forget the bitmap before the handle goes, and clears both pointers so that the destructor can
// follow an explicit call.
void MemoryBitmap::Free() {
  if (keptIn != nullptr) keptIn->ForgetSource(this);
  keptIn = nullptr;
  if (handle != nullptr && entries != nullptr) entries->FreeBitMap(handle);
  handle = nullptr;
}

int32_t DefaultBytesPerRow(int32_t type, int32_t width) {
  if (type == kSoftBitmapArgb) return width * 4;
  // Rows of bits are rounded up to whole 16-bit words: a width of 17 gives 2 words, so 4 bytes.
  if (type == kSoftBitmapBits) return 2 * ((width + 15) / 16);
  return width;
}

void DefaultPalette(int32_t type, std::vector<uint32_t>* palette) {
  if (type == kSoftBitmapBits) {
    *palette = {0xFF000000u, 0xFFFFFFFFu};
    return;
  }
  palette->resize(kPens);
  // The multiplication repeats the pen in red, green and blue: pen 0x80 becomes 0xFF808080.
  for (uint32_t pen = 0; pen < kPens; ++pen) (*palette)[pen] = 0xFF000000u | pen * 0x010101u;
}

bool BitmapAdapterClaimed() {
  const auto& calls = host::DisplayAdapterCalls();
  // Only the latest adapter call counts, and back() needs a list that is not empty.
  return !calls.empty() && (calls.back().what & kAdapterMemoryBitmaps) != 0;
}

// The palette is not touched here; the caller fills it before CopyToHostBitmap reads it.
void AllocMemoryBitmap(Run& run, MemoryBitmap* bitmap, int32_t type, int32_t width, int32_t height,
                       bool clear, int32_t bytesPerRow, const char* data) {
  bitmap->entries = &run.plugin.entries;
  bitmap->type = type;
  // Types 1 and 2 take their rows' length and first bytes from the tags; the host writes an
  // argb bitmap's first pixels itself.
  TagItem tags[] = {{kSoftBitmapTagBytesPerRow, static_cast<uintptr_t>(bytesPerRow)},
                    {kSoftBitmapTagData, reinterpret_cast<uintptr_t>(data)},
                    {0, 0}};
  // A zero tag ends the list, so the plug-in then gets the rows' length alone.
  if (data == nullptr || type == kSoftBitmapArgb) tags[1] = {0, 0};
  bitmap->handle =
      ENTRY(run, AllocBitMap)(type, width, height, clear ? kSoftBitmapFlagClear : 0, tags);
  // The handle is still null when this throws, so Free has nothing to give back.
  if (bitmap->handle == nullptr)
    ThrowScriptError("the plug-in cannot make a bitmap of %d x %d", width, height);
  if (data != nullptr && type == kSoftBitmapArgb) {
    BitmapLayout layout = LockLayout(*bitmap);
    // One copy takes all rows with their padding, which relies on the plug-in using the rows'
    // length it was given.
    std::memcpy(layout.base, data, static_cast<size_t>(bytesPerRow) * static_cast<size_t>(height));
  }
}

BitmapLayout LockLayout(const MemoryBitmap& bitmap) {
  const host::EntryPoints& entries = *bitmap.entries;
  BitMapLock lock = {};
  entries.LockBitMap(bitmap.handle, nullptr, &lock);
  BitmapLayout layout;
  layout.base = static_cast<uint8_t*>(lock.base);
  layout.width = lock.width;
  layout.height = lock.height;
  layout.modulo = lock.modulo;
  layout.format = lock.pixelFormat;
  layout.bytesPerPixel = lock.bytesPerPixel;
  // The pixel functions step by this length in bytes, not by the lock's modulo.
  layout.bytesPerRow = entries.GetBitMapAttr(bitmap.handle, kSoftBitmapAttrBytesPerRow);
  entries.UnLockBitMap(nullptr);
  return layout;
}

// Coordinates are not checked, so the caller keeps them inside the layout. The leftmost pixel of a
// byte is its highest bit: x = 10 reads byte 1, shifted right by 5.
uint32_t ReadBitmapPixel(const BitmapLayout& layout, int32_t type, int32_t x, int32_t y) {
  const uint8_t* row = layout.base + static_cast<size_t>(y) * layout.bytesPerRow;
  if (type == kSoftBitmapArgb) {
    uint32_t word;
    std::memcpy(&word, row + static_cast<size_t>(x) * 4, 4);
    return word;
  }
  if (type == kSoftBitmapBits) return (row[x / 8] >> (7 - x % 8)) & 1;
  return row[x];
}

void WriteBitmapPixel(const BitmapLayout& layout, int32_t type, int32_t x, int32_t y,
                      uint32_t value) {
  uint8_t* row = layout.base + static_cast<size_t>(y) * layout.bytesPerRow;
  if (type == kSoftBitmapArgb) {
    std::memcpy(row + static_cast<size_t>(x) * 4, &value, 4);
  } else if (type == kSoftBitmapBits) {
    uint8_t bit = static_cast<uint8_t>(1u << (7 - x % 8));
    // Only the value's lowest bit counts, and the byte's other seven pixels are kept.
    row[x / 8] = static_cast<uint8_t>((value & 1) != 0 ? row[x / 8] | bit : row[x / 8] & ~bit);
  } else {
    row[x] = static_cast<uint8_t>(value);
  }
}

HostCopy CopyToHostBitmap(const MemoryBitmap& bitmap) {
  BitmapLayout layout = LockLayout(bitmap);
  HostCopy copy;
  size_t count = static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height);
  if (bitmap.type == kSoftBitmapPens) {
    std::vector<uint8_t> pens(count);
    // Copied row by row because the plug-in's rows may be padded while the host's pens are packed.
    for (int32_t y = 0; y < layout.height; ++y)
      std::memcpy(&pens[static_cast<size_t>(y) * layout.width],
                  layout.base + static_cast<size_t>(y) * layout.bytesPerRow,
                  static_cast<size_t>(layout.width));
    copy.bitmap = host::MakePenBitmap(layout.width, layout.height, pens, bitmap.palette);
    copy.palette = bitmap.palette;
    return copy;
  }
  std::vector<uint32_t> pixels(count);
  for (int32_t y = 0; y < layout.height; ++y)
    for (int32_t x = 0; x < layout.width; ++x) {
      uint32_t value = ReadBitmapPixel(layout, bitmap.type, x, y);
      // A bit is used as an index, so the palette needs two entries; argb values pass unchanged.
      pixels[static_cast<size_t>(y) * layout.width + x] =
          bitmap.type == kSoftBitmapBits ? bitmap.palette[value] : value;
    }
  copy.bitmap = host::MakeArgbBitmap(layout.width, layout.height, pixels);
  return copy;
}

}  // namespace runner
