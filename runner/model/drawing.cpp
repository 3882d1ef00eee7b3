// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// Drawing into displays and brushes, and blits.
#include "runner/model/drawing.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "host/bitmaps.h"
#include "runner/media/transform.h"
#include "runner/model/errors.h"
#include "runner/model/memory_bitmaps.h"
#include "runner/model/run.h"

namespace runner {
namespace {

// Cuts the part a blit copies unturned and unscaled to what lands inside the target: the rest
// would not show, and the plug-in builds a texture of the whole part. False when nothing lands.
bool CutToTarget(const Target& target, BltBitMapControl* control) {
  int32_t width = 0, height = 0;
  TargetSize(target, &width, &height);
  // Every value lies within the coordinates' range, so none of these sums overflows.
  int32_t shift = std::max(0, -control->dstX);
  control->srcX += shift;
  control->dstX += shift;
  control->width = std::min(control->width - shift, width - control->dstX);
  shift = std::max(0, -control->dstY);
  control->srcY += shift;
  control->dstY += shift;
  control->height = std::min(control->height - shift, height - control->dstY);
  return control->width > 0 && control->height > 0;
}

// The ARGB words a blit of the host bitmap reads: its colours with the alpha channel's values, or
// opaque.
std::vector<uint32_t> WordsOf(const HostImage& image) {
  const host::HostBitmap& bitmap = *image.bitmap;
  std::vector<uint32_t> words(static_cast<size_t>(bitmap.width) * bitmap.height);
  for (int32_t y = 0; y < bitmap.height; ++y)
    for (int32_t x = 0; x < bitmap.width; ++x) {
      size_t at = static_cast<size_t>(y) * bitmap.width + x;
      uint32_t alpha = image.alpha != nullptr ? image.alpha->values[at] : 0xFF;
      words[at] =
          (alpha << 24) | (bitmap.argb[static_cast<size_t>(y) * bitmap.modulo + x] & 0xFFFFFF);
    }
  return words;
}

// Draws the host bitmap from the brush kept for it, made at its first blit (its pixels never
// change). False when no brush can be kept: the bitmap is blitted as it is then.
bool DrawKeptBitmap(Run& run, const Target& target, HostImage& image,
                    const BltBitMapControl& control) {
  if (image.bitmap->pens) return false;
  const CachedBrush* kept = run.text.drawingCache.FindBitmap(&image, target.display, nullptr);
  if (kept == nullptr) {
    kept = KeepBitmapBrush(run, target.display, &image, image.bitmap->width, image.bitmap->height,
                           WordsOf(image), false);
    if (kept == nullptr) return false;
    image.keptIn = &run.text.drawingCache;
  }
  DrawKeptBrush(run, target, *kept, control);
  return true;
}

// The same for a memory bitmap of ARGB words, whose pixels may change between blits: they are
// compared with those its brush was made from, and a brush of other pixels is made again.
bool DrawKeptBitmap(Run& run, const Target& target, MemoryBitmap& memory,
                    const BltBitMapControl& control) {
  HostCopy copy = CopyToHostBitmap(memory);
  if (!copy.palette.empty() || copy.bitmap->modulo != copy.bitmap->width) return false;
  const CachedBrush* kept =
      run.text.drawingCache.FindBitmap(&memory, target.display, &copy.bitmap->argb);
  if (kept == nullptr) {
    kept = KeepBitmapBrush(run, target.display, &memory, copy.bitmap->width, copy.bitmap->height,
                           std::move(copy.bitmap->argb), true);
    if (kept == nullptr) return false;
    memory.keptIn = &run.text.drawingCache;
  }
  DrawKeptBrush(run, target, *kept, control);
  return true;
}

}  // namespace

void FillRect(Run& run, const Target& target, int32_t x, int32_t y, int32_t w, int32_t h,
              uint32_t colour) {
  ENTRY(run, RectFill)(target.destination, x, y, w, h, colour, DrawFlagsFor(target));
  NoteDrawn(target);
}

void WritePixel(Run& run, const Target& target, int32_t x, int32_t y, uint32_t colour) {
  ENTRY(run, WritePixel)(target.destination, x, y, colour, DrawFlagsFor(target));
  NoteDrawn(target);
}

void DrawLine(Run& run, const Target& target, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
              uint32_t colour) {
  ENTRY(run, Line)(target.destination, x1, y1, x2, y2, colour, DrawFlagsFor(target));
  NoteDrawn(target);
}

void Blit(Run& run, const Target& target, const BlitSource& source, BltBitMapControl control,
          uint32_t flags, int32_t transparentPen) {
  if (source.brush != nullptr) flags |= kBltSourceVideo;
  if (target.brush != nullptr) flags |= kBltDestVideo;
  auto blit = ENTRY(run, BltBitMap);
  bool whole = control.matrix == nullptr && control.anchorX == 0.0 && control.anchorY == 0.0;
  if (whole && !CutToTarget(target, &control)) return;
  // A plain copy of a part inside the bitmap onto a double-buffered display is a copy of the brush
  // kept for the bitmap.
  bool keep = whole && source.brush == nullptr && KeepsBrushes(target) && control.opacity < 0 &&
              (flags & kBltReplace) == 0 && control.srcX >= 0 && control.srcY >= 0 &&
              int64_t{control.srcX} + control.width <= source.width &&
              int64_t{control.srcY} + control.height <= source.height;
  if (keep && source.image != nullptr) {
    if (DrawKeptBitmap(run, target, *source.image, control)) return;
  } else if (keep && source.memory != nullptr && source.memory->type == kSoftBitmapArgb) {
    if (DrawKeptBitmap(run, target, *source.memory, control)) return;
  }
  if (source.memory == nullptr) {
    void* from = source.image != nullptr ? static_cast<void*>(source.image->bitmap.get())
                                         : source.brush->handle;
    blit(from, target.destination, &control, flags);
  } else {
    HostCopy copy = CopyToHostBitmap(*source.memory);
    std::unique_ptr<host::HostAlpha> alpha;
    if (copy.palette.empty()) {
      alpha = AlphaOf(copy.bitmap->width, copy.bitmap->height, copy.bitmap->argb.data());
      control.alpha = alpha.get();
    } else {
      flags |= kBltPens;
      control.palette = copy.palette.data();
      control.transparentPen = transparentPen;
    }
    blit(copy.bitmap.get(), target.destination, &control, flags);
  }
  NoteDrawn(target);
}

void DrawBrush(Run& run, const Target& target, const BrushEntry& brush, double x, double y,
               double degrees, double sx, double sy, double ox, double oy, int32_t opacity) {
  bool plain = degrees == 0.0 && sx == 1.0 && sy == 1.0;
  BltBitMapControl control = {};
  control.width = brush.width;
  control.height = brush.height;
  control.opacity = opacity;
  control.transparentPen = -1;
  Matrix2x2 matrix;
  if (plain) {
    control.dstX = Nearest(x - ox);
    control.dstY = Nearest(y - oy);
  } else {
    matrix = TurnMatrix(degrees, sx, sy);
    control.matrix = &matrix;
    PlaceAtPivot(matrix, brush.width, brush.height, x, y, ox, oy, &control.dstX, &control.dstY);
  }
  uint32_t flags = kBltSourceVideo | (target.brush != nullptr ? kBltDestVideo : 0);
  ENTRY(run, BltBitMap)(brush.handle, target.destination, &control, flags);
  NoteDrawn(target);
}

}  // namespace runner
