// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
//
// Part of the movie module (movie_encoder.h): a frame of another shape than the movie (a window
// resized during the run) is scaled at its own aspect into the middle of a frame of the movie's
// size, with black bars on the two sides it does not fill.
#pragma once

#include <cstdint>
#include <memory>

#include "runner/media/movie.h"

struct SwsContext;

namespace runner {

// The largest picture of a w x h frame's aspect that fits in width x height, and where it goes.
struct FitRect {
  int x = 0, y = 0, width = 0, height = 0;
};
FitRect FitInto(int frameWidth, int frameHeight, int width, int height);

class Letterbox {
 public:
  Letterbox();
  ~Letterbox();
  Letterbox(const Letterbox&) = delete;
  Letterbox& operator=(const Letterbox&) = delete;

  // `frame` itself when it has the shape of width x height already (the caller scales it), else
  // a frame of width x height in the same layout with the picture in its middle; null when out
  // of memory.
  const MovieFrame* Fit(const MovieFrame& frame, int width, int height);

 private:
  struct Buffer;
  std::unique_ptr<Buffer> buffer_;
};

}  // namespace runner
