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
#include "runner/args.h"
#include "runner/capture.h"
#include "runner/state.h"

namespace runner {
namespace {

// Script calls are resolved to native handles here and passed on to the plug-in's entries. Drawing
// goes through CheckTarget, which picks the destination, then DrawFlags for the call and NoteDrawn
// after it. Brushes live in the runner's list: PushBrush enters a handle there and registers it
// with the host, TestBrush leads from a script object back to the entry, and FreeBrushEntry undoes
// both, so a script object can outlive its brush. Host bitmaps belong to their Lua object instead.
// A Lua error can jump past C++ destructors, so the loaders end the scope of their C++ objects
// before raising.
constexpr char kBitmapObjectType[] = "tarnwick.bitmap";

// A host bitmap a script holds: the pixels and, when they carry alpha, the alpha channel.
struct HostImage {
  std::unique_ptr<host::HostBitmap> bitmap;
  // Null when every pixel is opaque; Blit then passes a null alpha channel to the plug-in.
  std::unique_ptr<host::HostAlpha> alpha;
};

// Goes through uint32_t so that a negative value is not sign-extended in a 64-bit tag word: -1
// becomes 0xFFFFFFFF, not a word with all 64 bits set.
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
  // Multiplied in 64 bits, since the product of two int32_t sides can overflow 32 bits.
  int64_t count = int64_t{width} * height;
  if (lua_type(L, arg) == LUA_TTABLE) {
    lua_Integer length = luaL_len(L, arg);
    // A longer table is accepted and its surplus ignored; a shorter one is refused before any word
    // is written.
    if (length < count)
      ArgError(L, arg, "the pixel table holds %lld colours; %d x %d needs %lld",
               static_cast<long long>(length), width, height, static_cast<long long>(count));
    for (int64_t i = 0; i < count; ++i) {
      // Lua tables count from 1, so pixel (x, y) sits at y * width + x + 1: in a table 4 wide, (2,
      // 1) is element 7.
      lua_geti(L, arg, i + 1);
      if (!lua_isnumber(L, -1))
        ArgError(L, arg, "pixel %lld is not a colour (%s)", static_cast<long long>(i + 1),
                 luaL_typename(L, -1));
      out[i] = ToColour(lua_tonumber(L, -1));
      // Each value is popped at once; otherwise the Lua stack would grow by one slot per pixel.
      lua_pop(L, 1);
    }
    return;
  }
  if (lua_type(L, arg) != LUA_TFUNCTION) TypeError(L, arg, "table or function of pixels");
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // lua_call consumes the function and its arguments, so a fresh copy is pushed for each
      // pixel. Unlike the table's indices, the coordinates passed to it count from 0.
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

// Null for a value of another type and also for a bitmap object whose slot has not been filled, so
// callers treat the two alike.
HostImage* TestBitmap(lua_State* L, int index) {
  auto** slot = static_cast<HostImage**>(luaL_testudata(L, index, kBitmapObjectType));
  return slot != nullptr ? *slot : nullptr;
}

// An alpha channel for pixels that are not all opaque, else null.
std::unique_ptr<host::HostAlpha> AlphaOf(int32_t width, int32_t height, const uint32_t* pixels) {
  size_t count = static_cast<size_t>(width) * height;
  // The top byte of a pixel is its alpha. One pixel such as 0x80FF0000 is enough to need a
  // channel, where it is stored as 0x80.
  bool opaque = std::all_of(pixels, pixels + count, [](uint32_t p) { return (p >> 24) == 0xFF; });
  if (opaque) return nullptr;
  std::vector<uint8_t> values(count);
  for (size_t i = 0; i < count; ++i) values[i] = static_cast<uint8_t>(pixels[i] >> 24);
  return host::MakeAlphaChannel(width, height, values);
}

// Matches by handle address with a linear search. The result points into the runner's brush list,
// so it must not be kept across PushBrush or FreeBrushEntry, which change that list.
BrushEntry* FindBrushEntry(const VideoBitmap* handle) {
  for (BrushEntry& entry : CurrentRunner().brushes)
    if (entry.handle == handle) return &entry;
  return nullptr;
}

// What drawing lands in: a display or a brush.
struct Target {
  // Either a display handle or a VideoBitmap. The pointer itself does not say which, so calls that
  // take it also need the matching flag.
  void* destination;
  DisplayEntry* display;  // the display drawn into, or the brush's display
  BrushEntry* brush;      // null for a display
};

Target CheckTarget(lua_State* L, int index) {
  // A freed brush raises inside TestBrush, so the display test is reached only by values that are
  // not brush objects.
  if (BrushEntry* brush = TestBrush(L, index)) return {brush->handle, brush->display, brush};
  if (DisplayEntry* entry = TestDisplay(L, index)) return {entry->handle, entry, nullptr};
  TypeError(L, index, "display or brush");
}

// The drawing entries take the destination as an untyped pointer; this flag is what tells them it
// is a video bitmap and not a display.
uint32_t DrawFlags(const Target& target) {
  return target.brush != nullptr ? kDrawDestVideo : 0;
}

// Drawing into a single-buffered display presents at once.
void NoteDrawn(const Target& target) {
  // Drawing into a brush or a double-buffered display leaves the flag alone, because nothing has
  // reached the screen yet.
  if (target.brush == nullptr && !target.display->doubleBuffered)
    target.display->lastPresentedByFlip = false;
}

void PushBrush(lua_State* L, Runner& runner, VideoBitmap* handle, DisplayEntry* display,
               int32_t width, int32_t height) {
  // The entry goes into the list before Lua is asked for an object. If creating that object
  // raises, the handle is still in the list and FreeAllBrushes can release it.
  runner.brushes.push_back({handle, display, width, height});
  host::PushBrushObject(L, host::RegisterVideoBitmap(handle));
}

// ---- Drawing ------------------------------------------------------------------------------------

int Size(lua_State* L) {
  int32_t width = 0, height = 0;
  if (HostImage* image = TestBitmap(L, 1)) {
    width = image->bitmap->width;
    height = image->bitmap->height;
  } else if (BrushEntry* brush = TestBrush(L, 1)) {
    width = brush->width;
    height = brush->height;
  } else if (DisplayEntry* entry = TestDisplay(L, 1)) {
    // A display reports the size of its drawing buffer, which can differ from that of its window
    // after a resize.
    width = entry->bufferWidth;
    height = entry->bufferHeight;
  } else {
    TypeError(L, 1, "display, brush or bitmap");
  }
  lua_pushinteger(L, width);
  lua_pushinteger(L, height);
  return 2;
}

int Rect(lua_State* L) {
  Target target = CheckTarget(L, 1);
  // Separate declarators are evaluated from left to right, so the first bad argument is the one
  // reported. Negative or outlying coordinates are not clipped here but go to the plug-in as they
  // are.
  int32_t x = ArgInt(L, 2), y = ArgInt(L, 3), w = ArgInt(L, 4), h = ArgInt(L, 5);
  uint32_t colour = ArgColour(L, 6);
  PLUGIN_ENTRY(L, RectFill)(target.destination, x, y, w, h, colour, DrawFlags(target));
  NoteDrawn(target);
  return 0;
}

int Pixel(lua_State* L) {
  Target target = CheckTarget(L, 1);
  int32_t x = ArgInt(L, 2), y = ArgInt(L, 3);
  uint32_t colour = ArgColour(L, 4);
  PLUGIN_ENTRY(L, WritePixel)(target.destination, x, y, colour, DrawFlags(target));
  NoteDrawn(target);
  return 0;
}

int LineFn(lua_State* L) {
  Target target = CheckTarget(L, 1);
  int32_t x1 = ArgInt(L, 2), y1 = ArgInt(L, 3), x2 = ArgInt(L, 4), y2 = ArgInt(L, 5);
  uint32_t colour = ArgColour(L, 6);
  PLUGIN_ENTRY(L, Line)(target.destination, x1, y1, x2, y2, colour, DrawFlags(target));
  NoteDrawn(target);
  return 0;
}

// Builds the transformation of a blit or a brush copy from its options: `matrix` {a, b, c, d},
// or `angle` (degrees, clockwise on the screen) with `scale`, `scale_x` and `scale_y`. False when
// the options ask for none.
bool ReadTransform(lua_State* L, const Options& options, Matrix2x2* matrix) {
  // A matrix takes precedence: when it is present, angle and the scales are not looked at.
  // PushTable leaves one value on the stack whether or not it finds a table, hence a pop on both
  // paths.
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
  // Presence counts, not value: an angle of 0 still yields a transformation, the identity. On
  // false the matrix is left unset, so the caller must not read it.
  bool any = options.Has("angle") || options.Has("scale") || options.Has("scale_x") ||
             options.Has("scale_y");
  if (!any) return false;
  double angle = options.Finite("angle", 0.0) * std::numbers::pi / 180.0;
  double scale = options.Finite("scale", 1.0);
  // The single factors override the common one: scale 2 with scale_x 3 gives 3 across and 2 down.
  double sx = options.Finite("scale_x", scale);
  double sy = options.Finite("scale_y", scale);
  // Scaling after the rotation: the plug-in reads the scale factors back as the row lengths.
  double c = std::cos(angle), s = std::sin(angle);
  // Removes rounding residue so that quarter turns get exact zeros; the cosine of 90 degrees
  // otherwise comes out near 6e-17. With angle 90 and scale 2 the matrix is {0, 2, -2, 0}, which
  // sends (1, 0) to (0, 2), downwards on the screen.
  if (std::fabs(c) < 1e-12) c = 0.0;
  if (std::fabs(s) < 1e-12) s = 0.0;
  *matrix = {sx * c, sy * s, -sx * s, sy * c};
  return true;
}

int Blit(lua_State* L) {
  Target target = CheckTarget(L, 1);
  HostImage* image = TestBitmap(L, 2);
  // The brush test runs only when the source is not a bitmap, so at most one of the two pointers
  // is set, and the code below picks its branch by that.
  BrushEntry* brush = image == nullptr ? TestBrush(L, 2) : nullptr;
  if (image == nullptr && brush == nullptr) TypeError(L, 2, "bitmap or brush");
  if (image != nullptr && image->bitmap == nullptr) ArgError(L, 2, "the bitmap is empty");
  int32_t x = ArgInt(L, 3), y = ArgInt(L, 4);
  Options options(L, 5,
                  {"src_x", "src_y", "width", "height", "opacity", "anchor_x", "anchor_y", "angle",
                   "scale", "scale_x", "scale_y", "matrix", "replace"});
  int32_t sourceWidth = image != nullptr ? image->bitmap->width : brush->width;
  int32_t sourceHeight = image != nullptr ? image->bitmap->height : brush->height;

  BltBitMapControl control = {};
  control.srcX = options.Int("src_x", 0);
  control.srcY = options.Int("src_y", 0);
  control.dstX = x;
  control.dstY = y;
  // The default size is what remains right of and below the source offset: a source 64 wide with
  // src_x 16 gives 48.
  control.width = options.Int("width", sourceWidth - control.srcX);
  control.height = options.Int("height", sourceHeight - control.srcY);
  control.alpha = image != nullptr ? image->alpha.get() : nullptr;
  // Given values are clamped, so 300 becomes 255, while an omitted opacity is passed as -1 and
  // stays distinct from an explicit 255.
  control.opacity = options.Has("opacity") ? std::clamp(options.Int("opacity", 255), 0, 255) : -1;
  control.anchorX = options.Finite("anchor_x", 0.0);
  control.anchorY = options.Finite("anchor_y", 0.0);
  control.transparentPen = -1;
  Matrix2x2 matrix;
  // The control holds only a pointer, so the matrix is declared at function level to outlive the
  // plug-in call. Without a transformation the pointer stays null from the zeroed struct.
  if (ReadTransform(L, options, &matrix)) control.matrix = &matrix;

  uint32_t flags = 0;
  if (brush != nullptr) {
    flags |= kBltSourceVideo;
    // A brush is a texture of one display's renderer, and SDL textures cannot be used with another
    // renderer.
    if (brush->display != target.display) ArgError(L, 2, "the brush belongs to another display");
    if (target.brush == nullptr && !target.display->doubleBuffered)
      ArgError(L, 1, "brushes are drawn onto double-buffered displays or into brushes");
  }
  if (target.brush != nullptr) flags |= kBltDestVideo;
  if (options.Boolean("replace", false)) flags |= kBltReplace;
  void* source = image != nullptr ? static_cast<void*>(image->bitmap.get()) : brush->handle;
  PLUGIN_ENTRY(L, BltBitMap)(source, target.destination, &control, flags);
  NoteDrawn(target);
  return 0;
}

// ---- Host bitmaps -------------------------------------------------------------------------------

bool MakeBitmapFromFile(const char* path, HostImage** slot, std::string* error) {
  // On failure the slot is left untouched, which is how LoadBitmap recognises it. Until the final
  // release the unique_ptr owns the image, so an exception on the way frees it.
  Image pixels;
  bool hasAlpha = false;
  if (!LoadImageFile(path, &pixels, &hasAlpha, error)) return false;
  auto image = std::make_unique<HostImage>();
  image->bitmap = host::MakeArgbBitmap(pixels.width, pixels.height, pixels.pixels);
  // A file may declare alpha and still be fully opaque; AlphaOf then returns null and the bitmap
  // has no channel.
  if (hasAlpha) image->alpha = AlphaOf(pixels.width, pixels.height, pixels.pixels.data());
  *slot = image.release();
  return true;
}

int LoadBitmap(lua_State* L) {
  const char* path = ArgString(L, 1);
  // The Lua object is made before anything is loaded, so the image has an owner as soon as it is
  // stored in the slot.
  HostImage** slot = NewBitmapObject(L);
  char message[512] = "";
  {
    // The string must be destroyed before FunctionError leaves the function, so its text is copied
    // into the plain buffer, cut to 511 characters if longer.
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
  // Writes straight into the bitmap's own words, which relies on MakeArgbBitmap providing width ×
  // height of them even for an empty pixel list. The alpha channel is derived afterwards because
  // it reads these words.
  ReadPixelSource(L, 3, width, height, (*slot)->bitmap->argb.data());
  (*slot)->alpha = AlphaOf(width, height, (*slot)->bitmap->argb.data());
  return 1;
}

// ---- Brushes ------------------------------------------------------------------------------------

VideoBitmap* AllocBrush(DisplayEntry* display, int32_t width, int32_t height, uint32_t flags,
                        const uint32_t* pixels) {
  // A zero entry ends the tag list. Without pixels the second entry stays zero and ends it there;
  // with pixels the third one does.
  TagItem tags[] = {{kVideoTagDisplay, Address(display->handle)}, {0, 0}, {0, 0}};
  if (pixels != nullptr) tags[1] = {kVideoTagSource, Address(pixels)};
  return CurrentRunner().plugin.entries.AllocVideoBitMap(width, height, flags, tags);
}

int LoadBrush(lua_State* L) {
  Runner& runner = CurrentRunner();
  DisplayEntry* display = CheckDisplay(L, 1);
  const char* path = ArgString(L, 2);
  Options options(L, 3, {"smooth", "alpha"});
  bool smooth = options.Boolean("smooth", false);
  bool alphaGiven = options.Has("alpha");
  bool alpha = options.Boolean("alpha", false);
  // AllocBrush has no Lua state and calls the entry directly, so the macro is applied here, before
  // the image and the error string exist.
  PLUGIN_ENTRY(L, AllocVideoBitMap);
  VideoBitmap* handle = nullptr;
  int32_t width = 0, height = 0;
  char message[512] = "";
  {
    Image image;
    bool hasAlpha = false;
    std::string error;
    if (LoadImageFile(path, &image, &hasAlpha, &error)) {
      // An explicit alpha option beats the file: alpha = false drops the flag even for an image
      // with alpha, and without the option the file decides.
      uint32_t flags = (alphaGiven ? alpha : hasAlpha) ? kVideoFlagAlpha : 0;
      if (smooth) flags |= kVideoFlagSmooth;
      // The pixel data lives only until the end of this block, so the pointer is valid for this
      // call and no longer.
      handle = AllocBrush(display, image.width, image.height, flags, image.pixels.data());
      width = image.width;
      height = image.height;
      if (handle == nullptr)
        std::snprintf(message, sizeof message, "cannot make a brush of %s (%d x %d)", path, width,
                      height);
    } else {
      std::snprintf(message, sizeof message, "%s", error.c_str());
    }
  }
  if (handle == nullptr) FunctionError(L, "%s", message);
  PushBrush(L, runner, handle, display, width, height);
  return 1;
}

int NewBrush(lua_State* L) {
  Runner& runner = CurrentRunner();
  DisplayEntry* display = CheckDisplay(L, 1);
  int32_t width = ArgSide(L, 2), height = ArgSide(L, 3);
  Options options(L, 5, {"alpha", "smooth"});
  PLUGIN_ENTRY(L, AllocVideoBitMap);
  uint32_t flags = options.Boolean("alpha", true) ? kVideoFlagAlpha : 0;
  if (options.Boolean("smooth", false)) flags |= kVideoFlagSmooth;
  uint32_t* pixels = nullptr;
  if (!ArgOmitted(L, 4)) {
    // The buffer is a Lua userdata that stays on the stack until the function returns, so the
    // collector cannot take it during the fill or the allocation, and an error raised by the pixel
    // source does not leak it.
    pixels = static_cast<uint32_t*>(
        lua_newuserdatauv(L, static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0));
    ReadPixelSource(L, 4, width, height, pixels);
  }
  VideoBitmap* handle = AllocBrush(display, width, height, flags, pixels);
  if (handle == nullptr) FunctionError(L, "cannot make a brush of %d x %d", width, height);
  PushBrush(L, runner, handle, display, width, height);
  return 1;
}

// The box a transformed copy needs: the corners transformed, as the plug-in measures them.
void TransformedBox(const Matrix2x2& m, int32_t w0, int32_t h0, double* width, double* height) {
  // The sides are the spans between the smallest and largest transformed corner, rounded with
  // halves going down: 4.5 becomes 4 and 4.6 becomes 5. A brush of 100 x 50 turned by 90 degrees
  // has corners from -50 to 0 across and 0 to 100 down, so its box is 50 x 100.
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

int CopyBrush(lua_State* L) {
  Runner& runner = CurrentRunner();
  BrushEntry* source = CheckBrush(L, 1);
  if (lua_type(L, 2) != LUA_TTABLE) TypeError(L, 2, "table of options");
  Options options(L, 2,
                  {"width", "height", "smooth", "angle", "scale", "scale_x", "scale_y", "matrix"});
  uint32_t flags = kVideoFlagFromVideo;
  if (options.Boolean("smooth", false)) flags |= kVideoFlagSmooth;
  Matrix2x2 matrix;
  // With a transformation the box alone decides the size, and the width and height options are not
  // read.
  bool transformed = ReadTransform(L, options, &matrix);
  int32_t width = 0, height = 0;
  if (transformed) {
    double boxWidth = 0, boxHeight = 0;
    TransformedBox(matrix, source->width, source->height, &boxWidth, &boxHeight);
    // Written as a negated range test so that a NaN is refused too. It must precede the casts,
    // since converting a double outside the int32_t range is undefined. A scale of 0 gives a side
    // of 0 and ends here.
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
  // The source size and matrix are passed only for a transformed copy; for a plain one the third
  // entry stays zero and ends the list.
  if (transformed) {
    tags[2] = {kVideoTagSourceWidth, Word(source->width)};
    tags[3] = {kVideoTagSourceHeight, Word(source->height)};
    tags[4] = {kVideoTagMatrix, Address(&matrix)};
  }
  VideoBitmap* handle = PLUGIN_ENTRY(L, AllocVideoBitMap)(width, height, flags, tags);
  if (handle == nullptr) FunctionError(L, "cannot make a copy of %d x %d", width, height);
  // The display is read from the source entry before PushBrush adds to the list that entry lies
  // in; the source pointer should not be used afterwards.
  PushBrush(L, runner, handle, source->display, width, height);
  return 1;
}

int BrushPixels(lua_State* L) {
  BrushEntry* brush = CheckBrush(L, 1);
  int64_t count = int64_t{brush->width} * brush->height;
  // Created before the plug-in hands out its buffer, so running out of memory here cannot leak the
  // pixels.
  lua_createtable(L, static_cast<int>(count), 0);
  uint32_t hasAlpha = 0, format = 0;
  // These tags carry addresses for the plug-in to write to; hasAlpha is returned to the script as
  // the second result.
  const TagItem tags[] = {{kVideoPixelsTagAlpha, Address(&hasAlpha)},
                          {kVideoPixelsTagFormat, Address(&format)},
                          {0, 0}};
  uint32_t* pixels = PLUGIN_ENTRY(L, ReadVideoPixels)(brush->handle, tags);
  if (pixels == nullptr) FunctionError(L, "cannot read the brush's pixels");
  // The table has its room already, so filling it raises nothing.
  for (int64_t i = 0; i < count; ++i) {
    // The words are unsigned, so opaque black, 0xFF000000, arrives in Lua as 4278190080 and not as
    // a negative number.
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
  // The script's object remains after this; using it again makes TestBrush raise "the brush was
  // freed".
  FreeBrushEntry(CurrentRunner(), CheckBrush(L, 1)->handle);
  return 0;
}

const luaL_Reg kFunctions[] = {{"size", &Size},
                               {"rect", &Rect},
                               {"pixel", &Pixel},
                               {"line", &LineFn},
                               {"blit", &Blit},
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

// AddLoopFunctions fills the same table, so names must stay distinct between the two lists.
void AddDrawFunctions(lua_State* L) {
  AddFunctions(L, "tarnwick", kFunctions);
}

// The pointer is borrowed: the Lua object owns the bitmap, so it must stay reachable for as long
// as the result is used.
const host::HostBitmap* TestHostBitmap(lua_State* L, int index) {
  HostImage* image = TestBitmap(L, index);
  return image != nullptr ? image->bitmap.get() : nullptr;
}

// There are three outcomes: null for a value that is not a brush object, a Lua error for a brush
// already freed, otherwise its entry. Code that tries several types in turn therefore stops at a
// freed brush.
BrushEntry* TestBrush(lua_State* L, int index) {
  if (luaL_testudata(L, index, host::kBrushObjectType) == nullptr) return nullptr;
  HostHandle handle;
  host::GetHandleArg(L, index, &handle);
  auto* bitmap = static_cast<VideoBitmap*>(host::FindVideoBitmap(&handle, 0));
  BrushEntry* entry = bitmap != nullptr ? FindBrushEntry(bitmap) : nullptr;
  if (entry == nullptr) ArgError(L, index, "the brush was freed");
  return entry;
}

BrushEntry* CheckBrush(lua_State* L, int index) {
  BrushEntry* entry = TestBrush(L, index);
  if (entry == nullptr) TypeError(L, index, "brush");
  return entry;
}

void FreeBrushEntry(Runner& runner, VideoBitmap* handle) {
  // The host forgets the handle before the plug-in destroys it, so a lookup cannot return a dead
  // bitmap. The handle is taken by value because the entry it came from is erased last.
  host::UnregisterVideoBitmap(handle);
  runner.plugin.entries.FreeVideoBitMap(handle);
  std::erase_if(runner.brushes, [handle](const BrushEntry& e) { return e.handle == handle; });
}

void FreeAllBrushes(Runner& runner) {
  while (!runner.brushes.empty()) FreeBrushEntry(runner, runner.brushes.back().handle);
}

}  // namespace runner
