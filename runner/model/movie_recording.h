// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// --movie: every frame the first display presents and the mixer's sound, on the run's clock,
// handed to the movie writer (runner/media/movie.h), which encodes on threads of its own. A
// frame presented by Flip is read from the renderer just before the plug-in presents it (the
// display's buffer, as --screenshot takes it); a single-buffered display gives its pixel buffer
// once a pass, at the pass's end. Frames fall on the movie's grid: 1/dt with a fixed dt, the
// --movie-fps rate, else the millisecond; the first frame to reach a point of the grid is kept.
// The sound is the stepped clock's pulled sound (the samples --wav keeps), placed by the clock:
// silence where the device was closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "runner/media/movie.h"

namespace runner {

struct Run;
struct DisplayEntry;

struct MovieRecording {
  std::unique_ptr<MovieWriter> writer;
  int rateNumerator = 0, rateDenominator = 1;  // the grid; 0: the millisecond
  int64_t lastPoint = INT64_MIN;               // the point of the grid of the last frame
  uint64_t singleBufferedPass = UINT64_MAX;    // the pass whose pixel buffer was taken
  uint64_t soundFrames = 0;                    // sound frames handed to the writer so far
  bool Active() const { return writer != nullptr; }
};

// The movie's frame rate for a run's options: --movie-fps, else 1/dt of a fixed dt, else none (a
// variable rate). Rates that are no fraction with a denominator up to 1001 are given to the
// microsecond.
void MovieRate(double framesPerSecond, int* numerator, int* denominator);

// Opens the movie of --movie; false with the reason. The run's clock must be stepped.
bool StartMovie(Run& run, std::string* error);
// Whether a frame the first display presents now is wanted by the movie (its grid point is new).
bool MovieWantsFrame(Run& run, const DisplayEntry* entry);
// Reads the renderer's current target as the movie's frame at the clock's time; true when read.
bool TakeMovieFrameFromRenderer(Run& run, DisplayEntry* entry);
// A single-buffered first display's pixel buffer as the frame of the pass that ended (once a pass).
void TakeMovieFrameOfPass(Run& run, DisplayEntry* entry);
// Sound frames (16-bit stereo, 48000 a second) that begin at frame `at` of the clock.
void AddMovieSound(Run& run, const uint8_t* frames, size_t count, uint64_t at);
// Completes the movie: the sound up to the clock's time, then the file; false with the reason.
bool FinishMovie(Run& run, std::string* error);

}  // namespace runner
