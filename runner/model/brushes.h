// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// Brushes (the plug-in's video bitmaps), host bitmaps, and drawing into displays and brushes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/bitmaps.h"
#include "runner/media/image.h"
#include "runner/media/drawing_cache.h"
#include "plugin/entry_points.h"
#include "plugin/interface.h"

namespace runner {

struct Run;
struct DisplaysPart;
struct DisplayEntry;

struct BrushEntry {
  VideoBitmap* handle = nullptr;
  DisplayEntry* display = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  bool target = false;  // made as a drawing target: drawing can land in it
};

// A host bitmap a script holds: the pixels and, when they carry alpha, the alpha channel. Its
// pixels never change; a brush kept for it is freed with it.
struct HostImage {
  std::unique_ptr<host::HostBitmap> bitmap;
  std::unique_ptr<host::HostAlpha> alpha;
  DrawingCache* keptIn = nullptr;  // the cache holding a brush of it, if any

  HostImage() = default;
  HostImage(const HostImage&) = delete;
  HostImage& operator=(const HostImage&) = delete;
  ~HostImage() {
    if (keptIn != nullptr) keptIn->ForgetSource(this);
  }
};

// What drawing lands in: a display or a brush.
struct Target {
  void* destination;
  DisplayEntry* display;  // the display drawn into, or the brush's display
  BrushEntry* brush;      // null for a display
};

// The flags of BltBitMap and of the drawing entry points for the target.
uint32_t BlitFlagsFor(const Target& target);
uint32_t DrawFlagsFor(const Target& target);
// Drawing into a single-buffered display presents at once.
void NoteDrawn(const Target& target);
// The target's size in pixels.
void TargetSize(const Target& target, int32_t* width, int32_t* height);

// An alpha channel for pixels that are not all opaque, else null.
std::unique_ptr<host::HostAlpha> AlphaOf(int32_t width, int32_t height, const uint32_t* pixels);
// A host bitmap of the image file, with its alpha channel when the file carries transparency;
// false with "<path>: <reason>".
bool LoadHostImage(const std::string& path, HostImage* image, std::string* error);

// A new brush of the display: from `pixels` (width × height ARGB words; null: cleared), as a
// drawing target when asked for (or when sdl.EnableOffscreenRender is on). Throws when the plug-in
// cannot make it.
BrushEntry* MakeBrush(Run& run, DisplayEntry* display, int32_t width, int32_t height,
                      uint32_t flags, const uint32_t* pixels, bool target);
// Throws a ScriptError when the plug-in makes no brushes (offers no AllocVideoBitMap).
void RefuseWithoutBrushes(const Run& run);
// A brush from an image file; the file's alpha decides the brush's unless `alpha` is given
// (0 or 1; -1: the file's).
BrushEntry* LoadBrush(Run& run, DisplayEntry* display, const std::string& path, bool smooth,
                      int alpha, bool target);
// A copy of a brush, turned and scaled by `matrix` when not null (width and height are then the
// transformed box's), else of width × height; a copy is a drawing target.
BrushEntry* CopyBrush(Run& run, const BrushEntry& source, int32_t width, int32_t height,
                      bool smooth, const Matrix2x2* matrix);
// The brush's width × height ARGB words as the plug-in reads them back, and whether they carry
// alpha; throws when the plug-in cannot read them.
std::vector<uint32_t> ReadBrushPixels(Run& run, const BrushEntry& brush, bool* hasAlpha);
// Whether the brush is drawn with its alpha.
void SetBrushAlpha(Run& run, const BrushEntry& brush, bool on);
// Registers a brush the plug-in made.
BrushEntry* KeepBrush(Run& run, VideoBitmap* handle, DisplayEntry* display, int32_t width,
                      int32_t height, bool target);
BrushEntry* FindBrushEntry(DisplaysPart& displays, const VideoBitmap* handle);
void FreeBrush(Run& run, VideoBitmap* handle);
void FreeAllBrushes(Run& run);

// Draws ARGB pixels with their alpha at (x, y) of the target, as a host bitmap through the
// plug-in; on a single-buffered display they are laid over what its pixel buffer holds first,
// since the plug-in copies a bitmap's words there as they are.
void DrawImage(Run& run, const Target& target, Image* image, int32_t x, int32_t y);

// Whether drawing into the target can copy brushes the host keeps: onto double-buffered displays.
bool KeepsBrushes(const Target& target);
// Keeps a brush of `image` (a text set with SDL2_ttf) for the text of `key`; null when the plug-in
// cannot make it or it is larger than the cache holds.
const CachedBrush* KeepTextBrush(Run& run, DisplayEntry* display, const std::string& key,
                                 const std::string& fontKey, const Image& image);
// Keeps a brush of `words` (width × height ARGB words, their alpha used when not all opaque) for
// the bitmap `source`; with `compare`, the words are kept too, for the next blit to compare.
const CachedBrush* KeepBitmapBrush(Run& run, DisplayEntry* display, const void* source,
                                   int32_t width, int32_t height, std::vector<uint32_t> words,
                                   bool compare);
// Copies the part of a kept brush that `control` names (source and place, unturned, unfaded) onto
// the target, as a blit of the bitmap it stands for would.
void DrawKeptBrush(Run& run, const Target& target, const CachedBrush& kept,
                   BltBitMapControl control);

}  // namespace runner
