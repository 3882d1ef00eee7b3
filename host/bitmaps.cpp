/*
 * Builds bitmaps, masks and alpha channels in memory and serves locks and pixel reads on them. A
 * lock hands out a pointer straight into the bitmap's own storage, while a read allocates a
 * separate block of ARGB words that combines colour, alpha channel, mask and transparent pen. Each
 * open lock and block is entered in the shared Records, and the matching release call looks it up
 * there first, so an unknown handle or block is counted and reported instead of freed. The failure
 * switches in Records make locks and reads return null.
 */
#include "host/bitmaps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "host/bitmap_records.h"
#include "host/memory.h"
#include "host/tags.h"

namespace host {
namespace {

// Its address serves as the lock handle, so two locks of the same bitmap get different handles and
// end separately.
struct LockRecord {
  HostBitmap* bitmap;
};

// Reads the kind through the expected type before it is known to be right, so the host object
// types must all keep their kind at the same place.
template <typename T>
T* AsObject(void* object, HostObjectKind kind) {
  if (object == nullptr) return nullptr;
  auto* typed = static_cast<T*>(object);
  return typed->kind == kind ? typed : nullptr;
}

// Bits run from the highest down: x = 10 lies in byte 1 under the bit 0x80 >> 2 = 0x20. Points
// outside the mask count as hidden.
bool MaskShows(const HostMask* mask, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= mask->width || y >= mask->height) return false;
  uint8_t byte = mask->bits[static_cast<size_t>(y * mask->bytesPerRow + x / 8)];
  return (byte & (0x80 >> (x % 8))) != 0;
}

uint8_t AlphaAt(const HostAlpha* alpha, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= alpha->width || y >= alpha->height) return 0;
  return alpha->values[static_cast<size_t>(y * alpha->width + x)];
}

// `entries` (width × height, row after row; missing ones stay padding) in rows `modulo` apart,
// the rest of each row `padding`.
template <typename T>
std::vector<T> PaddedRows(int32_t width, int32_t height, int32_t modulo,
                          const std::vector<T>& entries, T padding) {
  // The modulo must be at least the width, or a row would run into the next one and the last past
  // the end. With width 3, modulo 4, height 2 and the entries a b c d, the rows become a b c p and
  // d p p p, where p is the padding.
  std::vector<T> rows(static_cast<size_t>(modulo) * height, padding);
  for (int32_t y = 0; y < height; ++y) {
    size_t from = static_cast<size_t>(y) * width;
    if (from >= entries.size()) break;
    size_t count = std::min(static_cast<size_t>(width), entries.size() - from);
    std::copy_n(entries.begin() + static_cast<ptrdiff_t>(from), count,
                rows.begin() + static_cast<ptrdiff_t>(y) * modulo);
  }
  return rows;
}

}  // namespace

std::unique_ptr<HostBitmap> MakeArgbBitmap(int32_t width, int32_t height,
                                           const std::vector<uint32_t>& pixels, int32_t modulo) {
  auto bitmap = std::make_unique<HostBitmap>();
  bitmap->width = width;
  bitmap->height = height;
  // A modulo below the width, such as 0, gives rows without padding.
  bitmap->modulo = std::max(modulo, width);
  bitmap->argb = PaddedRows(width, height, bitmap->modulo, pixels, kPaddingArgb);
  return bitmap;
}

std::unique_ptr<HostBitmap> MakePenBitmap(int32_t width, int32_t height,
                                          const std::vector<uint8_t>& pens,
                                          std::vector<uint32_t> palette, int32_t modulo) {
  auto bitmap = std::make_unique<HostBitmap>();
  bitmap->width = width;
  bitmap->height = height;
  bitmap->modulo = std::max(modulo, width);
  bitmap->pens = true;
  bitmap->palette = std::move(palette);
  bitmap->penBytes = PaddedRows(width, height, bitmap->modulo, pens, kPaddingPen);
  return bitmap;
}

std::unique_ptr<HostMask> MakeMask(int32_t width, int32_t height,
                                   const std::vector<uint8_t>& shown) {
  auto mask = std::make_unique<HostMask>();
  mask->width = width;
  mask->height = height;
  // Rows are rounded up to whole 16-pixel words: a width of 16 takes 2 bytes, a width of 17 takes
  // 4.
  mask->bytesPerRow = 2 * ((width + 15) / 16);
  mask->bits.assign(static_cast<size_t>(mask->bytesPerRow) * height, 0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      size_t from = static_cast<size_t>(y) * width + x;
      // Places for which the list has no entry stay clear and so hidden.
      if (from < shown.size() && shown[from] != 0)
        mask->bits[static_cast<size_t>(y) * mask->bytesPerRow + x / 8] |=
            static_cast<uint8_t>(0x80 >> (x % 8));
    }
  return mask;
}

std::unique_ptr<HostAlpha> MakeAlphaChannel(int32_t width, int32_t height,
                                            const std::vector<uint8_t>& values) {
  auto alpha = std::make_unique<HostAlpha>();
  alpha->width = width;
  alpha->height = height;
  alpha->values.assign(static_cast<size_t>(width) * height, 0);
  std::copy_n(values.begin(), std::min(values.size(), alpha->values.size()), alpha->values.begin());
  return alpha;
}

// On failure the lock structure is left untouched. On success its base points into the bitmap's
// vector, so the bitmap must outlive the use of that pointer. The modulo counts entries, not
// bytes: one byte each for pens, four for ARGB.
void* LockHostBitMap(void* object, uintptr_t, BitMapLock* lock, uintptr_t) {
  HostBitmap* bitmap = AsObject<HostBitmap>(object, HostObjectKind::kBitmap);
  if (bitmap == nullptr || lock == nullptr || Records().failLocks) return nullptr;
  lock->base = bitmap->pens ? static_cast<void*>(bitmap->penBytes.data())
                            : static_cast<void*>(bitmap->argb.data());
  lock->modulo = bitmap->modulo;
  lock->pixelFormat = bitmap->pens ? kPixelFormatPens : kPixelFormatArgb;
  lock->bytesPerPixel = bitmap->pens ? 1 : 4;
  lock->width = bitmap->width;
  lock->height = bitmap->height;
  auto* record = new LockRecord{bitmap};
  Records().openLocks.insert(record);
  ++Records().lockCount;
  return record;
}

void UnLockHostBitMap(void* handle) {
  // The handle is only compared with the open locks and not dereferenced until it is found, so a
  // stale or null one ends up as a bad unlock.
  auto it = Records().openLocks.find(static_cast<LockRecord*>(handle));
  if (it == Records().openLocks.end()) {
    ++Records().badUnlocks;
    std::fprintf(stderr, "host: UnLockHostBitMap of a handle that is not locked (%p)\n", handle);
    return;
  }
  delete static_cast<LockRecord*>(*it);
  Records().openLocks.erase(it);
}

// A block of width × height ARGB words from the rectangle of tags 1 to 4. The alpha byte is 0xFF,
// or the alpha channel's value; a clear mask bit and the transparent pen make it 0. Pixels outside
// the bitmap read as transparent black.
uint32_t* ReadHostBitMap(void* object, void* maskObject, void* alphaObject, const TagItem* tags) {
  // Recorded before the checks, so calls that fail appear in the log too.
  if (Records().recordCalls)
    Records().readCalls.push_back({object, maskObject, alphaObject, CopyTags(tags)});
  HostBitmap* bitmap = AsObject<HostBitmap>(object, HostObjectKind::kBitmap);
  HostMask* mask = AsObject<HostMask>(maskObject, HostObjectKind::kMask);
  HostAlpha* alpha = AsObject<HostAlpha>(alphaObject, HostObjectKind::kAlpha);
  if (bitmap == nullptr || Records().failReads) return nullptr;
  // A null mask or alpha means there is none, but an object of the wrong kind fails the whole
  // read.
  if ((maskObject != nullptr && mask == nullptr) || (alphaObject != nullptr && alpha == nullptr))
    return nullptr;

  int64_t srcX = TagOr(tags, kReadTagX, 0);
  int64_t srcY = TagOr(tags, kReadTagY, 0);
  int64_t width = TagOr(tags, kReadTagWidth, 0);
  int64_t height = TagOr(tags, kReadTagHeight, 0);
  // The limit keeps the block's size in bytes within a signed 32-bit integer.
  if (width <= 0 || height <= 0 || width * height > INT32_MAX / 4) return nullptr;

  // The palette and transparent pen tags count only when the pens tag is 1. Otherwise the bitmap's
  // own palette is used, and the transparent pen stays -1, which no 8-bit pen equals.
  bool penTags = TagOr(tags, kReadTagPens, 0) == 1;
  const uint32_t* palette = bitmap->palette.empty() ? nullptr : bitmap->palette.data();
  size_t paletteSize = bitmap->palette.size();
  int32_t transparentPen = -1;
  if (penTags) {
    uintptr_t named = TagPointer(tags, kReadTagPalette);
    if (named != 0) {
      palette = reinterpret_cast<const uint32_t*>(named);
      // The tag carries no length, so the caller's palette must hold 256 words, one for each value
      // a pen byte can take.
      paletteSize = 256;
    }
    transparentPen = TagOr(tags, kReadTagTransparentPen, -1);
  }
  if (bitmap->pens && palette == nullptr) return nullptr;

  auto* block = static_cast<uint32_t*>(AllocMem(static_cast<size_t>(width * height * 4)));
  if (block == nullptr) return nullptr;
  Records().openReads.insert(block);
  ++Records().readCount;
  // The usual read, a rectangle of 32-bit words inside the bitmap (and its alpha channel) without
  // a mask, row by row; any other pixel by pixel.
  bool inside =
      srcX >= 0 && srcY >= 0 && srcX + width <= bitmap->width && srcY + height <= bitmap->height;
  // Pen bitmaps stay out of this path because their words need a palette lookup. The alpha channel
  // must cover the rectangle as well, since its rows are indexed here without a bounds check.
  if (inside && !bitmap->pens && mask == nullptr &&
      (alpha == nullptr || (srcX + width <= alpha->width && srcY + height <= alpha->height))) {
    for (int64_t y = 0; y < height; ++y) {
      const uint32_t* from = &bitmap->argb[static_cast<size_t>((srcY + y) * bitmap->modulo + srcX)];
      uint32_t* to = block + y * width;
      if (alpha != nullptr) {
        const uint8_t* a = &alpha->values[static_cast<size_t>((srcY + y) * alpha->width + srcX)];
        for (int64_t x = 0; x < width; ++x)
          to[x] = (static_cast<uint32_t>(a[x]) << 24) | (from[x] & 0xFFFFFF);
      } else {
        for (int64_t x = 0; x < width; ++x) to[x] = 0xFF000000u | (from[x] & 0xFFFFFF);
      }
    }
    return block;
  }
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      int64_t sx = srcX + x;
      int64_t sy = srcY + y;
      uint32_t word = 0;
      if (sx >= 0 && sy >= 0 && sx < bitmap->width && sy < bitmap->height) {
        // The offset steps by the modulo, so the padding at the end of a row is never read as
        // pixels.
        size_t at = static_cast<size_t>(sy * bitmap->modulo + sx);
        uint32_t a = 0xFF;
        uint32_t rgb;
        if (bitmap->pens) {
          uint8_t pen = bitmap->penBytes[at];
          // A pen past the end of the bitmap's palette reads as black; the transparent pen keeps
          // its colour and loses only its alpha.
          rgb = pen < paletteSize ? palette[pen] & 0xFFFFFF : 0;
          if (pen == transparentPen) a = 0;
        } else {
          rgb = bitmap->argb[at] & 0xFFFFFF;
        }
        // The order matters: the alpha channel is skipped for a transparent pen, which it would
        // otherwise make visible again, and a hidden mask bit comes last and overrides both.
        if (alpha != nullptr && a != 0) a = AlphaAt(alpha, sx, sy);
        if (mask != nullptr && !MaskShows(mask, sx, sy)) a = 0;
        word = (a << 24) | rgb;
      }
      block[y * width + x] = word;
    }
  }
  return block;
}

void FreeHostPixels(void* block) {
  if (block == nullptr) return;
  // The erase is also the lookup, so a second free of the same block finds nothing and is reported
  // without reaching FreeMem.
  if (Records().openReads.erase(block) == 0) {
    ++Records().badPixelFrees;
    std::fprintf(stderr, "host: FreeHostPixels of a block it did not give out (%p)\n", block);
    return;
  }
  FreeMem(block);
}

}  // namespace host
