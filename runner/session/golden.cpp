// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
#include "runner/session/golden.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "runner/sys/files.h"

namespace runner {
namespace {

int ChannelDifference(uint32_t a, uint32_t b) {
  int largest = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int d = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    largest = std::max(largest, d);
  }
  return largest;
}

}  // namespace

FrameComparison CompareFrames(const Image& actual, const Image& expected, int tolerance) {
  FrameComparison result;
  result.sameSize = actual.width == expected.width && actual.height == expected.height;
  if (!result.sameSize) return result;
  Image& difference = result.difference;
  difference.width = actual.width;
  difference.height = actual.height;
  difference.pixels.resize(actual.pixels.size());
  for (size_t i = 0; i < actual.pixels.size(); ++i) {
    uint32_t pixel = actual.pixels[i];
    int d = ChannelDifference(pixel, expected.pixels[i]);
    result.largest = std::max(result.largest, d);
    if (d > tolerance) {
      ++result.differing;
      difference.pixels[i] = 0xFFFF0000u;
    } else {
      uint32_t grey = (((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF)) / 9;
      difference.pixels[i] = 0xFF000000u | grey << 16 | grey << 8 | grey;
    }
  }
  return result;
}

std::string DifferencePath(const std::string& screenshotPath, const std::string& expectedPath) {
  if (!screenshotPath.empty()) return Stem(screenshotPath) + "-diff.png";
  return SplitPath(Stem(expectedPath)).name + "-diff.png";
}

bool CheckExpectedFrame(const Image& frame, const Image& expected, const std::string& expectedPath,
                        int tolerance, const std::string& diffPath, std::string* message) {
  std::string error;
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
  if (comparison.differing == 0) {
    if (IsRegularFile(diffPath)) std::remove(diffPath.c_str());
    return true;
  }
  *message = "the last frame differs from " + expectedPath + " in " +
             std::to_string(comparison.differing) + " of " + std::to_string(frame.pixels.size()) +
             " pixels (largest channel difference " + std::to_string(comparison.largest) +
             ", tolerance " + std::to_string(tolerance) + ")";
  if (SaveImage(comparison.difference, diffPath, &error))
    *message += "; the difference is in " + diffPath;
  else
    *message += "; " + error;
  return false;
}

}  // namespace runner
