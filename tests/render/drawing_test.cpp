// Drawing primitives: the five blit paths, rectangles, pixels and lines into video bitmaps and
// displays in both modes, read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "display/display_record.h"
#include "host/bitmaps.h"
#include "host/events.h"
#include "host/memory.h"
#include "plugin/options.h"
#include "plugin/plugin_info.h"
#include "render/render_target.h"
#include "render/video_bitmap.h"
#include "tests/support/display_helpers.h"
#include "tests/support/drawing_helpers.h"
#include "tests/support/host_calls.h"

namespace {

using host::OptionList;
using test::BlitControl;
using test::Filled;
using test::Hex;
using test::Near;

// The colours have full alpha, so they can be compared exactly with what a window shows, which
// reads back with alpha 0xFF.
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
// Last value given to SetDisplayScaling. With it set, the next Flip leaves the display with a back
// buffer.
constexpr uint32_t kShownScaled = 0x20;

// A rectangle in 64-bit values, so that the sum of a position and a size taken from int32_t
// extremes cannot overflow: INT32_MAX + INT32_MAX is 4294967294, which fits.
struct Rect {
  int64_t x, y, w, h;
  // Half-open on the right and bottom: {2, 3, 3, 2} holds x 2 to 4 and y 3 to 4. A zero or
  // negative width or height holds no pixel, which the tests use for "nothing was drawn".
  bool Contains(int64_t px, int64_t py) const {
    return px >= x && px < x + w && py >= y && py < y + h;
  }
};

// A plug-in with one display; TearDown frees what the test made and closes the display before
// the memory check.
class Drawing : public test::PluginTest {
 protected:
  // Must run before Video, FillPixels or Pixel, which all use `d`. With forceFullRefresh 1 a
  // single-buffered draw shows the whole buffer, so a test may fill the buffer by hand and expect
  // that background in the window. Tests that check which rectangle was refreshed pass 0. The
  // apiVersion decides whether a blit reads opacity and matrix: 8 does, 7 does not.
  void Open(test::DisplayParams spec = {}, int forceFullRefresh = 1, int32_t apiVersion = 8) {
    OptionList options;
    options.Number("forcefullrefresh", forceFullRefresh);
    ASSERT_EQ(plugin.Init(8, apiVersion), 1);
    ASSERT_EQ(plugin.Require({&options}), 0);
    d = test::OpenTestDisplay(plugin, spec);
    ASSERT_NE(d, nullptr);
  }

  // The fixture owns the bitmap from here on and frees it in TearDown. A test that frees a bitmap
  // itself must make it with test::MakeVideoBitmap instead, or it would be freed twice.
  VideoBitmap* Video(int32_t w, int32_t h, const std::vector<uint32_t>& pixels, uint32_t flags = 0,
                     bool target = false) {
    VideoBitmap* bitmap = test::MakeVideoBitmap(plugin, d, w, h, pixels, flags, target);
    EXPECT_NE(bitmap, nullptr);
    // A failed allocation is reported above but kept out of the list, so TearDown has no null to
    // free.
    if (bitmap != nullptr) bitmaps.push_back(bitmap);
    return bitmap;
  }

  // Writes straight into the display's buffer, as a host would, without a refresh: the window
  // keeps its old content until a drawing call shows it. The buffer must exist.
  void FillPixels(uint32_t colour) {
    for (int i = 0; i < d->bufferWidth * d->bufferHeight; ++i) d->pixels[i] = colour;
  }

  // Reads the buffer, not the window. Rows follow each other without a gap, so (1, 1) in a buffer
  // 16 wide is word 17. The coordinates are not checked, and an x equal to the width would read
  // the next row.
  uint32_t Pixel(int x, int y) const { return d->pixels[y * d->bufferWidth + x]; }

  // The bitmaps go first because their textures belong to the display's renderer and would be
  // destroyed with it. The base class comes last, after everything the test allocated has been
  // given back.
  void TearDown() override {
    for (VideoBitmap* bitmap : bitmaps) plugin.ep().FreeVideoBitMap(bitmap);
    if (d != nullptr) plugin.ep().CloseDisplay(d);
    // Counts locks without a matching unlock over the whole test, so each blit test also checks
    // that its lock was released, even where the test itself looks only at pixels.
    EXPECT_EQ(host::HostBitmapCounts().openLocks, 0u) << "host bitmap locks left open";
    EXPECT_EQ(host::HostBitmapCounts().openReads, 0u) << "host pixel blocks not given back";
    test::PluginTest::TearDown();
  }

  // Stays null until Open has succeeded, which TearDown relies on.
  DisplayRecord* d = nullptr;
  std::vector<VideoBitmap*> bitmaps;
};

// Counts the pixels of `image` inside `r` that are not `inside`, and outside it not `outside`.
int Mismatches(const test::Image& image, Rect r, uint32_t inside, uint32_t outside) {
  // The comparison is exact, without the tolerance of Near, so it suits opaque colours but not
  // blended ones. Callers pass the empty rectangle {0, 0, 0, 0} to check that the whole image has
  // the `outside` colour.
  int wrong = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.At(x, y) != (r.Contains(x, y) ? inside : outside)) ++wrong;
  return wrong;
}

// ---- Path A: video bitmap into video bitmap
// ------------------------------------------------------

struct ReplaceCase {
  const char* name;
  // Added to the two flags that the test passes in both cases.
  uint32_t flags;
  uint32_t expected;
  // The blend mode the blit is expected to leave on the source texture.
  SDL_BlendMode sourceMode;
};

class VideoIntoVideo : public Drawing, public ::testing::WithParamInterface<ReplaceCase> {};

// Copies a 3 × 2 block from (1, 1) of a half-transparent red bitmap to (2, 3) of a blue one, then
// checks all 64 pixels, so a copy that strays outside its rectangle fails as well as a wrong
// colour.
TEST_P(VideoIntoVideo, ReplacesWithFlag8AndBlendsWithout) {
  const ReplaceCase& c = GetParam();
  Open();
  VideoBitmap* source = Video(4, 4, Filled(4, 4, 0x80FF0000));
  VideoBitmap* target = Video(8, 8, Filled(8, 8, kBlue), 0, true);
  BltBitMapControl control = BlitControl(1, 1, 2, 3, 3, 2);
  // In the blits of these tests 0x01 goes with a video bitmap as source and 0x04 with one as
  // destination. Together they choose this path, and they must match the pointers, which are
  // untyped.
  plugin.ep().BltBitMap(source, target, &control, 0x01 | 0x04 | c.flags);

  // The target stays selected after the blit; d->currentTarget records which texture that is.
  EXPECT_EQ(d->currentTarget, target->texture);
  test::Image image = test::ReadPixels(d, target->texture);
  // Stops the test when the readback failed or has another size, before the loops index into it.
  ASSERT_EQ(image.width, 8);
  Rect changed{2, 3, 3, 2};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint32_t want = changed.Contains(x, y) ? c.expected : kBlue;
      EXPECT_TRUE(Near(image.At(x, y), want)) << x << "," << y << ": " << Hex(image.At(x, y));
    }
  // The blend mode stays on the source; its alpha flag does not change.
  SDL_BlendMode mode;
  SDL_GetTextureBlendMode(source->texture, &mode);
  EXPECT_EQ(mode, c.sourceMode);
  // Unlike a blit with opacity onto a display, which sets hasAlpha for good, blending here leaves
  // the flag at 0.
  EXPECT_EQ(source->hasAlpha, 0u);
}

// Replace stores the source word as it is, alpha included. Blend weighs by alpha 0x80 (128 of
// 255): red is 255 · 128 / 255 = 128 = 0x80, blue is 255 · 127 / 255 = 127 = 0x7F, and alpha is
// 128 + 127 = 255, which gives 0xFF80007F.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoIntoVideo,
    ::testing::Values(ReplaceCase{"Replace", 0x08, 0x80FF0000, SDL_BLENDMODE_NONE},
                      ReplaceCase{"Blend", 0, 0xFF80007F, SDL_BLENDMODE_BLEND}),
    [](const ::testing::TestParamInfo<ReplaceCase>& info) { return info.param.name; });

// ---- Paths B and E: host bitmaps through a one-shot texture
// --------------------------------------

struct HostBlitCase {
  const char* name;
  bool mask;   // hides the left column of the source
  bool alpha;  // alpha 0x80 everywhere
  bool pens;   // pens 1 (green); with transparentPen 1 the copy blends
  // -1 where no pen is transparent. The source holds nothing but pen 1, so the value 1 makes the
  // whole block vanish and the blue target shows.
  int32_t transparentPen;
  // Blue means the target shows through. 0xFF00807F is green at alpha 0x80 over blue: 128 parts of
  // 255 green and 127 of blue.
  uint32_t left;   // expected left column of the copied 2 × 2 block
  uint32_t right;  // expected right column
};

// The source is green (0xFF00FF00, or pen 1 of the palette); the target starts blue.
const HostBlitCase kHostBlitCases[] = {
    {"Opaque", false, false, false, -1, kGreen, kGreen},
    {"Mask", true, false, false, -1, kBlue, kGreen},
    {"Alpha", false, true, false, -1, 0xFF00807F, 0xFF00807F},
    {"MaskAndAlpha", true, true, false, -1, kBlue, 0xFF00807F},
    {"Pens", false, false, true, -1, kGreen, kGreen},
    {"TransparentPen", false, false, true, 1, kBlue, kBlue},
};

// The bool chooses the destination: true blits into a video bitmap, false onto a double-buffered
// display. Both must give the same colours.
class HostBlits : public Drawing,
                  public ::testing::WithParamInterface<std::tuple<HostBlitCase, bool>> {};

TEST_P(HostBlits, DrawTheBlockWithMaskAlphaAndPensApplied) {
  const HostBlitCase& c = std::get<0>(GetParam());
  bool intoVideo = std::get<1>(GetParam());
  Open({.width = 8, .height = 8});
  // Red everywhere except pen 1, so a lookup of any other pen shows up as red.
  std::vector<uint32_t> palette(256, kRed);
  palette[1] = kGreen;
  // The words carry alpha 0x12, yet the Opaque case expects plain green: a host bitmap's own top
  // byte must not be used for blending, or the result would be nearly blue. The last argument puts
  // rows 6 pixels apart although they are 4 wide, so code that takes the width for the row length
  // reads the wrong words.
  auto argb = host::MakeArgbBitmap(4, 4, Filled(4, 4, 0x1200FF00), 6);
  auto pens = host::MakePenBitmap(4, 4, std::vector<uint8_t>(16, 1));
  auto mask =
      host::MakeMask(4, 4, std::vector<uint8_t>{0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1});
  auto alpha = host::MakeAlphaChannel(4, 4, std::vector<uint8_t>(16, 0x80));

  // Takes the 2 × 2 block at the source's top left corner to (3, 2), so the source's hidden left
  // column lands at x 3 and its visible neighbour at x 4.
  BltBitMapControl control = BlitControl(0, 0, 3, 2, 2, 2);
  control.mask = c.mask ? mask.get() : nullptr;
  control.alpha = c.alpha ? alpha.get() : nullptr;
  control.palette = palette.data();
  control.transparentPen = c.transparentPen;
  // Neither matrix nor opacity applies to host bitmaps.
  Matrix2x2 twice = {2, 0, 0, 2};
  control.matrix = &twice;
  control.opacity = 0x10;
  // 0x40 goes with a pen bitmap and must agree with the pointer chosen below.
  uint32_t flags = c.pens ? 0x40 : 0;
  void* source = c.pens ? static_cast<void*>(pens.get()) : static_cast<void*>(argb.get());

  test::Image image;
  if (intoVideo) {
    VideoBitmap* target = Video(8, 8, Filled(8, 8, kBlue), 0, true);
    plugin.ep().BltBitMap(source, target, &control, flags | 0x04);
    EXPECT_EQ(d->currentTarget, target->texture);
    image = test::ReadPixels(d, target->texture);
  } else {
    // Without double buffering the blit would go into the pixel buffer, which locks the host
    // bitmap instead of reading a block from it and handles transparent pens differently.
    plugin.ep().BeginDoubleBuffer(d);
    plugin.ep().Cls(d, kBlue);
    plugin.ep().BltBitMap(source, d, &control, flags);
    // The display has no back buffer here, so its drawing goes to the window itself, recorded as a
    // null target.
    EXPECT_EQ(d->currentTarget, nullptr);
    image = test::ReadPixels(d);
  }
  ASSERT_EQ(image.width, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint32_t want = kBlue;
      if (y >= 2 && y < 4 && x == 3) want = c.left;
      if (y >= 2 && y < 4 && x == 4) want = c.right;
      // The window has no alpha channel to show.
      if (!intoVideo) want |= 0xFF000000;
      EXPECT_TRUE(Near(image.At(x, y), want)) << x << "," << y << ": " << Hex(image.At(x, y));
    }

  // The block is fetched with a single read, and mask and alpha channel are handed to the host
  // along with it.
  ASSERT_EQ(host::ReadCalls().size(), 1u);
  const host::ReadCall& call = host::ReadCalls()[0];
  EXPECT_EQ(call.bitmap, source);
  EXPECT_EQ(call.mask, control.mask);
  EXPECT_EQ(call.alpha, control.alpha);
  // Tags 3 and 4 carry the size of the block, 2 × 2. The order matters too, because the whole list
  // is compared.
  host::TagCopy tags = {{1, 0}, {2, 0}, {3, 2}, {4, 2}};
  if (c.pens) {
    tags.push_back({5, 1});
    tags.push_back({6, reinterpret_cast<uintptr_t>(palette.data())});
    // The cast to uint32_t makes a transparent pen of -1 arrive as 0xFFFFFFFF. A direct conversion
    // to a 64-bit tag value would extend the sign and give a different number.
    tags.push_back({7, static_cast<uint32_t>(c.transparentPen)});
  }
  EXPECT_EQ(call.tags, tags);
}

// Six cases for each of the two destinations make twelve tests.
INSTANTIATE_TEST_SUITE_P(Cases, HostBlits,
                         ::testing::Combine(::testing::ValuesIn(kHostBlitCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "IntoVideoBitmap" : "OntoDisplay");
                         });

// Covers two ways to get no block: the host refuses the read, or the size is rejected before the
// host is asked.
TEST_F(Drawing, HostBlitDrawsNothingWhenTheHostGivesNoBlock) {
  Open({.width = 8, .height = 8});
  auto bitmap = host::MakeArgbBitmap(4, 4, Filled(4, 4, kGreen));
  plugin.ep().BeginDoubleBuffer(d);
  plugin.ep().Cls(d, kBlue);
  host::FailHostBitmapReads(true);
  BltBitMapControl control = BlitControl(0, 0, 0, 0, 4, 4);
  plugin.ep().BltBitMap(bitmap.get(), d, &control, 0);
  host::FailHostBitmapReads(false);
  EXPECT_EQ(Mismatches(test::ReadPixels(d), {0, 0, 0, 0}, kBlue, kBlue), 0);
  // Sizes whose byte count overflows never reach the host.
  const std::pair<int32_t, int32_t> sizes[] = {{INT32_MAX, 2}, {65536, 65536}, {-4, 4}, {4, -4}};
  // In 32-bit arithmetic 65536 · 65536 · 4 wraps to exactly 0, and INT32_MAX · 2 · 4 to a small
  // negative number, so a byte count computed that way would pass for a tiny block.
  for (auto [w, h] : sizes) {
    control = BlitControl(0, 0, 0, 0, w, h);
    plugin.ep().BltBitMap(bitmap.get(), d, &control, 0);
  }
  // The one call is the refused read above, which is recorded although it failed; the four sizes
  // in the loop added none.
  EXPECT_EQ(host::ReadCalls().size(), 1u);
}

// Stands outside the Drawing fixture because it needs the offscreen driver, so it closes the
// display and the plug-in itself before it checks the host's memory.
TEST(DrawingOffscreen, HostBlockIsFreedWhenNoTextureCanBeMade) {
  test::UseOffscreenVideo();
  test::PluginHarness plugin;
  ASSERT_EQ(plugin.Require(), 0);
  DisplayRecord* d = test::OpenTestDisplay(plugin, {.width = 8, .height = 8});
  if (d == nullptr) GTEST_SKIP() << "no offscreen renderer here";
  // Wider than the renderer's largest texture: the host's block comes back all the same.
  auto bitmap = host::MakeArgbBitmap(20000, 1, Filled(20000, 1, kGreen));
  plugin.ep().BeginDoubleBuffer(d);
  BltBitMapControl control = BlitControl(0, 0, 0, 0, 20000, 1);
  plugin.ep().BltBitMap(bitmap.get(), d, &control, 0);
  // One read shows that the host did hand out a block. Without this check, zero open reads could
  // also mean that the blit had given up before asking.
  EXPECT_EQ(host::HostBitmapCounts().reads, 1u);
  EXPECT_EQ(host::HostBitmapCounts().openReads, 0u);
  plugin.ep().CloseDisplay(d);
  plugin.Close();
  EXPECT_EQ(host::Memory().liveBlocks, 0u);
}

// ---- Path C: copy into a single-buffered display's pixel buffer
// ----------------------------------

TEST_F(Drawing, SingleBufferedBlitCopiesWordsUnchanged) {
  Open({.width = 16, .height = 12});
  std::vector<uint32_t> words(6 * 5);
  // A distinct word for each pixel, from 0x12000000 up to 0x120000CB. The top byte must survive
  // too, since this path copies words and does not blend.
  for (size_t i = 0; i < words.size(); ++i) words[i] = 0x12000000 | static_cast<uint32_t>(i * 7);
  // The pixel (3, 2) of the source. The blit starts at (2, 1) and lands at (10, 7), so this word
  // ends up at (11, 8), where the window is checked below.
  words[2 * 6 + 3] = kRed;
  auto bitmap = host::MakeArgbBitmap(6, 5, words, 9);
  BltBitMapControl control = BlitControl(2, 1, 10, 7, 3, 2);
  control.fullRefreshA = 1;
  control.fullRefreshB = 1;
  FillPixels(0);
  plugin.ep().BltBitMap(bitmap.get(), d, &control, 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      bool inside = x >= 10 && x < 13 && y >= 7 && y < 9;
      // Maps a buffer pixel back to its source word: (10, 7) comes from row 1, column 2, which is
      // words[8] = 0x12000038. The factor is 6 because `words` is packed; only the bitmap made
      // from it has rows 9 apart.
      uint32_t want = inside ? words[(y - 7 + 1) * 6 + (x - 10 + 2)] : 0;
      ASSERT_EQ(Pixel(x, y), want) << x << "," << y;
    }
  EXPECT_EQ(test::ReadPixels(d).At(11, 8), kRed);
  // A blit takes one lock for the whole rectangle, not one for each row.
  EXPECT_EQ(host::HostBitmapCounts().locks, 1u);
}

TEST_F(Drawing, SingleBufferedBlitLooksPensUpAndCopiesTheTransparentPen) {
  Open({.width = 16, .height = 12});
  std::vector<uint32_t> palette(256);
  // The pen number appears in both the alpha and the blue byte, so pen 253 becomes 0xFD0000FD and
  // a changed alpha byte is noticed.
  for (uint32_t i = 0; i < 256; ++i) palette[i] = 0x01000000 * i | i;
  auto bitmap = host::MakePenBitmap(4, 2, {0, 1, 2, 3, 250, 251, 252, 253}, {}, 7);
  BltBitMapControl control = BlitControl(0, 0, 1, 1, 4, 2);
  control.palette = palette.data();
  // Pen 2 is in the source at (2, 0) and lands at (3, 1). It is expected there as an ordinary
  // colour: this path ignores the transparent pen, whereas a blit through a texture leaves such
  // pixels out.
  control.transparentPen = 2;
  FillPixels(kWhite);
  plugin.ep().BltBitMap(bitmap.get(), d, &control, 0x40);
  EXPECT_EQ(Pixel(1, 1), palette[0]);
  EXPECT_EQ(Pixel(3, 1), palette[2]);
  // The last source pixel, (3, 1), lands at (1 + 3, 1 + 1). A wrong row length would give another
  // pen here, since the bitmap's rows are 7 apart and not 4.
  EXPECT_EQ(Pixel(4, 2), palette[253]);
  EXPECT_EQ(Pixel(0, 1), kWhite);
  EXPECT_EQ(Pixel(5, 1), kWhite);
  // Without a palette nothing can be looked up, so nothing is drawn.
  control.palette = nullptr;
  FillPixels(kWhite);
  plugin.ep().BltBitMap(bitmap.get(), d, &control, 0x40);
  EXPECT_EQ(Pixel(1, 1), kWhite);
}

TEST_F(Drawing, SingleBufferedBlitWithFlag20OnlyRefreshes) {
  // A full refresh would show all of the white buffer and hide which rectangle the blit asked for.
  Open({.width = 32, .height = 24}, /*forceFullRefresh=*/0);
  auto bitmap = host::MakeArgbBitmap(8, 8, Filled(8, 8, kRed));
  // The host drew white into the buffer itself; the blit shows only the rectangle.
  FillPixels(kWhite);
  BltBitMapControl control = BlitControl(0, 0, 4, 5, 6, 3);
  plugin.ep().BltBitMap(bitmap.get(), d, &control, 0x20);
  // The bitmap is red, so a buffer that is still white proves that no word was copied.
  for (int i = 0; i < 32 * 24; ++i) ASSERT_EQ(d->pixels[i], kWhite);
  EXPECT_EQ(Mismatches(test::ReadPixels(d), {4, 5, 6, 3}, kWhite, kBlack), 0);
  // The bitmap is locked although nothing is copied from it.
  EXPECT_EQ(host::HostBitmapCounts().locks, 1u);
}

TEST_F(Drawing, SingleBufferedBlitDrawsNothingWithoutALock) {
  Open({.width = 8, .height = 8});
  auto bitmap = host::MakeArgbBitmap(4, 4, Filled(4, 4, kRed));
  FillPixels(kWhite);
  // This switch belongs to the test host and not to the plug-in, so it is set back right after the
  // one blit it is meant for.
  host::FailHostBitmapLocks(true);
  BltBitMapControl control = BlitControl(0, 0, 0, 0, 4, 4);
  plugin.ep().BltBitMap(bitmap.get(), d, &control, 0);
  host::FailHostBitmapLocks(false);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(d->pixels[i], kWhite);
}

struct ClipCase {
  const char* name;
  // In the order in which BlitControl takes them.
  int32_t srcX, srcY, dstX, dstY, w, h;
};

class SingleBufferedBlitClipping : public Drawing,
                                   public ::testing::WithParamInterface<ClipCase> {};

// Source 6 × 5 (rows 9 apart), buffer 16 × 12: a pixel is copied only where both rectangles
// overlap their bitmaps; everything else stays 0 and nothing outside either is touched.
TEST_P(SingleBufferedBlitClipping, CopiesOnlyWhatLiesInsideBoth) {
  const ClipCase& c = GetParam();
  Open({.width = 16, .height = 12}, /*forceFullRefresh=*/0);
  std::vector<uint32_t> words(6 * 5);
  // Starts at 1 with full alpha, so no source word can be mistaken for the 0 that fills the
  // buffer.
  for (size_t i = 0; i < words.size(); ++i) words[i] = 0xFF000000 | static_cast<uint32_t>(i + 1);
  // Runs the same rectangle through word copying and through pen lookup. Pixel i holds pen i + 1,
  // and the palette turns that into 0xFF000000 | (i + 1), the same value as words[i], so one
  // expected image serves both.
  for (bool pens : {false, true}) {
    std::vector<uint8_t> penBytes(words.size());
    std::vector<uint32_t> palette(256);
    for (size_t i = 0; i < penBytes.size(); ++i) penBytes[i] = static_cast<uint8_t>(i + 1);
    for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000 | i;
    auto argb = host::MakeArgbBitmap(6, 5, words, 9);
    auto pen = host::MakePenBitmap(6, 5, penBytes, {}, 9);
    BltBitMapControl control = BlitControl(c.srcX, c.srcY, c.dstX, c.dstY, c.w, c.h);
    control.palette = palette.data();
    // Clears what the first round drew, which the second would otherwise find already in place.
    FillPixels(0);
    plugin.ep().BltBitMap(pens ? static_cast<void*>(pen.get()) : argb.get(), d, &control,
                          pens ? 0x40 : 0);
    for (int64_t y = 0; y < 12; ++y)
      for (int64_t x = 0; x < 16; ++x) {
        // The reference is worked out pixel by pixel in 64 bits, independent of any clipping
        // arithmetic. In NegativeSource, srcX is -2 and dstX is 5, so x 5 and 6 map to source
        // columns -2 and -1 and stay 0, and x 7 is the first one copied.
        int64_t sx = x - c.dstX + c.srcX;
        int64_t sy = y - c.dstY + c.srcY;
        bool copied =
            Rect{c.dstX, c.dstY, c.w, c.h}.Contains(x, y) && sx >= 0 && sy >= 0 && sx < 6 && sy < 5;
        uint32_t want = copied ? words[sy * 6 + sx] : 0;
        ASSERT_EQ(Pixel(x, y), want) << (pens ? "pens " : "words ") << x << "," << y;
      }
  }
}

// PastSourceRightAndBottom leaves 3 × 3 pixels (6 - 3 by 5 - 2), PastBufferRightAndBottom leaves 3
// × 2 (16 - 13 by 12 - 10), and HugeSize copies the whole source. FarNegativeDestination ends at
// INT32_MIN + INT32_MAX = -1, left of the buffer, so nothing is copied. The other extremes make
// 32-bit sums or differences overflow if clipping is done in int32_t.
INSTANTIATE_TEST_SUITE_P(
    Cases, SingleBufferedBlitClipping,
    ::testing::Values(
        ClipCase{"Inside", 1, 1, 3, 4, 4, 3},
        ClipCase{"PastSourceRightAndBottom", 3, 2, 0, 0, 10, 10},
        ClipCase{"NegativeSource", -2, -3, 5, 5, 6, 6},
        ClipCase{"NegativeDestination", 0, 0, -3, -2, 6, 5},
        ClipCase{"PastBufferRightAndBottom", 0, 0, 13, 10, 6, 5},
        ClipCase{"HugeSize", 0, 0, 0, 0, INT32_MAX, INT32_MAX},
        ClipCase{"FarNegativeStart", INT32_MIN, INT32_MIN, 0, 0, INT32_MAX, INT32_MAX},
        ClipCase{"FarNegativeDestination", 0, 0, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
        ClipCase{"FarPositive", INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        ClipCase{"DestinationOutside", 0, 0, 16, 0, 4, 4},
        ClipCase{"SourceOutside", 6, 0, 0, 0, 4, 4}, ClipCase{"ZeroSize", 0, 0, 0, 0, 0, 5},
        ClipCase{"NegativeSize", 2, 2, 2, 2, -3, -3}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return info.param.name; });

// A display whose buffer could not be remade has no pixels: every single-buffered path skips it.
TEST_F(Drawing, SingleBufferedDisplayWithoutBufferIsSkipped) {
  Open({.width = 8, .height = 8});
  // Makes the next host allocation fail, which is the new buffer's. The 0 below switches this off
  // again before the test allocates its bitmap.
  host::FailAllocationAt(1);
  ASSERT_EQ(plugin.ep().ChangeBufferSize(d, 16, 16), 1000);
  host::FailAllocationAt(0);
  // After the failed resize the old buffer is gone as well, and this is the state the rest of the
  // test depends on.
  ASSERT_EQ(d->pixels, nullptr);
  auto bitmap = host::MakeArgbBitmap(4, 4, Filled(4, 4, kRed));
  BltBitMapControl control = BlitControl(0, 0, 0, 0, 4, 4);
  plugin.ep().BltBitMap(bitmap.get(), d, &control, 0);
  plugin.ep().BltBitMap(bitmap.get(), d, &control, 0x20);
  plugin.ep().RectFill(d, 0, 0, 4, 4, kRed, 0);
  plugin.ep().WritePixel(d, 1, 1, kRed, 0);
  plugin.ep().Line(d, 0, 0, 3, 3, kRed, 0);
  // The missing buffer is noticed before the host bitmap is locked, and, as the next line checks,
  // before the host's own drawing services are handed a null buffer.
  EXPECT_EQ(host::HostBitmapCounts().locks, 0u);
  EXPECT_TRUE(host::RawCalls().empty());
}

// ---- Path D: video bitmap onto a double-buffered display
// -----------------------------------------

struct OpacityCase {
  const char* name;
  int32_t apiVersion;
  // -1 stands for no opacity. Otherwise the low eight bits count: 0x1FF gives 255, and 0x100 gives
  // 0, which draws nothing visible but still switches to blending.
  int32_t opacity;
  uint8_t alphaMod;
  uint32_t hasAlpha;
  SDL_BlendMode mode;
  // At 0x80 red becomes 255 · 128 / 255 = 128, hence 0xFF800000.
  uint32_t shown;  // red at this opacity over black
};

class VideoOntoDisplayOpacity : public Drawing,
                                public ::testing::WithParamInterface<OpacityCase> {};

TEST_P(VideoOntoDisplayOpacity, SetsAlphaModulationAndSwitchesToBlending) {
  const OpacityCase& c = GetParam();
  Open({.width = 8, .height = 8}, 1, c.apiVersion);
  VideoBitmap* source = Video(4, 4, Filled(4, 4, kRed));
  // A value no case expects, so a modulation of 255 proves that the blit sets it even when no
  // opacity is given.
  SDL_SetTextureAlphaMod(source->texture, 7);
  plugin.ep().BeginDoubleBuffer(d);
  plugin.ep().Cls(d, 0);
  BltBitMapControl control = BlitControl(0, 0, 2, 2, 4, 4);
  control.opacity = c.opacity;
  // Read only with HostApi 8: a matrix that would scale the copy up.
  Matrix2x2 scale = {2, 0, 0, 2};
  // If the matrix were read, the red square would come out 8 × 8 instead of the 4 × 4 checked
  // below.
  if (c.apiVersion < 8) control.matrix = &scale;
  plugin.ep().BltBitMap(source, d, &control, 0x01);

  Uint8 alphaMod = 0;
  SDL_GetTextureAlphaMod(source->texture, &alphaMod);
  EXPECT_EQ(alphaMod, c.alphaMod);
  EXPECT_EQ(source->hasAlpha, c.hasAlpha);
  SDL_BlendMode mode;
  SDL_GetTextureBlendMode(source->texture, &mode);
  EXPECT_EQ(mode, c.mode);
  test::Image image = test::ReadPixels(d);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint32_t want = Rect{2, 2, 4, 4}.Contains(x, y) ? c.shown : kBlack;
      EXPECT_TRUE(Near(image.At(x, y), want)) << x << "," << y << ": " << Hex(image.At(x, y));
    }

  // The switch to blending is for good: a later copy without opacity keeps it.
  control.opacity = -1;
  plugin.ep().BltBitMap(source, d, &control, 0x01);
  SDL_GetTextureBlendMode(source->texture, &mode);
  EXPECT_EQ(mode, c.mode);
  EXPECT_EQ(source->hasAlpha, c.hasAlpha);
  SDL_GetTextureAlphaMod(source->texture, &alphaMod);
  // The modulation, unlike the blend mode, belongs to one copy: without opacity it goes back to
  // 255, so an earlier fade does not carry over.
  EXPECT_EQ(alphaMod, 255);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoOntoDisplayOpacity,
    ::testing::Values(OpacityCase{"NoOpacity", 8, -1, 255, 0, SDL_BLENDMODE_NONE, kRed},
                      OpacityCase{"Opacity1FF", 8, 0x1FF, 255, 1, SDL_BLENDMODE_BLEND, kRed},
                      OpacityCase{"Opacity80", 8, 0x80, 0x80, 1, SDL_BLENDMODE_BLEND, 0xFF800000},
                      OpacityCase{"Opacity0", 8, 0x100, 0, 1, SDL_BLENDMODE_BLEND, kBlack},
                      OpacityCase{"HostApi7IgnoresOpacityAndMatrix", 7, 0x80, 255, 0,
                                  SDL_BLENDMODE_NONE, kRed}),
    [](const ::testing::TestParamInfo<OpacityCase>& info) { return info.param.name; });

struct MatrixCase {
  const char* name;
  int32_t w0, h0;
  Matrix2x2 matrix;
  // The part of the scaled size by which the copy is moved left and up from the control's
  // position: 0 puts the top left corner there and 0.5 the centre.
  double anchorX, anchorY;
  Rect drawn;  // where the red source lands
};

class VideoOntoDisplayMatrix : public Drawing, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(VideoOntoDisplayMatrix, ScalingOnlyDrawsTheWholeTextureAtTheAnchor) {
  const MatrixCase& c = GetParam();
  Open({.width = 64, .height = 48});
  VideoBitmap* source = Video(c.w0, c.h0, Filled(c.w0, c.h0, kRed));
  plugin.ep().BeginDoubleBuffer(d);
  plugin.ep().Cls(d, 0);
  // The control's own rectangle no longer counts once there is a matrix.
  BltBitMapControl control = BlitControl(1, 1, 20, 10, 2, 2);
  // The position (20, 10) is still used as the anchor point. The source corner (1, 1) and the size
  // 2 × 2 are what the matrix overrides.
  control.matrix = &c.matrix;
  control.anchorX = c.anchorX;
  control.anchorY = c.anchorY;
  plugin.ep().BltBitMap(source, d, &control, 0x01);
  EXPECT_EQ(Mismatches(test::ReadPixels(d), c.drawn, kRed, kBlack), 0);
}

// Size is texture size times the diagonal, at least 1: Stretch gives 10 · 2 by 6 · 0.5 = 20 × 3,
// and TinyWidth turns 0.1 into 1. The anchor's offset is cut toward zero before it is subtracted:
// -0.35 · 10 = -3.5 becomes -3, so x is 20 + 3 = 23, and 0.99 · 6 = 5.94 becomes 5, so y is 10 - 5
// = 5. Rounding down would give x 24 instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoOntoDisplayMatrix,
    ::testing::Values(
        MatrixCase{"Identity", 10, 6, {1, 0, 0, 1}, 0, 0, {20, 10, 10, 6}},
        MatrixCase{"IdentityCentred", 10, 6, {1, 0, 0, 1}, 0.5, 0.5, {15, 7, 10, 6}},
        MatrixCase{"AnchorTruncatesTowardZero", 10, 6, {1, 0, 0, 1}, -0.35, 0.99, {23, 5, 10, 6}},
        MatrixCase{"Stretch", 10, 6, {2, 0, 0, 0.5}, 0, 0, {20, 10, 20, 3}},
        MatrixCase{"TinyWidthIsOnePixel", 100, 6, {0.001, 0, 0, 1}, 0, 0, {20, 10, 1, 6}},
        MatrixCase{"ZeroAndNegativeBecomeOne", 10, 6, {0, 0, 0, -3}, 0, 0, {20, 10, 1, 1}}),
    [](const ::testing::TestParamInfo<MatrixCase>& info) { return info.param.name; });

TEST_F(Drawing, QuarterTurnOfA100By50BitmapFillsA50By100Box) {
  Open({.width = 200, .height = 160});
  // Left half red, right half blue.
  std::vector<uint32_t> pixels(100 * 50);
  // Two colours make the direction of the turn visible; a bitmap of one colour would look the same
  // turned either way.
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) pixels[y * 100 + x] = x < 50 ? kRed : kBlue;
  VideoBitmap* source = Video(100, 50, pixels);
  plugin.ep().BeginDoubleBuffer(d);
  plugin.ep().Cls(d, 0);
  Matrix2x2 quarter = {0, -1, 1, 0};
  BltBitMapControl control = BlitControl(0, 0, 60, 40, 100, 50);
  control.matrix = &quarter;
  control.anchorX = 0.5;
  control.anchorY = 0.5;
  plugin.ep().BltBitMap(source, d, &control, 0x01);

  // The box, 50 × 100, has its top left corner at (60 - 50, 40 - 25); turned by -90 degrees the
  // right half of the bitmap ends up on top.
  test::Image image = test::ReadPixels(d);
  // The anchor's offset comes from the unturned size, 100 × 50, and not from the turned box. With
  // the box's own 50 × 100 the corner would be at (35, -10).
  Rect box{10, 15, 50, 100};
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 200; ++x) {
      // Edges of the turned copy may round either way; the rest is exact.
      bool edge = (x == box.x || x == box.x + box.w - 1 || y == box.y ||
                   y == box.y + box.h / 2 - 1 || y == box.y + box.h / 2 || y == box.y + box.h - 1);
      if (edge) continue;
      uint32_t want = !box.Contains(x, y) ? kBlack : y < box.y + box.h / 2 ? kBlue : kRed;
      ASSERT_EQ(image.At(x, y), want) << x << "," << y;
    }
}

TEST_F(Drawing, RenderTransformedClearsTheBoxAtTheOriginAndCentresTheCopy) {
  // Calls RenderTransformed directly, with a texture of the test's own as target, so that both the
  // cleared area and the copy can be read back.
  Open({.width = 64, .height = 48});
  VideoBitmap* source = Video(10, 4, Filled(10, 4, kRed));
  SDL_Texture* target =
      SDL_CreateTexture(d->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 40, 30);
  ASSERT_NE(target, nullptr);
  // Selecting through this function rather than SDL keeps d->currentTarget in step with the
  // renderer.
  SelectRenderTarget(d, target);
  // Blue differs from the transparent 0 left by the clear and from the red of the copy, so all
  // three areas can be told apart.
  SDL_SetRenderDrawColor(d->renderer, 0, 0, 255, 255);
  SDL_RenderClear(d->renderer);
  // A half turn at scale 1: box 10 × 4 at (20, 20) holds the copy; the clear covers (0, 0, 10, 4).
  Matrix2x2 half = {-1, 0, 0, -1};
  RenderTransformed(d, 20, 20, &half, 10, 4, 10, 4, source->texture, 1);
  test::Image image = test::ReadPixels(d, target);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      uint32_t want = Rect{0, 0, 10, 4}.Contains(x, y)     ? 0u
                      : Rect{20, 20, 10, 4}.Contains(x, y) ? kRed
                                                           : kBlue;
      ASSERT_EQ(image.At(x, y), want) << x << "," << y;
    }
  // The clear's colour and blend mode stay set.
  SDL_BlendMode mode;
  // Blend mode NONE is what makes the clear write transparent pixels instead of blending them into
  // nothing. Because it stays set, later drawing must choose its own mode.
  SDL_GetRenderDrawBlendMode(d->renderer, &mode);
  EXPECT_EQ(mode, SDL_BLENDMODE_NONE);
  // Deselects the texture before it is destroyed, so that d->currentTarget is not left pointing at
  // it.
  SelectRenderTarget(d, nullptr);
  SDL_DestroyTexture(target);
}

// ---- RectFill, WritePixel and Line
// ---------------------------------------------------------------

enum class Dest { kVideoBitmap, kDoubleBuffered, kSingleBuffered };
// The values of Op and Dest are indexes into the name tables in PrimitiveName, so the order here
// and there must agree.
enum class Op { kRectFill, kWritePixel, kLine, kLineReversed };

struct PrimitiveCase {
  Op op;
  // Must match the coordinates in Draw. Both ends of a line are drawn: from (1, 2) to (6, 2) is 6
  // pixels, and from (3, 5) up to (3, 1) is 5, with the rectangle starting at the smaller end.
  Rect covered;  // the pixels the operation sets
};

const PrimitiveCase kPrimitiveCases[] = {
    {Op::kRectFill, {2, 3, 4, 2}},
    {Op::kWritePixel, {5, 6, 1, 1}},
    {Op::kLine, {1, 2, 6, 1}},
    {Op::kLineReversed, {3, 1, 1, 5}},
};

class Primitives : public Drawing,
                   public ::testing::WithParamInterface<std::tuple<PrimitiveCase, Dest>> {
 protected:
  // The destination is untyped, so the flags must say what it is: 0x02 for a video bitmap, and
  // without it a display.
  void Draw(void* destination, Op op, uint32_t colour, uint32_t flags) {
    switch (op) {
      case Op::kRectFill:
        plugin.ep().RectFill(destination, 2, 3, 4, 2, colour, flags);
        break;
      case Op::kWritePixel:
        plugin.ep().WritePixel(destination, 5, 6, colour, flags);
        break;
      case Op::kLine:
        plugin.ep().Line(destination, 1, 2, 6, 2, colour, flags);
        break;
      case Op::kLineReversed:
        plugin.ep().Line(destination, 3, 5, 3, 1, colour, flags);
        break;
    }
  }
};

// Draws twice: first with alpha 0, which must leave a renderer target alone, then in opaque green,
// which must set the listed pixels and no others.
TEST_P(Primitives, SetExactlyTheirPixelsAndAlpha0ChangesNothing) {
  const auto& [c, dest] = GetParam();
  Open({.width = 10, .height = 8});
  void* destination = d;
  uint32_t flags = 0;
  // Null makes ReadPixels read the display; for a video bitmap it becomes that bitmap's texture.
  SDL_Texture* texture = nullptr;
  uint32_t background = kBlue;
  if (dest == Dest::kVideoBitmap) {
    VideoBitmap* target = Video(10, 8, Filled(10, 8, kBlue), 0, true);
    destination = target;
    texture = target->texture;
    flags = 0x02;
  } else if (dest == Dest::kDoubleBuffered) {
    plugin.ep().BeginDoubleBuffer(d);
    plugin.ep().Cls(d, kBlue);
  } else {
    FillPixels(kBlue);
  }

  // A colour with alpha 0 blends into nothing on the renderer; the pixel buffer takes it as is.
  Draw(destination, c.op, 0x00FF0000, flags | 0x100);
  test::Image image = test::ReadPixels(d, texture);
  if (dest == Dest::kSingleBuffered) {
    // The window cannot show the alpha byte, so the buffer itself is compared here: it holds
    // 0x00FF0000 unchanged.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x)
        ASSERT_EQ(Pixel(x, y), c.covered.Contains(x, y) ? 0x00FF0000 : kBlue) << x << "," << y;
    // The first draw did change the buffer, so the blue background is restored for the second.
    FillPixels(kBlue);
  } else {
    EXPECT_EQ(Mismatches(image, {0, 0, 0, 0}, kBlue, kBlue), 0);
  }

  Draw(destination, c.op, kGreen, flags);
  image = test::ReadPixels(d, texture);
  // In the single-buffered case the blue around the shape comes from FillPixels, and it reaches
  // the window because Open asked for full refreshes.
  EXPECT_EQ(Mismatches(image, c.covered, kGreen, background), 0);
  if (dest == Dest::kSingleBuffered) {
    // Drawing into the pixel buffer is done by the host's raw services, while the renderer paths
    // below must not call them at all.
    ASSERT_FALSE(host::RawCalls().empty());
    const host::RawCall& call = host::RawCalls().back();
    EXPECT_EQ(call.pixels, d->pixels);
    EXPECT_EQ(call.colour, kGreen);
    EXPECT_EQ(call.one, 1);
    // Tag 3 tells the host the buffer's height, 8; the other two both carry 10, the width.
    EXPECT_EQ(call.tags, (host::TagCopy{{2, 10}, {1, 10}, {3, 8}}));
  } else {
    // The draw colour and blend mode stay set on the renderer.
    Uint8 r, g, b, a;
    SDL_GetRenderDrawColor(d->renderer, &r, &g, &b, &a);
    // Alpha is widened before the shift because a Uint8 is promoted to int, where 255 << 24 does
    // not fit.
    EXPECT_EQ((uint32_t{a} << 24) | (r << 16) | (g << 8) | b, kGreen);
    SDL_BlendMode mode;
    SDL_GetRenderDrawBlendMode(d->renderer, &mode);
    EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);
    EXPECT_TRUE(host::RawCalls().empty());
  }
}

// Gives names such as LineReversedIntoSingleBuffered, which are unique for each pair, as gtest
// requires.
std::string PrimitiveName(const ::testing::TestParamInfo<std::tuple<PrimitiveCase, Dest>>& info) {
  static const char* const ops[] = {"RectFill", "WritePixel", "Line", "LineReversed"};
  static const char* const dests[] = {"VideoBitmap", "DoubleBuffered", "SingleBuffered"};
  return std::string(ops[static_cast<int>(std::get<0>(info.param).op)]) + "Into" +
         dests[static_cast<int>(std::get<1>(info.param))];
}

// Four operations into three destinations make twelve tests.
INSTANTIATE_TEST_SUITE_P(Cases, Primitives,
                         ::testing::Combine(::testing::ValuesIn(kPrimitiveCases),
                                            ::testing::Values(Dest::kVideoBitmap,
                                                              Dest::kDoubleBuffered,
                                                              Dest::kSingleBuffered)),
                         PrimitiveName);

struct RefreshCase {
  const char* name;
  Op op;
  int32_t a, b, c, e;  // RectFill x, y, w, h; WritePixel x, y; Line x1, y1, x2, y2
  Rect refreshed;
};

class SingleBufferedRefresh : public Drawing, public ::testing::WithParamInterface<RefreshCase> {};

// The host's buffer is white, the window black: a partial refresh shows exactly the rectangle.
TEST_P(SingleBufferedRefresh, ShowsTheChangedRectangleClippedToTheBuffer) {
  const RefreshCase& c = GetParam();
  Open({.width = 32, .height = 24}, /*forceFullRefresh=*/0);
  // The buffer is white already and the operations draw white, so they change no word. What turns
  // white in the window is exactly the area that was refreshed.
  FillPixels(kWhite);
  switch (c.op) {
    case Op::kRectFill:
      plugin.ep().RectFill(d, c.a, c.b, c.c, c.e, kWhite, 0);
      break;
    case Op::kWritePixel:
      plugin.ep().WritePixel(d, c.a, c.b, kWhite, 0);
      break;
    default:
      plugin.ep().Line(d, c.a, c.b, c.c, c.e, kWhite, 0);
      break;
  }
  EXPECT_EQ(Mismatches(test::ReadPixels(d), c.refreshed, kWhite, kBlack), 0);
}

// A line refreshes the box around its ends, both included: from (10, 20) to (5, 3) that is 10 - 5
// + 1 = 6 wide and 20 - 3 + 1 = 18 high, in either direction. RectFillOverEdges keeps -3 + 10 = 7
// columns and 24 - 20 = 4 rows. RectFillHuge ends at INT32_MIN + INT32_MAX = -1 and so refreshes
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SingleBufferedRefresh,
    ::testing::Values(
        RefreshCase{"LineReversedEnds", Op::kLine, 10, 20, 5, 3, {5, 3, 6, 18}},
        RefreshCase{"LineForward", Op::kLine, 5, 3, 10, 20, {5, 3, 6, 18}},
        RefreshCase{"LinePoint", Op::kLine, 7, 7, 7, 7, {7, 7, 1, 1}},
        RefreshCase{"LineFarEnds", Op::kLine, INT32_MIN, 2, INT32_MAX, 30, {0, 2, 32, 22}},
        RefreshCase{"LineOutside", Op::kLine, -9, -9, -2, -1, {0, 0, 0, 0}},
        RefreshCase{"RectFill", Op::kRectFill, 3, 4, 5, 6, {3, 4, 5, 6}},
        RefreshCase{"RectFillOverEdges", Op::kRectFill, -3, 20, 10, 10, {0, 20, 7, 4}},
        RefreshCase{"RectFillHuge",
                    Op::kRectFill,
                    INT32_MIN,
                    INT32_MIN,
                    INT32_MAX,
                    INT32_MAX,
                    {0, 0, 0, 0}},
        RefreshCase{"WritePixel", Op::kWritePixel, 31, 23, 0, 0, {31, 23, 1, 1}},
        RefreshCase{"WritePixelOutside", Op::kWritePixel, 32, 0, 0, 0, {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<RefreshCase>& info) { return info.param.name; });

struct BadRectCase {
  int32_t x, y, w, h;
};

class SingleBufferedBadRectangles : public Drawing,
                                    public ::testing::WithParamInterface<BadRectCase> {};

// The host here knows nothing of tag 3 and clips rows at 0 only: the plug-in's own clipping keeps
// every fill and pixel inside the buffer.
TEST_P(SingleBufferedBadRectangles, StayInsideTheBufferWhateverTheHostClips) {
  const BadRectCase& c = GetParam();
  Open({.width = 16, .height = 12});
  FillPixels(0);
  host::HonourRawHeightTag(false);
  plugin.ep().RectFill(d, c.x, c.y, c.w, c.h, kRed, 0);
  plugin.ep().WritePixel(d, c.x, c.y, kGreen, 0);
  host::HonourRawHeightTag(true);
  Rect r{c.x, c.y, c.w, c.h};
  for (int64_t y = 0; y < 12; ++y)
    for (int64_t x = 0; x < 16; ++x) {
      // The pixel is written after the fill at the same corner, so green wins there. With a size
      // of -4 × -4 the fill sets nothing, but the pixel at (0, 0) is still expected.
      uint32_t want = (x == c.x && y == c.y) ? kGreen : r.Contains(x, y) ? kRed : 0;
      ASSERT_EQ(Pixel(x, y), want) << x << "," << y;
    }
  // Looks at what the host was given as well as at the result: a fill must arrive already clipped,
  // so {10, 8, 100, 100} may reach at most column 16 and row 12. The sums are made in 64 bits so
  // that an unclipped INT32_MAX fails the check instead of overflowing.
  for (const host::RawCall& call : host::RawCalls()) {
    if (call.service == "RectFill") {
      EXPECT_GE(call.coordinates[0], 0);
      EXPECT_GE(call.coordinates[1], 0);
      EXPECT_LE(int64_t{call.coordinates[0]} + call.coordinates[2], 16);
      EXPECT_LE(int64_t{call.coordinates[1]} + call.coordinates[3], 12);
    }
  }
}

// The cases just past an edge matter because rows are packed: an unclipped pixel at (16, 0) would
// land in word 16, which is (0, 1), and one at (0, 12) would lie behind the buffer's end.
INSTANTIATE_TEST_SUITE_P(Cases, SingleBufferedBadRectangles,
                         ::testing::Values(BadRectCase{2, 3, 4, 5}, BadRectCase{10, 8, 100, 100},
                                           BadRectCase{-5, -5, 8, 8},
                                           BadRectCase{3, 11, 2, INT32_MAX},
                                           BadRectCase{0, 12, 4, 4}, BadRectCase{16, 0, 4, 4},
                                           BadRectCase{0, 0, -4, -4},
                                           BadRectCase{INT32_MAX, INT32_MAX, INT32_MAX, 1},
                                           BadRectCase{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                                           BadRectCase{-1, 0, INT32_MAX, INT32_MAX}));

TEST_F(Drawing, RendererPathsTakeBadRectanglesAndLines) {
  Open({.width = 16, .height = 12});
  VideoBitmap* target = Video(8, 8, Filled(8, 8, 0), 0, true);
  struct {
    // For Line the last two values serve as the second end point, not as a size.
    int32_t x, y, w, h;
  } cases[] = {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
               {-5, -5, 1000000, 1000000},
               {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
               {4, 4, -100, -100}};
  // The first round draws into the video bitmap while the display is still single-buffered, the
  // second while it is double-buffered, when the display is drawn to as well.
  for (bool doubleBuffered : {false, true}) {
    if (doubleBuffered) plugin.ep().BeginDoubleBuffer(d);
    for (auto c : cases) {
      plugin.ep().RectFill(target, c.x, c.y, c.w, c.h, kRed, 0x02);
      plugin.ep().WritePixel(target, c.x, c.y, kRed, 0x02);
      plugin.ep().Line(target, c.x, c.y, c.w, c.h, kRed, 0x02);
      if (doubleBuffered) {
        plugin.ep().RectFill(d, c.x, c.y, c.w, c.h, kRed, 0);
        plugin.ep().WritePixel(d, c.x, c.y, kRed, 0);
        plugin.ep().Line(d, c.x, c.y, c.w, c.h, kRed, 0);
      }
    }
  }
  // The second case covers the whole target.
  EXPECT_EQ(Mismatches(test::ReadPixels(d, target->texture), {0, 0, 8, 8}, kRed, kRed), 0);
}

TEST_F(Drawing, RendererBlitsTakeBadRectangles) {
  Open({.width = 16, .height = 12});
  VideoBitmap* source = Video(4, 4, Filled(4, 4, kRed));
  VideoBitmap* target = Video(8, 8, Filled(8, 8, 0), 0, true);
  // The variable hides the namespace of the same name for plain uses, but a name before :: is
  // looked up among namespaces and types only, so host::HostBitmapCounts() below still works.
  auto host = host::MakeArgbBitmap(4, 4, Filled(4, 4, kGreen));
  plugin.ep().BeginDoubleBuffer(d);
  // Each rectangle goes through the four renderer blits: video or host bitmap, into a video bitmap
  // or onto the display.
  for (auto c : {BlitControl(INT32_MIN, INT32_MIN, 0, 0, INT32_MAX, INT32_MAX),
                 BlitControl(-3, -3, -3, -3, 10, 10), BlitControl(2, 2, 6, 6, 100, 100),
                 BlitControl(0, 0, INT32_MAX, INT32_MAX, 4, 4), BlitControl(0, 0, 0, 0, -4, 4)}) {
    plugin.ep().BltBitMap(source, target, &c, 0x05);
    plugin.ep().BltBitMap(source, d, &c, 0x01);
    plugin.ep().BltBitMap(host.get(), target, &c, 0x04);
    plugin.ep().BltBitMap(host.get(), d, &c, 0);
  }
  // Nothing to compare beyond this: no sanitizer report, every host block given back (TearDown).
  EXPECT_EQ(host::HostBitmapCounts().openReads, 0u);
}

// ---- Render targets
// ------------------------------------------------------------------------------

TEST_F(Drawing, FreeingTheTargetBitmapMakesTheNextDrawSelectAgain) {
  Open({.width = 16, .height = 12});
  // Made without the fixture's Video because the test frees it itself.
  VideoBitmap* first = test::MakeVideoBitmap(plugin, d, 8, 8, Filled(8, 8, 0), 0, true);
  ASSERT_NE(first, nullptr);
  plugin.ep().RectFill(first, 0, 0, 8, 8, kRed, 0x02);
  ASSERT_EQ(d->currentTarget, first->texture);
  plugin.ep().FreeVideoBitMap(first);
  // Both the plug-in's record and SDL's own target must be reset. If the record kept the old
  // pointer, a new texture at the same address would pass for one already selected, and the
  // drawing would go elsewhere.
  EXPECT_EQ(d->currentTarget, nullptr);
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), nullptr);

  // A new texture, possibly at the freed one's address, is still selected before drawing.
  VideoBitmap* second = Video(8, 8, Filled(8, 8, 0), 0, true);
  plugin.ep().RectFill(second, 1, 1, 2, 2, kGreen, 0x02);
  EXPECT_EQ(d->currentTarget, second->texture);
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), second->texture);
  EXPECT_EQ(Mismatches(test::ReadPixels(d, second->texture), {1, 1, 2, 2}, kGreen, 0), 0);

  // Drawing to the same target again leaves the renderer alone.
  SDL_SetRenderTarget(d->renderer, nullptr);
  // The target was changed behind the plug-in's back. WritePixel compares with d->currentTarget,
  // which still names this texture, and therefore does not select it again. Code that calls
  // SDL_SetRenderTarget directly must restore the target itself, as the last line here does.
  plugin.ep().WritePixel(second, 0, 0, kGreen, 0x02);
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), nullptr);
  SDL_SetRenderTarget(d->renderer, second->texture);
}

TEST_F(Drawing, DoubleBufferedDrawingGoesToTheBackBufferWhileThereIsOne) {
  Open({.width = 16, .height = 12});
  VideoBitmap* source = Video(4, 4, Filled(4, 4, kRed));
  plugin.ep().BeginDoubleBuffer(d);
  host::SetDisplayScaling(d, {32, 24, 0, kShownScaled});
  // The test counts on a back buffer once the host has reported scaling and one Flip has followed.
  ASSERT_EQ(plugin.ep().Flip(d), 0);
  ASSERT_NE(d->backBuffer, nullptr);
  plugin.ep().RectFill(d, 0, 0, 16, 12, kBlack, 0);
  BltBitMapControl control = BlitControl(0, 0, 3, 3, 4, 4);
  plugin.ep().BltBitMap(source, d, &control, 0x01);
  plugin.ep().WritePixel(d, 10, 10, kGreen, 0);
  EXPECT_EQ(d->currentTarget, d->backBuffer);
  test::Image back = test::ReadPixels(d, d->backBuffer);
  EXPECT_EQ(back.At(3, 3), kRed);
  EXPECT_EQ(back.At(6, 6), kRed);
  // The copy covers 3 to 6 in both directions, so (6, 6) is its last pixel and (7, 7) the first
  // one outside.
  EXPECT_EQ(back.At(7, 7), kBlack);
  EXPECT_EQ(back.At(10, 10), kGreen);
}

// Matrices that are not numbers, infinite or absurdly large: a transformed copy either draws or
// draws nothing, and never makes SDL fail (each copy is carried out at once).
TEST_F(Drawing, TransformedBlitsTakeDegenerateMatrices) {
  Open({.width = 16, .height = 12});
  VideoBitmap* source = Video(4, 4, Filled(4, 4, kRed));
  plugin.ep().BeginDoubleBuffer(d);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Matrix2x2 matrices[] = {
      {nan, 0, 0, 1},    {nan, nan, nan, nan}, {inf, 1, 1, inf},  {1e9, 1e-9, 0, 1},
      {1, 1e-9, 0, 1e9}, {0, 0, 0, 0},         {-1e300, 1, 1, 1}, {1e-300, 1e-300, 1e-300, 1e-300}};
  for (const Matrix2x2& matrix : matrices) {
    BltBitMapControl control = BlitControl(0, 0, 2, 2, 4, 4);
    control.matrix = &matrix;
    // Neither value fits an int, and converting such a double to int is undefined in C++, so the
    // anchor is tested together with each matrix.
    control.anchorX = nan;
    control.anchorY = 1e300;
    plugin.ep().BltBitMap(source, d, &control, 0x01);
    SDL_RenderFlush(d->renderer);
    // The same matrix also goes through the other transformed path, where a new bitmap is made as
    // a turned copy of an existing one. The {0, 0} entry ends the list.
    TagItem tags[] = {{kVideoTagSource, reinterpret_cast<uintptr_t>(source)},
                      {kVideoTagSourceWidth, 4},
                      {kVideoTagSourceHeight, 4},
                      {kVideoTagMatrix, reinterpret_cast<uintptr_t>(&matrix)},
                      {kVideoTagDisplay, reinterpret_cast<uintptr_t>(d)},
                      {0, 0}};
    VideoBitmap* copy = plugin.ep().AllocVideoBitMap(8, 8, 0x2, tags);
    // A matrix that leaves nothing to draw must still give a bitmap, not a failure.
    ASSERT_NE(copy, nullptr);
    plugin.ep().FreeVideoBitMap(copy);
  }
}

}  // namespace
