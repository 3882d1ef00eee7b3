// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// Drawing: rectangles, pixels and lines into displays and brushes, blits of host bitmaps, memory
// bitmaps and brushes, and brushes drawn turned, scaled and faded.
#include <algorithm>

#include "runner/lua/args.h"
#include "runner/lua/bindings.h"
#include "runner/lua/boundary.h"
#include "runner/lua/draw_args.h"
#include "runner/lua/objects.h"
#include "runner/media/transform.h"
#include "runner/model/displays.h"
#include "runner/model/drawing.h"
#include "runner/model/memory_bitmaps.h"

namespace runner {
namespace {

int Size(lua_State* L) {
  int32_t width = 0, height = 0;
  if (const MemoryBitmap* memory = TestMemoryBitmap(L, 1)) {
    // Width and height are taken from one layout, so they belong together.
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
    // The size reported for a display is that of its buffer, which differs from the window's if
    // the script chose another `buffer_width` or `buffer_height`.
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
  // The target is a display or a brush; `target.brush` is null when the drawing goes to the
  // display itself.
  Target target = CheckTarget(L, 1);
  int32_t x = ArgCoordinate(L, 2), y = ArgCoordinate(L, 3);
  int32_t w = ArgCoordinate(L, 4), h = ArgCoordinate(L, 5);
  uint32_t colour = ArgColour(L, 6);
  FillRect(RunOf(L), target, x, y, w, h, colour);
  return 0;
}

int Pixel(lua_State* L) {
  Target target = CheckTarget(L, 1);
  int32_t x = ArgCoordinate(L, 2), y = ArgCoordinate(L, 3);
  uint32_t colour = ArgColour(L, 4);
  WritePixel(RunOf(L), target, x, y, colour);
  return 0;
}

int Line(lua_State* L) {
  Target target = CheckTarget(L, 1);
  // Both ends are given as points, unlike rect, which takes a corner and a size.
  int32_t x1 = ArgCoordinate(L, 2), y1 = ArgCoordinate(L, 3);
  int32_t x2 = ArgCoordinate(L, 4), y2 = ArgCoordinate(L, 5);
  uint32_t colour = ArgColour(L, 6);
  DrawLine(RunOf(L), target, x1, y1, x2, y2, colour);
  return 0;
}

int Blit(lua_State* L) {
  Target target = CheckTarget(L, 1);
  BlitSource source;
  // At most one of the three pointers is set, as each test runs only if those before it found
  // nothing. The code below relies on this when it picks the size and the rules by the pointer
  // that is not null.
  source.image = TestBitmap(L, 2);
  source.brush = source.image == nullptr ? TestBrush(L, 2) : nullptr;
  source.memory = source.image == nullptr && source.brush == nullptr ? TestMemoryBitmap(L, 2)
                                                                     : nullptr;
  if (source.image == nullptr && source.brush == nullptr && source.memory == nullptr)
    TypeError(L, 2, "bitmap, memory bitmap or brush");
  // Has to come before the size is read, which goes through `bitmap`.
  if (source.image != nullptr && source.image->bitmap == nullptr)
    ArgError(L, 2, "the bitmap is empty");
  int32_t x = ArgCoordinate(L, 3), y = ArgCoordinate(L, 4);
  Options options(L, 5,
                  {"src_x", "src_y", "width", "height", "opacity", "anchor_x", "anchor_y", "angle",
                   "scale", "scale_x", "scale_y", "matrix", "replace", "transparent_pen"});
  if (source.image != nullptr) {
    source.width = source.image->bitmap->width;
    source.height = source.image->bitmap->height;
  } else if (source.brush != nullptr) {
    source.width = source.brush->width;
    source.height = source.brush->height;
  } else {
    BitmapLayout layout = LockLayout(*source.memory);
    source.width = layout.width;
    source.height = layout.height;
  }

  BltBitMapControl control = {};
  control.srcX = options.Coordinate("src_x", 0);
  control.srcY = options.Coordinate("src_y", 0);
  control.dstX = x;
  control.dstY = y;
  // By default the copy reaches from the source offset to the source's edge: for a source 100 wide
  // and `src_x` 30 the width is 70. This needs source.width and control.srcX to be set already.
  control.width = options.Coordinate("width", source.width - control.srcX);
  control.height = options.Coordinate("height", source.height - control.srcY);
  // A borrowed pointer: the image keeps its alpha, and argument 2 on the Lua stack keeps the image
  // alive during the call.
  control.alpha = source.image != nullptr ? source.image->alpha.get() : nullptr;
  // -1 means that no opacity was given, which is not the same as 255: the brush check below
  // refuses any given opacity when the target is a brush. Given values are clamped, so 300 becomes
  // 255.
  control.opacity = options.Has("opacity") ? std::clamp(options.Int("opacity", 255), 0, 255) : -1;
  control.anchorX = options.Finite("anchor_x", 0.0);
  control.anchorY = options.Finite("anchor_y", 0.0);
  control.transparentPen = -1;
  // Declared at function level because `control` may point to it until Blit returns. Without a
  // transform control.matrix stays null from the initialisation above.
  Matrix2x2 matrix;
  if (ReadTransform(L, options, &matrix)) control.matrix = &matrix;

  // Rules for brushes only: source and target must share a display, a display as target must be
  // double-buffered, and a brush as target takes the source without transform or opacity.
  if (source.brush != nullptr) {
    if (source.brush->display != target.display)
      ArgError(L, 2, "the brush belongs to another display");
    if (target.brush == nullptr && !target.display->doubleBuffered)
      ArgError(L, 1, "brushes are drawn onto double-buffered displays or into brushes");
    if (target.brush != nullptr && (control.matrix != nullptr || control.opacity >= 0))
      ArgError(L, 1, kIntoBrushAsItIs);
  }
  uint32_t flags = options.Boolean("replace", false) ? kBltReplace : 0;
  lua_Number pen = options.Finite("transparent_pen", -1);
  // The negated range also refuses NaN, and it is checked before the cast to int32_t further down.
  // The default -1 has to pass, as it stands for no transparent pen.
  if (!(pen >= -1 && pen <= 255)) options.Error("transparent_pen", "%g is no pen (0 to 255)", pen);
  // Nothing raises a Lua error from here on.
  runner::Blit(RunOf(L), target, source, control, flags, static_cast<int32_t>(pen));
  return 0;
}

// draw(target, brush, x, y[, angle, sx, sy, ox, oy, opacity]): positional, so a frame of many
// sprites reads no option table. The brush's pixel (ox, oy) lands on (x, y) and stays there
// whatever the turn and the scale.
int Draw(lua_State* L) {
  Target target = CheckTarget(L, 1);
  BrushEntry* brush = CheckBrush(L, 2);
  // Positions are doubles here, while blit takes whole coordinates, so fractions of a pixel reach
  // DrawBrush.
  double x = ArgPosition(L, 3), y = ArgPosition(L, 4);
  double degrees = ArgOmitted(L, 5) ? 0.0 : ArgFinite(L, 5);
  double sx = ArgOmitted(L, 6) ? 1.0 : ArgFinite(L, 6);
  // An omitted `sy` follows `sx`, so a single scale of 2 doubles both sides. A bad `sx` is then
  // reported for argument 6, because that check comes first.
  double sy = ArgOmitted(L, 7) ? sx : ArgFinite(L, 7);
  double ox = ArgOmitted(L, 8) ? 0.0 : ArgPosition(L, 8);
  double oy = ArgOmitted(L, 9) ? 0.0 : ArgPosition(L, 9);
  bool faded = !ArgOmitted(L, 10);
  // As in blit, -1 stands for "not given", and a given opacity is clamped to 0 to 255.
  int32_t opacity = faded ? std::clamp(ArgInt(L, 10), 0, 255) : -1;
  if (!(sx > 0)) ArgError(L, 6, "the scale must be above 0 (brushes are not mirrored)");
  if (!(sy > 0)) ArgError(L, 7, "the scale must be above 0 (brushes are not mirrored)");
  if (brush->display != target.display) ArgError(L, 2, "the brush belongs to another display");
  // Exact comparisons, so only the untouched values count as plain: a turn of 360 degrees does
  // not. The origin (ox, oy) is left out because it only shifts the brush.
  bool plain = degrees == 0.0 && sx == 1.0 && sy == 1.0;
  // Any given opacity is refused here, even 255, since `faded` only records that the argument is
  // there.
  if (target.brush != nullptr && (!plain || faded)) ArgError(L, 1, kIntoBrushAsItIs);
  if (target.brush == nullptr && !target.display->doubleBuffered)
    ArgError(L, 1, "brushes are drawn onto double-buffered displays or into brushes");

  DrawBrush(RunOf(L), target, *brush, x, y, degrees, sx, sy, ox, oy, opacity);
  return 0;
}

const luaL_Reg kFunctions[] = {{"size", &Size}, {"rect", &Rect}, {"pixel", &Pixel}, {"line", &Line},
                               {"blit", &Blit}, {"draw", &Draw}, {nullptr, nullptr}};

}  // namespace

// As with the other groups, the table must be on top of the stack when this is called.
void AddDrawFunctions(lua_State* L) {
  AddFunctions(L, "tarnwick", kFunctions);
}

}  // namespace runner
