// A plug-in required with SDL running, a Lua state with the `sdl` library registered as the host
// registers it, and helpers that run script text and report its results or its error.
#pragma once

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "display/display_record.h"
#include "render/video_bitmap.h"
#include "tests/support/plugin_harness.h"

namespace test {

class LibraryTest : public PluginTest {
 protected:
  explicit LibraryTest(Linkage linkage = Linkage::kLinked) : PluginTest(linkage) {}
  void SetUp() override;
  void TearDown() override;

  // Runs `code`; the results, converted with tostring and joined by ",", or "error: <message>".
  std::string Eval(const std::string& code);
  // Runs `code`, expecting it to raise an error: the error's host code, 0 for an error without
  // one (an argument error of the script language), -1 when nothing was raised.
  int ErrorCode(const std::string& code);
  // The message of the error `code` raises ("" when none).
  std::string ErrorMessage(const std::string& code);
  // The `argument` field of the error `code` raises ("" when none).
  std::string ErrorArgument(const std::string& code);

  // A display opened through the plug-in's OpenDisplay, registered with the host and given to the
  // script as the global `name`; closed at the end of the test.
  DisplayRecord* MakeDisplay(const char* name, int width = 64, int height = 48);
  // A display whose renderer is a block SDL does not recognise, so every renderer call fails;
  // known to the host and given to the script as the global `name`.
  DisplayRecord* MakeBrokenDisplay(const char* name);
  // A video bitmap of `display` made by the plug-in's AllocVideoBitMap from `pixels` (row by row)
  // with offscreen rendering and scale quality as they are, registered with the host and given
  // to the script as the global `name`; freed at the end of the test.
  VideoBitmap* AllocBrush(const char* name, DisplayRecord* display, int width, int height,
                          const std::vector<uint32_t>& pixels, uint32_t flags = 0);
  // The same with a static texture or, for SDL_TEXTUREACCESS_TARGET, a render-target texture;
  // the display's own target is selected again afterwards.
  VideoBitmap* MakeBrush(const char* name, DisplayRecord* display, int width, int height,
                         const std::vector<uint32_t>& pixels, int access = SDL_TEXTUREACCESS_STATIC,
                         uint32_t flags = 0);
  VideoBitmap* MakeBrush(const char* name, DisplayRecord* display, int width, int height,
                         uint32_t fill, int access = SDL_TEXTUREACCESS_STATIC, uint32_t flags = 0);
  // A video bitmap whose texture SDL does not recognise.
  VideoBitmap* MakeBrokenBrush(const char* name);
  // The ARGB pixel at (x, y) of the renderer's current target.
  static uint32_t Pixel(DisplayRecord* display, int x, int y);
  // Clears the current target to `colour`; the draw colour stays as it was.
  static void ClearTo(DisplayRecord* display, uint32_t colour);

  // Registers `display` with the host and makes it the script global `name`.
  void SetDisplayGlobal(const char* name, DisplayRecord* display);

  lua_State* L = nullptr;

 private:
  std::vector<DisplayRecord*> opened_;
  std::vector<std::unique_ptr<DisplayRecord>> displays_;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  std::vector<std::unique_ptr<VideoBitmap>> brushes_;
  std::vector<VideoBitmap*> allocated_;
};

}  // namespace test
