// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// Drawing into displays and brushes: rectangles, pixels and lines, blits of host bitmaps, memory
// bitmaps and brushes, and brushes drawn turned, scaled and faded.
#pragma once

#include <cstdint>

#include "plugin/entry_points.h"
#include "plugin/interface.h"
#include "runner/model/brushes.h"

namespace runner {

struct Run;
struct MemoryBitmap;

void FillRect(Run& run, const Target& target, int32_t x, int32_t y, int32_t w, int32_t h,
              uint32_t colour);
void WritePixel(Run& run, const Target& target, int32_t x, int32_t y, uint32_t colour);
void DrawLine(Run& run, const Target& target, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
              uint32_t colour);

// What a blit copies from: one of a host bitmap, a brush of the target's display or a memory
// bitmap, width × height pixels.
struct BlitSource {
  HostImage* image = nullptr;
  BrushEntry* brush = nullptr;
  MemoryBitmap* memory = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

// Blits the part `control` names (its matrix, when set, lives as long as the call) with `flags`
// (kBltReplace; the source's and target's kinds are added here). An unturned part is cut to what
// lands inside the target; a plain copy of a host bitmap or an ARGB memory bitmap onto a
// double-buffered display copies the brush kept for it. A memory bitmap of pens is blitted with
// its palette and `transparentPen` (-1: none), one of colours with its alpha channel.
void Blit(Run& run, const Target& target, const BlitSource& source, BltBitMapControl control,
          uint32_t flags, int32_t transparentPen);

// Draws the brush with its pixel (ox, oy) on (x, y), turned by `degrees` and scaled by sx and sy
// about that pixel, faded to `opacity` (-1: as it is).
void DrawBrush(Run& run, const Target& target, const BrushEntry& brush, double x, double y,
               double degrees, double sx, double sy, double ox, double oy, int32_t opacity);

}  // namespace runner
