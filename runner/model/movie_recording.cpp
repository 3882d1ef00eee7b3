// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
#include "runner/model/movie_recording.h"

#include <cmath>
#include <vector>

#include "runner/media/sound.h"
#include "runner/model/displays.h"
#include "runner/model/run.h"
#include "runner/session/frame_reader.h"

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
  MovieRecording& movie = run.movie;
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
  movie.writer = std::make_unique<MovieWriter>();
  if (movie.writer->Open(options.moviePath, settings, error)) return true;
  movie.writer.reset();
  return false;
}

bool MovieWantsFrame(Run& run, const DisplayEntry* entry) {
  MovieRecording& movie = run.movie;
  return movie.Active() && entry->first && !run.firstDisplayDone &&
         GridPoint(movie, run.clock.Microseconds()) != movie.lastPoint;
}

bool TakeMovieFrameFromRenderer(Run& run, DisplayEntry* entry) {
  MovieRecording& movie = run.movie;
  int width = 0, height = 0;
  if (!FrameSize(entry->renderer, &width, &height)) return false;
  MovieWriter::Frame* frame =
      movie.writer->AcquireFrame(width, height, PixelLayout::kArgb8888Words);
  if (frame == nullptr) return false;
  FrameLayout layout;
  if (!ReadFramePixels(entry->renderer, width, height, frame->pixels, &layout)) {
    movie.writer->ReturnFrame(frame);
    return false;
  }
  frame->layout = layout.pixels;
  if (layout.bottomUp) {
    frame->pixels = static_cast<uint8_t*>(frame->pixels) + (height - 1) * frame->stride;
    frame->stride = -frame->stride;
  }
  uint64_t now = run.clock.Microseconds();
  movie.lastPoint = GridPoint(movie, now);
  movie.writer->SubmitFrame(frame, static_cast<int64_t>(now));
  return true;
}

void TakeMovieFrameOfPass(Run& run, DisplayEntry* entry) {
  MovieRecording& movie = run.movie;
  if (movie.singleBufferedPass == run.framesDone) return;
  uint64_t now = run.clock.Microseconds();
  int64_t point = GridPoint(movie, now);
  if (point == movie.lastPoint) return;
  host::RawBuffer buffer;
  if (!DisplayPixelBuffer(run, entry, &buffer)) return;
  movie.singleBufferedPass = run.framesDone;
  movie.lastPoint = point;
  movie.writer->AddFrame(buffer.pixels, static_cast<ptrdiff_t>(buffer.width) * 4, buffer.width,
                         buffer.height, PixelLayout::kArgb8888Words, static_cast<int64_t>(now));
}

void AddMovieSound(Run& run, const uint8_t* frames, size_t count, uint64_t at) {
  MovieRecording& movie = run.movie;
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
  MovieRecording& movie = run.movie;
  if (!movie.Active()) return true;
  uint64_t end = SoundFramesAt(run.clock.Microseconds());
  if (end > movie.soundFrames) AddSilence(movie, end - movie.soundFrames);
  bool ok = movie.writer->Finish(error);
  movie.writer.reset();
  return ok;
}

}  // namespace runner
