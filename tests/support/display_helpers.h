// Shared helpers for tests that open displays through the plug-in and look at what they show.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "display/display_record.h"
#include "plugin/host_api.h"
#include "tests/support/plugin_harness.h"

namespace test {

// What OpenTestDisplay asks for. Fields left out take these defaults; write for instance
// OpenTestDisplay(plugin, {.width = 32, .height = 16, .flags = kDisplaySizeable}).
struct DisplayParams {
  int32_t width = 64;
  int32_t height = 48;
  int32_t bufferWidth = 0;   // tag 1; 0 takes the window's width
  int32_t bufferHeight = 0;  // tag 2; 0 takes the window's height
  uint32_t flags = 0;        // display flags of OpenDisplay
  int32_t x = 10;
  int32_t y = 10;
  void* hostDisplay = nullptr;  // tag 5; null leaves the tag out
  uint32_t linearScaling = 0;   // tag 12
  const char* title = "Tarnwick test";
};

// The OpenDisplay tag list for `params`: tags 1 and 2, then 5 and 12 when set, then `extra`, then
// the end item.
std::vector<TagItem> DisplayTags(const DisplayParams& params,
                                 const std::vector<TagItem>& extra = {});

// Opens a display through the plug-in's OpenDisplay entry point; null when it fails. The plug-in
// must have been required already (plugin.Require()). Close it with plugin.ep().CloseDisplay.
DisplayRecord* OpenTestDisplay(PluginHarness& plugin, const DisplayParams& params = {});

// Pixels read back from a renderer, 0xAARRGGBB, one row every `width` words.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels.at(static_cast<size_t>(y) * width + x); }
};

// Reads what `target` of the display's renderer holds (null: the window, as last presented with
// the software renderer). The renderer's SDL target is put back afterwards, so the display's
// currentTarget stays true.
Image ReadPixels(DisplayRecord* d, SDL_Texture* target = nullptr);

// Makes SDL use its offscreen video driver, whose OpenGL renderer makes no texture larger than
// 16384 pixels a side. Call before plugin.Require(). The OpenGL driver keeps some blocks until the
// process ends; under LeakSanitizer they are not reported.
void UseOffscreenVideo();

// Empties SDL's event queue (window creation queues events of its own).
void FlushSdlEvents();

}  // namespace test
