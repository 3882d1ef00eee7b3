// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
//
// Golden checks: a frame compared with the picture it is expected to be, and the golden files of
// a test case kept, made and replaced as the update mode says.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/media/image.h"
#include "runner/media/transform.h"

namespace runner {

// A rectangle left out of a comparison.
struct Mask {
  int x = 0, y = 0, width = 0, height = 0;
};

// How close a frame must come to its golden. A pixel differs when one of its red, green and blue
// channels differs by more than `tolerance` (alpha is not shown, so it is not compared); the frame
// matches while no more than `maxDiffPixels` pixels differ and no more than `maxDiffRatio` of them
// (a share, 0 to 1). Pixels under a mask are not compared.
struct FrameCheckOptions {
  int tolerance = 0;
  int64_t maxDiffPixels = 0;
  double maxDiffRatio = 0;
  std::vector<Mask> masks;
};

// A frame check's options as a case file or tarnwick.expect_frame gives them, before they are
// checked: each number as the script wrote it (absent when not given), each mask as its four
// numbers {x, y, width, height}.
struct FrameCheckValues {
  std::optional<double> tolerance, maxDiffPixels, maxDiffRatio;
  std::vector<std::array<double, 4>> masks;
};

// The limits of a frame check's options. A frame is at most kMaxSide pixels a side; a tolerance of
// 255, a ratio of 1, as many pixels as the largest frame has, or a mask over every pixel a frame
// can have would let every frame pass: such a check cannot fail, and is refused. Mask numbers are
// coordinates (kMaxCoordinate), widths and heights not negative.
constexpr int kLargestFrameTolerance = 254;
constexpr int64_t kLargestFramePixels = int64_t{kMaxSide} * kMaxSide;
constexpr size_t kMostMasks = 256;

// What is wrong with one option: its name as the script wrote it ("tolerance", "mask[2][3]") and
// why, as "a whole number from 0 to 254 was expected, not 255 (255 lets every pixel pass...)".
struct OptionProblem {
  std::string field;
  std::string why;
};

// Checks the options against the limits above and turns them into FrameCheckOptions: the one
// reader of a frame check's options, for case files and for expect_frame alike. False with the
// first problem.
bool MakeFrameCheckOptions(const FrameCheckValues& values, FrameCheckOptions* options,
                           OptionProblem* problem);

// How a frame compares with its expected picture.
struct FrameComparison {
  bool sameSize = false;
  size_t differing = 0;  // pixels
  size_t compared = 0;   // pixels outside the masks
  int largest = 0;       // the largest channel difference of any compared pixel
  // The differing pixels red, masked ones dark blue, the others dimmed grey.
  Image difference;
};
FrameComparison CompareFrames(const Image& actual, const Image& expected,
                              const FrameCheckOptions& options);
FrameComparison CompareFrames(const Image& actual, const Image& expected, int tolerance);
// Whether the comparison is within what the options allow; a frame its masks cover whole does not
// match, since nothing of it was compared.
bool Matches(const FrameComparison& comparison, const FrameCheckOptions& options);

// Compares `frame` with `expected`, the golden picture read from `expectedPath` before the run. On
// a difference, writes an image of it at `diffPath` and returns false with a one-line message;
// when they match, a difference image left there by an earlier run is removed, so that what is
// on disk is this run's verdict.
bool CheckExpectedFrame(const Image& frame, const Image& expected, const std::string& expectedPath,
                        int tolerance, const std::string& diffPath, std::string* message);

// Where the difference image goes: beside the screenshot when there is one, else in the working
// folder, named after the expected image.
std::string DifferencePath(const std::string& screenshotPath, const std::string& expectedPath);

// When a check writes its golden: `missing` only when there is none (a new check), `changed` also
// when the check fails, `all` every time, `none` never (a missing golden fails the check).
enum class UpdateMode { kMissing, kChanged, kAll, kNone };
bool ParseUpdateMode(const std::string& text, UpdateMode* mode);
const char* UpdateModeName(UpdateMode mode);
// Whether a golden is written, given whether it exists and whether the run matched it.
bool WritesGolden(UpdateMode mode, bool exists, bool matched);
// Whether the environment says the run is a CI machine's: CI is set to anything but "", "0" or
// "false" (what CI services set).
bool OnCi();
// The update mode when none is asked for: none on a CI machine (a missing golden fails, as a new
// one there would check nothing), else missing.
UpdateMode DefaultUpdateMode();

// Whether `name` can name a golden: a file name of letters, digits, '-', '_' and '.', not starting
// with a dot, at most 100 bytes.
bool IsGoldenName(std::string_view name);

// The files a failed picture check leaves in `folder`: NAME-expected.png, NAME-actual.png and
// NAME-diff.png (the names of the check's golden, the frame and their difference).
struct CheckPictures {
  std::string expected, actual, diff;
};
CheckPictures CheckPicturePaths(const std::string& folder, const std::string& name);

}  // namespace runner
