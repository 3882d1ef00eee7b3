// Presentation: single-buffered refreshes, Flip with and without back buffer, the double buffer,
// Cls and the render-target selection they rely on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "display/display_record.h"
#include "host/events.h"
#include "host/memory.h"
#include "plugin/options.h"
#include "plugin/plugin_info.h"
#include "render/render_target.h"
#include "tests/support/display_helpers.h"

namespace {

using host::OptionList;
using test::OpenTestDisplay;
using test::PluginTest;

// Colours are ARGB with the alpha in the top byte. Opaque black is also what the tests expect of
// window pixels that nothing has drawn on.
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
// The bit in the last word of a scaling answer that marks the display as scaled. It counts only
// together with a width and height other than zero.
constexpr uint32_t kShownScaled = 0x20;
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// SDL returns a null pointer for a hint that was not set. The substitute text makes a failed
// comparison readable.
const char* ScaleHint() {
  const char* hint = SDL_GetHint("SDL_RENDER_SCALE_QUALITY");
  return hint != nullptr ? hint : "(unset)";
}

// Changes the software buffer only. Nothing reaches the window or back buffer until RefreshFrame
// is called. The pixels are treated as one run without padding between rows.
void FillPixels(DisplayRecord* d, uint32_t colour) {
  for (int i = 0; i < d->bufferWidth * d->bufferHeight; ++i) d->pixels[i] = colour;
}

struct Rect {
  int x, y, w, h;
  // The right and lower edges are excluded: {8, 4, 10, 6} covers x from 8 to 17 and y from 4 to 9.
  // A rectangle of width or height 0 therefore contains nothing, which the clipping cases use for
  // "nothing shown".
  bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Checks that exactly the pixels inside `changed` show `colour` and all others black.
void ExpectOnlyRectangle(const test::Image& image, Rect changed, uint32_t colour) {
  // The sizes are checked first because the loop compares window coordinates. A failed ASSERT
  // leaves this helper, but the calling test goes on.
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);
  // Mismatches are counted and reported once, since a wrong refresh could otherwise print up to 64
  // × 48 = 3072 failures.
  int wrong = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.At(x, y) != (changed.Contains(x, y) ? colour : kBlack)) ++wrong;
  EXPECT_EQ(wrong, 0) << "pixels differing from the expected rectangle " << changed.x << ","
                      << changed.y << " " << changed.w << "x" << changed.h;
}

// The two options and the last two arguments of RefreshFrame, with the outcome expected: the whole
// buffer or just the rectangle.
struct RefreshCase {
  const char* name;
  int forceFullRefresh;
  int desktopFullscreen;
  int32_t fullA, fullB;
  bool whole;
};

class RefreshModes : public PluginTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(RefreshModes, ShowTheWholeBufferOrOnlyTheRectangle) {
  const RefreshCase& c = GetParam();
  OptionList options;
  // Both options are set in every case, so that the outcome doesn't hang on their defaults.
  options.Number("forcefullrefresh", c.forceFullRefresh)
      .Number("usedesktopfullscreen", c.desktopFullscreen);
  ASSERT_EQ(plugin.Require({&options}), 0);
  DisplayRecord* d = OpenTestDisplay(plugin, {.width = kWidth, .height = kHeight});
  ASSERT_NE(d, nullptr);
  // The whole buffer is red while the window is still black, so the red area read back is exactly
  // what the refresh copied.
  FillPixels(d, kRed);
  RefreshFrame(d, 8, 4, 10, 6, c.fullA, c.fullB);
  ExpectOnlyRectangle(test::ReadPixels(d),
                      c.whole ? Rect{0, 0, kWidth, kHeight} : Rect{8, 4, 10, 6}, kRed);
  plugin.ep().CloseDisplay(d);
}

// Both words must be set to get the whole buffer; one alone still gives the rectangle. Either
// option forces the whole buffer even with both words 0.
INSTANTIATE_TEST_SUITE_P(Cases, RefreshModes,
                         ::testing::Values(RefreshCase{"BothWordsSet", 0, 0, 1, 1, true},
                                           RefreshCase{"FirstWordOnly", 0, 0, 1, 0, false},
                                           RefreshCase{"SecondWordOnly", 0, 0, 0, 1, false},
                                           RefreshCase{"NoWord", 0, 0, 0, 0, false},
                                           RefreshCase{"ForcedFull", 1, 0, 0, 0, true},
                                           RefreshCase{"DesktopFullscreen", 0, 1, 0, 0, true}),
                         [](const ::testing::TestParamInfo<RefreshCase>& info) {
                           return info.param.name;
                         });

struct ClipCase {
  const char* name;
  int32_t x, y, w, h;
  Rect shown;  // the part of the buffer that reaches the window
};

class PartialRefreshClipping : public PluginTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(PartialRefreshClipping, ReadsOnlyInsideTheBuffer) {
  const ClipCase& c = GetParam();
  OptionList options;
  // Together with the words 1 and 0 passed below, this keeps the refresh on the partial path,
  // where the rectangle matters.
  options.Number("forcefullrefresh", 0);
  ASSERT_EQ(plugin.Require({&options}), 0);
  DisplayRecord* d = OpenTestDisplay(plugin, {.width = kWidth, .height = kHeight});
  ASSERT_NE(d, nullptr);
  FillPixels(d, kBlue);
  RefreshFrame(d, c.x, c.y, c.w, c.h, 1, 0);
  ExpectOnlyRectangle(test::ReadPixels(d), c.shown, kBlue);
  plugin.ep().CloseDisplay(d);
}

// The shown part is the overlap with the 64 × 48 buffer. OverTopLeft ends at -5 + 10 = 5 and -3 +
// 10 = 7, which leaves 5 × 7. OverBottomRight keeps 64 - 60 = 4 by 48 - 40 = 8. In EndsOverflow,
// start plus size exceeds 32 bits and would turn negative if it wrapped. StartsFarLeft ends at -1,
// just left of the buffer.
INSTANTIATE_TEST_SUITE_P(
    Cases, PartialRefreshClipping,
    ::testing::Values(
        ClipCase{"Inside", 1, 2, 3, 4, {1, 2, 3, 4}},
        ClipCase{"WholeBuffer", 0, 0, kWidth, kHeight, {0, 0, kWidth, kHeight}},
        ClipCase{"OverTopLeft", -5, -3, 10, 10, {0, 0, 5, 7}},
        ClipCase{"OverBottomRight", 60, 40, 100, 100, {60, 40, 4, 8}},
        ClipCase{"LargerThanBuffer", -10, -10, 1000, 1000, {0, 0, kWidth, kHeight}},
        ClipCase{"Outside", 70, 10, 5, 5, {0, 0, 0, 0}},
        ClipCase{"Empty", 5, 5, 0, 5, {0, 0, 0, 0}},
        ClipCase{"NegativeSize", 20, 20, -5, -5, {0, 0, 0, 0}},
        ClipCase{"EndsOverflow", 0x7FFFFFF0, 0x7FFFFFF0, 0x7FFFFFF0, 0x7FFFFFF0, {0, 0, 0, 0}},
        ClipCase{"StartsFarLeft", INT32_MIN, 0, 0x7FFFFFFF, 5, {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return info.param.name; });

TEST_F(PluginTest, SelectRenderTargetCallsSdlOnlyWhenTheTargetChanges) {
  ASSERT_EQ(plugin.Require(), 0);
  DisplayRecord* d = OpenTestDisplay(plugin);
  ASSERT_NE(d, nullptr);
  // A scaling answer alone makes no back buffer; the Flip that follows asks for it and creates the
  // texture.
  host::SetDisplayScaling(d, {128, 96, 0, kShownScaled});
  ASSERT_EQ(plugin.ep().Flip(d), 0);
  ASSERT_NE(d->backBuffer, nullptr);

  // With a back buffer, the default target is the back buffer.
  SelectRenderTarget(d, nullptr);
  EXPECT_EQ(d->currentTarget, d->backBuffer);
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), d->backBuffer);
  // Behind the cache's back the renderer goes to the window; the same wish again calls nothing.
  SDL_SetRenderTarget(d->renderer, nullptr);
  // The decision rests on currentTarget and not on what SDL reports. Code that switches the
  // renderer directly must therefore bring the record in line, or the next selection of the
  // recorded target is skipped.
  SelectRenderTarget(d, nullptr);
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), nullptr);

  SDL_Texture* texture =
      SDL_CreateTexture(d->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 8, 8);
  ASSERT_NE(texture, nullptr);
  SelectRenderTarget(d, texture);
  EXPECT_EQ(d->currentTarget, texture);
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), texture);
  // Null stands for the default target, so the renderer returns to the back buffer here and not to
  // the window.
  SelectRenderTarget(d, nullptr);
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), d->backBuffer);

  // A texture that cannot be a target is still recorded as the wish.
  SDL_Texture* fixed =
      SDL_CreateTexture(d->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 8, 8);
  ASSERT_NE(fixed, nullptr);
  // SDL refuses a static texture as target and keeps the old one. Record and renderer now
  // disagree: asking for the same texture again would not reach SDL.
  SelectRenderTarget(d, fixed);
  EXPECT_EQ(d->currentTarget, fixed);
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), d->backBuffer);

  SDL_DestroyTexture(fixed);
  SDL_DestroyTexture(texture);
  // The record still names the destroyed static texture, so the pointer is cleared by hand before
  // the display is closed.
  d->currentTarget = nullptr;
  plugin.ep().CloseDisplay(d);
}

TEST_F(PluginTest, FlipWithoutBackBufferOnlyPresentsAndLeavesTheTarget) {
  ASSERT_EQ(plugin.Require(), 0);
  DisplayRecord* d = OpenTestDisplay(plugin);
  ASSERT_NE(d, nullptr);
  SDL_Texture* texture =
      SDL_CreateTexture(d->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 8, 8);
  ASSERT_NE(texture, nullptr);
  // A target other than the window is selected first. Otherwise a Flip that resets the target
  // could not be told from one that leaves it alone.
  SelectRenderTarget(d, texture);

  // The counter covers all calls so far, so the test compares the difference: one Flip asks the
  // host exactly once, also when nothing is scaled.
  size_t asked = host::ScalingCalls();
  EXPECT_EQ(plugin.ep().Flip(d), 0);
  EXPECT_EQ(host::ScalingCalls(), asked + 1);
  EXPECT_EQ(d->backBuffer, nullptr);
  EXPECT_EQ(d->currentTarget, texture);
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), texture);

  // Deselected before it is destroyed, so that the record doesn't keep a pointer to a dead
  // texture.
  SelectRenderTarget(d, nullptr);
  SDL_DestroyTexture(texture);
  plugin.ep().CloseDisplay(d);
}

TEST_F(PluginTest, ScaledFlipMakesKeepsAndDropsTheBackBuffer) {
  ASSERT_EQ(plugin.Require(), 0);
  // The buffer is 16 × 12 in a 64 × 48 window, a factor of 4 each way, so stretching shows up in
  // the pixels read back.
  DisplayRecord* d = OpenTestDisplay(
      plugin, {.width = kWidth, .height = kHeight, .bufferWidth = 16, .bufferHeight = 12});
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(plugin.ep().BeginDoubleBuffer(d), 0);
  EXPECT_EQ(d->doubleBuffer, 1u);

  // The host starts showing the display scaled: the frame after this Flip is drawn into a back
  // buffer of the buffer's size.
  host::SetDisplayScaling(d, {200, 150, 0, kShownScaled});
  ASSERT_EQ(plugin.ep().Flip(d), 0);
  // Remembered so that the next Flip can be shown to reuse this texture and not make a new one.
  SDL_Texture* back = d->backBuffer;
  ASSERT_NE(back, nullptr);
  Uint32 format = 0;
  int access = 0, w = 0, h = 0;
  ASSERT_EQ(SDL_QueryTexture(back, &format, &access, &w, &h), 0);
  EXPECT_EQ(format, static_cast<Uint32>(SDL_PIXELFORMAT_ARGB8888));
  EXPECT_EQ(access, SDL_TEXTUREACCESS_TARGET);
  // The size follows the buffer, 16 × 12. The host's 200 × 150 only helps to decide that scaling
  // is on.
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 12);

  // Drawing lands in the back buffer; Flip stretches it over the whole window.
  SelectRenderTarget(d, nullptr);
  plugin.ep().Cls(d, kGreen);
  EXPECT_EQ(plugin.ep().Flip(d), 0);
  EXPECT_EQ(d->backBuffer, back) << "a second scaled Flip keeps the back buffer";
  // After showing the back buffer, Flip leaves the window as target. Whoever draws the next frame
  // has to call SelectRenderTarget again to get back into the back buffer.
  EXPECT_EQ(d->currentTarget, nullptr);
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), nullptr);
  test::Image shown = test::ReadPixels(d);
  ASSERT_EQ(shown.width, kWidth);
  EXPECT_EQ(shown.At(0, 0), kGreen);
  // The far corner proves the stretch: an unscaled copy would cover just the first 16 × 12 pixels
  // and leave (63, 47) untouched.
  EXPECT_EQ(shown.At(kWidth - 1, kHeight - 1), kGreen);

  // The host stops scaling: the back buffer goes.
  host::SetDisplayScaling(d, {0, 0, 0, 0});
  EXPECT_EQ(plugin.ep().Flip(d), 0);
  EXPECT_EQ(d->backBuffer, nullptr);
  EXPECT_EQ(d->currentTarget, nullptr);
  plugin.ep().CloseDisplay(d);
}

// One answer of the host and whether it counts as scaled. The answer holds width, height, the
// smoothing word and the flags, in this order.
struct ScalingCase {
  const char* name;
  host::DisplayScaling answer;
  bool scaled;
};

class ScalingAnswers : public PluginTest, public ::testing::WithParamInterface<ScalingCase> {};

// Each answer is tried from both states, without a back buffer and with one, since making and
// dropping the texture are separate steps of Flip.
TEST_P(ScalingAnswers, DecideWhetherTheBackBufferIsMadeOrDropped) {
  const ScalingCase& c = GetParam();
  ASSERT_EQ(plugin.Require(), 0);
  DisplayRecord* d = OpenTestDisplay(plugin);
  ASSERT_NE(d, nullptr);

  // From nothing.
  host::SetDisplayScaling(d, c.answer);
  EXPECT_EQ(plugin.ep().Flip(d), 0);
  EXPECT_EQ(d->backBuffer != nullptr, c.scaled);

  // From an existing back buffer.
  host::SetDisplayScaling(d, {320, 240, 0, kShownScaled});
  ASSERT_EQ(plugin.ep().Flip(d), 0);
  ASSERT_NE(d->backBuffer, nullptr);
  // Makes the back buffer the recorded target, so that an answer that drops it must also clear the
  // record.
  SelectRenderTarget(d, nullptr);
  host::SetDisplayScaling(d, c.answer);
  EXPECT_EQ(plugin.ep().Flip(d), 0);
  EXPECT_EQ(d->backBuffer != nullptr, c.scaled);
  if (!c.scaled) {
    EXPECT_EQ(d->currentTarget, nullptr);
  }
  plugin.ep().CloseDisplay(d);
}

// The flag and both sizes are needed. 0xFFFFFFDF has every bit set except 0x20 and so counts as
// unscaled despite its sizes, while 1 × 1 with all bits set is enough for scaling.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScalingAnswers,
    ::testing::Values(ScalingCase{"Scaled", {320, 240, 0, kShownScaled}, true},
                      ScalingCase{"ScaledWithOtherFlags", {1, 1, 1, 0xFFFFFFFF}, true},
                      ScalingCase{"FlagButWidthZero", {0, 240, 0, kShownScaled}, false},
                      ScalingCase{"FlagButHeightZero", {320, 0, 0, kShownScaled}, false},
                      ScalingCase{"SizesButNoFlag", {320, 240, 1, 0xFFFFFFDF}, false},
                      ScalingCase{"Nothing", {0, 0, 0, 0}, false}),
    [](const ::testing::TestParamInfo<ScalingCase>& info) { return info.param.name; });

TEST_F(PluginTest, FlipAsksForTheScalingWithZeroedWordsInTagOrder) {
  ASSERT_EQ(plugin.Require(), 0);
  DisplayRecord* d = OpenTestDisplay(plugin);
  ASSERT_NE(d, nullptr);
  // No answer from the host: the words stay as the plug-in set them, zero, so nothing is scaled.
  host::ClearDisplayScaling(d);
  EXPECT_EQ(plugin.ep().Flip(d), 0);
  EXPECT_EQ(d->backBuffer, nullptr);
  // An answer for every display reaches this one too.
  host::SetDisplayScaling(nullptr, {10, 10, 0, kShownScaled});
  EXPECT_EQ(plugin.ep().Flip(d), 0);
  EXPECT_NE(d->backBuffer, nullptr);
  // The answer given for a null display applies to all displays, so it is withdrawn here and can't
  // reach later ones.
  host::ClearDisplayScaling(nullptr);
  plugin.ep().CloseDisplay(d);
}

// One Flip that has to make a back buffer, with the hint it finds and the hint, result and scale
// mode it must leave. In the refused cases no texture exists, so the mode is not compared.
struct HintCase {
  const char* name;
  bool offscreen;  // the offscreen driver with its OpenGL renderer instead of the dummy one
  const char* scaleQuality;  // the configured quality
  const char* hintBefore;    // the hint as Flip finds it
  uint32_t smoothScaling;
  bool tooWide;  // the buffer is wider than the renderer's largest texture
  int32_t result;
  SDL_ScaleMode mode;  // of the back buffer, when made
};

class ScaleQualityHint : public PluginTest, public ::testing::WithParamInterface<HintCase> {};

TEST_P(ScaleQualityHint, IsBackAtTheConfiguredQualityAfterEveryFlip) {
  const HintCase& c = GetParam();
  // The video driver has to be chosen before the plug-in is started and the display opened.
  if (c.offscreen) test::UseOffscreenVideo();
  ASSERT_EQ(plugin.Require(), 0);
  // Writes straight into the plug-in's own text, which has the same name as the field of the case.
  // It comes after Require, so the start-up can't replace the value.
  std::strcpy(scaleQuality, c.scaleQuality);
  DisplayRecord* d = OpenTestDisplay(plugin);
  ASSERT_NE(d, nullptr);
  int32_t bufferWidth = d->bufferWidth;
  // Only the back buffer is made at this width; the frame texture and pixels keep their size.
  if (c.tooWide) d->bufferWidth = 16385;
  // Set after the display is open, so that this is the hint Flip finds when it creates the
  // texture.
  SDL_SetHint("SDL_RENDER_SCALE_QUALITY", c.hintBefore);

  host::SetDisplayScaling(d, {640, 480, c.smoothScaling, kShownScaled});
  EXPECT_EQ(plugin.ep().Flip(d), c.result);
  // The hint ends at the configured quality and not at the value found before: in
  // SmoothOverAForeignHint it goes from "best" to "nearest". This holds for a failed Flip too.
  EXPECT_STREQ(ScaleHint(), c.scaleQuality);
  if (c.result == 0) {
    ASSERT_NE(d->backBuffer, nullptr);
    // Preset to a mode that most cases don't expect, so a query that writes nothing would show up
    // there.
    SDL_ScaleMode mode = SDL_ScaleModeBest;
    ASSERT_EQ(SDL_GetTextureScaleMode(d->backBuffer, &mode), 0);
    EXPECT_EQ(mode, c.mode);
  } else {
    // A refused texture leaves no back buffer behind, so the record is ready for another attempt.
    EXPECT_EQ(d->backBuffer, nullptr);
    // The next scaled Flip tries again.
    d->bufferWidth = bufferWidth;
    EXPECT_EQ(plugin.ep().Flip(d), 0);
    EXPECT_NE(d->backBuffer, nullptr);
    EXPECT_STREQ(ScaleHint(), c.scaleQuality);
  }
  d->bufferWidth = bufferWidth;
  plugin.ep().CloseDisplay(d);
}

// SDL gives a texture the scale mode of the hint in force when it is created. With smoothing the
// result is linear whatever hint was found; without it, "nearest", "best" and "linear" each pass
// through to the texture.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleQualityHint,
    ::testing::Values(
        HintCase{"Sharp", false, "nearest", "nearest", 0, false, 0, SDL_ScaleModeNearest},
        HintCase{"Smooth", false, "nearest", "nearest", 1, false, 0, SDL_ScaleModeLinear},
        HintCase{"SmoothOverAForeignHint", false, "nearest", "best", 1, false, 0,
                 SDL_ScaleModeLinear},
        // Without smoothing the texture takes the hint as found; the hint is set back after.
        HintCase{"SharpOverAForeignHint", false, "nearest", "best", 0, false, 0, SDL_ScaleModeBest},
        HintCase{"ConfiguredLinear", false, "linear", "linear", 0, false, 0, SDL_ScaleModeLinear},
        HintCase{"SmoothOpenGl", true, "nearest", "best", 1, false, 0, SDL_ScaleModeLinear},
        HintCase{"TextureRefused", true, "nearest", "best", 0, true, kErrBackBuffer,
                 SDL_ScaleModeNearest},
        HintCase{"SmoothTextureRefused", true, "linear", "best", 1, true, kErrBackBuffer,
                 SDL_ScaleModeNearest}),
    [](const ::testing::TestParamInfo<HintCase>& info) { return info.param.name; });

// The window flags and the host's answer. None of the answers counts as scaled by the rule that
// the ScalingAnswers cases check.
struct DesktopCase {
  const char* name;
  uint32_t flags;
  host::DisplayScaling answer;
};

class DesktopFullscreenFlip : public PluginTest,
                              public ::testing::WithParamInterface<DesktopCase> {};

TEST_P(DesktopFullscreenFlip, IsScaledByTheWindowsSizeWhateverTheHostSays) {
  OptionList options;
  options.Number("usedesktopfullscreen", 1);
  ASSERT_EQ(plugin.Require({&options}), 0);
  // The window is ten times the buffer in each direction, so the two sizes differ and the picture
  // has to be scaled.
  DisplayRecord* d = OpenTestDisplay(plugin, {.width = 320,
                                              .height = 240,
                                              .bufferWidth = 32,
                                              .bufferHeight = 24,
                                              .flags = GetParam().flags,
                                              .x = 0,
                                              .y = 0});
  ASSERT_NE(d, nullptr);
  host::SetDisplayScaling(d, GetParam().answer);
  EXPECT_EQ(plugin.ep().Flip(d), 0);
  // With usedesktopfullscreen set, the back buffer appears although the flag and both sizes in the
  // answer are 0. The same answer makes none in the "Nothing" case of ScalingAnswers.
  ASSERT_NE(d->backBuffer, nullptr);
  // The smoothing answer still counts.
  SDL_ScaleMode mode = SDL_ScaleModeBest;
  SDL_GetTextureScaleMode(d->backBuffer, &mode);
  // Of the answer, the smoothing word is still used: 1 gives linear and 0 gives nearest.
  EXPECT_EQ(mode, GetParam().answer.smoothScaling ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  plugin.ep().CloseDisplay(d);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopFullscreenFlip,
    ::testing::Values(DesktopCase{"FullscreenHostSaysNothing", 0x400, {0, 0, 0, 0}},
                      DesktopCase{"FullscreenHostSaysUnscaled", 0x400, {0, 0, 1, 0}},
                      DesktopCase{"WindowedHostSaysUnscaled", 0, {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<DesktopCase>& info) { return info.param.name; });

TEST_F(PluginTest, ClsClearsTheCurrentTargetOpaque) {
  ASSERT_EQ(plugin.Require(), 0);
  DisplayRecord* d = OpenTestDisplay(
      plugin, {.width = kWidth, .height = kHeight, .bufferWidth = 8, .bufferHeight = 8});
  ASSERT_NE(d, nullptr);
  host::SetDisplayScaling(d, {100, 100, 0, kShownScaled});
  ASSERT_EQ(plugin.ep().Flip(d), 0);
  // Flip leaves the window selected, so the back buffer must be chosen here for Cls to clear it.
  SelectRenderTarget(d, nullptr);
  ASSERT_EQ(SDL_GetRenderTarget(d->renderer), d->backBuffer);

  // The alpha bytes are 00, 80 and FF, and each must come out opaque: 0x80445566 is read back as
  // 0xFF445566.
  for (uint32_t colour : {0x00112233u, 0x80445566u, 0xFFABCDEFu}) {
    // Set anew before each Cls, so that the mode NONE found afterwards must come from Cls itself.
    SDL_SetRenderDrawBlendMode(d->renderer, SDL_BLENDMODE_BLEND);
    EXPECT_EQ(plugin.ep().Cls(d, colour), 0);
    test::Image back = test::ReadPixels(d, d->backBuffer);
    ASSERT_EQ(back.width, 8);
    for (uint32_t pixel : back.pixels) ASSERT_EQ(pixel, 0xFF000000u | (colour & 0xFFFFFF));
    // Starts with the value that would fail, so a query that changes nothing can't pass the check.
    SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
    SDL_GetRenderDrawBlendMode(d->renderer, &blend);
    EXPECT_EQ(blend, SDL_BLENDMODE_NONE);
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_GetRenderDrawColor(d->renderer, &r, &g, &b, &a);
    // The draw colour stays set after Cls, with full alpha. Drawing that relies on an earlier
    // colour has to set it again.
    EXPECT_EQ(a, 255);
    EXPECT_EQ(r, (colour >> 16) & 0xFF);
  }
  // The pixel buffer is not touched.
  EXPECT_EQ(d->pixels[0], 0u);
  plugin.ep().CloseDisplay(d);
}

TEST_F(PluginTest, EndDoubleBufferSendsDrawingBackToTheWindow) {
  ASSERT_EQ(plugin.Require(), 0);
  DisplayRecord* d = OpenTestDisplay(plugin, {.width = kWidth, .height = kHeight});
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(plugin.ep().BeginDoubleBuffer(d), 0);
  host::SetDisplayScaling(d, {128, 96, 0, kShownScaled});
  ASSERT_EQ(plugin.ep().Flip(d), 0);
  // Puts the case into its hardest state: the texture about to be destroyed is both the renderer's
  // target and the recorded one.
  SelectRenderTarget(d, nullptr);
  ASSERT_EQ(SDL_GetRenderTarget(d->renderer), d->backBuffer);

  EXPECT_EQ(plugin.ep().EndDoubleBuffer(d), 0);
  EXPECT_EQ(d->doubleBuffer, 0u);
  EXPECT_EQ(d->backBuffer, nullptr);
  EXPECT_EQ(d->currentTarget, nullptr) << "the record must not name the destroyed back buffer";
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), nullptr);

  // A new texture, possibly at the old address, is selected for real.
  SDL_Texture* texture = SDL_CreateTexture(d->renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_TARGET, kWidth, kHeight);
  ASSERT_NE(texture, nullptr);
  // If the record still held the old address and SDL handed out the same one again,
  // SelectRenderTarget would see no change and drawing would go on to the wrong target.
  SelectRenderTarget(d, texture);
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), texture);
  SelectRenderTarget(d, nullptr);
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), nullptr);
  SDL_DestroyTexture(texture);

  // The next drawing reaches the window.
  plugin.ep().Cls(d, kRed);
  // Shows the cleared frame before it is read back, without going through Flip, which would ask
  // for the scaling again.
  SDL_RenderPresent(d->renderer);
  EXPECT_EQ(test::ReadPixels(d).At(kWidth / 2, kHeight / 2), kRed);
  plugin.ep().CloseDisplay(d);
}

TEST_F(PluginTest, EndDoubleBufferWithoutBackBufferOnlyLeavesTheMode) {
  ASSERT_EQ(plugin.Require(), 0);
  DisplayRecord* d = OpenTestDisplay(plugin);
  ASSERT_NE(d, nullptr);
  SDL_Texture* texture =
      SDL_CreateTexture(d->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 8, 8);
  ASSERT_NE(texture, nullptr);
  plugin.ep().BeginDoubleBuffer(d);
  // The mode is a switch and not a counter: two calls still give 1, and a single EndDoubleBuffer
  // is enough to leave it.
  plugin.ep().BeginDoubleBuffer(d);
  EXPECT_EQ(d->doubleBuffer, 1u);
  SelectRenderTarget(d, texture);
  EXPECT_EQ(plugin.ep().EndDoubleBuffer(d), 0);
  // Ending the mode a second time succeeds and changes nothing.
  EXPECT_EQ(plugin.ep().EndDoubleBuffer(d), 0);
  EXPECT_EQ(d->doubleBuffer, 0u);
  // With no back buffer to destroy, the selected texture stays the target. EndDoubleBuffer resets
  // the target in the test above, where it was the back buffer.
  EXPECT_EQ(d->currentTarget, texture);
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), texture);
  SelectRenderTarget(d, nullptr);
  SDL_DestroyTexture(texture);
  plugin.ep().CloseDisplay(d);
}

TEST_F(PluginTest, RefreshFrameDrawsIntoTheBackBufferWhileThereIsOne) {
  ASSERT_EQ(plugin.Require(), 0);
  DisplayRecord* d = OpenTestDisplay(
      plugin, {.width = kWidth, .height = kHeight, .bufferWidth = 8, .bufferHeight = 8});
  ASSERT_NE(d, nullptr);
  host::SetDisplayScaling(d, {100, 100, 0, kShownScaled});
  ASSERT_EQ(plugin.ep().Flip(d), 0);
  ASSERT_NE(d->backBuffer, nullptr);
  FillPixels(d, kBlue);
  // No SelectRenderTarget comes first: after the Flip the window is the target, so RefreshFrame
  // has to switch to the back buffer itself.
  RefreshFrame(d, 0, 0, 8, 8, 1, 1);
  EXPECT_EQ(d->currentTarget, d->backBuffer);
  // (7, 7) is the last pixel of the 8 × 8 buffer, so the refresh must have reached the far corner.
  // It is read from the texture, since nothing has been flipped to the window yet.
  EXPECT_EQ(test::ReadPixels(d, d->backBuffer).At(7, 7), kBlue);
  plugin.ep().CloseDisplay(d);
}

}  // namespace
