// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
#include "runner/media/movie_formats.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <utility>
#include <vector>

#include "runner/media/transform.h"

namespace runner {
namespace {

// VP8 counts a side in 14 bits; the others take up to the writer's own largest, kMaxSide.
constexpr MovieFormat kFormats[] = {
    {MovieKind::kWebm, ".webm", "VP8", "webm", "libvpx", "libopus", 16383, false, false,
     "it plays up to its last whole cluster"},
    {MovieKind::kMp4, ".mp4", "H.264", "mp4", "libx264", "aac", kMaxSide, true, false,
     "it plays up to its last whole fragment"},
    {MovieKind::kMkv, ".mkv", "H.264", "matroska", "libx264", "flac", kMaxSide, true, false,
     "it plays up to its last whole cluster"},
    {MovieKind::kGif, ".gif", "GIF", "gif", "gif", nullptr, kMaxSide, false, true,
     "it shows up to its last whole frame"},
    {MovieKind::kFolder, "", "a folder of frames", nullptr, "png", "pcm_s16le", kMaxSide, false,
     false, "its frames up to the last one listed in frames.txt are whole"},
};

// "<before><text><after>", built by appending (GCC 12 misjudges chained + on strings).
std::string Around(const char* before, const std::string& text, const char* after) {
  std::string result(before);
  result.append(text).append(after);
  return result;
}

// Follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// examined, as when nothing is there, counts as no folder.
bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The path without the slashes that end it ("/" stays).
std::string WithoutEndingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folder a file or folder of that name is in.
std::string FolderOf(const std::string& path) {
  // A bare "a.gif" is in ".", "/a.gif" is in "/" and "out/a.gif" is in "out". The path must come
  // without ending slashes, or the result is the path itself.
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder must not be empty, since back() of an empty string is undefined. The slash is added
// only where it lacks one, so "/" does not become "//".
std::string Joined(const std::string& folder, const char* name) {
  std::string path = folder;
  if (path.back() != '/') path.push_back('/');
  return path.append(name);
}

// Why files cannot be made in `folder`, or empty.
std::string WhyFolderRefused(const std::string& folder) {
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) return Around("the folder ", folder, " does not exist");
  if (!S_ISDIR(info.st_mode)) return Around("", folder, " is not a folder");
  // Making an entry in a folder takes both the right to write it and the right to search it.
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return Around("the folder ", folder, " cannot be written");
  return "";
}

// 30 over 1 gives "30"; 30000 over 1001 gives "29.97", six significant digits with the ending
// zeros dropped. The denominator must not be zero, which MovieTimingNote checks first.
std::string RateText(int numerator, int denominator) {
  char text[32];
  if (denominator == 1)
    std::snprintf(text, sizeof text, "%d", numerator);
  else
    std::snprintf(text, sizeof text, "%.6g", static_cast<double>(numerator) / denominator);
  return text;
}

}  // namespace

// The result points into the constant table, so nobody deletes it; it is null for an unknown
// ending. The folder test comes first, so an existing folder called "x.gif" is a folder of frames.
// Index 4 must stay the kFolder row if the table is reordered.
const MovieFormat* MovieFormatOf(const std::string& path) {
  if ((!path.empty() && path.back() == '/') || IsFolder(path)) return &kFormats[4];
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder's name: "my.movies/clip" has no ending.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  std::string extension = path.substr(dot);
  // The cast keeps bytes above 127 from reaching tolower as negative numbers, which is undefined.
  // ".MP4" matches ".mp4".
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const MovieFormat& format : kFormats)
    if (format.kind != MovieKind::kFolder && extension == format.extension) return &format;
  return nullptr;
}

// An empty result means the path is accepted. This only looks and makes nothing, so opening the
// movie later can still fail.
std::string WhyMoviePathRefused(const std::string& path) {
  if (path.empty()) return "the movie's name is empty";
  const MovieFormat* format = MovieFormatOf(path);
  if (format == nullptr)
    return "a movie's name ends in .webm, .mp4, .mkv or .gif, or in / for a folder of frames";
  if (format->kind == MovieKind::kFolder) {
    // With its slash left on, "out/frames/" would have FolderOf answer "out/frames" rather than
    // the parent "out".
    std::string folder = WithoutEndingSlashes(path);
    // A folder that is not there yet is made in its parent.
    if (!IsFolder(folder) && access(folder.c_str(), F_OK) != 0)
      return WhyFolderRefused(FolderOf(folder));
    // Also reached when the name is taken by something other than a folder, which is refused here.
    std::string why = WhyFolderRefused(folder);
    if (!why.empty()) return why;
    // New frames over those of another run would leave its later frames behind.
    if (access(Joined(folder, kMovieFirstFrameName).c_str(), F_OK) == 0 ||
        access(Joined(folder, kMovieFrameList).c_str(), F_OK) == 0)
      return Around("the folder ", folder, " already holds the frames of a movie");
    return "";
  }
  // The folder must be writable even when the file already exists.
  std::string why = WhyFolderRefused(FolderOf(path));
  if (!why.empty()) return why;
  if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0)
    return "the file cannot be written";
  return "";
}

// The limit itself is allowed: a .webm may be 16383 wide, not 16384. An unknown ending gives no
// reason here, because WhyMoviePathRefused reports it.
std::string WhyMovieSizeRefused(const std::string& path, int width, int height) {
  const MovieFormat* format = MovieFormatOf(path);
  if (format == nullptr) return "";
  if (width <= format->largestSide && height <= format->largestSide) return "";
  char why[120];
  std::snprintf(why, sizeof why, " takes a width and height of at most %d", format->largestSide);
  return std::string(format->name) + " (" + path + ")" + why;
}

// Adding the remainder of 2 rounds an odd side up and leaves an even one: 641x480 becomes 642x480,
// and the note names only the column. MovieState::Convert does the repeating.
std::string MovieSizeNote(const std::string& path, int width, int height) {
  const MovieFormat* format = MovieFormatOf(path);
  if (format == nullptr || !format->evenSizes || (width % 2 == 0 && height % 2 == 0)) return "";
  char note[200];
  std::snprintf(note, sizeof note,
                "%s needs an even width and height: the %dx%d frames are made %dx%d, the last %s "
                "repeated",
                format->name, width, height, width + width % 2, height + height % 2,
                width % 2 != 0 && height % 2 != 0 ? "column and row"
                : width % 2 != 0                  ? "column"
                                                  : "row");
  return note;
}

// The rate is numerator over denominator frames a second; the first test keeps zero and negative
// values from the divisions below.
std::string MovieTimingNote(const std::string& path, int numerator, int denominator) {
  const MovieFormat* format = MovieFormatOf(path);
  if (format == nullptr || !format->hundredths || numerator <= 0 || denominator <= 0) return "";
  // Frame k is at k * 100 * denominator / numerator hundredths, rounded to the nearest; the
  // delays repeat every numerator / gcd frames.
  const int64_t ticks = int64_t{100} * denominator;
  // At 30 frames a second ticks is 100 and the gcd 10, so the cycle is 3 frames.
  const int64_t cycle = numerator / std::gcd(ticks, static_cast<int64_t>(numerator));
  // Adding half the divisor before the whole division rounds to the nearest. At 30 a second,
  // frames 0 to 3 fall at 0, 3, 7 and 10, so the delays are 3, 4 and 3.
  auto at = [&](int64_t k) { return (2 * k * ticks + numerator) / (2 * int64_t{numerator}); };
  std::vector<int64_t> delays;
  // The cycle is at least 1, so delays is never empty and the two searches below have an element
  // to point at. The cap bounds the work for rates with a very long cycle.
  for (int64_t k = 0; k < std::min<int64_t>(cycle, 1000); ++k) delays.push_back(at(k + 1) - at(k));
  const int64_t shortest = *std::min_element(delays.begin(), delays.end());
  const int64_t longest = *std::max_element(delays.begin(), delays.end());
  const std::string rate = RateText(numerator, denominator);
  std::string note;
  // Must come before the test for a cycle of 1: 100 frames a second has one steady delay of 1 and
  // would otherwise pass without a note. At 60 the delays are 2, 1 and 2, so the note is given; at
  // 50 each is 2 and it is not.
  if (shortest < 2)
    return Around(
        "a GIF shows at most 50 frames a second (a delay under 2 hundredths is shown "
        "as 10): at ",
        rate,
        " frames a second a frame that comes less than 2 hundredths after the one "
        "before takes its place");
  // All delays are then the same whole number, such as 4 at 25 frames a second, and there is
  // nothing to tell.
  if (cycle == 1) return "";
  std::string pattern;
  if (cycle <= 6) {
    // How many of each delay a cycle holds: where the cycle starts depends on the movie's first
    // frame, so the order is not said.
    std::vector<std::pair<int64_t, int>> counts;
    for (int64_t delay : delays) {
      auto same = std::find_if(counts.begin(), counts.end(),
                               [delay](const auto& c) { return c.first == delay; });
      if (same == counts.end())
        counts.push_back({delay, 1});
      else
        ++same->second;
    }
    // Puts the shorter delay first: 30 frames a second reads "2 of 3 and 1 of 4 hundredths in
    // every 3 frames".
    std::sort(counts.begin(), counts.end());
    for (size_t i = 0; i < counts.size(); ++i) {
      if (i > 0) pattern += i + 1 == counts.size() ? " and " : ", ";
      pattern += std::to_string(counts[i].second) + " of " + std::to_string(counts[i].first);
    }
    pattern += " hundredths in every " + std::to_string(delays.size()) + " frames";
  } else {
    // A long cycle is told by its extremes alone: 30000 over 1001 repeats every 300 frames and
    // gives "3 and 4 hundredths".
    pattern = std::to_string(shortest) + " and " + std::to_string(longest) + " hundredths";
  }
  return Around("a GIF's delays are whole hundredths of a second: at ", rate,
                " frames a second they are ") +
         pattern + ", each frame at its time rounded to the hundredth, so that they add up";
}

}  // namespace runner
