// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
//
// The movie module, libtarnwick_movie.so: the one part of the program that is linked with
// FFmpeg's libraries, loaded by the movie writer (movie.h) the first time a movie is asked for.
// It is built with the program, from the same headers, and exports two functions by these names:
//   void TarnwickCheckMoviePath(const std::string* path, std::string* why)   as WhyMovieRefused
//   MovieEncoder* TarnwickNewMovieEncoder()                        a new encoder, deleted by the
//                                                                  caller
// The encoder does what MovieWriter says of itself; MovieWriter hands each call on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runner/media/image.h"
#include "runner/media/movie.h"

namespace runner {

constexpr char kMovieModuleName[] = "libtarnwick_movie.so";

class MovieEncoder {
 public:
  virtual ~MovieEncoder() = default;
  virtual bool Open(const std::string& path, const MovieOptions& options, std::string* error) = 0;
  virtual MovieFrame* AcquireFrame(int width, int height, PixelLayout layout) = 0;
  virtual void SubmitFrame(MovieFrame* frame, int64_t microseconds) = 0;
  virtual void ReturnFrame(MovieFrame* frame) = 0;
  virtual void AddFrame(const void* pixels, ptrdiff_t stride, int width, int height,
                        PixelLayout layout, int64_t microseconds) = 0;
  virtual void AddSound(const int16_t* interleaved, size_t frames) = 0;
  virtual bool Finish(std::string* error) = 0;
};

}  // namespace runner
