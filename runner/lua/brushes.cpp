// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// Host bitmaps from image files or pixel tables, and brushes (the plug-in's video bitmaps): made
// from files or pixels, copied turned and scaled, read back and freed.
#include <memory>
#include <string>
#include <vector>

#include "runner/lua/args.h"
#include "runner/lua/bindings.h"
#include "runner/lua/boundary.h"
#include "runner/lua/draw_args.h"
#include "runner/lua/objects.h"
#include "runner/media/transform.h"
#include "runner/model/brushes.h"
#include "runner/model/errors.h"

namespace runner {
namespace {

// The Lua object comes first, then the image. Making the object can raise a Lua error for lack of
// memory, and that jump would skip the destructors of `image` and `error`, so neither is alive
// yet.
int LoadBitmap(lua_State* L) {
  const char* path = ArgString(L, 1);
  HostImage** slot = NewBitmapObject(L);
  auto image = std::make_unique<HostImage>();
  std::string error;
  // A failed load is thrown, not raised with ArgError: the unwinding frees the image and the
  // string, and Boundary copies the text into its own buffer before it raises the Lua error.
  if (!LoadHostImage(path, image.get(), &error)) throw ScriptError(error);
  *slot = image.release();
  return 1;
}

int NewBitmap(lua_State* L) {
  int32_t width = ArgSide(L, 1), height = ArgSide(L, 2);
  // The new image goes into the object's slot at once, so no local holds it when the pixel reading
  // below raises an error over the script's input.
  HostImage** slot = NewBitmapObject(L);
  *slot = new HostImage;
  (*slot)->bitmap = host::MakeArgbBitmap(width, height, {});
  // The pixels are read straight into the bitmap's own ARGB storage. AlphaOf runs on the same
  // storage, so it has to come after this call.
  ReadPixelSource(L, 3, width, height, (*slot)->bitmap->argb.data());
  (*slot)->alpha = AlphaOf(width, height, (*slot)->bitmap->argb.data());
  return 1;
}

int LoadBrush(lua_State* L) {
  DisplayEntry* display = CheckDisplay(L, 1);
  const char* path = ArgString(L, 2);
  Options options(L, 3, {"smooth", "alpha", "target"});
  bool smooth = options.Boolean("smooth", false);
  bool target = options.Boolean("target", false);
  // Three states in one int: 1 and 0 for a given true or false, -1 when the script leaves `alpha`
  // out, so the model can tell "not given" from "false".
  int alpha = options.Has("alpha") ? options.Boolean("alpha", false) : -1;
  BrushEntry* brush = runner::LoadBrush(RunOf(L), display, path, smooth, alpha, target);
  PushNewBrush(L, brush);
  return 1;
}

int NewBrush(lua_State* L) {
  Run& run = RunOf(L);
  DisplayEntry* display = CheckDisplay(L, 1);
  int32_t width = ArgSide(L, 2), height = ArgSide(L, 3);
  Options options(L, 5, {"alpha", "smooth", "target"});
  // Refused before any pixel is read, so a run without brushes does not pay for the buffer below.
  RefuseWithoutBrushes(run);
  uint32_t flags = options.Boolean("alpha", true) ? kVideoFlagAlpha : 0;
  bool target = options.Boolean("target", false);
  if (options.Boolean("smooth", false)) flags |= kVideoFlagSmooth;
  uint32_t* pixels = nullptr;
  if (!ArgOmitted(L, 4)) {
    // The buffer is a Lua userdata and not a vector: if ReadPixelSource raises, the longjmp runs
    // no destructor, but the garbage collector still frees the memory. It stays on the stack, and
    // so alive, until MakeBrush has returned. The casts make the product a size_t; 640 x 480 needs
    // 1,228,800 bytes.
    pixels = static_cast<uint32_t*>(
        lua_newuserdatauv(L, static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0));
    ReadPixelSource(L, 4, width, height, pixels);
  }
  // `pixels` is still null here when argument 4 was omitted.
  PushNewBrush(L, MakeBrush(run, display, width, height, flags, pixels, target));
  return 1;
}

int CopyBrush(lua_State* L) {
  BrushEntry* source = CheckBrush(L, 1);
  if (lua_type(L, 2) != LUA_TTABLE) TypeError(L, 2, "table of options");
  Options options(L, 2,
                  {"width", "height", "smooth", "angle", "scale", "scale_x", "scale_y", "matrix"});
  bool smooth = options.Boolean("smooth", false);
  Matrix2x2 matrix;
  bool transformed = ReadTransform(L, options, &matrix);
  int32_t width = 0, height = 0;
  // With a transform the size of the copy follows from the turned and scaled box, and the options
  // `width` and `height` are not read here.
  if (transformed) {
    double boxWidth = 0, boxHeight = 0;
    TransformedBox(matrix, source->width, source->height, &boxWidth, &boxHeight);
    // Written as a negated range so that NaN, for which each comparison is false, is refused too.
    // The check must precede the casts below, since converting a double outside the range of
    // int32_t is undefined.
    if (!(boxWidth >= 1 && boxWidth <= kMaxSide && boxHeight >= 1 && boxHeight <= kMaxSide))
      ArgError(L, 2, "the transformed copy would be %g x %g; each side must be 1 to %d", boxWidth,
               boxHeight, static_cast<int>(kMaxSide));
    // The cast drops the fraction: a box 100.7 wide gives a copy 100 wide.
    width = static_cast<int32_t>(boxWidth);
    height = static_cast<int32_t>(boxHeight);
  } else {
    // Each side falls back to the source's on its own, with no regard to proportions: `width = 50`
    // on a 100 x 80 brush gives 50 x 80.
    width = options.Side("width", source->width);
    height = options.Side("height", source->height);
  }
  PushNewBrush(L, runner::CopyBrush(RunOf(L), *source, width, height, smooth,
                                    transformed ? &matrix : nullptr));
  return 1;
}

int BrushPixels(lua_State* L) {
  BrushEntry* brush = CheckBrush(L, 1);
  bool hasAlpha = false;
  std::vector<uint32_t> pixels = ReadBrushPixels(RunOf(L), *brush, &hasAlpha);
  // Nothing raises a Lua error while the pixels are alive but a lack of memory.
  lua_createtable(L, static_cast<int>(pixels.size()), 0);
  // Lua lists start at 1, so pixel 0 lands at index 1.
  for (size_t i = 0; i < pixels.size(); ++i) {
    // The unsigned pixel is widened to Lua's integer, so opaque black, 0xFF000000, arrives as
    // 4278190080 and not as a negative number.
    lua_pushinteger(L, pixels[i]);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  lua_pushboolean(L, hasAlpha);
  return 2;
}

int SetBrushAlpha(lua_State* L) {
  BrushEntry* brush = CheckBrush(L, 1);
  bool on = ArgBoolean(L, 2);
  runner::SetBrushAlpha(RunOf(L), *brush, on);
  return 0;
}

int FreeBrush(lua_State* L) {
  runner::FreeBrush(RunOf(L), CheckBrush(L, 1)->handle);
  return 0;
}

// The null entry at the end is what stops the loop in AddFunctions.
const luaL_Reg kFunctions[] = {{"load_bitmap", &LoadBitmap},
                               {"new_bitmap", &NewBitmap},
                               {"load_brush", &LoadBrush},
                               {"new_brush", &NewBrush},
                               {"copy_brush", &CopyBrush},
                               {"brush_pixels", &BrushPixels},
                               {"set_brush_alpha", &SetBrushAlpha},
                               {"free_brush", &FreeBrush},
                               {nullptr, nullptr}};

}  // namespace

// Expects the table on top of the stack; "tarnwick" is only the prefix of the names in messages.
void AddBrushFunctions(lua_State* L) {
  AddFunctions(L, "tarnwick", kFunctions);
}

}  // namespace runner
