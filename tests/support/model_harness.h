// Drives the runner's model without Lua: a run object with the real plug-in linked into the test
// program, initialised with the host's services, headless on SDL's dummy drivers (as every test
// program sets them).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runner/model/run.h"

namespace test {

class ModelRun {
 public:
  ModelRun();
  // Frees the brushes, closes the displays and the plug-in.
  ~ModelRun();
  ModelRun(const ModelRun&) = delete;
  ModelRun& operator=(const ModelRun&) = delete;

  runner::Run& run() { return *run_; }
  // Opens a display of width × height (its buffer the same size unless given).
  runner::DisplayEntry* Open(int32_t width, int32_t height, int32_t bufferWidth = 0,
                             int32_t bufferHeight = 0, bool resizeBuffer = false);
  // The ARGB words of a single-buffered display's pixel buffer, row by row.
  std::vector<uint32_t> BufferPixels(runner::DisplayEntry* entry);

 private:
  std::unique_ptr<runner::Run> run_;
};

// A host bitmap of width × height opaque ARGB words.
std::unique_ptr<runner::HostImage> MakeImage(int32_t width, int32_t height,
                                             const std::vector<uint32_t>& words);

}  // namespace test
