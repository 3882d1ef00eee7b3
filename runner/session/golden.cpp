// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
#include "runner/session/golden.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "runner/sys/files.h"

namespace runner {
namespace {

// Takes the largest gap over the three low bytes, which are blue, green and red in an ARGB word;
// shift 24 is never reached, so alpha has no say. Each byte becomes an int before the subtraction,
// since unsigned operands would wrap: 0x10 against 0x20 gives 16.
int ChannelDifference(uint32_t a, uint32_t b) {
  int largest = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int d = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    largest = std::max(largest, d);
  }
  return largest;
}

// 17 significant digits tell any two doubles apart. At the stream's default of six, a refused
// 254.00000000000003 would be shown as a plain 254, and the message would contradict itself.
std::string Shown(double value) {
  std::ostringstream text;
  text.precision(17);
  text << value;
  return text.str();
}

// A whole number from `low` to `high`; false with why not.
bool Whole(double value, int64_t low, int64_t high, std::string* why) {
  // NaN fails the equality with its own floor; an infinity passes that but fails the range. The
  // callers cast the value to an integer type only after this has returned true.
  if (std::floor(value) == value && value >= static_cast<double>(low) &&
      value <= static_cast<double>(high))
    return true;
  *why = "a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
         " was expected, not " + Shown(value);
  return false;
}

// Returns false every time, so that a caller can fill in the problem and leave in one statement.
bool Refuse(OptionProblem* problem, const std::string& field, const std::string& why) {
  *problem = {field, why};
  return false;
}

}  // namespace

// The options are reset first and then filled in one by one, so after a refusal they hold only
// what was accepted before it: use them only when this returns true. `problem` is written only on
// a refusal.
bool MakeFrameCheckOptions(const FrameCheckValues& values, FrameCheckOptions* options,
                           OptionProblem* problem) {
  *options = FrameCheckOptions{};
  std::string why;
  if (values.tolerance) {
    // Tested ahead of the range so that 255 gets its own reason; 256 or 3.5 gets the general one
    // from Whole.
    if (*values.tolerance == 255)
      return Refuse(problem, "tolerance",
                    "255 lets every pixel pass, so the check cannot fail (0 to 254)");
    if (!Whole(*values.tolerance, 0, kLargestFrameTolerance, &why))
      return Refuse(problem, "tolerance", why);
    options->tolerance = static_cast<int>(*values.tolerance);
  }
  if (values.maxDiffPixels) {
    // Only whole numbers get this reason, infinity among them since it equals its floor. A
    // fraction or NaN goes on to Whole and is refused there.
    if (*values.maxDiffPixels >= static_cast<double>(kLargestFramePixels) &&
        std::floor(*values.maxDiffPixels) == *values.maxDiffPixels)
      return Refuse(problem, "max_diff_pixels",
                    Shown(*values.maxDiffPixels) + " lets every pixel of the largest frame (" +
                        std::to_string(kMaxSide) + "x" + std::to_string(kMaxSide) +
                        ") differ, so the check cannot fail (0 to " +
                        std::to_string(kLargestFramePixels - 1) + ")");
    if (!Whole(*values.maxDiffPixels, 0, kLargestFramePixels - 1, &why))
      return Refuse(problem, "max_diff_pixels", why);
    options->maxDiffPixels = static_cast<int64_t>(*values.maxDiffPixels);
  }
  if (values.maxDiffRatio) {
    double ratio = *values.maxDiffRatio;
    if (ratio >= 1 && ratio == ratio)
      return Refuse(problem, "max_diff_ratio",
                    Shown(ratio) +
                        " lets every pixel differ, so the check cannot fail (a share from 0 to "
                        "below 1)");
    // Written as a negated range because NaN makes both comparisons false: it is refused here,
    // where `ratio < 0 || ratio >= 1` would let it through.
    if (!(ratio >= 0 && ratio < 1))
      return Refuse(problem, "max_diff_ratio",
                    "a share from 0 to below 1 was expected, not " + Shown(ratio));
    options->maxDiffRatio = ratio;
  }
  if (values.masks.size() > kMostMasks)
    return Refuse(problem, "mask",
                  "at most " + std::to_string(kMostMasks) + " rectangles, not " +
                      std::to_string(values.masks.size()));
  for (size_t i = 0; i < values.masks.size(); ++i) {
    // Counted from 1 in messages: a bad width (k = 2) in the second mask is reported as
    // "mask[2][3]".
    const std::string field = "mask[" + std::to_string(i + 1) + "]";
    const std::array<double, 4>& m = values.masks[i];
    static const char* const kParts[] = {"x", "y", "width", "height"};
    // x and y may be negative, so a mask can begin left of or above the frame; width and height
    // start at 0.
    for (int k = 0; k < 4; ++k)
      if (!Whole(m[k], k < 2 ? -kMaxCoordinate : 0, kMaxCoordinate, &why))
        return Refuse(problem, field + "[" + std::to_string(k + 1) + "]",
                      std::string("the ") + kParts[k] + ": " + why);
    // Looks at one rectangle at a time. Several masks that cover a frame only together get past
    // this, and Matches turns them down when nothing was compared.
    if (m[0] <= 0 && m[1] <= 0 && m[0] + m[2] >= kMaxSide && m[1] + m[3] >= kMaxSide)
      return Refuse(problem, field,
                    "the rectangle covers every pixel a frame can have, so the check cannot fail");
    options->masks.push_back({static_cast<int>(m[0]), static_cast<int>(m[1]),
                              static_cast<int>(m[2]), static_cast<int>(m[3])});
  }
  return true;
}

FrameComparison CompareFrames(const Image& actual, const Image& expected,
                              const FrameCheckOptions& options) {
  FrameComparison result;
  // The pixel counts are compared as well as the sides, because the loop below uses one index for
  // both pictures. On a mismatch the result goes back with zero counts and no difference image.
  result.sameSize = actual.width == expected.width && actual.height == expected.height &&
                    actual.pixels.size() == expected.pixels.size();
  if (!result.sameSize) return result;
  // The masks' pixels, marked once: a mask may lie partly or wholly outside the frame.
  std::vector<bool> masked;
  // Without masks the vector stays empty, which the loop below takes as nothing masked.
  if (!options.masks.empty()) {
    masked.assign(actual.pixels.size(), false);
    for (const Mask& mask : options.masks) {
      // Clips the mask to the frame: x = -5 with width 20 on a frame 100 wide gives columns 0 to
      // 14. The sums are 64-bit so that x + width cannot overflow an int, and a mask wholly
      // outside leaves an empty range.
      int64_t left = std::max<int64_t>(mask.x, 0);
      int64_t top = std::max<int64_t>(mask.y, 0);
      int64_t right = std::min<int64_t>(int64_t{mask.x} + std::max(mask.width, 0), actual.width);
      int64_t bottom = std::min<int64_t>(int64_t{mask.y} + std::max(mask.height, 0), actual.height);
      for (int64_t y = top; y < bottom; ++y)
        for (int64_t x = left; x < right; ++x)
          masked[static_cast<size_t>(y * actual.width + x)] = true;
    }
  }
  Image& difference = result.difference;
  difference.width = actual.width;
  difference.height = actual.height;
  difference.pixels.resize(actual.pixels.size());
  for (size_t i = 0; i < actual.pixels.size(); ++i) {
    uint32_t pixel = actual.pixels[i];
    // Masked pixels leave before any count is touched, so `compared`, `differing` and `largest`
    // speak only of the pixels outside the masks.
    if (!masked.empty() && masked[i]) {
      difference.pixels[i] = 0xFF102040u;
      continue;
    }
    ++result.compared;
    int d = ChannelDifference(pixel, expected.pixels[i]);
    result.largest = std::max(result.largest, d);
    // A difference equal to the tolerance still passes: with tolerance 3, a gap of 3 is accepted
    // and 4 is counted. `largest` takes in both.
    if (d > options.tolerance) {
      ++result.differing;
      difference.pixels[i] = 0xFFFF0000u;
    } else {
      // Dividing the sum of three channels by 9 gives a third of their average, so white becomes
      // 765 / 9 = 85 and the red pixels stand out.
      uint32_t grey = (((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF)) / 9;
      difference.pixels[i] = 0xFF000000u | grey << 16 | grey << 8 | grey;
    }
  }
  return result;
}

FrameComparison CompareFrames(const Image& actual, const Image& expected, int tolerance) {
  FrameCheckOptions options;
  options.tolerance = tolerance;
  return CompareFrames(actual, expected, options);
}

bool Matches(const FrameComparison& comparison, const FrameCheckOptions& options) {
  if (!comparison.sameSize) return false;
  // Masks over every pixel of the frame: nothing was compared, and nothing passes unseen.
  if (comparison.compared == 0 && !comparison.difference.Empty()) return false;
  if (comparison.differing == 0) return true;
  // The two allowances are alternatives: a count within maxDiffPixels passes at once, and a larger
  // one can still pass by its share of the compared pixels. With 10 pixels and a ratio of 0.01, 50
  // differing out of 10000 pass, since 50 <= 100.
  if (static_cast<int64_t>(comparison.differing) > std::max<int64_t>(options.maxDiffPixels, 0))
    return options.maxDiffRatio > 0 && comparison.compared > 0 &&
           static_cast<double>(comparison.differing) <=
               options.maxDiffRatio * static_cast<double>(comparison.compared);
  return true;
}

std::string DifferencePath(const std::string& screenshotPath, const std::string& expectedPath) {
  if (!screenshotPath.empty()) return Stem(screenshotPath) + "-diff.png";
  return SplitPath(Stem(expectedPath)).name + "-diff.png";
}

bool CheckExpectedFrame(const Image& frame, const Image& expected, const std::string& expectedPath,
                        int tolerance, const std::string& diffPath, std::string* message) {
  std::string error;
  // Must come before the comparison: an empty frame against an empty picture would have the same
  // size and no differing pixel, and so would pass.
  if (frame.pixels.empty()) {
    *message = "no frame was presented on a display to compare with " + expectedPath;
    return false;
  }
  FrameComparison comparison = CompareFrames(frame, expected, tolerance);
  if (!comparison.sameSize) {
    *message = "the last frame is " + std::to_string(frame.width) + "x" +
               std::to_string(frame.height) + ", " + expectedPath + " is " +
               std::to_string(expected.width) + "x" + std::to_string(expected.height);
    return false;
  }
  // Only the tolerance gives leeway here; a single pixel beyond it fails the check, as neither
  // masks nor the allowances of Matches are used.
  if (comparison.differing == 0) {
    // Limited to regular files, since std::remove on a POSIX system also deletes an empty folder.
    if (IsRegularFile(diffPath)) std::remove(diffPath.c_str());
    return true;
  }
  *message = "the last frame differs from " + expectedPath + " in " +
             std::to_string(comparison.differing) + " of " + std::to_string(frame.pixels.size()) +
             " pixels (largest channel difference " + std::to_string(comparison.largest) +
             ", tolerance " + std::to_string(tolerance) + ")";
  // Failing to save the image does not change the verdict; the reason is added to the message
  // instead.
  if (SaveImage(comparison.difference, diffPath, &error))
    *message += "; the difference is in " + diffPath;
  else
    *message += "; " + error;
  return false;
}

// Compares with UpdateModeName, so each spelling is kept in one place. Case matters, and `mode` is
// left alone when nothing fits.
bool ParseUpdateMode(const std::string& text, UpdateMode* mode) {
  for (UpdateMode m :
       {UpdateMode::kMissing, UpdateMode::kChanged, UpdateMode::kAll, UpdateMode::kNone})
    if (text == UpdateModeName(m)) {
      *mode = m;
      return true;
    }
  return false;
}

const char* UpdateModeName(UpdateMode mode) {
  switch (mode) {
    case UpdateMode::kMissing:
      return "missing";
    case UpdateMode::kChanged:
      return "changed";
    case UpdateMode::kAll:
      return "all";
    case UpdateMode::kNone:
      return "none";
  }
  return "missing";
}

// Under kMissing an existing golden is kept even when the run did not match it; kChanged replaces
// it.
bool WritesGolden(UpdateMode mode, bool exists, bool matched) {
  switch (mode) {
    case UpdateMode::kMissing:
      return !exists;
    case UpdateMode::kChanged:
      return !exists || !matched;
    case UpdateMode::kAll:
      return true;
    case UpdateMode::kNone:
      return false;
  }
  return false;
}

bool OnCi() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr) return false;
  std::string value = ci;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, which a plain char can hold. Lower-casing makes "False" count as "false".
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return !value.empty() && value != "0" && value != "false";
}

UpdateMode DefaultUpdateMode() {
  return OnCi() ? UpdateMode::kNone : UpdateMode::kMissing;
}

bool IsGoldenName(std::string_view name) {
  // The empty test comes first because name[0] is read after it. Refusing a leading dot also rules
  // out "." and "..".
  if (name.empty() || name.size() > 100 || name[0] == '.') return false;
  // No path separator is in the set, so a name cannot lead into another folder. Bytes of non-ASCII
  // letters are refused too.
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_' || c == '.'))
      return false;
  return true;
}

// Only builds the paths and touches no file. The suffix is added to the name as it stands: "a.png"
// gives "a.png-expected.png".
CheckPictures CheckPicturePaths(const std::string& folder, const std::string& name) {
  std::string base = JoinPath(folder, name);
  return {base + "-expected.png", base + "-actual.png", base + "-diff.png"};
}

}  // namespace runner
