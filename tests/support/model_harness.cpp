/*
 * Sets up a runner's run object around the linked plug-in and lets tests open displays and read
 * their buffers. The constructor links the entry points before it calls InitPlugin through them,
 * and Open and BufferPixels work on that same run. MakeImage stands apart and needs no run.
 */
#include "tests/support/model_harness.h"

#include <gtest/gtest.h>

#include "host/services.h"
#include "runner/model/brushes.h"
#include "runner/model/displays.h"
#include "tests/support/plugin_harness.h"

namespace test {

ModelRun::ModelRun() : run_(std::make_unique<runner::Run>()) {
  runner::Run& run = *run_;
  LinkEntryPoints(&run.plugin);
  run.headless = true;
  run.loop.clock.Start(false);
  run.info.hostVersion = 8;
  if (run.plugin.entries.InitPlugin(&run.info, host::Api()) != 1)
    ADD_FAILURE() << "InitPlugin failed";
  run.initialised = true;
}

ModelRun::~ModelRun() {
  runner::Run& run = *run_;
  // Tear-down goes opposite to set-up: brushes and displays first, while the plug-in is still
  // initialised, then ClosePlugin; run_ itself is destroyed only after this body.
  runner::FreeAllBrushes(run);
  runner::CloseAllDisplays(run);
  if (run.initialised) run.plugin.entries.ClosePlugin();
}

runner::DisplayEntry* ModelRun::Open(int32_t width, int32_t height, int32_t bufferWidth,
                                     int32_t bufferHeight, bool resizeBuffer) {
  runner::DisplaySpec spec;
  spec.width = width;
  spec.height = height;
  // Zero or a negative size takes the window's, each side for itself: Open(64, 48, 128) has a
  // buffer of 128 × 48.
  spec.bufferWidth = bufferWidth > 0 ? bufferWidth : width;
  spec.bufferHeight = bufferHeight > 0 ? bufferHeight : height;
  spec.resizeBuffer = resizeBuffer;
  return runner::OpenDisplay(*run_, spec);
}

std::vector<uint32_t> ModelRun::BufferPixels(runner::DisplayEntry* entry) {
  host::RawBuffer buffer;
  if (!runner::DisplayPixelBuffer(*run_, entry, &buffer)) return {};
  // The words are copied, so the result does not change when the display is drawn to later.
  return std::vector<uint32_t>(buffer.pixels,
                               buffer.pixels + static_cast<size_t>(buffer.width) * buffer.height);
}

std::unique_ptr<runner::HostImage> MakeImage(int32_t width, int32_t height,
                                             const std::vector<uint32_t>& words) {
  auto image = std::make_unique<runner::HostImage>();
  image->bitmap = host::MakeArgbBitmap(width, height, words);
  return image;
}

}  // namespace test
