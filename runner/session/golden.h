// The golden check of --expect-screenshot: the run's last frame against an expected image.
#pragma once

#include <string>

namespace runner {

struct Image;

// Compares `frame` with the image at `expectedPath`, pixel by pixel on red, green and blue
// (alpha is not shown, so it is not compared); a pixel differs when one channel differs by more
// than `tolerance`. On a difference, writes an image of it at `diffPath` (differing pixels red,
// the others dimmed grey) and returns false with a one-line message.
bool CheckExpectedFrame(const Image& frame, const std::string& expectedPath, int tolerance,
                        const std::string& diffPath, std::string* message);

// Where the difference image goes: beside the screenshot when there is one, else in the working
// folder, named after the expected image.
std::string DifferencePath(const std::string& screenshotPath, const std::string& expectedPath);

}  // namespace runner
