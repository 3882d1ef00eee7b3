// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// Drawing: rectangles, pixels and lines into displays and brushes, blits of host bitmaps, memory
// bitmaps and brushes, and brushes drawn turned, scaled and faded.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "host/bitmaps.h"
#include "runner/lua/args.h"
#include "runner/lua/bindings.h"
#include "runner/lua/boundary.h"
#include "runner/lua/draw_args.h"
#include "runner/lua/objects.h"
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
  const CachedBrush* kept = run.drawingCache.FindBitmap(&image, target.display, nullptr);
  if (kept == nullptr) {
    kept = KeepBitmapBrush(run, target.display, &image, image.bitmap->width, image.bitmap->height,
                           WordsOf(image), false);
    if (kept == nullptr) return false;
    image.keptIn = &run.drawingCache;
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
      run.drawingCache.FindBitmap(&memory, target.display, &copy.bitmap->argb);
  if (kept == nullptr) {
    kept = KeepBitmapBrush(run, target.display, &memory, copy.bitmap->width, copy.bitmap->height,
                           std::move(copy.bitmap->argb), true);
    if (kept == nullptr) return false;
    memory.keptIn = &run.drawingCache;
  }
  DrawKeptBrush(run, target, *kept, control);
  return true;
}

int Size(lua_State* L) {
  int32_t width = 0, height = 0;
  if (const MemoryBitmap* memory = TestMemoryBitmap(L, 1)) {
    BitmapLayout layout = LockLayout(*memory);
    width = layout.width;
    height = layout.height;
  } else if (HostImage* image = TestBitmap(L, 1)) {
    width = image->bitmap->width;
    height = image->bitmap->height;
  } else if (BrushEntry* brush = TestBrush(L, 1)) {
    width = brush->width;
    height = brush->height;
  } else if (DisplayEntry* entry = TestDisplay(L, 1)) {
    width = entry->bufferWidth;
    height = entry->bufferHeight;
  } else {
    TypeError(L, 1, "display, brush, bitmap or memory bitmap");
  }
  lua_pushinteger(L, width);
  lua_pushinteger(L, height);
  return 2;
}

int Rect(lua_State* L) {
  Target target = CheckTarget(L, 1);
  int32_t x = ArgCoordinate(L, 2), y = ArgCoordinate(L, 3);
  int32_t w = ArgCoordinate(L, 4), h = ArgCoordinate(L, 5);
  uint32_t colour = ArgColour(L, 6);
  ENTRY(RunOf(L), RectFill)(target.destination, x, y, w, h, colour, DrawFlagsFor(target));
  NoteDrawn(target);
  return 0;
}

int Pixel(lua_State* L) {
  Target target = CheckTarget(L, 1);
  int32_t x = ArgCoordinate(L, 2), y = ArgCoordinate(L, 3);
  uint32_t colour = ArgColour(L, 4);
  ENTRY(RunOf(L), WritePixel)(target.destination, x, y, colour, DrawFlagsFor(target));
  NoteDrawn(target);
  return 0;
}

int Line(lua_State* L) {
  Target target = CheckTarget(L, 1);
  int32_t x1 = ArgCoordinate(L, 2), y1 = ArgCoordinate(L, 3);
  int32_t x2 = ArgCoordinate(L, 4), y2 = ArgCoordinate(L, 5);
  uint32_t colour = ArgColour(L, 6);
  ENTRY(RunOf(L), Line)(target.destination, x1, y1, x2, y2, colour, DrawFlagsFor(target));
  NoteDrawn(target);
  return 0;
}

int Blit(lua_State* L) {
  Run& run = RunOf(L);
  Target target = CheckTarget(L, 1);
  HostImage* image = TestBitmap(L, 2);
  BrushEntry* brush = image == nullptr ? TestBrush(L, 2) : nullptr;
  MemoryBitmap* memory = image == nullptr && brush == nullptr ? TestMemoryBitmap(L, 2) : nullptr;
  if (image == nullptr && brush == nullptr && memory == nullptr)
    TypeError(L, 2, "bitmap, memory bitmap or brush");
  if (image != nullptr && image->bitmap == nullptr) ArgError(L, 2, "the bitmap is empty");
  int32_t x = ArgCoordinate(L, 3), y = ArgCoordinate(L, 4);
  Options options(L, 5,
                  {"src_x", "src_y", "width", "height", "opacity", "anchor_x", "anchor_y", "angle",
                   "scale", "scale_x", "scale_y", "matrix", "replace", "transparent_pen"});
  int32_t sourceWidth = 0, sourceHeight = 0;
  if (image != nullptr) {
    sourceWidth = image->bitmap->width;
    sourceHeight = image->bitmap->height;
  } else if (brush != nullptr) {
    sourceWidth = brush->width;
    sourceHeight = brush->height;
  } else {
    BitmapLayout layout = LockLayout(*memory);
    sourceWidth = layout.width;
    sourceHeight = layout.height;
  }

  BltBitMapControl control = {};
  control.srcX = options.Coordinate("src_x", 0);
  control.srcY = options.Coordinate("src_y", 0);
  control.dstX = x;
  control.dstY = y;
  control.width = options.Coordinate("width", sourceWidth - control.srcX);
  control.height = options.Coordinate("height", sourceHeight - control.srcY);
  control.alpha = image != nullptr ? image->alpha.get() : nullptr;
  control.opacity = options.Has("opacity") ? std::clamp(options.Int("opacity", 255), 0, 255) : -1;
  control.anchorX = options.Finite("anchor_x", 0.0);
  control.anchorY = options.Finite("anchor_y", 0.0);
  control.transparentPen = -1;
  Matrix2x2 matrix;
  if (ReadTransform(L, options, &matrix)) control.matrix = &matrix;

  uint32_t flags = 0;
  if (brush != nullptr) {
    flags |= kBltSourceVideo;
    if (brush->display != target.display) ArgError(L, 2, "the brush belongs to another display");
    if (target.brush == nullptr && !target.display->doubleBuffered)
      ArgError(L, 1, "brushes are drawn onto double-buffered displays or into brushes");
    if (target.brush != nullptr && (control.matrix != nullptr || control.opacity >= 0))
      ArgError(L, 1, kIntoBrushAsItIs);
  }
  if (target.brush != nullptr) flags |= kBltDestVideo;
  if (options.Boolean("replace", false)) flags |= kBltReplace;
  lua_Number pen = options.Finite("transparent_pen", -1);
  if (!(pen >= -1 && pen <= 255)) options.Error("transparent_pen", "%g is no pen (0 to 255)", pen);
  auto blit = ENTRY(run, BltBitMap);
  bool whole = control.matrix == nullptr && control.anchorX == 0.0 && control.anchorY == 0.0;
  if (whole && !CutToTarget(target, &control)) return 0;
  // A plain copy of a part inside the bitmap onto a double-buffered display is a copy of the brush
  // kept for the bitmap.
  bool keep = whole && brush == nullptr && KeepsBrushes(target) && control.opacity < 0 &&
              (flags & kBltReplace) == 0 && control.srcX >= 0 && control.srcY >= 0 &&
              int64_t{control.srcX} + control.width <= sourceWidth &&
              int64_t{control.srcY} + control.height <= sourceHeight;
  if (keep && image != nullptr) {
    if (DrawKeptBitmap(run, target, *image, control)) return 0;
  } else if (keep && memory != nullptr && memory->type == kSoftBitmapArgb) {
    if (DrawKeptBitmap(run, target, *memory, control)) return 0;
  }
  if (memory == nullptr) {
    void* source = image != nullptr ? static_cast<void*>(image->bitmap.get()) : brush->handle;
    blit(source, target.destination, &control, flags);
  } else {
    // Nothing raises a Lua error from here on: the copy is freed at the end of the block.
    HostCopy copy = CopyToHostBitmap(*memory);
    std::unique_ptr<host::HostAlpha> alpha;
    if (copy.palette.empty()) {
      alpha = AlphaOf(copy.bitmap->width, copy.bitmap->height, copy.bitmap->argb.data());
      control.alpha = alpha.get();
    } else {
      flags |= kBltPens;
      control.palette = copy.palette.data();
      control.transparentPen = static_cast<int32_t>(pen);
    }
    blit(copy.bitmap.get(), target.destination, &control, flags);
  }
  NoteDrawn(target);
  return 0;
}

// draw(target, brush, x, y[, angle, sx, sy, ox, oy, opacity]): positional, so a frame of many
// sprites reads no option table. The brush's pixel (ox, oy) lands on (x, y) and stays there
// whatever the turn and the scale.
int Draw(lua_State* L) {
  Target target = CheckTarget(L, 1);
  BrushEntry* brush = CheckBrush(L, 2);
  double x = ArgPosition(L, 3), y = ArgPosition(L, 4);
  double degrees = ArgOmitted(L, 5) ? 0.0 : ArgFinite(L, 5);
  double sx = ArgOmitted(L, 6) ? 1.0 : ArgFinite(L, 6);
  double sy = ArgOmitted(L, 7) ? sx : ArgFinite(L, 7);
  double ox = ArgOmitted(L, 8) ? 0.0 : ArgPosition(L, 8);
  double oy = ArgOmitted(L, 9) ? 0.0 : ArgPosition(L, 9);
  bool faded = !ArgOmitted(L, 10);
  int32_t opacity = faded ? std::clamp(ArgInt(L, 10), 0, 255) : -1;
  if (!(sx > 0)) ArgError(L, 6, "the scale must be above 0 (brushes are not mirrored)");
  if (!(sy > 0)) ArgError(L, 7, "the scale must be above 0 (brushes are not mirrored)");
  if (brush->display != target.display) ArgError(L, 2, "the brush belongs to another display");
  bool plain = degrees == 0.0 && sx == 1.0 && sy == 1.0;
  if (target.brush != nullptr && (!plain || faded)) ArgError(L, 1, kIntoBrushAsItIs);
  if (target.brush == nullptr && !target.display->doubleBuffered)
    ArgError(L, 1, "brushes are drawn onto double-buffered displays or into brushes");

  BltBitMapControl control = {};
  control.width = brush->width;
  control.height = brush->height;
  control.opacity = opacity;
  control.transparentPen = -1;
  Matrix2x2 matrix;
  if (plain) {
    control.dstX = Nearest(x - ox);
    control.dstY = Nearest(y - oy);
  } else {
    matrix = TurnMatrix(degrees, sx, sy);
    control.matrix = &matrix;
    PlaceAtPivot(matrix, brush->width, brush->height, x, y, ox, oy, &control.dstX, &control.dstY);
  }
  uint32_t flags = kBltSourceVideo | (target.brush != nullptr ? kBltDestVideo : 0);
  ENTRY(RunOf(L), BltBitMap)(brush->handle, target.destination, &control, flags);
  NoteDrawn(target);
  return 0;
}

const luaL_Reg kFunctions[] = {{"size", &Size}, {"rect", &Rect}, {"pixel", &Pixel}, {"line", &Line},
                               {"blit", &Blit}, {"draw", &Draw}, {nullptr, nullptr}};

}  // namespace

void AddDrawFunctions(lua_State* L) {
  AddFunctions(L, "tarnwick", kFunctions);
}

}  // namespace runner
