// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
//
// The movie writer: the frames and the sound of a run, encoded and written on threads of its own
// while the run goes on. The file name chooses the format:
//   .webm  VP8 + Opus, in clusters of about a second
//   .mp4   H.264 + AAC, fragmented: an empty header, then fragments of about a second
//   .mkv   H.264 + FLAC (the sound exactly as given), in clusters of about a second
//   .gif   no sound; a palette of its own for every frame, delays in hundredths of a second
//   a name ending in / (or an existing folder): frame-000001.png, ... with exactly the pixels
//          given, sound.wav with exactly the samples given, and frames.txt with each frame's time
// The formats' table, with what each encoder takes, is movie_formats.h.
// Every cluster or fragment goes to the disk as it closes, so that a run that is killed (or a
// machine that loses power) leaves a file that plays up to its last cluster; Finish writes the
// index and makes the file complete.
//
// The encoders are FFmpeg's libraries, which with their own libraries are most of what the
// program would load: they live in a module of their own (movie_encoder.h), loaded the first time
// a movie is asked for, so that a run without one starts without them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "runner/media/image.h"

namespace runner {

struct MovieOptions {
  // The movie's size; 0 and 0: the first frame's size. Frames of another size are scaled to it,
  // at their own aspect (letterboxed: black bars on the sides they do not fill), except in a
  // folder without a size given, where each frame keeps its own. H.264 (.mp4, .mkv) needs an even
  // width and height: an odd one is rounded up, the added column or row repeating the last one.
  // Each format has its largest side (VP8: 16383; WhyMovieSizeRefused).
  int width = 0, height = 0;
  // A constant frame rate (on virtual time 1/dt, e.g. 30/1 or 60/1): frame times are rounded to
  // it. 0: a variable rate, every frame at its own time (to the millisecond; GIF to the hundredth).
  // In a GIF a frame that comes less than 2 hundredths after the one before takes its place,
  // since browsers show such a frame for 10 hundredths. The folder's frames.txt keeps the times
  // given.
  int rateNumerator = 0, rateDenominator = 1;
  // 1..100, mapped to each codec's own scale (H.264 and VP8 constant quality, the bit rate of
  // AAC and Opus). GIF, PNG, FLAC and WAV are lossless or palette-based and do not use it.
  int quality = 75;
  bool sound = true;  // a sound track (a GIF has none)
  // Threads of the encoders: 0, one for each core; 1, everything on the writer's own thread.
  int threads = 0;
};

// Empty when a movie can be written at `path`, else why not: a name of no movie format, a missing
// or unwritable folder, a folder where a file is wanted, a folder that already holds frames, or
// the movie module that cannot be loaded.
std::string WhyMovieRefused(const std::string& path);

// A buffer of the writer's bounded queue for one frame: rows top-down, `stride` bytes apart.
struct MovieFrame {
  void* pixels;
  ptrdiff_t stride;
  int width, height;
  PixelLayout layout;
};

class MovieEncoder;

// One movie. The thread that hands over frames calls AcquireFrame, SubmitFrame, ReturnFrame and
// AddFrame, in the order of the frames' times; AddSound may be called from any thread.
class MovieWriter {
 public:
  MovieWriter();
  ~MovieWriter();  // finishes the movie when Finish was not called
  MovieWriter(const MovieWriter&) = delete;
  MovieWriter& operator=(const MovieWriter&) = delete;

  // Makes the file (or the folder) and starts the writer's thread; false with a message. The
  // encoders start with the first frame when the options give no size. FFmpeg's own messages
  // are turned down to errors (av_log_set_level) for the process.
  bool Open(const std::string& path, const MovieOptions& options, std::string* error);

  using Frame = MovieFrame;
  // A free buffer for a frame of width x height in `layout`, which the caller fills (reading the
  // pixels straight into it) and then submits or returns. A caller that fills the rows bottom-up
  // points `pixels` at the last row and makes `stride` negative before submitting. Waits while
  // every buffer of the queue (4) is in use: frames are never dropped, the run waits. Null when the
  // movie is not open, has failed (Finish says why), or the size is not 1..kMaxSide a side.
  Frame* AcquireFrame(int width, int height, PixelLayout layout);
  // Queues the filled buffer as the frame at `microseconds` on the run's clock (the clock of the
  // sound: 0 is its first sample).
  void SubmitFrame(Frame* frame, int64_t microseconds);
  // Gives back an acquired buffer unused (a read-back that failed).
  void ReturnFrame(Frame* frame);
  // A frame copied from pixels the caller has already; a negative stride for bottom-up rows
  // (`pixels` then points at the top row).
  void AddFrame(const void* pixels, ptrdiff_t stride, int width, int height, PixelLayout layout,
                int64_t microseconds);

  // 16-bit stereo frames at 48000 frames a second, following on from those before (the first
  // sample is at time 0). Never dropped.
  void AddSound(const int16_t* interleaved, size_t frames);

  // Encodes what is queued, flushes the encoders and completes the file; false with a message
  // when anything failed since Open (a write that failed says what of the file plays). A movie
  // that was given no frame is no movie in any format: false, and the file (or the folder's files,
  // and the folder when Open made it) removed. The writer takes nothing more after it.
  bool Finish(std::string* error);

 private:
  std::unique_ptr<MovieEncoder> encoder_;
};

}  // namespace runner
