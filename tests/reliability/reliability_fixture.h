// A required plug-in with one display, the video bitmaps a test makes, an optional script state
// with the `sdl` library, and measures of the process's memory for soak tests.
#pragma once

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "display/display_record.h"
#include "render/video_bitmap.h"
#include "tests/support/display_helpers.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/window_census.h"

namespace test {

class ReliabilityTest : public PluginTest {
 protected:
  void TearDown() override;

  // Requires the plug-in (audio adapter off unless asked) and opens a display; nullptr params
  // open none.
  void Start(const DisplayParams* params, bool audio = false);
  void Start(const DisplayParams& params = {}) { Start(&params); }

  // A video bitmap of the display from `pixels`, freed at TearDown.
  VideoBitmap* Video(int32_t width, int32_t height, const std::vector<uint32_t>& pixels,
                     uint32_t flags = 0, bool target = false);

  // A script state with the `sdl` library; `display` and the bitmaps given become the globals
  // `d`, `b1`, `b2`, ...
  void StartScript(const std::vector<VideoBitmap*>& bitmaps);
  // Runs `code`; false when it raises an error, whose text goes to `error` and host error code
  // (0 for an error without one) to `errorCode`.
  bool Run(const char* code, std::string* error = nullptr, int* errorCode = nullptr);

  // The SDL windows that exist now.
  std::set<Uint32> Windows() { return census_.Take(); }

  DisplayRecord* d = nullptr;
  std::vector<VideoBitmap*> bitmaps;
  lua_State* L = nullptr;

 private:
  WindowCensus census_;
};

// Bytes of the process's heap in use (the sanitizer's count under a sanitizer), and its
// resident set once the allocator has given back what it keeps free.
size_t HeapInUse();
size_t ResidentBytes();

}  // namespace test
