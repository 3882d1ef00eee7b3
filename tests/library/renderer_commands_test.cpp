// Renderer commands on a display's SDL renderer, checked by reading the pixels back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "library/script_args.h"
#include "plugin/plugin_info.h"
#include "tests/library/library_fixture.h"
#include "tests/support/display_helpers.h"

namespace {

using test::LibraryTest;

// Sends drawing commands as script text to a 64 by 48 display and checks the outcome by reading
// single pixels, by calling the matching getter command or by asking SDL directly. Renderer
// prepares a black target with red as the draw colour, and Copy adds a four-colour brush whose
// corners reveal any turn or flip. Renderer state such as the clip rectangle, viewport, draw
// colour and target lasts from one command to the next within a test, so the order of the steps
// matters. OldHostRenderer repeats the texture commands where bitmaps cannot be looked up.
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kWhite = 0xFFFFFFFF;

class Renderer : public LibraryTest {
 protected:
  // The base SetUp has to come first, since MakeDisplay needs the script state. Many tests rely on
  // the black target and the red draw colour set here without setting them again.
  void SetUp() override {
    LibraryTest::SetUp();
    d = MakeDisplay("d", 64, 48);
    ClearTo(d, kBlack);
    Run("sdl.SetRenderDrawColor(d, 255, 0, 0)");
  }
  // For snippets that return nothing: a result or a raised error makes Eval's text non-empty and
  // fails the test, with the snippet as the message.
  void Run(const std::string& code) { EXPECT_EQ(Eval(code), "") << code; }
  DisplayRecord* d = nullptr;
};

TEST_F(Renderer, FillAndOutlineWithoutARectangleCoverTheWholeTarget) {
  Run("sdl.RenderFillRect(d)");
  EXPECT_EQ(Pixel(d, 0, 0), kRed);
  EXPECT_EQ(Pixel(d, 63, 47), kRed);
  EXPECT_EQ(Pixel(d, 30, 20), kRed);
  // Back to black, because the outline test needs an interior that differs from the earlier red
  // fill.
  ClearTo(d, kBlack);
  Run("sdl.SetRenderDrawColor(d, 0, 255, 0) sdl.RenderDrawRect(d)");
  EXPECT_EQ(Pixel(d, 0, 0), kGreen);
  EXPECT_EQ(Pixel(d, 63, 20), kGreen);
  EXPECT_EQ(Pixel(d, 20, 47), kGreen);
  EXPECT_EQ(Pixel(d, 30, 20), kBlack);
}

TEST_F(Renderer, RectanglesPointsAndLinesLandWhereTheScriptSays) {
  // Width 3 and height 2 from (10, 5) cover columns 10 to 12 and rows 5 to 6; the next column and
  // row stay black.
  Run("sdl.RenderFillRect(d, 10, 5, 3, 2)");
  EXPECT_EQ(Pixel(d, 10, 5), kRed);
  EXPECT_EQ(Pixel(d, 12, 6), kRed);
  EXPECT_EQ(Pixel(d, 13, 6), kBlack);
  EXPECT_EQ(Pixel(d, 12, 7), kBlack);
  Run("sdl.SetRenderDrawColor(d, 0, 0, 255) sdl.RenderDrawPoint(d, 40, 30)");
  EXPECT_EQ(Pixel(d, 40, 30), kBlue);
  EXPECT_EQ(Pixel(d, 41, 30), kBlack);
  // Both end points belong to the line, so columns 20 to 25 are white and 26 is not.
  Run("sdl.SetRenderDrawColor(d, 255, 255, 255) sdl.RenderDrawLine(d, 20, 40, 25, 40)");
  EXPECT_EQ(Pixel(d, 20, 40), kWhite);
  EXPECT_EQ(Pixel(d, 25, 40), kWhite);
  EXPECT_EQ(Pixel(d, 26, 40), kBlack);
  // A 4 by 4 outline from (30, 10) ends at (33, 13), and its inside stays untouched.
  Run("sdl.SetRenderDrawColor(d, 0, 255, 0) sdl.RenderDrawRect(d, 30, 10, 4, 4)");
  EXPECT_EQ(Pixel(d, 30, 10), kGreen);
  EXPECT_EQ(Pixel(d, 33, 13), kGreen);
  EXPECT_EQ(Pixel(d, 31, 11), kBlack);
  Run("sdl.SetRenderDrawColor(d, 0, 0, 255) sdl.RenderClear(d)");
  EXPECT_EQ(Pixel(d, 0, 0), kBlue);
  Run("sdl.RenderPresent(d)");
}

TEST_F(Renderer, PresentShowsWhatTheRendererHoldsNotTheFrame) {
  Run("sdl.RenderFillRect(d, 0, 0, 8, 8) sdl.RenderPresent(d)");
  test::Image shown = test::ReadPixels(d);
  EXPECT_EQ(shown.At(2, 2), kRed);
  EXPECT_EQ(shown.At(20, 20), kBlack);
}

TEST_F(Renderer, FractionalArgumentsAreTruncatedTowardZero) {
  // The numbers become 2, 1, 2, 1, which covers columns 2 and 3 of row 1. Rounding to nearest
  // would start at column 3 of row 2 instead.
  Run("sdl.RenderFillRect(d, 2.9, 1.9, 2.9, 1.9)");
  EXPECT_EQ(Pixel(d, 2, 1), kRed);
  EXPECT_EQ(Pixel(d, 3, 1), kRed);
  EXPECT_EQ(Pixel(d, 4, 1), kBlack);
  EXPECT_EQ(Pixel(d, 2, 2), kBlack);
  ClearTo(d, kBlack);
  // x -2.9 is -2: the rectangle covers -2 to 1, so column 1 is filled.
  Run("sdl.RenderFillRect(d, -2.9, 10, 4, 1)");
  // Rounding down would give -3 and cover columns -3 to 0, leaving column 1 black.
  EXPECT_EQ(Pixel(d, 1, 10), kRed);
  EXPECT_EQ(Pixel(d, 2, 10), kBlack);
  Run("sdl.RenderDrawPoint(d, 50.99, 40.5)");
  EXPECT_EQ(Pixel(d, 50, 40), kRed);
}

// The rectangle is either left out entirely or given in full; a partial one is an argument error
// of the script language and nothing is drawn.
TEST_F(Renderer, OptionalRectangleNeedsAllFourNumbers) {
  EXPECT_EQ(ErrorCode("sdl.RenderFillRect(d, 1, 2)"), 0);
  EXPECT_EQ(ErrorCode("sdl.RenderSetViewport(d, 1, 2, 3)"), 0);
  EXPECT_EQ(Pixel(d, 1, 2), kBlack);
}

// `arguments` is pasted into the setter call after the display; `read` is the getter's four
// results joined by commas.
struct ColourCase {
  const char* arguments;
  const char* read;
};

class DrawColour : public Renderer, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(DrawColour, ComponentsAreCutToTheirLowEightBits) {
  Run(std::string("sdl.SetRenderDrawColor(d, ") + GetParam().arguments + ")");
  EXPECT_EQ(Eval("return sdl.GetRenderDrawColor(d)"), GetParam().read);
}

// 300 is 256 + 44 and leaves 44, 256 leaves 0, and -1 has all low bits set and leaves 255.
// Fractions are dropped first, so 128.9 gives 128. A missing alpha counts as 255.
INSTANTIATE_TEST_SUITE_P(Values, DrawColour,
                         ::testing::Values(ColourCase{"300, 0, 0", "44,0,0,255"},
                                           ColourCase{"1, 2, 3, 256", "1,2,3,0"},
                                           ColourCase{"1, 2, 3, -1", "1,2,3,255"},
                                           ColourCase{"-1, 511, 128.9, 127.9", "255,255,128,127"},
                                           ColourCase{"10, 20, 30", "10,20,30,255"}));

TEST_F(Renderer, DrawColourAlphaBlendsWithTheDrawBlendMode) {
  Run("sdl.SetRenderDrawBlendMode(d, sdl.SDL_BLENDMODE_BLEND)");
  EXPECT_EQ(Eval("return sdl.GetRenderDrawBlendMode(d)"), "1");
  // White at alpha 0 adds nothing when blended, so the target keeps its black; without blending
  // the same fill overwrites it.
  Run("sdl.SetRenderDrawColor(d, 255, 255, 255, 0) sdl.RenderFillRect(d)");
  EXPECT_EQ(Pixel(d, 5, 5), kBlack);
  Run("sdl.SetRenderDrawBlendMode(d, sdl.SDL_BLENDMODE_NONE) sdl.RenderFillRect(d)");
  // The alpha byte is masked out because the fill was made with alpha 0 and only the colour
  // matters here.
  EXPECT_EQ(Pixel(d, 5, 5) & 0x00FFFFFF, 0x00FFFFFFu);
  // SDL refuses a mode it does not know; the command reports nothing.
  Run("sdl.SetRenderDrawBlendMode(d, 99)");
  // Still 0, the value of the last accepted mode, SDL_BLENDMODE_NONE.
  EXPECT_EQ(Eval("return sdl.GetRenderDrawBlendMode(d)"), "0");
}

// The broken display resolves, so none of these calls raises 1041; the failure shows only in the
// results. 4294967295 is -1 read as an unsigned 32-bit number.
TEST_F(Renderer, GettersReportSdlFailureWithTheirFailureValues) {
  MakeBrokenDisplay("broken");
  EXPECT_EQ(Eval("return sdl.GetRenderDrawBlendMode(broken)"), "4294967295");
  EXPECT_EQ(Eval("return sdl.GetRenderDrawColor(broken)"), "-1,-1,-1,-1");
  EXPECT_EQ(Eval("return sdl.GetRendererOutputSize(broken)"), "-1,-1");
  EXPECT_EQ(Eval("return sdl.RenderGetClipRect(broken)"), "0,0,0,0");
  EXPECT_EQ(Eval("return sdl.RenderGetViewport(broken)"), "0,0,0,0");
  EXPECT_EQ(Eval("return sdl.RenderGetLogicalSize(broken)"), "0,0");
  EXPECT_EQ(Eval("return sdl.RenderGetScale(broken)"), "0,0");
  // Commands without results stay silent when SDL fails.
  EXPECT_EQ(Eval("sdl.RenderFillRect(broken) sdl.RenderClear(broken) sdl.RenderPresent(broken)"),
            "");
}

TEST_F(Renderer, OutputSizeIsTheWindowsSize) {
  EXPECT_EQ(Eval("return sdl.GetRendererOutputSize(d)"), "64,48");
}

TEST_F(Renderer, ClipRectangleRoundTripAndSwitchingItOff) {
  // The clip covers columns 4 to 9 and rows 5 to 11, so (9, 11) is the last pixel that the full
  // fill reaches and (10, 11) is already outside.
  Run("sdl.RenderSetClipRect(d, 4, 5, 6, 7)");
  EXPECT_EQ(Eval("return sdl.RenderGetClipRect(d)"), "4,5,6,7");
  Run("sdl.RenderFillRect(d)");
  EXPECT_EQ(Pixel(d, 4, 5), kRed);
  EXPECT_EQ(Pixel(d, 9, 11), kRed);
  EXPECT_EQ(Pixel(d, 10, 11), kBlack);
  EXPECT_EQ(Pixel(d, 3, 5), kBlack);
  Run("sdl.RenderSetClipRect(d)");
  // A clip that is switched off reads back as four zeros, not as the size of the target.
  EXPECT_EQ(Eval("return sdl.RenderGetClipRect(d)"), "0,0,0,0");
  Run("sdl.RenderFillRect(d)");
  EXPECT_EQ(Pixel(d, 60, 40), kRed);
}

TEST_F(Renderer, ViewportRoundTripAndReset) {
  Run("sdl.RenderSetViewport(d, 10, 20, 30, 15)");
  EXPECT_EQ(Eval("return sdl.RenderGetViewport(d)"), "10,20,30,15");
  // Coordinates count from the viewport's corner, so the point (0, 0) lands on window pixel (10,
  // 20).
  Run("sdl.RenderDrawPoint(d, 0, 0)");
  // Without a rectangle the viewport returns to the whole window; the pixels are read only after
  // that, in window coordinates.
  EXPECT_EQ(Eval("sdl.RenderSetViewport(d) return sdl.RenderGetViewport(d)"), "0,0,64,48");
  EXPECT_EQ(Pixel(d, 10, 20), kRed);
  EXPECT_EQ(Pixel(d, 0, 0), kBlack);
}

TEST_F(Renderer, LogicalSizeRoundTrip) {
  // Zeros mean that no logical size is set.
  EXPECT_EQ(Eval("return sdl.RenderGetLogicalSize(d)"), "0,0");
  Run("sdl.RenderSetLogicalSize(d, 32.7, 24.2)");
  EXPECT_EQ(Eval("return sdl.RenderGetLogicalSize(d)"), "32,24");
  // The logical 32 × 24 area fills the 64 × 48 window: one logical pixel is two by two.
  Run("sdl.RenderDrawPoint(d, 1, 1)");
  EXPECT_EQ(Pixel(d, 2, 2), kRed);
  EXPECT_EQ(Pixel(d, 3, 3), kRed);
  EXPECT_EQ(Pixel(d, 1, 1), kBlack);
}

TEST_F(Renderer, ScaleIsHandedOverInSinglePrecision) {
  Run("sdl.RenderSetScale(d, 0.1, 2)");
  float sx = 0, sy = 0;
  SDL_RenderGetScale(d->renderer, &sx, &sy);
  EXPECT_EQ(sx, 0.1f);
  EXPECT_EQ(sy, 2.0f);
  // 0.1 is rounded to a float on its way to SDL and widened again on the way back, so it no longer
  // equals the script's 0.1. 2 is exact in both precisions and survives.
  EXPECT_EQ(Eval("local sx, sy = sdl.RenderGetScale(d) return sx == 0.1, sy == 2"), "false,true");
  EXPECT_EQ(Eval("local sx = sdl.RenderGetScale(d) return string.format('%.17g', sx)"),
            "0.10000000149011612");
}

TEST_F(Renderer, FullScreenSwitchLeavesTheRecordAlone) {
  uint32_t windowFlags = d->windowFlags;
  double scaleX = d->scaleX, scaleY = d->scaleY;
  Run("sdl.SetWindowFullscreen(d, sdl.SDL_WINDOW_FULLSCREEN_DESKTOP)");
  // The desktop value has more than one bit and includes the SDL_WINDOW_FULLSCREEN bit, so the
  // masked flags are compared with the whole value and not just tested for non-zero.
  EXPECT_EQ(SDL_GetWindowFlags(d->window) & SDL_WINDOW_FULLSCREEN_DESKTOP,
            static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
  Run("sdl.SetWindowFullscreen(d, sdl.SDL_WINDOW_WINDOW)");
  EXPECT_EQ(SDL_GetWindowFlags(d->window) & SDL_WINDOW_FULLSCREEN, 0u);
  // The switch goes to SDL only; the record's own flags and scale must keep the values saved
  // before it.
  EXPECT_EQ(d->windowFlags, windowFlags);
  EXPECT_EQ(d->scaleX, scaleX);
  EXPECT_EQ(d->scaleY, scaleY);
}

// Every renderer command refuses a display argument that names no display of the plug-in.
TEST_F(Renderer, UnresolvedDisplayGives1041AndDrawsNothing) {
  // A real brush keeps the texture argument of RenderCopy valid, so a refusal can only come from
  // the display. It also serves below as an object of the wrong kind.
  MakeBrush("brush", d, 2, 2, kWhite);
  // Each %s is replaced by the text of one display argument; the other arguments are valid ones.
  const char* calls[] = {
      "sdl.RenderCopy(%s, brush)",
      "sdl.RenderDrawLine(%s, 0, 0, 5, 5)",
      "sdl.RenderDrawPoint(%s, 1, 1)",
      "sdl.RenderDrawRect(%s)",
      "sdl.RenderFillRect(%s)",
      "sdl.RenderFillRect(%s, 0, 0, 9, 9)",
      "sdl.RenderClear(%s)",
      "sdl.RenderPresent(%s)",
      "sdl.RenderSetClipRect(%s, 0, 0, 1, 1)",
      "sdl.RenderSetLogicalSize(%s, 8, 8)",
      "sdl.RenderSetScale(%s, 2, 2)",
      "sdl.RenderSetViewport(%s, 1, 1, 2, 2)",
      "sdl.SetRenderDrawBlendMode(%s, 1)",
      "sdl.SetRenderDrawColor(%s, 1, 2, 3)",
      "sdl.GetRenderDrawBlendMode(%s)",
      "sdl.GetRenderDrawColor(%s)",
      "sdl.GetRendererOutputSize(%s)",
      "sdl.RenderGetClipRect(%s)",
      "sdl.RenderGetViewport(%s)",
      "sdl.RenderGetLogicalSize(%s)",
      "sdl.RenderGetScale(%s)",
      "sdl.SetRenderTarget(%s)",
      "sdl.SetWindowFullscreen(%s, 1)",
  };
  // A number, nil, an object of another kind and a plain table: four ways for an argument to name
  // no display.
  for (const char* display : {"42", "nil", "brush", "{}"}) {
    for (const char* call : calls) {
      char code[128];
      std::snprintf(code, sizeof code, call, display);
      EXPECT_EQ(ErrorCode(code), 1041) << code;
    }
  }
  // After all the refused calls the display is as SetUp left it: black, no clip, red draw colour
  // and still in its window.
  EXPECT_EQ(Pixel(d, 1, 1), kBlack);
  EXPECT_EQ(Eval("return sdl.RenderGetClipRect(d)"), "0,0,0,0");
  EXPECT_EQ(Eval("return sdl.GetRenderDrawColor(d)"), "255,0,0,255");
  EXPECT_EQ(SDL_GetWindowFlags(d->window) & SDL_WINDOW_FULLSCREEN, 0u);
}

// A 2 × 2 brush: red, blue over green, white.
class Copy : public Renderer {
 protected:
  // The brush belongs to `d`, which exists only once Renderer::SetUp has run.
  void SetUp() override {
    Renderer::SetUp();
    brush = MakeBrush("brush", d, 2, 2, {kRed, kBlue, kGreen, kWhite});
  }
  // The four pixels of the 2 × 2 square at (x, y), row by row.
  std::vector<uint32_t> Square(int x, int y) {
    return {Pixel(d, x, y), Pixel(d, x + 1, y), Pixel(d, x, y + 1), Pixel(d, x + 1, y + 1)};
  }
  VideoBitmap* brush = nullptr;
};

// The brush's pixels in the order Square returns them; this must stay in step with the list in
// Copy::SetUp.
const std::vector<uint32_t> kUpright = {kRed, kBlue, kGreen, kWhite};

// Each of the four texels is stretched over a quarter of the window, 32 by 24 pixels, so each
// corner shows a different one.
TEST_F(Copy, WholeTextureOverTheWholeTarget) {
  Run("sdl.RenderCopy(d, brush)");
  EXPECT_EQ(Pixel(d, 0, 0), kRed);
  EXPECT_EQ(Pixel(d, 63, 0), kBlue);
  EXPECT_EQ(Pixel(d, 0, 47), kGreen);
  EXPECT_EQ(Pixel(d, 63, 47), kWhite);
}

// Only a table is read as a rectangle; 0 and 'x' are passed over without an error.
TEST_F(Copy, NonTableArgumentsMeanTheWholeTextureAndTarget) {
  Run("sdl.RenderCopy(d, brush, 0, 'x')");
  EXPECT_EQ(Pixel(d, 63, 47), kWhite);
}

TEST_F(Copy, WholeTextureIntoADestinationAndPartOfItBySource) {
  Run("sdl.RenderCopy(d, brush, 0, {x = 10, y = 10, w = 2, h = 2})");
  EXPECT_EQ(Square(10, 10), kUpright);
  EXPECT_EQ(Pixel(d, 12, 10), kBlack);
  // The source is the right-hand column of the brush, blue over white, and the destination's 20.9
  // is cut to 20.
  Run("sdl.RenderCopy(d, brush, {x = 1, y = 0, w = 1, h = 2}, {x = 20.9, y = 20, w = 1, h = 2})");
  EXPECT_EQ(Pixel(d, 20, 20), kBlue);
  EXPECT_EQ(Pixel(d, 20, 21), kWhite);
  EXPECT_EQ(Pixel(d, 21, 20), kBlack);
  // Numeric text is converted and a key the command does not use is ignored. The source (1, 1) is
  // the white texel.
  Run("sdl.RenderCopy(d, brush, {x = '1', y = 1, w = 1, h = 1, extra = true}, "
      "{x = 30, y = 30, w = 1, h = 1})");
  EXPECT_EQ(Pixel(d, 30, 30), kWhite) << "numeric text counts as a number";
}

TEST_F(Copy, AtMostFourArgumentsIgnoreAngleAndFlip) {
  Run("sdl.RenderCopy(d, brush, nil, {x = 10, y = 10, w = 2, h = 2})");
  EXPECT_EQ(Square(10, 10), kUpright);
}

TEST_F(Copy, ExactlyFiveArgumentsRotateAboutTheDestinationsCentreWithoutFlip) {
  Run("sdl.RenderCopy(d, brush, nil, {x = 10, y = 10, w = 2, h = 2}, 180)");
  // A half turn reverses the row-by-row order of the four pixels.
  EXPECT_EQ(Square(10, 10), (std::vector<uint32_t>{kWhite, kGreen, kBlue, kRed}));
  ClearTo(d, kBlack);
  Run("sdl.RenderCopy(d, brush, nil, {x = 10, y = 10, w = 2, h = 2}, 90)");
  // In a clockwise quarter turn the left column, red over green, becomes the top row with green
  // first.
  EXPECT_EQ(Square(10, 10), (std::vector<uint32_t>{kGreen, kRed, kWhite, kBlue}))
      << "positive angles turn clockwise";
}

// `flip` is script text for the seventh argument; `square` is what the 2 by 2 destination must
// then hold, row by row.
struct FlipCase {
  const char* flip;
  std::vector<uint32_t> square;
};

class Flips : public Copy, public ::testing::WithParamInterface<FlipCase> {};

// The angle is 0 and the centre nil, so any change in the square comes from the flip alone.
TEST_P(Flips, FlipValueIsTruncatedAndHandedToSdl) {
  Run(std::string("sdl.RenderCopy(d, brush, nil, {x = 10, y = 10, w = 2, h = 2}, 0, nil, ") +
      GetParam().flip + ")");
  EXPECT_EQ(Square(10, 10), GetParam().square);
}

// 3 joins the horizontal and vertical bits and looks like a half turn; 1.9 is cut to 1, a
// horizontal flip.
INSTANTIATE_TEST_SUITE_P(
    Values, Flips,
    ::testing::Values(FlipCase{"sdl.SDL_FLIP_NONE", {kRed, kBlue, kGreen, kWhite}},
                      FlipCase{"sdl.SDL_FLIP_HORIZONTAL", {kBlue, kRed, kWhite, kGreen}},
                      FlipCase{"sdl.SDL_FLIP_VERTICAL", {kGreen, kWhite, kRed, kBlue}},
                      FlipCase{"3", {kWhite, kGreen, kBlue, kRed}},
                      FlipCase{"1.9", {kBlue, kRed, kWhite, kGreen}}));

TEST_F(Copy, RotationAboutAGivenCentre) {
  // A quarter turn about the destination's top-left corner moves the square left of it.
  Run("sdl.RenderCopy(d, brush, nil, {x = 10, y = 10, w = 2, h = 2}, 90, {x = 0, y = 0})");
  // Turning clockwise about (10, 10) carries columns 10 and 11 to columns 9 and 8 while the rows
  // stay 10 and 11.
  EXPECT_EQ(Square(8, 10), (std::vector<uint32_t>{kGreen, kRed, kWhite, kBlue}));
  EXPECT_EQ(Pixel(d, 10, 10), kBlack);
}

// Neither 42 resolves, yet the code is 1159 and not 1041, so the tables are read before the
// handles. Text that is no number counts as a missing field, and the centre table is held to the
// same rule.
TEST_F(Copy, MissingFieldRaises1159NamingItBeforeAnyHandleIsResolved) {
  EXPECT_EQ(ErrorCode("sdl.RenderCopy(42, 42, {x = 0, y = 0, w = 1})"), 1159);
  EXPECT_EQ(ErrorArgument("sdl.RenderCopy(42, 42, {x = 0, y = 0, w = 1})"), "h");
  EXPECT_EQ(ErrorArgument("sdl.RenderCopy(d, brush, nil, {y = 0, w = 1, h = 1})"), "x");
  EXPECT_EQ(ErrorArgument("sdl.RenderCopy(d, brush, nil, {x = 0, y = 'top', w = 1, h = 1})"), "y");
  EXPECT_EQ(ErrorArgument("sdl.RenderCopy(d, brush, nil, nil, 45, {x = 1})"), "y");
  EXPECT_EQ(ErrorCode("sdl.RenderCopy(d, brush, nil, nil, 45, {x = 1})"), 1159);
  EXPECT_EQ(Pixel(d, 0, 0), kBlack) << "nothing was drawn";
}

// Covers a number, a display in the texture's place and a texture in the display's place; being a
// known object is not enough, the kind has to match.
TEST_F(Copy, UnresolvedTextureGives1041) {
  EXPECT_EQ(ErrorCode("sdl.RenderCopy(d, 42)"), 1041);
  EXPECT_EQ(ErrorCode("sdl.RenderCopy(d, d)"), 1041);
  EXPECT_EQ(ErrorCode("sdl.RenderCopy(brush, brush)"), 1041);
  EXPECT_EQ(Pixel(d, 0, 0), kBlack);
}

TEST_F(Renderer, RenderTargetThroughTheCache) {
  VideoBitmap* canvas = MakeBrush("canvas", d, 4, 4, kBlack, SDL_TEXTUREACCESS_TARGET);
  Run("sdl.SetRenderTarget(d, canvas)");
  // The record's cached target and SDL's real one are compared separately, since the command has
  // to keep both in step.
  EXPECT_EQ(d->currentTarget, canvas->texture);
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), canvas->texture);
  Run("sdl.RenderFillRect(d, 1, 1, 1, 1)");
  EXPECT_EQ(Pixel(d, 1, 1), kRed) << "drawn into the bitmap";
  EXPECT_EQ(Pixel(d, 0, 0), kBlack);

  Run("sdl.SetRenderTarget(d)");
  EXPECT_EQ(d->currentTarget, nullptr);
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), nullptr) << "the window again";
  // The window pixel is still black, so the fill went into the bitmap only.
  EXPECT_EQ(Pixel(d, 1, 1), kBlack);

  // Behind the cache's back: the same call again makes no SDL call.
  SDL_SetRenderTarget(d->renderer, canvas->texture);
  // The cache already says window, so the command returns early and SDL keeps the canvas that was
  // set directly.
  Run("sdl.SetRenderTarget(d)");
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), canvas->texture);
  // Brings SDL back in line with the cache before the fixture cleans up.
  SDL_SetRenderTarget(d->renderer, nullptr);
}

TEST_F(Renderer, RenderTargetResolvesTheDisplayFirst) {
  MakeBrush("brush", d, 2, 2, kWhite);
  EXPECT_EQ(ErrorCode("sdl.SetRenderTarget(42, brush)"), 1041);
  EXPECT_EQ(ErrorCode("sdl.SetRenderTarget(d, 42)"), 1041);
  // Leaving the second argument out selects the window, but an explicit nil is taken as a texture
  // that does not resolve.
  EXPECT_EQ(ErrorCode("sdl.SetRenderTarget(d, nil)"), 1041) << "a second argument is a texture";
  // Refused calls must not change the cached target.
  EXPECT_EQ(d->currentTarget, nullptr);
  // A static texture cannot be a target; SDL refuses and the command does not report it.
  EXPECT_EQ(Eval("return sdl.SetRenderTarget(d, brush)"), "");
  EXPECT_EQ(SDL_GetRenderTarget(d->renderer), nullptr);
}

// Hosts before 7.1 cannot look video bitmaps up: no texture resolves.
class OldHostRenderer : public LibraryTest {
 protected:
  // The plug-in is initialised for the older host before the base SetUp builds the script state on
  // it. If that fails, the ASSERT leaves SetUp and the test body is not run.
  void SetUp() override {
    ASSERT_EQ(plugin.Init(8, 7, 0), 1);
    LibraryTest::SetUp();
  }
};

TEST_F(OldHostRenderer, TexturesNeverResolve) {
  EXPECT_EQ(hostApi71, 0u);
  DisplayRecord* d = MakeDisplay("d");
  // The brush is registered and its texture could serve as a target, so the refusals below come
  // from the lookup and not from the bitmap.
  MakeBrush("brush", d, 2, 2, kWhite, SDL_TEXTUREACCESS_TARGET);
  ClearTo(d, kBlack);
  EXPECT_EQ(ErrorCode("sdl.RenderCopy(d, brush)"), 1041);
  EXPECT_EQ(ErrorCode("sdl.SetRenderTarget(d, brush)"), 1041);
  for (const char* call :
       {"sdl.SetTextureAlphaMod(brush, 1)", "sdl.SetTextureBlendMode(brush, 1)",
        "sdl.SetTextureColorMod(brush, 1, 2, 3)", "sdl.GetTextureAlphaMod(brush)",
        "sdl.GetTextureBlendMode(brush)", "sdl.GetTextureColorMod(brush)"})
    EXPECT_EQ(ErrorCode(call), 1041) << call;
  EXPECT_EQ(Pixel(d, 0, 0), kBlack);
  EXPECT_EQ(Eval("return sdl.GetCurrentRenderDriver(d)"), "software") << "displays still resolve";
}

}  // namespace
