// The faults the fuzzers found, each pinned by the behaviour that replaced it. Their inputs are
// kept in fuzz/regressions/ and replayed by scripts/fuzz.sh.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/bitmaps.h"
#include "plugin/entry_points.h"
#include "render/render_target.h"
#include "tests/reliability/reliability_fixture.h"
#include "tests/support/drawing_helpers.h"

namespace {

using test::BlitControl;
using test::Filled;
using test::Hex;

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kBlack = 0xFF000000;
constexpr int32_t kFar = 1 << 30;

class Regressions : public test::ReliabilityTest {
 protected:
  // Pixels of `image` that differ from what `expected` says for their place.
  template <typename Expected>
  static int Mismatches(const test::Image& image, Expected expected) {
    int wrong = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        if (image.At(x, y) != expected(x, y)) ++wrong;
    return wrong;
  }
};

// Where a line or a fill lands: the double-buffered display itself or a render-target bitmap.
struct Destination {
  const char* name;
  bool bitmap;
};

class FarShapes : public Regressions, public ::testing::WithParamInterface<Destination> {
 protected:
  void SetUp() override {
    Start({.width = 16, .height = 12});
    plugin.ep().BeginDoubleBuffer(d);
    plugin.ep().Cls(d, 0);
    if (GetParam().bitmap) target = Video(16, 12, Filled(16, 12, kBlack), 0, true);
  }
  void* Dest() { return target != nullptr ? static_cast<void*>(target) : d; }
  uint32_t Flags() const { return target != nullptr ? 0x02 : 0; }
  test::Image Picture() {
    return test::ReadPixels(d, target != nullptr ? target->texture : nullptr);
  }

  VideoBitmap* target = nullptr;
};

// SDL made one point per pixel of the whole line before clipping: 2^31 points here.
TEST_P(FarShapes, LineWithFarEndsDrawsItsVisiblePart) {
  plugin.ep().Line(Dest(), -kFar, -kFar, kFar, kFar, kRed, Flags());
  EXPECT_EQ(Mismatches(Picture(), [](int x, int y) { return x == y ? kRed : kBlack; }), 0);
}

// SDL added these edges in 32-bit integers and filled outside the target.
TEST_P(FarShapes, FillWithEdgesBeyond32BitSumsDrawsOnlyWhatIsSeen) {
  plugin.ep().RectFill(Dest(), kFar, kFar, kFar, kFar, kRed, Flags());
  plugin.ep().WritePixel(Dest(), INT32_MAX, INT32_MAX, kRed, Flags());
  EXPECT_EQ(Mismatches(Picture(), [](int, int) { return kBlack; }), 0);
  plugin.ep().RectFill(Dest(), -kFar, 3, INT32_MAX, 2, kRed, Flags());
  EXPECT_EQ(Mismatches(Picture(), [](int, int y) { return y == 3 || y == 4 ? kRed : kBlack; }), 0);
}

INSTANTIATE_TEST_SUITE_P(Destinations, FarShapes,
                         ::testing::Values(Destination{"Display", false},
                                           Destination{"VideoBitmap", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// SDL resized the window to 263 × 2^30 and the software renderer asked for a frame of 1 TB.
TEST_F(Regressions, WindowSizeBeyondWhatSdlCreatesIsRefused) {
  Start({.width = 64, .height = 48});
  plugin.ep().SizeMoveDisplay(d, 3, 4, 263, kFar);
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(d->window, &w, &h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(d->window, &x, &y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
  plugin.ep().SizeMoveDisplay(d, 3, 4, kMaxWindowSide / 256, 20);
  SDL_GetWindowSize(d->window, &w, &h);
  EXPECT_EQ(w, kMaxWindowSide / 256);
  EXPECT_EQ(h, 20);
}

// An 8-bit bitmap blitted without the pen flag was read as 32-bit words, four times past its
// rows.
TEST_F(Regressions, PenBitmapBlittedWithoutThePenFlagIsNotRead) {
  Start({.width = 48, .height = 32});
  auto pens = host::MakePenBitmap(33, 17, std::vector<uint8_t>(33 * 17, 1),
                                  std::vector<uint32_t>(256, kRed), 40);
  for (int i = 0; i < d->bufferWidth * d->bufferHeight; ++i) d->pixels[i] = kBlue;
  BltBitMapControl control = BlitControl(0, 0, 0, 0, 33, 17);
  plugin.ep().BltBitMap(pens.get(), d, &control, 0);
  EXPECT_EQ(d->pixels[0], kBlue);
  EXPECT_EQ(d->pixels[16 * 48 + 32], kBlue);
  std::vector<uint32_t> palette(256, kRed);
  control.palette = palette.data();
  plugin.ep().BltBitMap(pens.get(), d, &control, 0x40);
  EXPECT_EQ(d->pixels[16 * 48 + 32], kRed);
  EXPECT_EQ(host::HostBitmapCounts().openLocks, 0u);
}

// SDL cut the source rectangle to the texture but not the destination, stretched the rest over
// it, and the software renderer built the whole destination first: 30 GB for a rectangle 2^29
// high. The copy is 1:1 now, like the single-buffered one.
TEST_F(Regressions, VideoBlitBeyondTheSourceCopiesOnlyWhatExists) {
  Start({.width = 16, .height = 12});
  VideoBitmap* source = Video(4, 4, Filled(4, 4, kRed));
  VideoBitmap* target = Video(8, 8, Filled(8, 8, kBlue), 0, true);
  BltBitMapControl control = BlitControl(-2, 0, 0, 0, 8, 8);
  plugin.ep().BltBitMap(source, target, &control, 0x01 | 0x04 | 0x08);
  EXPECT_EQ(Mismatches(test::ReadPixels(d, target->texture),
                       [](int x, int y) { return x >= 2 && x < 6 && y < 4 ? kRed : kBlue; }),
            0);
  control = BlitControl(0, 0, -3, 5, 15, 1 << 29);
  plugin.ep().BltBitMap(source, target, &control, 0x01 | 0x04 | 0x08);
  EXPECT_EQ(test::ReadPixels(d, target->texture).At(0, 5), kRed);
  EXPECT_EQ(test::ReadPixels(d, target->texture).At(1, 5), kBlue);

  plugin.ep().BeginDoubleBuffer(d);
  plugin.ep().Cls(d, 0);
  control = BlitControl(1, 1, 10, 8, 100, 100);
  plugin.ep().BltBitMap(source, d, &control, 0x01);
  EXPECT_EQ(Mismatches(
                test::ReadPixels(d),
                [](int x, int y) { return x >= 10 && x < 13 && y >= 8 && y < 11 ? kRed : kBlack; }),
            0);
}

// A copy of another video bitmap made a render-target texture of any size: 16 GB here.
TEST_F(Regressions, CopyLargerThanAnyBufferFails) {
  Start({.width = 16, .height = 12});
  VideoBitmap* source = Video(4, 4, Filled(4, 4, kRed));
  TagItem tags[] = {{kVideoTagSource, reinterpret_cast<uintptr_t>(source)},
                    {kVideoTagDisplay, reinterpret_cast<uintptr_t>(d)},
                    {0, 0}};
  EXPECT_EQ(plugin.ep().AllocVideoBitMap(65535, 65535, kVideoFlagFromVideo, tags), nullptr);
  VideoBitmap* copy = plugin.ep().AllocVideoBitMap(6, 6, kVideoFlagFromVideo, tags);
  ASSERT_NE(copy, nullptr);
  bitmaps.push_back(copy);
}

// A transformed copy is built whole by the software renderer, turned box included.
TEST_F(Regressions, TransformedCopyTooLargeToBuildDrawsNothing) {
  Start({.width = 16, .height = 12});
  VideoBitmap* source = Video(20, 10, Filled(20, 10, kRed));
  plugin.ep().BeginDoubleBuffer(d);
  plugin.ep().Cls(d, 0);
  double scale = 1e5;
  Matrix2x2 matrix = {scale * std::cos(0.5), -scale * std::sin(0.5), scale * std::sin(0.5),
                      scale * std::cos(0.5)};
  BltBitMapControl control = BlitControl(0, 0, 8, 6, 20, 10);
  control.matrix = &matrix;
  control.anchorX = 0.5;
  control.anchorY = 0.5;
  plugin.ep().BltBitMap(source, d, &control, 0x01);
  EXPECT_EQ(Mismatches(test::ReadPixels(d), [](int, int) { return kBlack; }), 0);
  // The same turn at a size that fits is drawn.
  matrix = {std::cos(0.5), -std::sin(0.5), std::sin(0.5), std::cos(0.5)};
  plugin.ep().BltBitMap(source, d, &control, 0x01);
  EXPECT_EQ(test::ReadPixels(d).At(8, 6), kRed);
}

// SDL's software renderer crashed turning a copy by NaN degrees; a script's angle reached it
// unchecked, and so did source rectangles whose edges overflow SDL's 32-bit sums.
TEST_F(Regressions, ScriptCopiesSdlCannotMakeDrawNothing) {
  Start({.width = 16, .height = 12});
  VideoBitmap* brush = Video(4, 4, Filled(4, 4, kRed));
  StartScript({brush});
  plugin.ep().BeginDoubleBuffer(d);
  plugin.ep().Cls(d, 0);
  for (const char* code : {"sdl.RenderCopy(d, b1, nil, nil, 0/0)",
                           "sdl.RenderCopy(d, b1, nil, {x=1, y=1, w=4, h=4}, math.huge)",
                           "sdl.RenderCopy(d, b1, nil, {x=1, y=1, w=4, h=4}, -math.huge, nil, 1)",
                           "sdl.RenderCopy(d, b1, {x=2147483647, y=0, w=10, h=10}, nil)",
                           "sdl.RenderCopy(d, b1, nil, {x=0, y=0, w=1073741824, h=1073741824})"}) {
    std::string error;
    EXPECT_TRUE(Run(code, &error)) << code << ": " << error;
    SDL_RenderFlush(d->renderer);
    EXPECT_EQ(Mismatches(test::ReadPixels(d), [](int, int) { return kBlack; }), 0) << code;
  }
  EXPECT_TRUE(Run("sdl.RenderCopy(d, b1, {x=-2, y=-2, w=4, h=4}, {x=5, y=5, w=2, h=2}, 90)"));
  EXPECT_EQ(test::ReadPixels(d).At(5, 5), kRed);
}

// A script's scale or logical size decides how many points SDL makes for a line: one per
// logical pixel. A broken logical size left the cut line 2^28 points long (2 GB).
TEST_F(Regressions, ScriptLinesAtTinyOrBrokenScalesStayAffordable) {
  Start({.width = 16, .height = 12});
  StartScript({});
  plugin.ep().BeginDoubleBuffer(d);
  plugin.ep().Cls(d, 0);
  ASSERT_TRUE(
      Run("sdl.RenderSetLogicalSize(d, -3, -1) "
          "sdl.RenderDrawLine(d, 16385, 16384, -2147483649, -1)"));
  ASSERT_TRUE(
      Run("sdl.RenderSetLogicalSize(d, 0, 0) sdl.RenderSetScale(d, 1e-5, 1e-5) "
          "sdl.RenderDrawLine(d, -1073741824, -1073741824, 1073741824, 1073741824)"));
  SDL_RenderFlush(d->renderer);
  EXPECT_EQ(Mismatches(test::ReadPixels(d), [](int, int) { return kBlack; }), 0)
      << "more than a million points after the cut: not drawn";
  ASSERT_TRUE(
      Run("sdl.RenderSetScale(d, 1/64, 1/64) sdl.SetRenderDrawColor(d, 255, 0, 0) "
          "sdl.RenderDrawLine(d, -1073741824, -1073741824, 1073741824, 1073741824)"));
  SDL_RenderFlush(d->renderer);
  EXPECT_EQ(Mismatches(test::ReadPixels(d), [](int x, int y) { return x == y ? kRed : kBlack; }),
            0);
}

}  // namespace
