#include "runner/session/golden.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "runner/session/capture.h"
#include "runner/model/state.h"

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

std::string Stem(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

}  // namespace

std::string DifferencePath(const std::string& screenshotPath, const std::string& expectedPath) {
  if (!screenshotPath.empty()) return Stem(screenshotPath) + "-diff.png";
  std::string stem = Stem(expectedPath);
  size_t slash = stem.rfind('/');
  if (slash != std::string::npos) stem = stem.substr(slash + 1);
  return stem + "-diff.png";
}

bool CheckExpectedFrame(const Image& frame, const std::string& expectedPath, int tolerance,
                        const std::string& diffPath, std::string* message) {
  Image expected;
  bool hasAlpha = false;
  std::string error;
  if (!LoadImageFile(expectedPath, &expected, &hasAlpha, &error)) {
    *message = "--expect-screenshot " + error;
    return false;
  }
  if (frame.pixels.empty()) {
    *message = "no frame was presented on a display to compare with " + expectedPath;
    return false;
  }
  if (expected.width != frame.width || expected.height != frame.height) {
    *message = "the last frame is " + std::to_string(frame.width) + "x" +
               std::to_string(frame.height) + ", " + expectedPath + " is " +
               std::to_string(expected.width) + "x" + std::to_string(expected.height);
    return false;
  }
  Image difference;
  difference.width = frame.width;
  difference.height = frame.height;
  difference.pixels.resize(frame.pixels.size());
  size_t differing = 0;
  int largest = 0;
  for (size_t i = 0; i < frame.pixels.size(); ++i) {
    uint32_t actual = frame.pixels[i];
    int d = ChannelDifference(actual, expected.pixels[i]);
    largest = std::max(largest, d);
    if (d > tolerance) {
      ++differing;
      difference.pixels[i] = 0xFFFF0000u;
    } else {
      uint32_t grey = (((actual >> 16) & 0xFF) + ((actual >> 8) & 0xFF) + (actual & 0xFF)) / 9;
      difference.pixels[i] = 0xFF000000u | grey << 16 | grey << 8 | grey;
    }
  }
  if (differing == 0) return true;
  *message = "the last frame differs from " + expectedPath + " in " + std::to_string(differing) +
             " of " + std::to_string(frame.pixels.size()) + " pixels (largest channel difference " +
             std::to_string(largest) + ", tolerance " + std::to_string(tolerance) + ")";
  if (SaveImage(difference, diffPath, &error))
    *message += "; the difference is in " + diffPath;
  else
    *message += "; " + error;
  return false;
}

}  // namespace runner
