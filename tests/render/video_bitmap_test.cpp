// Video bitmaps: every way of making one, the scale-quality hint, reading pixels back, freeing,
// the alpha method, and the entry points as the host sees them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "display/display_record.h"
#include "host/events.h"
#include "host/memory.h"
#include "plugin/options.h"
#include "render/render_target.h"
#include "render/video_bitmap.h"
#include "tests/support/display_helpers.h"
#include "tests/support/drawing_helpers.h"
#include "tests/support/run_program.h"

namespace {

using test::Filled;
using test::Hex;

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kShownScaled = 0x20;

// Pixels whose alpha and colour must survive unchanged.
const std::vector<uint32_t> kPixels = {0xFF112233, 0x80FF0000, 0x00ABCDEF,
                                       0xFFFFFFFF, 0x01020304, 0x7F7F7F7F};

// The fixture opens one 32 by 24 display per test and keeps a list of the bitmaps still to be
// freed. Tests get bitmaps through Alloc and may give them back early through Free; what is left
// goes in TearDown.
class VideoBitmaps : public test::PluginTest {
 protected:
  void SetUp() override {
    // A failed assertion here skips the test body but not TearDown, so TearDown has to cope with d
    // still being null.
    ASSERT_EQ(plugin.Require(), 0);
    d = test::OpenTestDisplay(plugin, {.width = 32, .height = 24});
    ASSERT_NE(d, nullptr);
  }

  // The order matters: the bitmaps go while their display is still open, then the display.
  // offscreenRender is a global, so it is set back to 0 to keep the next test from making its
  // bitmaps as render targets.
  void TearDown() override {
    offscreenRender = 0;
    for (VideoBitmap* bitmap : bitmaps) plugin.ep().FreeVideoBitMap(bitmap);
    if (d != nullptr) plugin.ep().CloseDisplay(d);
    test::PluginTest::TearDown();
  }

  // Takes the tag list by value and appends the display tag and the {0, 0} terminator, so callers
  // pass a list without either and can reuse it. A null result is returned but not recorded, which
  // lets tests expect failure through this same helper.
  VideoBitmap* Alloc(int32_t w, int32_t h, uint32_t flags, std::vector<TagItem> tags) {
    tags.push_back({kVideoTagDisplay, reinterpret_cast<uintptr_t>(d)});
    tags.push_back({0, 0});
    VideoBitmap* bitmap = plugin.ep().AllocVideoBitMap(w, h, flags, tags.data());
    if (bitmap != nullptr) bitmaps.push_back(bitmap);
    return bitmap;
  }

  void Free(VideoBitmap* bitmap) {
    // Taken off the list first, otherwise TearDown would free the same bitmap a second time.
    std::erase(bitmaps, bitmap);
    plugin.ep().FreeVideoBitMap(bitmap);
  }

  static TagItem Source(const void* source) {
    return {kVideoTagSource, reinterpret_cast<uintptr_t>(source)};
  }

  static int Access(VideoBitmap* bitmap) {
    // No SDL access mode has the value -1, so a query that fails cannot look like an expected
    // result.
    int access = -1;
    SDL_QueryTexture(bitmap->texture, nullptr, &access, nullptr, nullptr);
    return access;
  }

  static SDL_BlendMode Mode(VideoBitmap* bitmap) {
    SDL_BlendMode mode = SDL_BLENDMODE_INVALID;
    SDL_GetTextureBlendMode(bitmap->texture, &mode);
    return mode;
  }

  // Makes the display's back buffer by presenting it scaled.
  void MakeBackBuffer() {
    // 64 by 48 is twice the display's 32 by 24 in each direction, so the Flip below has scaling to
    // do and needs the back buffer.
    host::SetDisplayScaling(d, {64, 48, 0, kShownScaled});
    ASSERT_EQ(plugin.ep().Flip(d), 0);
    // A failed assertion returns from this helper alone; the calling test continues.
    ASSERT_NE(d->backBuffer, nullptr);
  }

  // Null before SetUp has opened the display, and again once a test has closed it itself; TearDown
  // reads null as nothing to close.
  DisplayRecord* d = nullptr;
  std::vector<VideoBitmap*> bitmaps;
};

// One way of making a bitmap from raw pixels, with the state expected afterwards. The offscreen
// value is copied into the global offscreenRender before the allocation; access and mode are what
// SDL must report for the texture.
struct PixelCase {
  const char* name;
  uint32_t flags;
  int32_t offscreen;
  int access;
  uint32_t hasAlpha;
  SDL_BlendMode mode;
};

class VideoBitmapFromPixels : public VideoBitmaps,
                              public ::testing::WithParamInterface<PixelCase> {};

TEST_P(VideoBitmapFromPixels, HoldsThePixelsUnchanged) {
  const PixelCase& c = GetParam();
  offscreenRender = c.offscreen;
  // 3 by 2 uses exactly the six entries of kPixels.
  VideoBitmap* bitmap = Alloc(3, 2, c.flags, {Source(kPixels.data())});
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->width, 3);
  EXPECT_EQ(bitmap->height, 2);
  EXPECT_EQ(bitmap->display, d);
  EXPECT_EQ(bitmap->hasAlpha, c.hasAlpha);
  EXPECT_EQ(Access(bitmap), c.access);
  EXPECT_EQ(Mode(bitmap), c.mode);
  // An offscreen bitmap becomes the display's render target.
  SDL_Texture* target = c.offscreen != 0 ? bitmap->texture : nullptr;
  // Checked before the pixels are read back, because ReadVideoPixels selects a render target of
  // its own.
  EXPECT_EQ(d->currentTarget, target);
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), target);
  std::vector<uint32_t> pixels = test::VideoPixels(plugin, bitmap);
  // Fatal on purpose: the loop below indexes kPixels by the size of the result.
  ASSERT_EQ(pixels.size(), kPixels.size());
  for (size_t i = 0; i < pixels.size(); ++i)
    EXPECT_EQ(Hex(pixels[i]), Hex(kPixels[i])) << "pixel " << i;
}

// 0xFFE4 leaves the bits 0x1, 0x2, 0x8 and 0x10 clear and sets the others of the low sixteen, so
// the result must equal that of flags 0. The offscreen value -7 shows that being nonzero is what
// counts, not being 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoBitmapFromPixels,
    ::testing::Values(
        PixelCase{"Static", 0, 0, SDL_TEXTUREACCESS_STATIC, 0, SDL_BLENDMODE_NONE},
        PixelCase{"StaticWithAlpha", 0x1, 0, SDL_TEXTUREACCESS_STATIC, 1, SDL_BLENDMODE_BLEND},
        PixelCase{"OtherFlagsUnread", 0xFFE4, 0, SDL_TEXTUREACCESS_STATIC, 0, SDL_BLENDMODE_NONE},
        PixelCase{"Offscreen", 0, 1, SDL_TEXTUREACCESS_TARGET, 0, SDL_BLENDMODE_NONE},
        PixelCase{"OffscreenWithAlpha", 0x1, -7, SDL_TEXTUREACCESS_TARGET, 1, SDL_BLENDMODE_BLEND}),
    [](const ::testing::TestParamInfo<PixelCase>& info) { return info.param.name; });

TEST_F(VideoBitmaps, WithoutPixelsIsTransparentBlack) {
  // The snapshot is taken before either bitmap exists, so each pass has to free its bitmap before
  // the block counts can be compared.
  host::MemoryStats before = host::Memory();
  for (int32_t offscreen : {0, 1}) {
    offscreenRender = offscreen;
    // The list carries no source tag, which is what asks for a blank bitmap; the passes cover a
    // static texture and then a render target.
    VideoBitmap* bitmap = Alloc(5, 4, 0, {{kVideoTagSmooth, 0}});
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(test::VideoPixels(plugin, bitmap), Filled(5, 4, 0));
    Free(bitmap);
  }
  // The blank buffer was only borrowed.
  EXPECT_EQ(host::Memory().liveBlocks, before.liveBlocks);
}

// Smoothing can be asked for by flag 0x10 or by kVideoTagSmooth; mode is the scale mode the
// finished texture must have.
struct SmoothCase {
  const char* name;
  uint32_t flags;
  std::vector<TagItem> tags;
  SDL_ScaleMode mode;
};

class VideoBitmapSmoothing : public VideoBitmaps,
                             public ::testing::WithParamInterface<SmoothCase> {};

// The texture is made while the hint reads "linear"; afterwards it reads the configured quality,
// whether the allocation worked or not.
TEST_P(VideoBitmapSmoothing, HintIsLinearOnlyDuringTheAllocation) {
  const SmoothCase& c = GetParam();
  // The configured quality and the hint start out equal, so the source bitmap is made with nearest
  // scaling whatever an earlier test left behind.
  std::strcpy(scaleQuality, "nearest");
  SDL_SetHint("SDL_RENDER_SCALE_QUALITY", "nearest");
  VideoBitmap* source = Alloc(2, 2, 0, {Source(kPixels.data())});
  ASSERT_NE(source, nullptr);
  std::vector<TagItem> tags = c.tags;
  // Flag 0x2 changes what the source tag points to: a VideoBitmap when set, raw 32-bit pixels when
  // clear.
  if ((c.flags & 0x2) != 0)
    tags.push_back(Source(source));
  else
    tags.push_back(Source(kPixels.data()));

  // The configured quality differs from what the hint said before, so the reset is visible.
  std::strcpy(scaleQuality, "best");
  VideoBitmap* bitmap = Alloc(3, 2, c.flags, tags);
  ASSERT_NE(bitmap, nullptr);
  SDL_ScaleMode mode;
  SDL_GetTextureScaleMode(bitmap->texture, &mode);
  EXPECT_EQ(mode, c.mode);
  // A smooth allocation sets the hint and then resets it from scaleQuality, giving "best". One
  // that did not ask for smoothing leaves the hint alone, so it still says "nearest".
  const char* expected = c.mode == SDL_ScaleModeLinear ? "best" : "nearest";
  EXPECT_STREQ(SDL_GetHint("SDL_RENDER_SCALE_QUALITY"), expected);

  // A failed allocation puts the hint back as well.
  SDL_SetHint("SDL_RENDER_SCALE_QUALITY", "nearest");
  // Zero width makes the allocation fail. The tags can be used again because Alloc added its
  // display and terminator entries to its own copy.
  EXPECT_EQ(Alloc(0, 2, c.flags, tags), nullptr);
  EXPECT_STREQ(SDL_GetHint("SDL_RENDER_SCALE_QUALITY"), expected);
  // scaleQuality outlives the test, so it goes back to the value later tests start from.
  std::strcpy(scaleQuality, "nearest");
}

// Tag4LaterZero gives the same tag twice, 1 and then 0, and expects nearest: the later entry wins.
// FromVideoBitmap combines 0x10 with 0x2, so smoothing is also covered when the source is another
// bitmap.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoBitmapSmoothing,
    ::testing::Values(SmoothCase{"Flag10", 0x10, {}, SDL_ScaleModeLinear},
                      SmoothCase{"Tag4", 0, {{kVideoTagSmooth, 1}}, SDL_ScaleModeLinear},
                      SmoothCase{"Tag4LaterZero",
                                 0,
                                 {{kVideoTagSmooth, 1}, {kVideoTagSmooth, 0}},
                                 SDL_ScaleModeNearest},
                      SmoothCase{"NotAskedFor", 0, {}, SDL_ScaleModeNearest},
                      SmoothCase{"FromVideoBitmap", 0x12, {}, SDL_ScaleModeLinear}),
    [](const ::testing::TestParamInfo<SmoothCase>& info) { return info.param.name; });

// The parameter is the source's alpha flag. It doubles as the allocation flags, since 0x1 is the
// alpha bit, and as the expected hasAlpha.
class VideoBitmapStretched : public VideoBitmaps, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(VideoBitmapStretched, CopiesTheSourceAndItsAlphaFlag) {
  uint32_t sourceAlpha = GetParam();
  const std::vector<uint32_t> quads = {kRed, 0x80FF0000, 0x00123456, kBlue};
  VideoBitmap* source = Alloc(2, 2, sourceAlpha, {Source(quads.data())});
  ASSERT_NE(source, nullptr);
  // The copy is always requested with 0x1, yet its alpha flag must follow the source. With
  // parameter 0 the result is 0, which shows that the bit has no effect together with 0x2.
  VideoBitmap* copy = Alloc(4, 4, 0x2 | 0x1, {Source(source)});
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->hasAlpha, sourceAlpha);
  EXPECT_EQ(Mode(copy), sourceAlpha != 0 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
  // The source's blend mode must be the same after the copy as its alpha flag implies, even though
  // the translucent pixels have to arrive unblended.
  EXPECT_EQ(Mode(source), sourceAlpha != 0 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
  EXPECT_EQ(Access(copy), SDL_TEXTUREACCESS_TARGET);
  // offscreenRender is 0 here, so being made from a video bitmap is enough to make the copy a
  // target and select it.
  EXPECT_EQ(d->currentTarget, copy->texture);
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), copy->texture);

  test::Image image = test::ReadPixels(d, copy->texture);
  ASSERT_EQ(image.width, 4);
  // Each source pixel covers a 2 by 2 block. For x = 3, y = 2 the index is (2 / 2) * 2 + 3 / 2 =
  // 3, which is kBlue. The exact comparison relies on nearest scaling; linear would mix colours at
  // the block edges.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(Hex(image.At(x, y)), Hex(quads[(y / 2) * 2 + x / 2])) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(AlphaFlag, VideoBitmapStretched, ::testing::Values(0u, 1u));

struct TransformCase {
  const char* name;
  Matrix2x2 matrix;
  int32_t width, height;       // the new bitmap
  std::vector<uint32_t> rows;  // expected, as 'r', 'b' or '.' (transparent black) per pixel
};

class VideoBitmapTransformed : public VideoBitmaps,
                               public ::testing::WithParamInterface<TransformCase> {};

// The source, 4 × 2, is red on the left half and blue on the right.
TEST_P(VideoBitmapTransformed, ClearsTheBitmapAndDrawsTheSourceCentred) {
  const TransformCase& c = GetParam();
  const std::vector<uint32_t> halves = {kRed, kRed, kBlue, kBlue, kRed, kRed, kBlue, kBlue};
  VideoBitmap* source = Alloc(4, 2, 0, {Source(halves.data())});
  ASSERT_NE(source, nullptr);
  // The source size tags repeat the real size, 4 by 2, while the new bitmap's size is given
  // separately. The matrix is passed by address and belongs to the test parameter, so it outlives
  // the call.
  VideoBitmap* copy = Alloc(c.width, c.height, 0x2,
                            {Source(source),
                             {kVideoTagSourceWidth, 4},
                             {kVideoTagSourceHeight, 2},
                             {kVideoTagMatrix, reinterpret_cast<uintptr_t>(&c.matrix)}});
  ASSERT_NE(copy, nullptr);
  test::Image image = test::ReadPixels(d, copy->texture);
  ASSERT_EQ(image.width, c.width);
  // Pixels become letters so that a mismatch prints as a readable picture. Anything other than the
  // three expected values, such as a blended edge pixel, turns into '?' and fails the comparison.
  std::string got;
  for (uint32_t pixel : image.pixels)
    got += pixel == kRed ? 'r' : pixel == kBlue ? 'b' : pixel == 0 ? '.' : '?';
  std::string want(c.rows.begin(), c.rows.end());
  EXPECT_EQ(got, want);
}

std::vector<uint32_t> Rows(const std::string& text) {
  return std::vector<uint32_t>(text.begin(), text.end());
}

// The quarter turn brings the blue right half to the top, hence two rows of bb above two of rr. At
// half size the 4 by 2 source becomes 2 by 1; centred in 6 by 4 it starts at column (6 - 2) / 2 =
// 2 and falls in row 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoBitmapTransformed,
    ::testing::Values(TransformCase{"QuarterTurn", {0, -1, 1, 0}, 2, 4, Rows("bbbbrrrr")},
                      TransformCase{"HalfSizeInALargerBox",
                                    {0.5, 0, 0, 0.5},
                                    6,
                                    4,
                                    Rows("......"
                                         "..rb.."
                                         "......"
                                         "......")},
                      TransformCase{"Identity", {1, 0, 0, 1}, 4, 2, Rows("rrbbrrbb")}),
    [](const ::testing::TestParamInfo<TransformCase>& info) { return info.param.name; });

struct FailCase {
  const char* name;
  int32_t width, height;
  uint32_t flags;
  int tagMode;       // 0 normal, 1 empty list, 2 no display, 3 display 0, 4 no source tag
  size_t failAlloc;  // allocation call to fail, 0 none
};

class VideoBitmapFailures : public VideoBitmaps, public ::testing::WithParamInterface<FailCase> {};

TEST_P(VideoBitmapFailures, GiveNullAndLeaveNothingBehind) {
  const FailCase& c = GetParam();
  VideoBitmap* source = Alloc(2, 2, 0, {Source(kPixels.data())});
  ASSERT_NE(source, nullptr);
  // Taken after the source bitmap exists, so its blocks belong to the baseline and only what the
  // failing call leaves behind would show.
  host::MemoryStats before = host::Memory();
  std::vector<TagItem> tags;
  // Without flag 0x2, mode 0 gets no source tag. That leads to the blank buffer, which the case
  // failing the second allocation needs.
  if (c.tagMode == 0 && (c.flags & 0x2) != 0) tags.push_back(Source(source));
  // Modes 2 and 3 supply valid pixels, so the display is the one thing wrong with them.
  if (c.tagMode == 2 || c.tagMode == 3) tags.push_back(Source(kPixels.data()));
  if (c.tagMode != 1 && c.tagMode != 2)
    tags.push_back({kVideoTagDisplay, c.tagMode == 3 ? 0 : reinterpret_cast<uintptr_t>(d)});
  tags.push_back({0, 0});
  SDL_SetHint("SDL_RENDER_SCALE_QUALITY", "nearest");
  host::FailAllocationAt(c.failAlloc);
  // Called directly because Alloc would add the display tag that some cases must lack. 0x10 is
  // added to each case so that the hint check below also covers requests for smoothing.
  EXPECT_EQ(plugin.ep().AllocVideoBitMap(c.width, c.height, c.flags | 0x10, tags.data()), nullptr);
  // Zero switches the failure off again before the remaining checks and TearDown run.
  host::FailAllocationAt(0);
  EXPECT_EQ(host::Memory().liveBlocks, before.liveBlocks);
  EXPECT_EQ(host::Memory().liveBytes, before.liveBytes);
  EXPECT_STREQ(SDL_GetHint("SDL_RENDER_SCALE_QUALITY"), "nearest");
}

// 65536 * 65536 is 2^32, which wraps to 0 in 32 bits, so an unchecked product would look like a
// tiny buffer. INT32_MAX pixels of 4 bytes overflow a 32-bit row length even at height 1.
INSTANTIATE_TEST_SUITE_P(Cases, VideoBitmapFailures,
                         ::testing::Values(FailCase{"EmptyTagList", 4, 4, 0, 1, 0},
                                           FailCase{"NoDisplay", 4, 4, 0, 2, 0},
                                           FailCase{"NullDisplay", 4, 4, 0, 3, 0},
                                           FailCase{"NoMemoryForTheRecord", 4, 4, 0, 0, 1},
                                           FailCase{"NoMemoryForTheBlankBuffer", 4, 4, 0, 0, 2},
                                           FailCase{"ZeroWidth", 0, 4, 0, 0, 0},
                                           FailCase{"NegativeHeight", 4, -4, 0, 0, 0},
                                           FailCase{"ByteCountOverflows", 65536, 65536, 0, 0, 0},
                                           FailCase{"RowOverflows", INT32_MAX, 1, 0, 0, 0},
                                           FailCase{"FromVideoWithoutSource", 4, 4, 0x2, 4, 0},
                                           FailCase{"FromVideoZeroSize", 0, 0, 0x2, 0, 0},
                                           FailCase{"FromVideoNoMemory", 4, 4, 0x2, 0, 1}),
                         [](const ::testing::TestParamInfo<FailCase>& info) {
                           return info.param.name;
                         });

// ---- ReadVideoPixels
// ------------------------------------------------------------------------------

TEST_F(VideoBitmaps, ReadingAStaticBitmapLeavesTheDefaultTarget) {
  VideoBitmap* bitmap = Alloc(3, 2, 0x1, {Source(kPixels.data())});
  ASSERT_NE(bitmap, nullptr);
  // In the first pass d->backBuffer is null, so the default target is SDL's own; in the second it
  // is a texture. The same expectations below serve both.
  for (bool withBackBuffer : {false, true}) {
    if (withBackBuffer) MakeBackBuffer();
    uint32_t hasAlpha = 77, format = 77, other = 77, again = 77;
    // Tag 3 is not known to the reader and must leave its variable at 77. The {2, 0} entry has
    // nowhere to store a result and must be skipped without ending the list, which the second tag
    // 2 after it proves.
    TagItem tags[] = {
        {3, reinterpret_cast<uintptr_t>(&other)},    {2, reinterpret_cast<uintptr_t>(&format)},
        {1, reinterpret_cast<uintptr_t>(&hasAlpha)}, {2, 0},
        {2, reinterpret_cast<uintptr_t>(&again)},    {0, 0}};
    uint32_t* pixels = plugin.ep().ReadVideoPixels(bitmap, tags);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(pixels, pixels + 6), kPixels);
    plugin.ep().FreeVideoPixels(pixels);
    EXPECT_EQ(hasAlpha, 1u);
    EXPECT_EQ(format, 10u);
    EXPECT_EQ(again, 10u);
    EXPECT_EQ(other, 77u);
    EXPECT_EQ(d->currentTarget, d->backBuffer);
    EXPECT_EQ(SDL_GetRenderTarget(d->renderer), d->backBuffer);
    // The bitmap's blend mode is back from its alpha flag.
    EXPECT_EQ(Mode(bitmap), SDL_BLENDMODE_BLEND);
  }
}

TEST_F(VideoBitmaps, ReadingATargetBitmapKeepsItAsTarget) {
  offscreenRender = 1;
  VideoBitmap* bitmap = Alloc(3, 2, 0, {Source(kPixels.data())});
  ASSERT_NE(bitmap, nullptr);
  // Moves the target away from the bitmap first, so finding it selected at the end shows that the
  // read selected it.
  SelectRenderTarget(d, nullptr);
  // 5 rather than 1 shows that the flag is stored and reported as given, not reduced to 0 or 1.
  plugin.ep().DoVideoBitMapMethod(bitmap, 1, 5);
  uint32_t hasAlpha = 0, format = 0;
  TagItem tags[] = {{1, reinterpret_cast<uintptr_t>(&hasAlpha)},
                    {2, reinterpret_cast<uintptr_t>(&format)},
                    {0, 0}};
  uint32_t* pixels = plugin.ep().ReadVideoPixels(bitmap, tags);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(pixels, pixels + 6), kPixels);
  plugin.ep().FreeVideoPixels(pixels);
  EXPECT_EQ(hasAlpha, 5u);
  EXPECT_EQ(format, 10u);
  EXPECT_EQ(d->currentTarget, bitmap->texture);
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), bitmap->texture);
}

TEST_F(VideoBitmaps, ReadingWithoutMemoryGivesNullAndFillsNoTag) {
  VideoBitmap* fixed = Alloc(3, 2, 0, {Source(kPixels.data())});
  offscreenRender = 1;
  VideoBitmap* target = Alloc(3, 2, 0, {Source(kPixels.data())});
  ASSERT_NE(fixed, nullptr);
  ASSERT_NE(target, nullptr);
  // With a back buffer present, a failed read of the static bitmap has to return to that texture
  // rather than to a null target.
  MakeBackBuffer();
  uint32_t format = 77;
  TagItem tags[] = {{2, reinterpret_cast<uintptr_t>(&format)}, {0, 0}};
  host::FailAllocationAt(1);
  EXPECT_EQ(plugin.ep().ReadVideoPixels(fixed, tags), nullptr);
  EXPECT_EQ(d->currentTarget, d->backBuffer);
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), d->backBuffer);
  // Set again for the second read, so each of the two paths, static and target, meets its own
  // failure.
  host::FailAllocationAt(1);
  EXPECT_EQ(plugin.ep().ReadVideoPixels(target, tags), nullptr);
  host::FailAllocationAt(0);
  EXPECT_EQ(format, 77u);
  // Wider than any texture: no buffer size fits.
  VideoBitmap huge = *target;
  // The copy shares the target's texture and is not in the bitmaps list, so TearDown still frees
  // that texture once.
  huge.width = INT32_MAX;
  EXPECT_EQ(plugin.ep().ReadVideoPixels(&huge, tags), nullptr);
}

// ---- Freeing and the alpha method
// ------------------------------------------------------------------

TEST_F(VideoBitmaps, FreeingTheCurrentTargetClearsTheRecord) {
  offscreenRender = 1;
  VideoBitmap* other = Alloc(2, 2, 0, {});
  VideoBitmap* target = Alloc(2, 2, 0, {});
  ASSERT_NE(other, nullptr);
  ASSERT_NE(target, nullptr);
  // The bitmap made last is the current target, which makes other the one whose release must
  // change nothing.
  ASSERT_EQ(d->currentTarget, target->texture);
  Free(other);
  EXPECT_EQ(d->currentTarget, target->texture);
  Free(target);
  EXPECT_EQ(d->currentTarget, nullptr);
  // With a back buffer the next selection of the default target goes back to it.
  MakeBackBuffer();
  SelectRenderTarget(d, nullptr);
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), d->backBuffer);
}

TEST_F(VideoBitmaps, FreeingAfterTheDisplayClosedReleasesOnlyTheRecord) {
  VideoBitmap* bitmap = Alloc(2, 2, 0, {Source(kPixels.data())});
  ASSERT_NE(bitmap, nullptr);
  // Emptied so that TearDown does not free the bitmap again; d is set to null below for the same
  // reason.
  bitmaps.clear();
  plugin.ep().CloseDisplay(d);
  d = nullptr;
  plugin.ep().FreeVideoBitMap(bitmap);
  // With the display closed as well, the count can be compared with zero instead of an earlier
  // snapshot.
  EXPECT_EQ(host::Memory().liveBlocks, 0u);
}

TEST_F(VideoBitmaps, MethodOneSetsTheAlphaFlagOnly) {
  VideoBitmap* bitmap = Alloc(2, 2, 0x1, {Source(kPixels.data())});
  ASSERT_NE(bitmap, nullptr);
  // The flag and the texture's blend mode part ways here: hasAlpha drops to 0 while the texture
  // keeps blending.
  EXPECT_EQ(plugin.ep().DoVideoBitMapMethod(bitmap, 1, 0), 0);
  EXPECT_EQ(bitmap->hasAlpha, 0u);
  EXPECT_EQ(Mode(bitmap), SDL_BLENDMODE_BLEND);
  // Method 2 also returns 0, so the return value does not tell whether anything was done. The flag
  // is 0 at this point, so a stray write of 1 would be seen.
  EXPECT_EQ(plugin.ep().DoVideoBitMapMethod(bitmap, 2, 1), 0);
  EXPECT_EQ(bitmap->hasAlpha, 0u);
  EXPECT_EQ(plugin.ep().DoVideoBitMapMethod(bitmap, 1, 1), 0);
  EXPECT_EQ(bitmap->hasAlpha, 1u);
}

TEST(RenderEntryPoints, AreProvidedToTheHost) {
  test::ProgramResult result = test::RunHost("--info");
  ASSERT_EQ(result.status, 0) << result.output;
  for (const char* name :
       {"BltBitMap", "RectFill", "WritePixel", "Line", "AllocVideoBitMap", "FreeVideoBitMap",
        "DoVideoBitMapMethod", "ReadVideoPixels", "FreeVideoPixels", "AllocBitMap", "FreeBitMap",
        "LockBitMap", "UnLockBitMap", "GetBitMapAttr"}) {
    bool provided = false;
    // A name must stand at the start of the line and be followed by a space. Without the first
    // condition the line for UnLockBitMap would also satisfy LockBitMap.
    for (const std::string& line : test::SplitLines(result.output))
      if (line.rfind(std::string(name) + " ", 0) == 0 && line.find("provided") != std::string::npos)
        provided = true;
    EXPECT_TRUE(provided) << name;
  }
}

}  // namespace
