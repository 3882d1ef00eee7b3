// Text drawn by tarnwick-host holds the pixels SDL2_ttf gives for the same string, font and size,
// laid over what was under it, on displays of either kind and in brushes that are drawing
// targets.
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "tests/support/capture_helpers.h"
#include "tests/support/text_files.h"

namespace {

// The script never names a font, so the pixels can only agree if the host's default font matches
// the file opened here.
constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The cases below spell this string and the size 20 out again inside their Lua code, so all of
// them have to change together; otherwise the reference and the host draw different text.
constexpr char kString[] = "Tarnwick ÄÖü ✓ 42";
constexpr int kSize = 20;

// The string as SDL2_ttf sets it in white, as coverage 0 to 255 per pixel.
struct Coverage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> alpha;
};

// Uses EXPECT because ASSERT needs a function returning void. If the font can't be opened, the
// result keeps width 0, and the caller's ASSERT_GT ends the test before any pixel is compared.
Coverage SetDirectly() {
  Coverage coverage;
  EXPECT_EQ(TTF_Init(), 0);
  TTF_Font* font = TTF_OpenFont(kFont, kSize);
  EXPECT_NE(font, nullptr) << TTF_GetError();
  if (font == nullptr) return coverage;
  // A wrap length of 0 breaks lines only at newlines, so this string stays on one line however
  // wide it gets.
  SDL_Surface* set =
      TTF_RenderUTF8_Blended_Wrapped(font, kString, SDL_Color{255, 255, 255, 255}, 0);
  // In ARGB8888 the alpha is the top byte of each 32-bit pixel, which the shift by 24 below relies
  // on.
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(set, SDL_PIXELFORMAT_ARGB8888, 0);
  coverage.width = argb->w;
  coverage.height = argb->h;
  for (int y = 0; y < argb->h; ++y) {
    // The pitch counts bytes and may include padding after the last pixel, so the row offset is
    // added to a byte pointer before the cast.
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                        static_cast<size_t>(y) * argb->pitch);
    for (int x = 0; x < argb->w; ++x) coverage.alpha.push_back(static_cast<uint8_t>(row[x] >> 24));
  }
  SDL_FreeSurface(argb);
  SDL_FreeSurface(set);
  TTF_CloseFont(font);
  TTF_Quit();
  return coverage;
}

// Both Lua pieces join one script: `setUp` must leave the text size in locals `w` and `h`, which
// the script prints before `finish` runs.
struct Case {
  const char* name;
  const char* setUp;  // opens `d` and draws the text in white at (6, 9) on blue 0x000080
  const char* finish;
  int tolerance;  // blending by the renderer rounds its own way, in a brush twice
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << c.name;
}

class TextPixels : public ::testing::TestWithParam<Case> {};

TEST_P(TextPixels, AreThoseOfSdlTtfLaidOverTheBackground) {
  Coverage coverage = SetDirectly();
  ASSERT_GT(coverage.width, 0);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before the host reads it.
  std::string script = test::TempPath("text.lua");
  std::ofstream(script) << "local d = tarnwick.open_display{width = 240, height = 60}\n"
                        << GetParam().setUp << "\n"
                        << "print('box', w, h)\n"
                        << "print('measured', tarnwick.measure_text('" << kString
                        << "', {size = " << kSize << "}))\n"
                        << GetParam().finish << "\n";
  test::Picture picture;
  test::ProgramResult run;
  ASSERT_TRUE(test::RunForPicture(script, &picture, &run));
  // Lua's print puts a tab between values, and the newline in the searched text stops a longer
  // number from matching by its first digits.
  std::string size = std::to_string(coverage.width) + "\t" + std::to_string(coverage.height);
  EXPECT_NE(run.output.find("box\t" + size + "\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("measured\t" + size + "\n"), std::string::npos) << run.output;
  int worst = 0;
  for (int y = 0; y < coverage.height; ++y)
    for (int x = 0; x < coverage.width; ++x) {
      // Adding 127 before dividing by 255 rounds to nearest. With a = 128, red and green give
      // 32767 / 255 = 128 and blue gives 49023 / 255 = 192, so 0xFF8080C0 is expected; a = 0
      // leaves the plain background 0xFF000080.
      uint32_t a = coverage.alpha[static_cast<size_t>(y) * coverage.width + x];
      // White over blue 0x000080.
      uint32_t expected = 0xFF000000u | ((a * 255 + 127) / 255) << 16 |
                          ((a * 255 + 127) / 255) << 8 | ((255 * a + 128 * (255 - a) + 127) / 255);
      worst = std::max(worst, test::ColourDistance(picture.At(6 + x, 9 + y), expected));
    }
  EXPECT_LE(worst, GetParam().tolerance);
  // This point lies outside the text box, so it must be the exact background. In the brush case it
  // also shows that the brush covered the red display.
  EXPECT_EQ(picture.At(2, 2), 0xFF000080u);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, TextPixels,
    ::testing::Values(
        Case{"SingleBuffered",
             "tarnwick.cls(d, 0x000080)\n"
             "local w, h = tarnwick.text(d, 6, 9, 'Tarnwick ÄÖü ✓ 42', 0xFFFFFFFF, {size = 20})",
             "", 1},
        Case{"DoubleBuffered",
             "tarnwick.begin_double_buffer(d)\ntarnwick.cls(d, 0x000080)\n"
             "local w, h = tarnwick.text(d, 6, 9, 'Tarnwick ÄÖü ✓ 42', 0xFFFFFFFF, {size = 20})",
             "tarnwick.flip(d)", 2},
        Case{"InABrushThatIsADrawingTarget",
             "tarnwick.begin_double_buffer(d)\n"
             "local b = tarnwick.new_brush(d, 240, 60, nil, {target = true})\n"
             "tarnwick.rect(b, 0, 0, 240, 60, 0xFF000080)\n"
             "local w, h = tarnwick.text(b, 6, 9, 'Tarnwick ÄÖü ✓ 42', 0xFFFFFFFF, {size = 20})\n"
             "tarnwick.cls(d, 0xFF0000)\ntarnwick.draw(d, b, 0, 0)",
             "tarnwick.flip(d)", 6}));

// The other drawing calls land in a brush made as a drawing target too.
TEST(DrawingTargets, TakeRectanglesLinesPixelsAndBlits) {
  // The display is cleared after the brush is filled, so a call that drew on the display by
  // mistake would leave no trace in the picture.
  std::string script =
      test::WriteTempFile("target.lua",
                          "local d = tarnwick.open_display{width = 40, height = 30}\n"
                          "tarnwick.begin_double_buffer(d)\n"
                          "local b = tarnwick.new_brush(d, 20, 10, nil, {target = true})\n"
                          "tarnwick.rect(b, 0, 0, 20, 10, 0xFF102030)\n"
                          "tarnwick.line(b, 0, 9, 19, 9, 0xFFFF0000)\n"
                          "tarnwick.pixel(b, 19, 0, 0xFF00FF00)\n"
                          "local dot = tarnwick.new_brush(d, 2, 2, {0xFFFFFFFF, 0xFFFFFFFF, "
                          "0xFFFFFFFF, 0xFFFFFFFF})\n"
                          "tarnwick.blit(b, dot, 4, 4)\n"
                          "tarnwick.cls(d)\n"
                          "tarnwick.draw(d, b, 10, 10)\n"
                          "tarnwick.flip(d)\n");
  test::Picture picture;
  ASSERT_TRUE(test::RunForPicture(script, &picture));
  // The brush sits at (10, 10), so its pixel (x, y) appears at (10 + x, 10 + y): the line at y = 9
  // shows at 19, and the pixel (19, 0) at (29, 10).
  EXPECT_EQ(picture.At(10, 10), 0xFF102030u);
  EXPECT_EQ(picture.At(15, 19), 0xFFFF0000u);
  EXPECT_EQ(picture.At(29, 10), 0xFF00FF00u);
  // This is brush pixel (5, 5), the far corner of the 2 by 2 dot blitted at (4, 4).
  EXPECT_EQ(picture.At(15, 15), 0xFFFFFFFFu);
  EXPECT_EQ(picture.At(5, 5), 0xFF000000u);
}

TEST(TextErrors, NameTheFontFile) {
  std::string script =
      test::WriteTempFile("font.lua",
                          "local d = tarnwick.open_display{width = 40, height = 30}\n"
                          "tarnwick.text(d, 0, 0, 'x', 0xFFFFFFFF, {font = '/nonexistent.ttf'})\n");
  test::ProgramResult run = test::RunHost("--headless " + script);
  std::remove(script.c_str());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(test::SplitLines(run.output).at(0),
            "tarnwick-host: " + script +
                ":2: tarnwick.text: /nonexistent.ttf: Couldn't open /nonexistent.ttf");
}

}  // namespace
