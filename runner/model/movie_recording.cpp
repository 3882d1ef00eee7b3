// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
#include "runner/model/movie_recording.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "runner/media/movie_formats.h"
#include "runner/media/sound.h"
#include "runner/model/displays.h"
#include "runner/model/run.h"
#include "runner/session/frame_reader.h"
#include "runner/sys/messages.h"

namespace runner {
namespace {

constexpr int kLargestDenominator = 1001;

// The point of the movie's grid a time falls on, rounded to the nearest.
int64_t GridPoint(const MovieRecording& movie, uint64_t microseconds) {
  if (movie.rateNumerator <= 0) return static_cast<int64_t>((microseconds + 500) / 1000);
  double points = static_cast<double>(microseconds) * movie.rateNumerator /
                  (1e6 * static_cast<double>(movie.rateDenominator));
  return std::llround(points);
}

// Sound frames of the clock at `microseconds`, rounded down.
uint64_t SoundFramesAt(uint64_t microseconds) {
  return microseconds / 1000000 * kMixRate + microseconds % 1000000 * kMixRate / 1000000;
}

void AddSilence(MovieRecording& movie, uint64_t frames) {
  static const std::vector<int16_t> silence(4096 * 2, 0);
  while (frames > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(frames, silence.size() / 2));
    movie.writer->AddSound(silence.data(), n);
    movie.soundFrames += n;
    frames -= n;
  }
}

// The time of a point of the grid, in microseconds.
int64_t PointTime(const MovieRecording& movie, int64_t point) {
  if (movie.rateNumerator <= 0) return point * 1000;
  const int64_t scaled = point * 1000000 * movie.rateDenominator;
  return (2 * scaled + movie.rateNumerator) / (2 * int64_t{movie.rateNumerator});
}

// Says once what the format changes of the movie's size (an odd size for H.264).
void SayMovieSize(MovieRecording& movie, int width, int height) {
  if (movie.sizeSaid) return;
  movie.sizeSaid = true;
  std::string note = MovieSizeNote(movie.path, width, height);
  if (!note.empty()) Report("--movie %s: %s", movie.path.c_str(), note.c_str());
}

// Says once, with the first frame, how the format rounds the frames' times (a GIF's hundredths):
// a run that shows no frame makes no movie and has nothing to say of it.
void SayMovieTiming(MovieRecording& movie) {
  if (movie.timingSaid) return;
  movie.timingSaid = true;
  std::string note = MovieTimingNote(movie.path, movie.rateNumerator, movie.rateDenominator);
  if (!note.empty()) Report("--movie %s: %s", movie.path.c_str(), note.c_str());
}

// The held frame to the writer, at its point's time.
void HandOverHeld(MovieRecording& movie) {
  SayMovieTiming(movie);
  SayMovieSize(movie, movie.heldWidth, movie.heldHeight);
  movie.anyFrame = true;
  const ptrdiff_t row = static_cast<ptrdiff_t>(movie.heldWidth) * 4;
  const uint8_t* top = movie.held.data();
  if (movie.heldBottomUp) top += (movie.heldHeight - 1) * row;
  movie.writer->AddFrame(top, movie.heldBottomUp ? -row : row, movie.heldWidth, movie.heldHeight,
                         movie.heldLayout, std::max<int64_t>(0, PointTime(movie, movie.heldPoint)));
}

void Hold(MovieRecording& movie, int width, int height, PixelLayout layout, bool bottomUp,
          int64_t point, uint64_t pass) {
  movie.heldWidth = width;
  movie.heldHeight = height;
  movie.heldLayout = layout;
  movie.heldBottomUp = bottomUp;
  movie.heldPoint = point;
  movie.heldPass = pass;
  movie.hasHeld = true;
}

}  // namespace

void MovieRate(double framesPerSecond, int* numerator, int* denominator) {
  *numerator = 0;
  *denominator = 1;
  if (!(framesPerSecond > 0) || !std::isfinite(framesPerSecond) || framesPerSecond > 1e6) return;
  for (int d = 1; d <= kLargestDenominator; ++d) {
    double n = std::round(framesPerSecond * d);
    if (n >= 1 && n <= 1e9 && std::fabs(n / d - framesPerSecond) <= framesPerSecond * 1e-9) {
      *numerator = static_cast<int>(n);
      *denominator = d;
      return;
    }
  }
  *numerator = static_cast<int>(std::llround(framesPerSecond * 1e6));
  *denominator = 1000000;
}

bool StartMovie(Run& run, std::string* error) {
  const RunnerOptions& options = run.options;
  MovieRecording& movie = run.captures.movie;
  movie = MovieRecording{};
  if (options.moviePath.empty()) return true;
  double rate = options.movieFps > 0  ? options.movieFps
                : options.fixedDt > 0 ? 1.0 / options.fixedDt
                                      : 0.0;
  MovieRate(rate, &movie.rateNumerator, &movie.rateDenominator);
  MovieOptions settings;
  settings.width = options.movieWidth;
  settings.height = options.movieHeight;
  settings.rateNumerator = movie.rateNumerator;
  settings.rateDenominator = movie.rateDenominator;
  if (options.movieQuality > 0) settings.quality = options.movieQuality;
  movie.path = options.moviePath;
  movie.writer = std::make_unique<MovieWriter>();
  if (!movie.writer->Open(options.moviePath, settings, error)) {
    movie.writer.reset();
    return false;
  }
  if (settings.width > 0) SayMovieSize(movie, settings.width, settings.height);
  return true;
}

bool MovieWantsFrame(Run& run, const DisplayEntry* entry) {
  return run.captures.movie.Active() && entry->first && !run.captures.firstDisplayDone;
}

bool TakeMovieFrameFromRenderer(Run& run, DisplayEntry* entry) {
  MovieRecording& movie = run.captures.movie;
  int width = 0, height = 0;
  if (!FrameSize(entry->renderer, &width, &height)) return false;
  int64_t point = GridPoint(movie, run.loop.clock.Microseconds());
  if (movie.hasHeld && point != movie.heldPoint) HandOverHeld(movie);
  movie.hasHeld = false;
  movie.held.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  FrameLayout layout;
  if (!ReadFramePixels(entry->renderer, width, height, movie.held.data(), &layout)) return false;
  Hold(movie, width, height, layout.pixels, layout.bottomUp, point, run.loop.framesDone);
  return true;
}

void TakeMovieFrameOfPass(Run& run, DisplayEntry* entry) {
  MovieRecording& movie = run.captures.movie;
  if (movie.heldPass == run.loop.framesDone) return;  // shown (or repeated) in this pass already
  int64_t point = GridPoint(movie, run.loop.clock.Microseconds());
  if (!entry->doubleBuffered && !entry->lastPresentedByFlip) {
    host::RawBuffer buffer;
    if (!DisplayPixelBuffer(run, entry, &buffer)) return;
    if (movie.hasHeld && point != movie.heldPoint) HandOverHeld(movie);
    size_t row = static_cast<size_t>(buffer.width) * 4;
    const auto* pixels = reinterpret_cast<const uint8_t*>(buffer.pixels);
    movie.held.assign(pixels, pixels + row * static_cast<size_t>(buffer.height));
    Hold(movie, buffer.width, buffer.height, PixelLayout::kArgb8888Words, false, point,
         run.loop.framesDone);
    return;
  }
  // Nothing presented in this pass: the window still shows the frame before.
  if (!movie.hasHeld || point <= movie.heldPoint) return;
  HandOverHeld(movie);
  movie.hasHeld = true;
  movie.heldPoint = point;
  movie.heldPass = run.loop.framesDone;
}

void AddMovieSound(Run& run, const uint8_t* frames, size_t count, uint64_t at) {
  MovieRecording& movie = run.captures.movie;
  if (!movie.Active() || count == 0) return;
  if (at > movie.soundFrames) AddSilence(movie, at - movie.soundFrames);
  // Frames the movie already has (a device opened again at the same time) are not repeated.
  uint64_t skip = movie.soundFrames > at ? movie.soundFrames - at : 0;
  if (skip >= count) return;
  const auto* samples = reinterpret_cast<const int16_t*>(frames) + skip * 2;
  movie.writer->AddSound(samples, count - skip);
  movie.soundFrames += count - skip;
}

bool FinishMovie(Run& run, std::string* error) {
  MovieRecording& movie = run.captures.movie;
  if (!movie.Active()) return true;
  if (movie.hasHeld) HandOverHeld(movie);
  uint64_t end = SoundFramesAt(run.loop.clock.Microseconds());
  if (end > movie.soundFrames) AddSilence(movie, end - movie.soundFrames);
  bool ok = movie.writer->Finish(error);
  movie.writer.reset();
  // A run that showed no frame has no movie, in every format: said, and no failure of the run
  // (a movie is a record of the run, not a check of it).
  if (!ok && !movie.anyFrame) {
    Report("--movie %s", error->c_str());
    return true;
  }
  return ok;
}

}  // namespace runner
