// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
//
// Frames read back from a renderer at the lowest cost: straight into memory kept by the caller
// (a buffer kept for the run, or a movie's frame buffer), and from a GL renderer in the layout
// its driver says it reads fastest (GL_IMPLEMENTATION_COLOR_READ_FORMAT), with the rows bottom-up
// as GL gives them: no conversion and no copy beyond the read itself. A picture is turned
// top-down and into ARGB words only when it is written.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "runner/media/image.h"

namespace runner {

// How a read laid the frame out.
struct FrameLayout {
  PixelLayout pixels = PixelLayout::kArgb8888Words;
  bool bottomUp = false;  // the rows as GL gives them, the bottom one first
};

// The size of the renderer's current target; false when it has none.
bool FrameSize(SDL_Renderer* renderer, int* width, int* height);

// Reads the renderer's current target, of `width` x `height` (FrameSize), into `pixels`:
// width x height 4-byte pixels, rows packed. False when it cannot.
bool ReadFramePixels(SDL_Renderer* renderer, int width, int height, void* pixels,
                     FrameLayout* layout);

// A frame kept for the run: resized only when the frame's size changes, never cleared.
struct FrameBuffer {
  int width = 0;
  int height = 0;
  FrameLayout layout;
  std::vector<uint32_t> pixels;

  bool Empty() const { return width == 0 || height == 0; }
  void Clear() { width = height = 0; }
  // Row y of the frame counted from the top, as `width` opaque ARGB words (a window shows no
  // alpha), whatever layout it was read in.
  void CopyRow(int y, uint32_t* to) const;
  // The frame as a picture, top-down, ARGB and opaque.
  Image ToImage() const;
  // A hash of the frame as a picture (top-down, opaque ARGB words), whatever layout it was read
  // in; 0 for no frame.
  uint64_t Hash() const;
  // Takes the words of a top-down ARGB picture.
  void Assign(const uint32_t* words, int width, int height);
};

// Reads the renderer's current target into `frame`; false, leaving it empty, when it cannot.
bool ReadFrame(SDL_Renderer* renderer, FrameBuffer* frame);

// Makes a GL renderer finish the frame it was given: headless, where presenting shows nothing, a
// GL driver may otherwise never draw a frame nobody reads. Nothing for other renderers.
void FinishFrame(SDL_Renderer* renderer);

}  // namespace runner
