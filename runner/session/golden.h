// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
//
// Golden checks: a frame compared with the picture it is expected to be.
#pragma once

#include <cstddef>
#include <string>

#include "runner/media/image.h"

namespace runner {

// How a frame compares with its expected picture, on red, green and blue (alpha is not shown, so
// it is not compared): a pixel differs when one channel differs by more than the tolerance.
struct FrameComparison {
  bool sameSize = false;
  size_t differing = 0;  // pixels
  int largest = 0;       // the largest channel difference of any pixel
  // The differing pixels red, the others dimmed grey.
  Image difference;
};
FrameComparison CompareFrames(const Image& actual, const Image& expected, int tolerance);

// Compares `frame` with `expected`, the golden picture read from `expectedPath` before the run. On
// a difference, writes an image of it at `diffPath` and returns false with a one-line message;
// when they match, a difference image left there by an earlier run is removed, so that what is
// on disk is this run's verdict.
bool CheckExpectedFrame(const Image& frame, const Image& expected, const std::string& expectedPath,
                        int tolerance, const std::string& diffPath, std::string* message);

// Where the difference image goes: beside the screenshot when there is one, else in the working
// folder, named after the expected image.
std::string DifferencePath(const std::string& screenshotPath, const std::string& expectedPath);

}  // namespace runner
