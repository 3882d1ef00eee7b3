// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
//
// The movie formats, one row each: the name that chooses it, the encoders, and what each can
// take (the largest side, even sizes, the time base of a GIF) and leaves when cut short. The
// program reads the table to refuse a movie before the run and to say how a movie is rounded; the
// movie module (movie_encoder.h) builds the same file and reads it to encode. Nothing here needs
// FFmpeg.
#pragma once

#include <string>

namespace runner {

enum class MovieKind { kWebm, kMp4, kMkv, kGif, kFolder };

struct MovieFormat {
  MovieKind kind;
  const char* extension;     // lower case, with its dot; empty for the folder
  const char* name;          // as messages name it
  const char* muxer;         // libavformat's name; null for the folder of frames
  const char* videoEncoder;  // libavcodec's names
  const char* soundEncoder;  // null: no sound track
  int largestSide;           // the encoder's largest width and height
  bool evenSizes;            // 4:2:0 H.264: an odd width or height is rounded up
  bool hundredths;           // frame times in hundredths of a second (GIF)
  // What a file cut short (a full disk, a kill) still plays, after "the movie is cut: ".
  const char* whenCut;
};

// The folder's files.
constexpr const char* kMovieFirstFrameName = "frame-000001.png";
constexpr const char* kMovieFrameList = "frames.txt";
constexpr const char* kMovieSoundFile = "sound.wav";

// The format a movie's name chooses (a name ending in / or an existing folder: the folder of
// frames), or null.
const MovieFormat* MovieFormatOf(const std::string& path);

// Why no movie can be written at `path` (no format's name, a missing or unwritable folder, a
// folder that already holds frames), or empty.
std::string WhyMoviePathRefused(const std::string& path);

// Why the movie at `path` cannot be width x height (a side over the format's largest), or empty.
std::string WhyMovieSizeRefused(const std::string& path, int width, int height);

// What the format changes of a width x height picture (H.264 rounds an odd side up), or empty.
std::string MovieSizeNote(const std::string& path, int width, int height);

// How the format keeps frame times on a grid of numerator/denominator frames a second, when it
// cannot keep them exactly (a GIF's delays are whole hundredths), or empty.
std::string MovieTimingNote(const std::string& path, int numerator, int denominator);

}  // namespace runner
