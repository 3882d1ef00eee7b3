// The raw drawing services: rectangles, pixels and lines drawn into a pixel buffer the plug-in
// describes with tags (format, row length, height).
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/bitmap_records.h"
#include "host/bitmaps.h"
#include "host/tags.h"

namespace host {
namespace {

// The buffer a raw service draws into: row length from tag 2, height from tag 3, format tag 1.
struct RawTarget {
  uint32_t* pixels;
  int64_t width;
  int64_t height;
};

bool ReadRawTarget(uint32_t* pixels, const TagItem* tags, RawTarget* target) {
  if (pixels == nullptr) return false;
  if (TagOr(tags, kRawTagFormat, 0) != kPixelFormatArgb) return false;
  int32_t width = TagOr(tags, kRawTagRowLength, 0);
  if (width <= 0) return false;
  int64_t height = INT64_MAX;
  if (Records().honourHeight) {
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
    Records().lastRawBuffer = {pixels, static_cast<int32_t>(target.width),
                               static_cast<int32_t>(target.height)};
  else
    Records().lastRawBuffer = {};
  if (!Records().recordCalls) return;
  Records().rawCalls.push_back(
      {service, pixels, std::move(coordinates), colour, one, CopyTags(tags)});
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

}  // namespace host
