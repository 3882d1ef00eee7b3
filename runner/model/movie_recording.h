// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// --movie: what the first display shows, on the run's clock, and the mixer's sound, handed to the
// movie writer (runner/media/movie.h), which encodes on threads of its own. A frame presented by
// Flip is read from the renderer just before the plug-in presents it (the display's buffer, as
// --screenshot takes it); a single-buffered display gives its pixel buffer once a pass, at the
// pass's end. The movie's grid is 1/dt with a fixed dt, the --movie-fps rate, else the
// millisecond; a frame goes to the point of the grid nearest its time, and each point holds the
// last frame shown at it, at the point's own time. A pass that shows nothing repeats the frame
// shown last, at its own point; the run's last frame is handed over when the movie finishes.
// The sound is the stepped clock's pulled sound (the samples --wav keeps), placed by the clock:
// silence where the device was closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/media/movie.h"

namespace runner {

struct Run;
struct DisplayEntry;

struct MovieRecording {
  std::unique_ptr<MovieWriter> writer;
  std::string path;
  int rateNumerator = 0, rateDenominator = 1;  // the grid; 0: the millisecond
  bool sizeSaid = false;                       // the movie's size was looked at for a note
  bool timingSaid = false;                     // its frames' timing likewise, at the first frame
  // The frame shown last, not yet handed to the writer: a later frame at its point replaces it,
  // a pass that shows nothing repeats it.
  std::vector<uint8_t> held;
  int heldWidth = 0, heldHeight = 0;
  PixelLayout heldLayout = PixelLayout::kArgb8888Words;
  bool heldBottomUp = false;
  bool hasHeld = false;
  int64_t heldPoint = INT64_MIN;       // its point of the grid
  uint64_t heldPass = UINT64_MAX;      // the pass that showed it (or repeated it)
  bool anyFrame = false;               // a frame was handed to the writer
  uint64_t soundFrames = 0;            // sound frames handed to the writer so far
  bool Active() const { return writer != nullptr; }
};

// The movie's frame rate for a run's options: --movie-fps, else 1/dt of a fixed dt, else none (a
// variable rate). Rates that are no fraction with a denominator up to 1001 are given to the
// microsecond.
void MovieRate(double framesPerSecond, int* numerator, int* denominator);

// Opens the movie of --movie; false with the reason. The run's clock must be stepped.
bool StartMovie(Run& run, std::string* error);
// Whether a frame the first display presents now is wanted by the movie.
bool MovieWantsFrame(Run& run, const DisplayEntry* entry);
// Reads the renderer's current target as the movie's frame at the clock's time; true when read.
bool TakeMovieFrameFromRenderer(Run& run, DisplayEntry* entry);
// The end of a pass for the first display: a single-buffered display's pixel buffer is the pass's
// frame; a display that presented nothing in the pass repeats the frame shown last.
void TakeMovieFrameOfPass(Run& run, DisplayEntry* entry);
// Sound frames (16-bit stereo, 48000 a second) that begin at frame `at` of the clock.
void AddMovieSound(Run& run, const uint8_t* frames, size_t count, uint64_t at);
// Completes the movie: the last frame shown, the sound up to the clock's time, then the file;
// false with the reason. A run that showed no frame makes no movie: that is said, and true.
bool FinishMovie(Run& run, std::string* error);

}  // namespace runner
