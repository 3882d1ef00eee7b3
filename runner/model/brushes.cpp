// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
#include "runner/model/brushes.h"

#include <algorithm>
#include <cstdio>

#include "host/script.h"
#include "runner/model/displays.h"
#include "runner/model/errors.h"
#include "runner/model/run.h"
#include "runner/model/tags.h"

namespace runner {
namespace {

// The tag list ends at the first {0, 0}, so without pixels the second slot itself ends it. The
// result is not registered anywhere: the caller must check it for null and then pass it to
// KeepBrush or to the drawing cache.
VideoBitmap* AllocBrush(Run& run, DisplayEntry* display, int32_t width, int32_t height,
                        uint32_t flags, const uint32_t* pixels) {
  TagItem tags[] = {{kVideoTagDisplay, TagAddress(display->handle)}, {0, 0}, {0, 0}};
  if (pixels != nullptr) tags[1] = {kVideoTagSource, TagAddress(pixels)};
  return ENTRY(run, AllocVideoBitMap)(width, height, flags, tags);
}

// A brush that drawing can land in: a copy of a brush made from pixels, which the plug-in makes
// as a render target; the brush copied is freed. Null when the copy cannot be made (the source
// is freed then too).
VideoBitmap* AsDrawingTarget(Run& run, DisplayEntry* display, VideoBitmap* made, int32_t width,
                             int32_t height) {
  // Passing null through lets callers allocate, convert and then test once for both failures.
  if (made == nullptr) return nullptr;
  const TagItem tags[] = {
      {kVideoTagSource, TagAddress(made)}, {kVideoTagDisplay, TagAddress(display->handle)}, {0, 0}};
  const host::EntryPoints& entries = run.plugin.entries;
  // The source tag holds a brush handle here, not pixel words as in AllocBrush;
  // kVideoFlagFromVideo goes with that kind of source, as in CopyBrush. The source must stay alive
  // until this call returns, so it is freed after it.
  VideoBitmap* copy = entries.AllocVideoBitMap(width, height, kVideoFlagFromVideo, tags);
  entries.FreeVideoBitMap(made);
  return copy;
}

// A single-buffered display's pixels under a box at (x, y), laid under `image` by its alpha, as
// opaque words: the plug-in copies a bitmap's words into the buffer as they are. The part of the
// box outside the buffer keeps the image's own colours.
void LayOverBuffer(Run& run, DisplayEntry* display, int32_t x, int32_t y, Image* image) {
  // Filled in by DisplayPixelBuffer, and read below only when that call reports success.
  host::RawBuffer buffer;
  bool known = DisplayPixelBuffer(run, display, &buffer);
  for (int32_t row = 0; row < image->height; ++row) {
    for (int32_t column = 0; column < image->width; ++column) {
      uint32_t& pixel = image->pixels[static_cast<size_t>(row) * image->width + column];
      // Worked out in 64 bits, so a place near the limits of int32_t cannot overflow before it is
      // compared with the buffer's size.
      int64_t bx = int64_t{x} + column, by = int64_t{y} + row;
      uint32_t under = 0xFF000000u;
      if (known && bx >= 0 && by >= 0 && bx < buffer.width && by < buffer.height)
        under = buffer.pixels[by * buffer.width + bx];
      uint32_t alpha = pixel >> 24, result = 0xFF000000u;
      // Goes through the three colour bytes, at shifts 0, 8 and 16; the top byte of the result is
      // already 0xFF.
      for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t top = (pixel >> shift) & 0xFF, bottom = (under >> shift) & 0xFF;
        // Adding 127 rounds to the nearest value. With top 200, bottom 100 and alpha 128 this is
        // (25600 + 12700 + 127) / 255 = 150. Alpha 255 gives exactly the image's byte and alpha 0
        // exactly the buffer's.
        result |= ((top * alpha + bottom * (255 - alpha) + 127) / 255) << shift;
      }
      pixel = result;
    }
  }
}

}  // namespace

uint32_t BlitFlagsFor(const Target& target) {
  return target.brush != nullptr ? kBltDestVideo : 0;
}

uint32_t DrawFlagsFor(const Target& target) {
  return target.brush != nullptr ? kDrawDestVideo : 0;
}

// Brushes and double-buffered displays are left as they are, since drawing into them does not
// reach the screen by itself. Call it after the drawing has succeeded.
void NoteDrawn(const Target& target) {
  if (target.brush == nullptr && !target.display->doubleBuffered)
    target.display->lastPresentedByFlip = false;
}

void TargetSize(const Target& target, int32_t* width, int32_t* height) {
  *width = target.brush != nullptr ? target.brush->width : target.display->bufferWidth;
  *height = target.brush != nullptr ? target.brush->height : target.display->bufferHeight;
}

// The array must hold width times height words. One pixel with an alpha below 255 is enough to get
// a channel; for an empty picture the test holds trivially and the result is null.
std::unique_ptr<host::HostAlpha> AlphaOf(int32_t width, int32_t height, const uint32_t* pixels) {
  size_t count = static_cast<size_t>(width) * height;
  bool opaque = std::all_of(pixels, pixels + count, [](uint32_t p) { return (p >> 24) == 0xFF; });
  if (opaque) return nullptr;
  std::vector<uint8_t> values(count);
  for (size_t i = 0; i < count; ++i) values[i] = static_cast<uint8_t>(pixels[i] >> 24);
  return host::MakeAlphaChannel(width, height, values);
}

// A file that carries alpha but is opaque throughout still ends with a null alpha, because AlphaOf
// looks at the pixels themselves. When loading fails the image is not touched.
bool LoadHostImage(const std::string& path, HostImage* image, std::string* error) {
  Image pixels;
  bool hasAlpha = false;
  if (!LoadImageFile(path, &pixels, &hasAlpha, error)) return false;
  image->bitmap = host::MakeArgbBitmap(pixels.width, pixels.height, pixels.pixels);
  if (hasAlpha) image->alpha = AlphaOf(pixels.width, pixels.height, pixels.pixels.data());
  return true;
}

// The returned pointer leads into run.displays.brushes and must not be used once FreeBrush has
// erased the entry. The handle must not be null; callers test it first.
BrushEntry* KeepBrush(Run& run, VideoBitmap* handle, DisplayEntry* display, int32_t width,
                      int32_t height, bool target) {
  // Counts up whenever a brush is added or removed, here and in FreeBrush, so a change in the
  // table shows as a changed number.
  ++run.displays.objectsGeneration;
  BrushEntry& entry = run.displays.brushes[handle];
  entry = {handle, display, width, height, target || run.displays.offscreenBrushes};
  return &entry;
}

void RefuseWithoutBrushes(const Run& run) {
  // The lookup itself does the check; its result is not needed.
  ENTRY(run, AllocVideoBitMap);
}

std::vector<uint32_t> ReadBrushPixels(Run& run, const BrushEntry& brush, bool* hasAlpha) {
  uint32_t alpha = 0, format = 0;
  const TagItem tags[] = {{kVideoPixelsTagAlpha, TagAddress(&alpha)},
                          {kVideoPixelsTagFormat, TagAddress(&format)},
                          {0, 0}};
  // Both entry points are looked up before anything is read. If the freeing one were missed only
  // afterwards, the pixels would already be allocated with no way to give them back.
  auto read = ENTRY(run, ReadVideoPixels);
  auto free = ENTRY(run, FreeVideoPixels);
  uint32_t* pixels = read(brush.handle, tags);
  if (pixels == nullptr) ThrowScriptError("cannot read the brush's pixels");
  std::vector<uint32_t> words;
  // The copy can fail for lack of memory. The plug-in's buffer is then freed before the exception
  // goes on, as it is on the normal path.
  try {
    words.assign(pixels, pixels + static_cast<size_t>(brush.width) * brush.height);
  } catch (...) {
    free(pixels);
    throw;
  }
  free(pixels);
  *hasAlpha = alpha != 0;
  return words;
}

void SetBrushAlpha(Run& run, const BrushEntry& brush, bool on) {
  ENTRY(run, DoVideoBitMapMethod)(brush.handle, kVideoMethodAlpha, on ? 1 : 0);
}

// The handle is registered only after the null test, so a failed allocation leaves no entry in the
// table.
BrushEntry* MakeBrush(Run& run, DisplayEntry* display, int32_t width, int32_t height,
                      uint32_t flags, const uint32_t* pixels, bool target) {
  VideoBitmap* handle = AllocBrush(run, display, width, height, flags, pixels);
  if (target) handle = AsDrawingTarget(run, display, handle, width, height);
  if (handle == nullptr) ThrowScriptError("cannot make a brush of %d x %d", width, height);
  return KeepBrush(run, handle, display, width, height, target);
}

BrushEntry* LoadBrush(Run& run, DisplayEntry* display, const std::string& path, bool smooth,
                      int alpha, bool target) {
  // Asked for before the file is read, so a plug-in without brushes is reported first, even when
  // the file is missing as well.
  ENTRY(run, AllocVideoBitMap);
  Image image;
  bool hasAlpha = false;
  std::string error;
  if (!LoadImageFile(path, &image, &hasAlpha, &error)) throw ScriptError(error);
  // With alpha -1 the file decides; 0 turns alpha off even for a file that has it, and 1 turns it
  // on even for a file that has none.
  uint32_t flags = (alpha >= 0 ? alpha != 0 : hasAlpha) ? kVideoFlagAlpha : 0;
  if (smooth) flags |= kVideoFlagSmooth;
  VideoBitmap* handle =
      AllocBrush(run, display, image.width, image.height, flags, image.pixels.data());
  if (target) handle = AsDrawingTarget(run, display, handle, image.width, image.height);
  if (handle == nullptr)
    ThrowScriptError("cannot make a brush of %s (%d x %d)", path.c_str(), image.width,
                     image.height);
  return KeepBrush(run, handle, display, image.width, image.height, target);
}

BrushEntry* CopyBrush(Run& run, const BrushEntry& source, int32_t width, int32_t height,
                      bool smooth, const Matrix2x2* matrix) {
  uint32_t flags = kVideoFlagFromVideo;
  if (smooth) flags |= kVideoFlagSmooth;
  // Six slots: two always used, three for the matrix, and a last {0, 0} that must stay to end the
  // list. Without a matrix the list ends at the third slot.
  TagItem tags[] = {{kVideoTagSource, TagAddress(source.handle)},
                    {kVideoTagDisplay, TagAddress(source.display->handle)},
                    {0, 0},
                    {0, 0},
                    {0, 0},
                    {0, 0}};
  if (matrix != nullptr) {
    // With a matrix, width and height describe the transformed box, so the source's own size has
    // to be given separately.
    tags[2] = {kVideoTagSourceWidth, TagWord(source.width)};
    tags[3] = {kVideoTagSourceHeight, TagWord(source.height)};
    tags[4] = {kVideoTagMatrix, TagAddress(matrix)};
  }
  VideoBitmap* handle = ENTRY(run, AllocVideoBitMap)(width, height, flags, tags);
  if (handle == nullptr) ThrowScriptError("cannot make a copy of %d x %d", width, height);
  // A copy is made as a drawing target.
  return KeepBrush(run, handle, source.display, width, height, true);
}

BrushEntry* FindBrushEntry(DisplaysPart& displays, const VideoBitmap* handle) {
  auto it = displays.brushes.find(handle);
  return it != displays.brushes.end() ? &it->second : nullptr;
}

// The host forgets the handle before the plug-in frees it, so the host does not keep a
// registration for a bitmap that is gone. The handle is passed by value, so it stays usable even
// when it was read from the entry erased at the end.
void FreeBrush(Run& run, VideoBitmap* handle) {
  ++run.displays.objectsGeneration;
  host::UnregisterVideoBitmap(handle);
  run.plugin.entries.FreeVideoBitMap(handle);
  run.displays.brushes.erase(handle);
}

void FreeAllBrushes(Run& run) {
  // Brushes kept for text and bitmaps belong to the drawing cache and are not in
  // run.displays.brushes, so the loop below would miss them. That loop starts from begin() each
  // time because FreeBrush erases the entry it was given.
  run.text.drawingCache.Clear();
  while (!run.displays.brushes.empty()) FreeBrush(run, run.displays.brushes.begin()->second.handle);
}

// Changes the caller's image when the target is a single-buffered display: its pixels are then the
// blended, opaque ones. The image should not be drawn a second time as if it still had its alpha.
void DrawImage(Run& run, const Target& target, Image* image, int32_t x, int32_t y) {
  if (image->width <= 0 || image->height <= 0) return;
  // Declared out here because the control block holds a bare pointer to it, which must stay valid
  // until the blit is done. It stays null after LayOverBuffer, where the alpha is already worked
  // into the pixels.
  std::unique_ptr<host::HostAlpha> alpha;
  if (target.brush == nullptr && !target.display->doubleBuffered)
    LayOverBuffer(run, target.display, x, y, image);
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
  ENTRY(run, BltBitMap)(bitmap.get(), target.destination, &control, BlitFlagsFor(target));
  NoteDrawn(target);
}

bool KeepsBrushes(const Target& target) {
  return target.brush == nullptr && target.display->doubleBuffered;
}

namespace {

// Asks for alpha only when some word needs it, the same test that AlphaOf makes, so opaque
// pictures become plain brushes.
VideoBitmap* BrushOfWords(Run& run, DisplayEntry* display, int32_t width, int32_t height,
                          const uint32_t* words) {
  size_t count = static_cast<size_t>(width) * height;
  bool opaque = std::all_of(words, words + count, [](uint32_t p) { return (p >> 24) == 0xFF; });
  return AllocBrush(run, display, width, height, opaque ? 0 : kVideoFlagAlpha, words);
}

}  // namespace

// The brush is not entered in the brush table. The cache receives it together with the plug-in's
// freeing function, and scripts do not get an entry for it.
const CachedBrush* KeepTextBrush(Run& run, DisplayEntry* display, const std::string& key,
                                 const std::string& fontKey, const Image& image) {
  VideoBitmap* brush = BrushOfWords(run, display, image.width, image.height, image.pixels.data());
  if (brush == nullptr) return nullptr;
  return run.text.drawingCache.AddText(key, fontKey, display, {brush, image.width, image.height},
                                       run.plugin.entries.FreeVideoBitMap);
}

const CachedBrush* KeepBitmapBrush(Run& run, DisplayEntry* display, const void* source,
                                   int32_t width, int32_t height, std::vector<uint32_t> words,
                                   bool compare) {
  VideoBitmap* brush = BrushOfWords(run, display, width, height, words.data());
  if (brush == nullptr) return nullptr;
  // Emptied after the brush has been made from the words, so the cache then holds the brush
  // without a second copy of its pixels.
  if (!compare) words = {};
  return run.text.drawingCache.AddBitmap(source, display, {brush, width, height}, std::move(words),
                                         run.plugin.entries.FreeVideoBitMap);
}

// The control is taken by value, so the resets below do not reach the caller's copy. The source
// position, place and size pass through unchanged.
void DrawKeptBrush(Run& run, const Target& target, const CachedBrush& kept,
                   BltBitMapControl control) {
  // The brush was made with its alpha included, so the bitmap's separate alpha channel must not be
  // applied again.
  control.alpha = nullptr;
  control.mask = nullptr;
  control.palette = nullptr;
  control.opacity = -1;
  control.transparentPen = -1;
  control.matrix = nullptr;
  // No flag for a brush destination is given, so the target must be a display; KeepsBrushes is the
  // test to make before coming here.
  ENTRY(run, BltBitMap)(kept.brush, target.destination, &control, kBltSourceVideo);
  NoteDrawn(target);
}

}  // namespace runner
