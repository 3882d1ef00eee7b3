// Brushes made and read back through the model against the real plug-in, without Lua.
#include <gtest/gtest.h>

#include <vector>

#include "runner/model/brushes.h"
#include "runner/model/drawing.h"
#include "tests/support/model_harness.h"

namespace {

// Only the opaque words are compared whole; for 0x80405060 and 0x00A0B0C0 just the top byte
// counts, so their colour bits may come back changed.
TEST(ModelBrush, ABrushReadsBackThePixelsItWasMadeFromAndWhetherTheyCarryAlpha) {
  test::ModelRun model;
  runner::Run& run = model.run();
  runner::DisplayEntry* display = model.Open(16, 16);
  const std::vector<uint32_t> words = {0xFF102030u, 0x80405060u, 0xFF708090u,
                                       0x00A0B0C0u, 0xFFFFFFFFu, 0xFF000000u};
  runner::BrushEntry* brush =
      runner::MakeBrush(run, display, 3, 2, kVideoFlagAlpha, words.data(), false);
  ASSERT_NE(brush, nullptr);
  bool hasAlpha = false;
  std::vector<uint32_t> read = runner::ReadBrushPixels(run, *brush, &hasAlpha);
  EXPECT_TRUE(hasAlpha);
  // The size must hold before any index is used, so this is an ASSERT that ends the test.
  ASSERT_EQ(read.size(), words.size());
  // Opaque words come back as they went in; the others keep their alpha.
  EXPECT_EQ(read[0], words[0]);
  EXPECT_EQ(read[2], words[2]);
  EXPECT_EQ(read[4], words[4]);
  EXPECT_EQ(read[1] >> 24, 0x80u);
  EXPECT_EQ(read[3] >> 24, 0x00u);
}

TEST(ModelBrush, DrawingIntoATargetBrushLandsInItsPixels) {
  test::ModelRun model;
  runner::Run& run = model.run();
  runner::DisplayEntry* display = model.Open(16, 16);
  runner::BrushEntry* brush = runner::MakeBrush(run, display, 4, 4, 0, nullptr, true);
  ASSERT_NE(brush, nullptr);
  runner::Target target{brush->handle, display, brush};
  // Filling all 16 pixels first gives those outside the second rectangle a known colour.
  runner::FillRect(run, target, 0, 0, 4, 4, 0xFF000000u);
  // The last two numbers are a width and height: 2 from 1 covers columns and rows 1 and 2, four
  // pixels in all.
  runner::FillRect(run, target, 1, 1, 2, 2, 0xFF00FF00u);
  bool hasAlpha = false;
  std::vector<uint32_t> read = runner::ReadBrushPixels(run, *brush, &hasAlpha);
  ASSERT_EQ(read.size(), 16u);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
      // The mask drops the alpha byte, so only colour is compared; pixel (2,1) is index 6 and must
      // be green.
      EXPECT_EQ(read[y * 4 + x] & 0xFFFFFFu, inside ? 0x00FF00u : 0u) << x << "," << y;
    }
}

}  // namespace
