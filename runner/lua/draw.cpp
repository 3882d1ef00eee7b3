// Drawing with the `tarnwick` table: rectangles, pixels and lines into displays and brushes,
// blits, host bitmaps from image files or pixel tables, and brushes (video bitmaps) with their
// scaled or rotated copies.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "host/bitmaps.h"
#include "host/script.h"
#include "plugin/interface.h"
#include "plugin/values.h"
#include "runner/lua/args.h"
#include "runner/session/capture.h"
#include "runner/model/state.h"

namespace runner {
namespace {

constexpr char kBitmapObjectType[] = "tarnwick.bitmap";

// A host bitmap a script holds: the pixels and, when they carry alpha, the alpha channel.
struct HostImage {
  std::unique_ptr<host::HostBitmap> bitmap;
  std::unique_ptr<host::HostAlpha> alpha;
};

uintptr_t Word(int32_t value) {
  return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}

template <typename T>
uintptr_t Address(T* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

// Fills width × height words from a pixel source at `arg`: a table of at least width × height
// colours, row by row, or a function (x, y) → colour. The words belong to a Lua object, so an
// error raised on the way leaves nothing behind.
void ReadPixelSource(lua_State* L, int arg, int32_t width, int32_t height, uint32_t* out) {
  int64_t count = int64_t{width} * height;
  if (lua_type(L, arg) == LUA_TTABLE) {
    lua_Integer length = luaL_len(L, arg);
    if (length < count)
      ArgError(L, arg, "the pixel table holds %lld colours; %d x %d needs %lld",
               static_cast<long long>(length), width, height, static_cast<long long>(count));
    for (int64_t i = 0; i < count; ++i) {
      lua_geti(L, arg, i + 1);
      if (!lua_isnumber(L, -1))
        ArgError(L, arg, "pixel %lld is not a colour (%s)", static_cast<long long>(i + 1),
                 luaL_typename(L, -1));
      out[i] = ToColour(lua_tonumber(L, -1));
      lua_pop(L, 1);
    }
    return;
  }
  if (lua_type(L, arg) != LUA_TFUNCTION) TypeError(L, arg, "table or function of pixels");
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      lua_pushvalue(L, arg);
      lua_pushinteger(L, x);
      lua_pushinteger(L, y);
      lua_call(L, 2, 1);
      if (!lua_isnumber(L, -1))
        ArgError(L, arg, "the pixel function gave no colour at (%d, %d)", x, y);
      out[int64_t{y} * width + x] = ToColour(lua_tonumber(L, -1));
      lua_pop(L, 1);
    }
  }
}

// ---- Objects ------------------------------------------------------------------------------------

// A new, empty bitmap object on the stack; the slot receives the HostImage.
HostImage** NewBitmapObject(lua_State* L) {
  return NewOwnedObject<HostImage, kBitmapObjectType>(L);
}

HostImage* TestBitmap(lua_State* L, int index) {
  auto** slot = static_cast<HostImage**>(luaL_testudata(L, index, kBitmapObjectType));
  return slot != nullptr ? *slot : nullptr;
}

// An alpha channel for pixels that are not all opaque, else null.
std::unique_ptr<host::HostAlpha> AlphaOf(int32_t width, int32_t height, const uint32_t* pixels) {
  size_t count = static_cast<size_t>(width) * height;
  bool opaque = std::all_of(pixels, pixels + count, [](uint32_t p) { return (p >> 24) == 0xFF; });
  if (opaque) return nullptr;
  std::vector<uint8_t> values(count);
  for (size_t i = 0; i < count; ++i) values[i] = static_cast<uint8_t>(pixels[i] >> 24);
  return host::MakeAlphaChannel(width, height, values);
}

BrushEntry* FindBrushEntry(const VideoBitmap* handle) {
  auto& brushes = CurrentRunner().brushes;
  auto it = brushes.find(handle);
  return it != brushes.end() ? &it->second : nullptr;
}

// What drawing lands in: a display or a brush.
struct Target {
  void* destination;
  DisplayEntry* display;  // the display drawn into, or the brush's display
  BrushEntry* brush;      // null for a display
};

// Displays first: they are what most drawing lands on. A brush takes drawing only when it was
// made as a drawing target: into any other the renderer would draw nothing.
Target CheckTarget(lua_State* L, int index) {
  if (DisplayEntry* entry = TestDisplay(L, index)) return {entry->handle, entry, nullptr};
  if (BrushEntry* brush = TestBrush(L, index)) {
    if (!brush->target)
      ArgError(L, index,
               "the brush is no drawing target (make it with target = true, or copy it with "
               "copy_brush)");
    return {brush->handle, brush->display, brush};
  }
  TypeError(L, index, "display or brush");
}

// Into a brush, a brush is drawn as it is, by blit and draw alike.
constexpr char kIntoBrushAsItIs[] =
    "into a brush a brush is drawn as it is: turns, scales and opacity apply on displays";

uint32_t DrawBlitFlags(const Target& target) {
  return target.brush != nullptr ? kBltDestVideo : 0;
}

uint32_t DrawFlags(const Target& target) {
  return target.brush != nullptr ? kDrawDestVideo : 0;
}

// Drawing into a single-buffered display presents at once.
void NoteDrawn(const Target& target) {
  if (target.brush == nullptr && !target.display->doubleBuffered)
    target.display->lastPresentedByFlip = false;
}

void PushBrush(lua_State* L, Runner& runner, VideoBitmap* handle, DisplayEntry* display,
               int32_t width, int32_t height, bool target) {
  ++runner.objectsGeneration;
  runner.brushes[handle] = {handle, display, width, height, target || runner.offscreenBrushes};
  host::PushBrushObject(L, host::RegisterVideoBitmap(handle));
}

// ---- Drawing ------------------------------------------------------------------------------------

int Size(lua_State* L) {
  int32_t width = 0, height = 0;
  if (TestMemoryBitmap(L, 1, &width, &height)) {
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
  PLUGIN_ENTRY(L, RectFill)(target.destination, x, y, w, h, colour, DrawFlags(target));
  NoteDrawn(target);
  return 0;
}

int Pixel(lua_State* L) {
  Target target = CheckTarget(L, 1);
  int32_t x = ArgCoordinate(L, 2), y = ArgCoordinate(L, 3);
  uint32_t colour = ArgColour(L, 4);
  PLUGIN_ENTRY(L, WritePixel)(target.destination, x, y, colour, DrawFlags(target));
  NoteDrawn(target);
  return 0;
}

int LineFn(lua_State* L) {
  Target target = CheckTarget(L, 1);
  int32_t x1 = ArgCoordinate(L, 2), y1 = ArgCoordinate(L, 3);
  int32_t x2 = ArgCoordinate(L, 4), y2 = ArgCoordinate(L, 5);
  uint32_t colour = ArgColour(L, 6);
  PLUGIN_ENTRY(L, Line)(target.destination, x1, y1, x2, y2, colour, DrawFlags(target));
  NoteDrawn(target);
  return 0;
}

// The box a transformed copy needs: the corners transformed, as the plug-in measures them.
void TransformedBox(const Matrix2x2& m, int32_t w0, int32_t h0, double* width, double* height) {
  const double corners[4][2] = {{0, 0}, {double(w0), 0}, {double(w0), double(h0)}, {0, double(h0)}};
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    double cx = std::trunc(corners[i][0] + 0.5), cy = std::trunc(corners[i][1] + 0.5);
    double tx = m.a * cx + m.c * cy, ty = m.b * cx + m.d * cy;
    if (i == 0 || tx < minX) minX = tx;
    if (i == 0 || tx > maxX) maxX = tx;
    if (i == 0 || ty < minY) minY = ty;
    if (i == 0 || ty > maxY) maxY = ty;
  }
  *width = std::trunc(std::ceil((maxX - minX) - 0.5));
  *height = std::trunc(std::ceil((maxY - minY) - 0.5));
}

// The transformation that scales by sx and sy and turns by `degrees` clockwise on the screen.
// The scaling comes after the turn, as the plug-in reads the scale factors back as the rows'
// lengths; a turn with two different factors is approximated. A whole number of turns gives the
// exact scaling matrix, which the plug-in draws on its scaling-only path; any other turn keeps
// its turning terms (a half turn too: as a scaling it would be a mirror, which the plug-in
// cannot draw).
Matrix2x2 TurnMatrix(double degrees, double sx, double sy) {
  double angle = degrees * std::numbers::pi / 180.0;
  double c = std::cos(angle), s = std::sin(angle);
  if (std::fabs(c) < 1e-12) c = 0.0;
  if (std::fabs(s) < 1e-12 && c > 0) s = 0.0;
  return {sx * c, sy * s, -sx * s, sy * c};
}

// A position rounded to the nearest whole pixel, within the coordinates' range.
int32_t Nearest(double value) {
  return ToCoordinate(std::floor(value + 0.5));
}

// Builds the transformation of a blit or a brush copy from its options: `matrix` {a, b, c, d},
// or `angle` (degrees, clockwise on the screen) with `scale`, `scale_x` and `scale_y`. False when
// the options ask for none.
bool ReadTransform(lua_State* L, const Options& options, Matrix2x2* matrix) {
  if (options.PushTable("matrix")) {
    double* out[] = {&matrix->a, &matrix->b, &matrix->c, &matrix->d};
    for (int i = 0; i < 4; ++i) {
      lua_geti(L, -1, i + 1);
      int isNumber = 0;
      *out[i] = lua_tonumberx(L, -1, &isNumber);
      if (!isNumber || !std::isfinite(*out[i]))
        options.Error("matrix", "four finite numbers a, b, c, d expected");
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return true;
  }
  lua_pop(L, 1);
  bool any = options.Has("angle") || options.Has("scale") || options.Has("scale_x") ||
             options.Has("scale_y");
  if (!any) return false;
  double degrees = options.Finite("angle", 0.0);
  double scale = options.Finite("scale", 1.0);
  *matrix = TurnMatrix(degrees, options.Finite("scale_x", scale), options.Finite("scale_y", scale));
  return true;
}

// Cuts the part a blit copies unturned and unscaled to what lands inside the target: the rest
// would not show, and the plug-in builds a texture of the whole part. False when nothing lands.
bool CutToTarget(const Target& target, BltBitMapControl* control) {
  int32_t width = target.brush != nullptr ? target.brush->width : target.display->bufferWidth;
  int32_t height = target.brush != nullptr ? target.brush->height : target.display->bufferHeight;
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

int Blit(lua_State* L) {
  Target target = CheckTarget(L, 1);
  HostImage* image = TestBitmap(L, 2);
  BrushEntry* brush = image == nullptr ? TestBrush(L, 2) : nullptr;
  int32_t sourceWidth = 0, sourceHeight = 0;
  bool memory =
      image == nullptr && brush == nullptr && TestMemoryBitmap(L, 2, &sourceWidth, &sourceHeight);
  if (image == nullptr && brush == nullptr && !memory)
    TypeError(L, 2, "bitmap, memory bitmap or brush");
  if (image != nullptr && image->bitmap == nullptr) ArgError(L, 2, "the bitmap is empty");
  int32_t x = ArgCoordinate(L, 3), y = ArgCoordinate(L, 4);
  Options options(L, 5,
                  {"src_x", "src_y", "width", "height", "opacity", "anchor_x", "anchor_y", "angle",
                   "scale", "scale_x", "scale_y", "matrix", "replace", "transparent_pen"});
  if (image != nullptr) {
    sourceWidth = image->bitmap->width;
    sourceHeight = image->bitmap->height;
  } else if (brush != nullptr) {
    sourceWidth = brush->width;
    sourceHeight = brush->height;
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
  auto blit = PLUGIN_ENTRY(L, BltBitMap);
  bool whole = control.matrix == nullptr && control.anchorX == 0.0 && control.anchorY == 0.0;
  if (whole && !CutToTarget(target, &control)) return 0;
  if (!memory) {
    void* source = image != nullptr ? static_cast<void*>(image->bitmap.get()) : brush->handle;
    blit(source, target.destination, &control, flags);
  } else {
    // Nothing raises from here on: the copy is freed at the end of the block.
    HostCopy copy = CopyMemoryBitmap(L, 2);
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

// Where the plug-in must place a brush of w0 × h0 drawn with `matrix` so that the brush's pixel
// (ox, oy) lands on (x, y): the top left corner of the control record. The plug-in draws a
// scaled brush from that corner, and a turned one centred in the box its turned corners need,
// turned about the middle of its scaled size; this follows its sums step by step.
void PlaceAtPivot(const Matrix2x2& m, int32_t w0, int32_t h0, double x, double y, double ox,
                  double oy, int32_t* left, int32_t* top) {
  if (m.b == 0.0 && m.c == 0.0) {
    *left = Nearest(x - ox * m.a);
    *top = Nearest(y - oy * m.d);
    return;
  }
  double boxWidth = 0, boxHeight = 0;
  TransformedBox(m, w0, h0, &boxWidth, &boxHeight);
  int32_t box[2] = {TruncToInt32(boxWidth), TruncToInt32(boxHeight)};
  int32_t size[2] = {TruncToInt32(w0 * std::sqrt(m.a * m.a + m.c * m.c)),
                     TruncToInt32(h0 * std::sqrt(m.b * m.b + m.d * m.d))};
  // The plug-in turns by atan2(b, a): its cosine and sine follow from a and b.
  double length = std::sqrt(m.a * m.a + m.b * m.b);
  double cosine = length > 0 ? m.a / length : 1.0, sine = length > 0 ? m.b / length : 0.0;
  // The pivot from the centre the drawn rectangle turns about, turned with it.
  double px = (w0 > 0 ? ox * size[0] / w0 : 0) - size[0] / 2;
  double py = (h0 > 0 ? oy * size[1] / h0 : 0) - size[1] / 2;
  double cx = x - (px * cosine - py * sine);
  double cy = y - (px * sine + py * cosine);
  *left = ToCoordinate(Nearest(cx) - size[0] / 2 - (int64_t{box[0]} - size[0]) / 2);
  *top = ToCoordinate(Nearest(cy) - size[1] / 2 - (int64_t{box[1]} - size[1]) / 2);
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
  PLUGIN_ENTRY(L, BltBitMap)(brush->handle, target.destination, &control, flags);
  NoteDrawn(target);
  return 0;
}

// A single-buffered display's pixels under a box at (x, y), laid under `image` by its alpha, as
// opaque words: the plug-in copies a bitmap's words into the buffer as they are. The part of the
// box outside the buffer keeps the image's own colours.
void LayOverBuffer(Runner& runner, DisplayEntry* display, int32_t x, int32_t y, Image* image) {
  host::RawBuffer buffer;
  bool known = DisplayPixelBuffer(runner, display, &buffer);
  for (int32_t row = 0; row < image->height; ++row) {
    for (int32_t column = 0; column < image->width; ++column) {
      uint32_t& pixel = image->pixels[static_cast<size_t>(row) * image->width + column];
      int64_t bx = int64_t{x} + column, by = int64_t{y} + row;
      uint32_t under = 0xFF000000u;
      if (known && bx >= 0 && by >= 0 && bx < buffer.width && by < buffer.height)
        under = buffer.pixels[by * buffer.width + bx];
      uint32_t alpha = pixel >> 24, result = 0xFF000000u;
      for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t top = (pixel >> shift) & 0xFF, bottom = (under >> shift) & 0xFF;
        result |= ((top * alpha + bottom * (255 - alpha) + 127) / 255) << shift;
      }
      pixel = result;
    }
  }
}

}  // namespace

void CheckDrawTarget(lua_State* L, int index) {
  CheckTarget(L, index);
}

void DrawImage(lua_State* L, int targetIndex, Image* image, int32_t x, int32_t y) {
  Target target = CheckTarget(L, targetIndex);
  if (image->width <= 0 || image->height <= 0) return;
  Runner& runner = CurrentRunner();
  std::unique_ptr<host::HostAlpha> alpha;
  if (target.brush == nullptr && !target.display->doubleBuffered)
    LayOverBuffer(runner, target.display, x, y, image);
  else
    alpha = AlphaOf(image->width, image->height, image->pixels.data());
  std::unique_ptr<host::HostBitmap> bitmap =
      host::MakeArgbBitmap(image->width, image->height, image->pixels);
  BltBitMapControl control = {};
  control.dstX = x;
  control.dstY = y;
  control.width = image->width;
  control.height = image->height;
  control.alpha = alpha.get();
  control.opacity = -1;
  control.transparentPen = -1;
  runner.plugin.entries.BltBitMap(bitmap.get(), target.destination, &control,
                                  DrawBlitFlags(target));
  NoteDrawn(target);
}

namespace {

// ---- Host bitmaps -------------------------------------------------------------------------------

bool MakeBitmapFromFile(const char* path, HostImage** slot, std::string* error) {
  Image pixels;
  bool hasAlpha = false;
  if (!LoadImageFile(path, &pixels, &hasAlpha, error)) return false;
  auto image = std::make_unique<HostImage>();
  image->bitmap = host::MakeArgbBitmap(pixels.width, pixels.height, pixels.pixels);
  if (hasAlpha) image->alpha = AlphaOf(pixels.width, pixels.height, pixels.pixels.data());
  *slot = image.release();
  return true;
}

int LoadBitmap(lua_State* L) {
  const char* path = ArgString(L, 1);
  HostImage** slot = NewBitmapObject(L);
  char message[512] = "";
  {
    std::string error;
    if (!MakeBitmapFromFile(path, slot, &error))
      std::snprintf(message, sizeof message, "%s", error.c_str());
  }
  if (*slot == nullptr) FunctionError(L, "%s", message);
  return 1;
}

int NewBitmap(lua_State* L) {
  int32_t width = ArgSide(L, 1), height = ArgSide(L, 2);
  HostImage** slot = NewBitmapObject(L);
  *slot = new HostImage;
  (*slot)->bitmap = host::MakeArgbBitmap(width, height, {});
  ReadPixelSource(L, 3, width, height, (*slot)->bitmap->argb.data());
  (*slot)->alpha = AlphaOf(width, height, (*slot)->bitmap->argb.data());
  return 1;
}

// ---- Brushes ------------------------------------------------------------------------------------

VideoBitmap* AllocBrush(DisplayEntry* display, int32_t width, int32_t height, uint32_t flags,
                        const uint32_t* pixels) {
  TagItem tags[] = {{kVideoTagDisplay, Address(display->handle)}, {0, 0}, {0, 0}};
  if (pixels != nullptr) tags[1] = {kVideoTagSource, Address(pixels)};
  return CurrentRunner().plugin.entries.AllocVideoBitMap(width, height, flags, tags);
}

// A brush that drawing can land in: a copy of a brush made from pixels, which the plug-in makes
// as a render target; the brush copied is freed. Null when the copy cannot be made (the source
// is freed then too).
VideoBitmap* AsDrawingTarget(DisplayEntry* display, VideoBitmap* made, int32_t width,
                             int32_t height) {
  if (made == nullptr) return nullptr;
  const TagItem tags[] = {
      {kVideoTagSource, Address(made)}, {kVideoTagDisplay, Address(display->handle)}, {0, 0}};
  const host::EntryPoints& entries = CurrentRunner().plugin.entries;
  VideoBitmap* copy = entries.AllocVideoBitMap(width, height, kVideoFlagFromVideo, tags);
  entries.FreeVideoBitMap(made);
  return copy;
}

int LoadBrush(lua_State* L) {
  Runner& runner = CurrentRunner();
  DisplayEntry* display = CheckDisplay(L, 1);
  const char* path = ArgString(L, 2);
  Options options(L, 3, {"smooth", "alpha", "target"});
  bool smooth = options.Boolean("smooth", false);
  bool target = options.Boolean("target", false);
  bool alphaGiven = options.Has("alpha");
  bool alpha = options.Boolean("alpha", false);
  PLUGIN_ENTRY(L, AllocVideoBitMap);
  VideoBitmap* handle = nullptr;
  int32_t width = 0, height = 0;
  char message[512] = "";
  {
    Image image;
    bool hasAlpha = false;
    std::string error;
    if (LoadImageFile(path, &image, &hasAlpha, &error)) {
      uint32_t flags = (alphaGiven ? alpha : hasAlpha) ? kVideoFlagAlpha : 0;
      if (smooth) flags |= kVideoFlagSmooth;
      handle = AllocBrush(display, image.width, image.height, flags, image.pixels.data());
      width = image.width;
      height = image.height;
      if (target) handle = AsDrawingTarget(display, handle, width, height);
      if (handle == nullptr)
        std::snprintf(message, sizeof message, "cannot make a brush of %s (%d x %d)", path, width,
                      height);
    } else {
      std::snprintf(message, sizeof message, "%s", error.c_str());
    }
  }
  if (handle == nullptr) FunctionError(L, "%s", message);
  PushBrush(L, runner, handle, display, width, height, target);
  return 1;
}

int NewBrush(lua_State* L) {
  Runner& runner = CurrentRunner();
  DisplayEntry* display = CheckDisplay(L, 1);
  int32_t width = ArgSide(L, 2), height = ArgSide(L, 3);
  Options options(L, 5, {"alpha", "smooth", "target"});
  PLUGIN_ENTRY(L, AllocVideoBitMap);
  uint32_t flags = options.Boolean("alpha", true) ? kVideoFlagAlpha : 0;
  bool target = options.Boolean("target", false);
  if (options.Boolean("smooth", false)) flags |= kVideoFlagSmooth;
  uint32_t* pixels = nullptr;
  if (!ArgOmitted(L, 4)) {
    pixels = static_cast<uint32_t*>(
        lua_newuserdatauv(L, static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0));
    ReadPixelSource(L, 4, width, height, pixels);
  }
  VideoBitmap* handle = AllocBrush(display, width, height, flags, pixels);
  if (target) handle = AsDrawingTarget(display, handle, width, height);
  if (handle == nullptr) FunctionError(L, "cannot make a brush of %d x %d", width, height);
  PushBrush(L, runner, handle, display, width, height, target);
  return 1;
}

int CopyBrush(lua_State* L) {
  Runner& runner = CurrentRunner();
  BrushEntry* source = CheckBrush(L, 1);
  if (lua_type(L, 2) != LUA_TTABLE) TypeError(L, 2, "table of options");
  Options options(L, 2,
                  {"width", "height", "smooth", "angle", "scale", "scale_x", "scale_y", "matrix"});
  uint32_t flags = kVideoFlagFromVideo;
  if (options.Boolean("smooth", false)) flags |= kVideoFlagSmooth;
  Matrix2x2 matrix;
  bool transformed = ReadTransform(L, options, &matrix);
  int32_t width = 0, height = 0;
  if (transformed) {
    double boxWidth = 0, boxHeight = 0;
    TransformedBox(matrix, source->width, source->height, &boxWidth, &boxHeight);
    if (!(boxWidth >= 1 && boxWidth <= kMaxSide && boxHeight >= 1 && boxHeight <= kMaxSide))
      ArgError(L, 2, "the transformed copy would be %g x %g; each side must be 1 to %d", boxWidth,
               boxHeight, static_cast<int>(kMaxSide));
    width = static_cast<int32_t>(boxWidth);
    height = static_cast<int32_t>(boxHeight);
  } else {
    width = options.Side("width", source->width);
    height = options.Side("height", source->height);
  }
  TagItem tags[] = {{kVideoTagSource, Address(source->handle)},
                    {kVideoTagDisplay, Address(source->display->handle)},
                    {0, 0},
                    {0, 0},
                    {0, 0},
                    {0, 0}};
  if (transformed) {
    tags[2] = {kVideoTagSourceWidth, Word(source->width)};
    tags[3] = {kVideoTagSourceHeight, Word(source->height)};
    tags[4] = {kVideoTagMatrix, Address(&matrix)};
  }
  VideoBitmap* handle = PLUGIN_ENTRY(L, AllocVideoBitMap)(width, height, flags, tags);
  if (handle == nullptr) FunctionError(L, "cannot make a copy of %d x %d", width, height);
  // A copy is made as a drawing target.
  PushBrush(L, runner, handle, source->display, width, height, true);
  return 1;
}

int BrushPixels(lua_State* L) {
  BrushEntry* brush = CheckBrush(L, 1);
  int64_t count = int64_t{brush->width} * brush->height;
  lua_createtable(L, static_cast<int>(count), 0);
  uint32_t hasAlpha = 0, format = 0;
  const TagItem tags[] = {{kVideoPixelsTagAlpha, Address(&hasAlpha)},
                          {kVideoPixelsTagFormat, Address(&format)},
                          {0, 0}};
  uint32_t* pixels = PLUGIN_ENTRY(L, ReadVideoPixels)(brush->handle, tags);
  if (pixels == nullptr) FunctionError(L, "cannot read the brush's pixels");
  // The table has its room already, so filling it raises nothing.
  for (int64_t i = 0; i < count; ++i) {
    lua_pushinteger(L, pixels[i]);
    lua_rawseti(L, -2, i + 1);
  }
  PLUGIN_ENTRY(L, FreeVideoPixels)(pixels);
  lua_pushboolean(L, hasAlpha != 0);
  return 2;
}

int SetBrushAlpha(lua_State* L) {
  BrushEntry* brush = CheckBrush(L, 1);
  bool on = ArgBoolean(L, 2);
  PLUGIN_ENTRY(L, DoVideoBitMapMethod)(brush->handle, kVideoMethodAlpha, on ? 1 : 0);
  return 0;
}

int FreeBrush(lua_State* L) {
  FreeBrushEntry(CurrentRunner(), CheckBrush(L, 1)->handle);
  return 0;
}

const luaL_Reg kFunctions[] = {{"size", &Size},
                               {"rect", &Rect},
                               {"pixel", &Pixel},
                               {"line", &LineFn},
                               {"blit", &Blit},
                               {"draw", &Draw},
                               {"load_bitmap", &LoadBitmap},
                               {"new_bitmap", &NewBitmap},
                               {"load_brush", &LoadBrush},
                               {"new_brush", &NewBrush},
                               {"copy_brush", &CopyBrush},
                               {"brush_pixels", &BrushPixels},
                               {"set_brush_alpha", &SetBrushAlpha},
                               {"free_brush", &FreeBrush},
                               {nullptr, nullptr}};

}  // namespace

void AddDrawFunctions(lua_State* L) {
  AddFunctions(L, "tarnwick", kFunctions);
}

const host::HostBitmap* TestHostBitmap(lua_State* L, int index) {
  HostImage* image = TestBitmap(L, index);
  return image != nullptr ? image->bitmap.get() : nullptr;
}

BrushEntry* TestBrush(lua_State* L, int index) {
  HostHandle handle;
  if (!ObjectOfKind(L, index, ObjectKind::kBrush, &handle)) return nullptr;
  Runner& runner = CurrentRunner();
  if (void* known = runner.lastBrush.Find(handle, runner.objectsGeneration))
    return static_cast<BrushEntry*>(known);
  auto* bitmap = static_cast<VideoBitmap*>(host::FindVideoBitmap(&handle, 0));
  BrushEntry* entry = bitmap != nullptr ? FindBrushEntry(bitmap) : nullptr;
  if (entry == nullptr) ArgError(L, index, "the brush was freed");
  runner.lastBrush.Keep(handle, runner.objectsGeneration, entry);
  return entry;
}

BrushEntry* CheckBrush(lua_State* L, int index) {
  BrushEntry* entry = TestBrush(L, index);
  if (entry == nullptr) TypeError(L, index, "brush");
  return entry;
}

void FreeBrushEntry(Runner& runner, VideoBitmap* handle) {
  ++runner.objectsGeneration;
  host::UnregisterVideoBitmap(handle);
  runner.plugin.entries.FreeVideoBitMap(handle);
  runner.brushes.erase(handle);
}

void FreeAllBrushes(Runner& runner) {
  while (!runner.brushes.empty()) FreeBrushEntry(runner, runner.brushes.begin()->second.handle);
}

}  // namespace runner
