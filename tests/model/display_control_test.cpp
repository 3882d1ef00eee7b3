// Display control through the model against the real plug-in, without Lua: the buffer's size,
// a window's new size answered at once, the monitor lists, pointer images.
#include <gtest/gtest.h>

#include <vector>

#include "runner/model/displays.h"
#include "runner/model/errors.h"
#include "runner/model/pointers.h"
#include "runner/model/window_control.h"
#include "tests/support/model_harness.h"

namespace {

using runner::DisplayEntry;

TEST(ModelWindow, ANewBufferSizeIsTheDisplaysAndItsPixelBuffers) {
  test::ModelRun model;
  DisplayEntry* entry = model.Open(64, 48);
  runner::SetBufferSize(model.run(), entry, 32, 16);
  EXPECT_EQ(entry->bufferWidth, 32);
  EXPECT_EQ(entry->bufferHeight, 16);
  // The pixels are counted as well as the fields: 512 must remain of the 3072 that 64 by 48 had.
  EXPECT_EQ(model.BufferPixels(entry).size(), 32u * 16u);
}

TEST(ModelWindow, MovingAWindowAnswersItsNewSizeAndABufferThatFollowsIt) {
  test::ModelRun model;
  DisplayEntry* entry = model.Open(64, 48, 0, 0, true);
  runner::MoveDisplay(model.run(), entry, 10, 20, 80, 60);
  int width = 0, height = 0;
  // SDL is asked straight after the move, with no event handled in between, so the new size must
  // already hold.
  SDL_GetWindowSize(entry->window, &width, &height);
  EXPECT_EQ(width, 80);
  EXPECT_EQ(height, 60);
  EXPECT_EQ(entry->bufferWidth, 80);
  EXPECT_EQ(entry->bufferHeight, 60);
  EXPECT_EQ(entry->bufferError, 0);
}

TEST(ModelWindow, TheMonitorListsAreCopiedUpToTheirEndAndAMissingMonitorIsAHostError) {
  test::ModelRun model;
  std::vector<MonitorRecord> monitors = runner::MonitorList(model.run());
  ASSERT_GE(monitors.size(), 1u);
  EXPECT_GT(monitors[0].width, 0);
  EXPECT_GT(monitors[0].height, 0);
  std::vector<ScreenModeRecord> modes = runner::ScreenModeList(model.run(), 0, "monitor 1");
  // An empty mode list passes too; only modes that are listed need a positive width.
  for (const ScreenModeRecord& mode : modes) EXPECT_GT(mode.width, 0);
  // The index counts from 0 and the name from 1, so 99 goes with "monitor 100" as 0 does with
  // "monitor 1".
  EXPECT_THROW(runner::ScreenModeList(model.run(), 99, "monitor 100"), runner::HostError);
}

TEST(ModelPointer, APointerImageKeepsThePartsPixelsHeadlessWithoutACursor) {
  test::ModelRun model;
  std::vector<uint32_t> words(4 * 3);
  // Each word carries its own index in the low bits, so a copied pixel tells which place it came
  // from.
  for (size_t i = 0; i < words.size(); ++i) words[i] = 0xFF000000u | static_cast<uint32_t>(i);
  auto image = test::MakeImage(4, 3, words);
  auto pointer = runner::MakePointer(model.run(), *image->bitmap, 1, 1, 2, 2, 1, 0);
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(pointer->cursor, nullptr);  // SDL's dummy driver makes no pointer images
  // The 2 by 2 part at (1,1) is cut with the image's row length of 4: 1*4+1 gives 5 and 6, 2*4+1
  // gives 9 and 10.
  EXPECT_EQ(pointer->pixels, (std::vector<uint32_t>{words[5], words[6], words[9], words[10]}));
  EXPECT_TRUE(model.run().required);
}

}  // namespace
