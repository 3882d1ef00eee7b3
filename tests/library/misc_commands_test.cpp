// Scale quality, offscreen rendering, and SDL's version, error and driver names.
#include <gtest/gtest.h>

#include <string>

#include "library/script_args.h"
#include "plugin/options.h"
#include "render/render_target.h"
#include "tests/library/library_fixture.h"
#include "tests/support/drawing_helpers.h"

namespace {

using test::LibraryTest;

// Runs script text against the plug-in's `sdl` library and compares the results with SDL's own
// answers and with the plug-in's two settings, `offscreenRender` and `scaleQuality`. The settings
// are shared state: a script command writes them, the tests read them directly, and bitmaps made
// later by AllocBrush take their scale mode and their use as a render target from them. A setting
// therefore has to be changed before the bitmap it should affect is allocated. Two parameterised
// fixtures repeat a test over a table of numbers and over on and off.
class Misc : public LibraryTest {};

TEST_F(Misc, VersionIsTheSdlInUse) {
  SDL_version version;
  SDL_GetVersion(&version);
  EXPECT_EQ(Eval("return sdl.GetVersion()"), std::to_string(version.major) + "," +
                                                 std::to_string(version.minor) + "," +
                                                 std::to_string(version.patch));
}

TEST_F(Misc, ErrorTextAndClearing) {
  SDL_SetError("something %s", "odd");
  EXPECT_EQ(Eval("return sdl.GetError()"), "something odd");
  EXPECT_EQ(Eval("sdl.ClearError() return sdl.GetError()"), "");
}

TEST_F(Misc, VideoDriverNameOrUnknown) {
  EXPECT_EQ(Eval("return sdl.GetCurrentVideoDriver()"), "dummy");
  // With the video subsystem shut down SDL has no current driver to name, and the script gets text
  // instead of nil.
  SDL_VideoQuit();
  EXPECT_EQ(Eval("return sdl.GetCurrentVideoDriver()"), "unknown");
}

TEST_F(Misc, RenderDriverOfADisplay) {
  MakeDisplay("d");
  MakeBrokenDisplay("broken");
  EXPECT_EQ(Eval("return sdl.GetCurrentRenderDriver(d)"), "software");
  // The broken display still resolves, so there is no 1041; only the renderer query fails, which
  // gives "unknown".
  EXPECT_EQ(Eval("return sdl.GetCurrentRenderDriver(broken)"), "unknown");
  EXPECT_EQ(ErrorCode("sdl.GetCurrentRenderDriver(7)"), 1041);
  EXPECT_EQ(ErrorCode("sdl.GetCurrentRenderDriver()"), 1041);
}

struct OffscreenCase {
  const char* argument;
  int32_t stored;
};

class Offscreen : public LibraryTest, public ::testing::WithParamInterface<OffscreenCase> {};

TEST_P(Offscreen, FlagIsTheTruncatedNumber) {
  // No case stores 77, so a command that wrote nothing would be noticed.
  offscreenRender = 77;
  EXPECT_EQ(Eval(std::string("return sdl.EnableOffscreenRender(") + GetParam().argument + ")"), "");
  EXPECT_EQ(offscreenRender, GetParam().stored);
}

// Fractions are cut toward zero (0.5 gives 0, -2.7 gives -2), numeric text is accepted, and a
// number too large for 32 bits ends at INT32_MAX.
INSTANTIATE_TEST_SUITE_P(Numbers, Offscreen,
                         ::testing::Values(OffscreenCase{"1", 1}, OffscreenCase{"0.5", 0},
                                           OffscreenCase{"0", 0}, OffscreenCase{"-2.7", -2},
                                           OffscreenCase{"'3'", 3},
                                           OffscreenCase{"1e300", INT32_MAX}));

TEST_F(Misc, OffscreenWithoutANumberIsAnArgumentError) {
  offscreenRender = 5;
  // Code 0 marks an error of the script language itself, raised before the setting is touched.
  EXPECT_EQ(ErrorCode("sdl.EnableOffscreenRender()"), 0);
  EXPECT_EQ(offscreenRender, 5);
}

TEST_F(Misc, ScaleQualityIsKeptAndHandedToSdl) {
  EXPECT_STREQ(scaleQuality, "nearest");
  EXPECT_EQ(Eval("sdl.SetScaleQuality('linear')"), "");
  EXPECT_STREQ(scaleQuality, "linear");
  EXPECT_STREQ(SDL_GetHint("SDL_RENDER_SCALE_QUALITY"), "linear");
  EXPECT_EQ(Eval("sdl.SetScaleQuality('')"), "");
  EXPECT_STREQ(scaleQuality, "");
  EXPECT_EQ(Eval("sdl.SetScaleQuality(2)"), "") << "a number is text to the script language";
  EXPECT_STREQ(scaleQuality, "2");
  EXPECT_EQ(ErrorCode("sdl.SetScaleQuality()"), 0);
  EXPECT_STREQ(scaleQuality, "2");
}

TEST_F(Misc, LongScaleQualityKeepsItsFirst255Characters) {
  // Guard bytes around the buffer would show a write past its end.
  std::string longText(300, 'q');
  // Index 254 is the last character kept and index 255 the first one dropped, so a cut one place
  // too early or too late changes the compared text.
  longText[254] = 'x';
  longText[255] = 'y';
  EXPECT_EQ(Eval("sdl.SetScaleQuality('" + longText + "')"), "");
  EXPECT_EQ(std::string(scaleQuality), longText.substr(0, 255));
  EXPECT_EQ(std::string(SDL_GetHint("SDL_RENDER_SCALE_QUALITY")), longText.substr(0, 255));
  // A short value after a long one must end at its own terminator, with none of the old text
  // showing behind it.
  EXPECT_EQ(Eval("sdl.SetScaleQuality('best')"), "");
  EXPECT_STREQ(scaleQuality, "best");
}

// The script sees the escape as a zero byte inside its string; the text is kept only up to that
// byte.
TEST_F(Misc, ScaleQualityStopsAtAnEmbeddedNul) {
  EXPECT_EQ(Eval("sdl.SetScaleQuality('linear\\0junk')"), "");
  EXPECT_STREQ(scaleQuality, "linear");
}

// The mode starts as Best, which no caller expects, so a failed query cannot pass for a match.
SDL_ScaleMode ScaleModeOf(VideoBitmap* bitmap) {
  SDL_ScaleMode mode = SDL_ScaleModeBest;
  EXPECT_EQ(SDL_GetTextureScaleMode(bitmap->texture, &mode), 0);
  return mode;
}

// SDL fixes a texture's scale mode when the texture is created, so a later change of the setting
// leaves `before` and `after` as they were.
TEST_F(Misc, ScaleQualityReachesVideoBitmapsMadeAfterwards) {
  DisplayRecord* d = MakeDisplay("d");
  std::vector<uint32_t> pixels(4, 0xFF808080);
  VideoBitmap* before = AllocBrush("before", d, 2, 2, pixels);
  EXPECT_EQ(Eval("sdl.SetScaleQuality('linear')"), "");
  VideoBitmap* after = AllocBrush("after", d, 2, 2, pixels);
  EXPECT_EQ(ScaleModeOf(before), SDL_ScaleModeNearest);
  EXPECT_EQ(ScaleModeOf(after), SDL_ScaleModeLinear);
  EXPECT_EQ(Eval("sdl.SetScaleQuality('nearest')"), "");
  EXPECT_EQ(ScaleModeOf(AllocBrush("third", d, 2, 2, pixels)), SDL_ScaleModeNearest);
  EXPECT_EQ(ScaleModeOf(after), SDL_ScaleModeLinear);
}

class OffscreenTarget : public LibraryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OffscreenTarget, DecidesWhetherANewBitmapCanBeDrawnInto) {
  bool offscreen = GetParam();
  DisplayRecord* d = MakeDisplay("d");
  EXPECT_EQ(Eval(offscreen ? "sdl.EnableOffscreenRender(1)" : "sdl.EnableOffscreenRender(0)"), "");
  VideoBitmap* canvas = AllocBrush("canvas", d, 4, 4, std::vector<uint32_t>(16, 0xFF000000));
  // Starts the script from the window, whatever target the allocation left selected.
  SelectRenderTarget(d, nullptr);
  EXPECT_EQ(Eval("sdl.SetRenderTarget(d, canvas) sdl.SetRenderDrawColor(d, 0, 0, 255) "
                 "sdl.RenderFillRect(d, 1, 1, 2, 2) sdl.SetRenderTarget(d)"),
            "");
  std::vector<uint32_t> pixels = test::VideoPixels(plugin, canvas);
  ASSERT_EQ(pixels.size(), 16u);
  // In a bitmap 4 wide, index 5 is column 1 of row 1, inside the filled square; index 0 is outside
  // it. With offscreen rendering off the fill never reaches the bitmap.
  EXPECT_EQ(pixels[5], offscreen ? 0xFF0000FFu : 0xFF000000u);
  EXPECT_EQ(pixels[0], 0xFF000000u);
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, OffscreenTarget, ::testing::Bool());

}  // namespace
