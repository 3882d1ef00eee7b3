#include "host/bitmaps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "host/memory.h"
#include "host/script.h"

namespace host {
namespace {

struct LockRecord {
  HostBitmap* bitmap;
};

std::set<LockRecord*> openLocks;
std::set<void*> openReads;
size_t lockCount = 0;
size_t badUnlocks = 0;
size_t readCount = 0;
size_t badPixelFrees = 0;
bool failLocks = false;
bool failReads = false;
bool honourHeight = true;
std::vector<ReadCall> readCalls;
std::vector<RawCall> rawCalls;
bool recordCalls = false;

constexpr uint8_t kHandleMarker[4] = {'V', 'B', 'M', 'P'};
std::map<uint32_t, void*> videoBitmaps;
uint32_t nextVideoId = 1;

template <typename T>
T* AsObject(void* object, HostObjectKind kind) {
  if (object == nullptr) return nullptr;
  auto* typed = static_cast<T*>(object);
  return typed->kind == kind ? typed : nullptr;
}

int32_t TagInt32(uintptr_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

int32_t TagOr(const TagItem* tags, uint32_t tag, int32_t fallback) {
  int32_t result = fallback;
  if (tags == nullptr) return result;
  for (const TagItem* item = tags; item->tag != 0; ++item)
    if (item->tag == tag) result = TagInt32(item->value);
  return result;
}

uintptr_t TagPointer(const TagItem* tags, uint32_t tag) {
  uintptr_t result = 0;
  if (tags == nullptr) return result;
  for (const TagItem* item = tags; item->tag != 0; ++item)
    if (item->tag == tag) result = item->value;
  return result;
}

bool HasTag(const TagItem* tags, uint32_t tag) {
  if (tags == nullptr) return false;
  for (const TagItem* item = tags; item->tag != 0; ++item)
    if (item->tag == tag) return true;
  return false;
}

bool MaskShows(const HostMask* mask, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= mask->width || y >= mask->height) return false;
  uint8_t byte = mask->bits[static_cast<size_t>(y * mask->bytesPerRow + x / 8)];
  return (byte & (0x80 >> (x % 8))) != 0;
}

uint8_t AlphaAt(const HostAlpha* alpha, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= alpha->width || y >= alpha->height) return 0;
  return alpha->values[static_cast<size_t>(y * alpha->width + x)];
}

// The buffer a raw service draws into: row length from tag 2, height from tag 3, format tag 1.
struct RawTarget {
  uint32_t* pixels;
  int64_t width;
  int64_t height;
};

RawBuffer lastRawBuffer;

bool ReadRawTarget(uint32_t* pixels, const TagItem* tags, RawTarget* target) {
  if (pixels == nullptr) return false;
  if (TagOr(tags, kRawTagFormat, 0) != kPixelFormatArgb) return false;
  int32_t width = TagOr(tags, kRawTagRowLength, 0);
  if (width <= 0) return false;
  int64_t height = INT64_MAX;
  if (honourHeight) {
    if (!HasTag(tags, kRawTagHeight)) return false;
    height = TagOr(tags, kRawTagHeight, 0);
    if (height <= 0) return false;
  }
  *target = {pixels, width, height};
  return true;
}

void Plot(const RawTarget& target, int64_t x, int64_t y, uint32_t colour) {
  if (x < 0 || y < 0 || x >= target.width || y >= target.height) return;
  target.pixels[y * target.width + x] = colour;
}

void RecordRaw(const char* service, uint32_t* pixels, std::vector<int32_t> coordinates,
               uint32_t colour, int32_t one, const TagItem* tags) {
  RawTarget target;
  if (ReadRawTarget(pixels, tags, &target) && target.height != INT64_MAX)
    lastRawBuffer = {pixels, static_cast<int32_t>(target.width),
                     static_cast<int32_t>(target.height)};
  else
    lastRawBuffer = {};
  if (!recordCalls) return;
  rawCalls.push_back({service, pixels, std::move(coordinates), colour, one, CopyTags(tags)});
}

// floor(a / b) for b > 0.
__int128 FloorDiv(__int128 a, __int128 b) {
  __int128 q = a / b;
  if ((a % b) != 0 && a < 0) --q;
  return q;
}

// The minor coordinate of a line at major offset t: start + round(t × minorDelta / majorDelta),
// halves rounded up. Exact for any 32-bit ends.
int64_t MinorAt(int64_t start, int64_t t, int64_t minorDelta, int64_t majorDelta) {
  __int128 num = static_cast<__int128>(t) * minorDelta;
  __int128 den = majorDelta;
  if (den < 0) {
    num = -num;
    den = -den;
  }
  return start + static_cast<int64_t>(FloorDiv(2 * num + den, 2 * den));
}

}  // namespace

// ---- Host bitmaps -------------------------------------------------------------------------------

std::unique_ptr<HostBitmap> MakeArgbBitmap(int32_t width, int32_t height,
                                           const std::vector<uint32_t>& pixels, int32_t modulo) {
  auto bitmap = std::make_unique<HostBitmap>();
  bitmap->width = width;
  bitmap->height = height;
  bitmap->modulo = std::max(modulo, width);
  bitmap->argb.assign(static_cast<size_t>(bitmap->modulo) * height, kPaddingArgb);
  for (int32_t y = 0; y < height; ++y) {
    size_t from = static_cast<size_t>(y) * width;
    if (from >= pixels.size()) break;
    size_t count = std::min(static_cast<size_t>(width), pixels.size() - from);
    std::copy_n(pixels.begin() + static_cast<ptrdiff_t>(from), count,
                bitmap->argb.begin() + static_cast<ptrdiff_t>(y) * bitmap->modulo);
  }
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
  bitmap->penBytes.assign(static_cast<size_t>(bitmap->modulo) * height, kPaddingPen);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      size_t from = static_cast<size_t>(y) * width + x;
      if (from < pens.size())
        bitmap->penBytes[static_cast<size_t>(y) * bitmap->modulo + x] = pens[from];
    }
  return bitmap;
}

std::unique_ptr<HostMask> MakeMask(int32_t width, int32_t height,
                                   const std::vector<uint8_t>& shown) {
  auto mask = std::make_unique<HostMask>();
  mask->width = width;
  mask->height = height;
  mask->bytesPerRow = 2 * ((width + 15) / 16);
  mask->bits.assign(static_cast<size_t>(mask->bytesPerRow) * height, 0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      size_t from = static_cast<size_t>(y) * width + x;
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

void* LockHostBitMap(void* object, uintptr_t, BitMapLock* lock, uintptr_t) {
  HostBitmap* bitmap = AsObject<HostBitmap>(object, HostObjectKind::kBitmap);
  if (bitmap == nullptr || lock == nullptr || failLocks) return nullptr;
  lock->base = bitmap->pens ? static_cast<void*>(bitmap->penBytes.data())
                            : static_cast<void*>(bitmap->argb.data());
  lock->modulo = bitmap->modulo;
  lock->pixelFormat = bitmap->pens ? kPixelFormatPens : kPixelFormatArgb;
  lock->bytesPerPixel = bitmap->pens ? 1 : 4;
  lock->width = bitmap->width;
  lock->height = bitmap->height;
  auto* record = new LockRecord{bitmap};
  openLocks.insert(record);
  ++lockCount;
  return record;
}

void UnLockHostBitMap(void* handle) {
  auto it = openLocks.find(static_cast<LockRecord*>(handle));
  if (it == openLocks.end()) {
    ++badUnlocks;
    std::fprintf(stderr, "host: UnLockHostBitMap of a handle that is not locked (%p)\n", handle);
    return;
  }
  delete *it;
  openLocks.erase(it);
}

// A block of width × height ARGB words from the rectangle of tags 1 to 4. The alpha byte is 0xFF,
// or the alpha channel's value; a clear mask bit and the transparent pen make it 0. Pixels outside
// the bitmap read as transparent black.
uint32_t* ReadHostBitMap(void* object, void* maskObject, void* alphaObject, const TagItem* tags) {
  if (recordCalls) readCalls.push_back({object, maskObject, alphaObject, CopyTags(tags)});
  HostBitmap* bitmap = AsObject<HostBitmap>(object, HostObjectKind::kBitmap);
  HostMask* mask = AsObject<HostMask>(maskObject, HostObjectKind::kMask);
  HostAlpha* alpha = AsObject<HostAlpha>(alphaObject, HostObjectKind::kAlpha);
  if (bitmap == nullptr || failReads) return nullptr;
  if ((maskObject != nullptr && mask == nullptr) || (alphaObject != nullptr && alpha == nullptr))
    return nullptr;

  int64_t srcX = TagOr(tags, kReadTagX, 0);
  int64_t srcY = TagOr(tags, kReadTagY, 0);
  int64_t width = TagOr(tags, kReadTagWidth, 0);
  int64_t height = TagOr(tags, kReadTagHeight, 0);
  if (width <= 0 || height <= 0 || width * height > INT32_MAX / 4) return nullptr;

  bool penTags = TagOr(tags, kReadTagPens, 0) == 1;
  const uint32_t* palette = bitmap->palette.empty() ? nullptr : bitmap->palette.data();
  size_t paletteSize = bitmap->palette.size();
  int32_t transparentPen = -1;
  if (penTags) {
    uintptr_t named = TagPointer(tags, kReadTagPalette);
    if (named != 0) {
      palette = reinterpret_cast<const uint32_t*>(named);
      paletteSize = 256;
    }
    transparentPen = TagOr(tags, kReadTagTransparentPen, -1);
  }
  if (bitmap->pens && palette == nullptr) return nullptr;

  auto* block = static_cast<uint32_t*>(AllocMem(static_cast<size_t>(width * height * 4)));
  if (block == nullptr) return nullptr;
  openReads.insert(block);
  ++readCount;
  // The usual read, a rectangle of 32-bit words inside the bitmap (and its alpha channel) without
  // a mask, row by row; any other pixel by pixel.
  bool inside = srcX >= 0 && srcY >= 0 && srcX + width <= bitmap->width &&
                srcY + height <= bitmap->height;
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
        size_t at = static_cast<size_t>(sy * bitmap->modulo + sx);
        uint32_t a = 0xFF;
        uint32_t rgb;
        if (bitmap->pens) {
          uint8_t pen = bitmap->penBytes[at];
          rgb = pen < paletteSize ? palette[pen] & 0xFFFFFF : 0;
          if (pen == transparentPen) a = 0;
        } else {
          rgb = bitmap->argb[at] & 0xFFFFFF;
        }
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
  if (openReads.erase(block) == 0) {
    ++badPixelFrees;
    std::fprintf(stderr, "host: FreeHostPixels of a block it did not give out (%p)\n", block);
    return;
  }
  FreeMem(block);
}

// ---- Raw drawing --------------------------------------------------------------------------------

int32_t RawRectFill(uint32_t* pixels, int32_t x, int32_t y, int32_t width, int32_t height,
                    uint32_t colour, int32_t one, const TagItem* tags) {
  RecordRaw("RectFill", pixels, {x, y, width, height}, colour, one, tags);
  RawTarget target;
  if (!ReadRawTarget(pixels, tags, &target)) return 1;
  int64_t left = std::max<int64_t>(x, 0);
  int64_t top = std::max<int64_t>(y, 0);
  int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + width, target.width);
  int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + height, target.height);
  for (int64_t row = top; row < bottom; ++row)
    for (int64_t column = left; column < right; ++column)
      target.pixels[row * target.width + column] = colour;
  return 0;
}

int32_t RawWritePixel(uint32_t* pixels, int32_t x, int32_t y, uint32_t colour, int32_t one,
                      const TagItem* tags) {
  RecordRaw("WritePixel", pixels, {x, y}, colour, one, tags);
  RawTarget target;
  if (!ReadRawTarget(pixels, tags, &target)) return 1;
  Plot(target, x, y, colour);
  return 0;
}

// Draws both ends. Only the part of the line inside the buffer is walked, so far-away ends cost
// nothing.
int32_t RawLine(uint32_t* pixels, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                int32_t one, const TagItem* tags) {
  RecordRaw("Line", pixels, {x1, y1, x2, y2}, colour, one, tags);
  RawTarget target;
  if (!ReadRawTarget(pixels, tags, &target)) return 1;
  int64_t dx = static_cast<int64_t>(x2) - x1;
  int64_t dy = static_cast<int64_t>(y2) - y1;
  if (dx == 0 && dy == 0) {
    Plot(target, x1, y1, colour);
  } else if ((dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy)) {
    int64_t from = std::max<int64_t>(std::min(x1, x2), 0);
    int64_t to = std::min<int64_t>(std::max(x1, x2), target.width - 1);
    for (int64_t x = from; x <= to; ++x) Plot(target, x, MinorAt(y1, x - x1, dy, dx), colour);
  } else {
    int64_t from = std::max<int64_t>(std::min(y1, y2), 0);
    int64_t to = std::min<int64_t>(std::max(y1, y2), target.height - 1);
    for (int64_t y = from; y <= to; ++y) Plot(target, MinorAt(x1, y - y1, dx, dy), y, colour);
  }
  return 0;
}

// ---- Video bitmaps ------------------------------------------------------------------------------

HostHandle RegisterVideoBitmap(void* bitmap) {
  uint32_t id = nextVideoId++;
  videoBitmaps[id] = bitmap;
  HostHandle handle{};
  std::memcpy(handle.bytes, kHandleMarker, 4);
  std::memcpy(handle.bytes + 4, &id, 4);
  return handle;
}

void UnregisterVideoBitmap(void* bitmap) {
  for (auto it = videoBitmaps.begin(); it != videoBitmaps.end();) {
    if (it->second == bitmap)
      it = videoBitmaps.erase(it);
    else
      ++it;
  }
}

void* FindVideoBitmap(const HostHandle* handle, int32_t) {
  void* bitmap = nullptr;
  if (handle != nullptr && std::memcmp(handle->bytes, kHandleMarker, 4) == 0) {
    uint32_t id;
    std::memcpy(&id, handle->bytes + 4, 4);
    auto it = videoBitmaps.find(id);
    if (it != videoBitmaps.end()) bitmap = it->second;
  }
  if (bitmap == nullptr) NoteFailedLookup(handle, "brush");
  return bitmap;
}

// ---- Test controls ------------------------------------------------------------------------------

HostBitmapStats HostBitmapCounts() {
  return {lockCount, openLocks.size(), badUnlocks, readCount, openReads.size(), badPixelFrees};
}

void FailHostBitmapLocks(bool fail) {
  failLocks = fail;
}
void FailHostBitmapReads(bool fail) {
  failReads = fail;
}
const std::vector<ReadCall>& ReadCalls() {
  return readCalls;
}
const std::vector<RawCall>& RawCalls() {
  return rawCalls;
}
void RecordHostCalls(bool record) {
  recordCalls = record;
}
void ForgetCalls() {
  readCalls.clear();
  rawCalls.clear();
}

RawBuffer LastRawBuffer() {
  return lastRawBuffer;
}

void ForgetRawBuffer() {
  lastRawBuffer = {};
}
void HonourRawHeightTag(bool honour) {
  honourHeight = honour;
}

}  // namespace host
