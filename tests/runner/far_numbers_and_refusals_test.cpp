// Scripts at the edges: numbers far outside any picture, drawing into brushes that cannot take it,
// paths that are no files, damaged sounds and awkward text. Each call is drawn or refused with a
// message; none may reach undefined behaviour, which the sanitizer build turns into a crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "tests/support/capture_helpers.h"
#include "tests/support/run_program.h"
#include "tests/support/text_files.h"

namespace {

// `d` a double-buffered display with a brush `b` and a bitmap `bm`, `s` a single-buffered one.
constexpr char kSetUp[] =
    "local d = tarnwick.open_display{width = 40, height = 30}\n"
    "tarnwick.begin_double_buffer(d)\n"
    "local b = tarnwick.new_brush(d, 8, 8)\n"
    "local bm = tarnwick.new_bitmap(8, 8, function() return 0xFFFF0000 end)\n"
    "local s = tarnwick.open_display{width = 40, height = 30}\n"
    "local c = 0xFFFFFFFF\n";

struct FarCall {
  const char* name;
  const char* calls;  // Lua statements run after kSetUp
};

std::ostream& operator<<(std::ostream& out, const FarCall& c) {
  return out << c.name;
}

class FarNumbers : public ::testing::TestWithParam<FarCall> {};

// Every number saturates at the ends of the coordinates' range, so whatever is computed from it
// stays inside 32 bits: the calls draw (what falls inside the picture) and the script goes on.
TEST_P(FarNumbers, AreDrawnWithoutOverflow) {
  std::string script = test::WriteTempFile(
      "far.lua", std::string(kSetUp) + GetParam().calls + "\nprint('went on')\n");
  test::ProgramResult run = test::RunHost("--headless --frames 1 " + script);
  std::remove(script.c_str());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("went on\n"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FarNumbers,
    ::testing::Values(
        FarCall{"BlitSourceOffsets",
                "for _, v in ipairs{-2^31, -1e10, -math.huge, 2^31, 1e300, math.huge} do\n"
                "  tarnwick.blit(d, bm, 10, 10, {src_x = v})\n"
                "  tarnwick.blit(d, bm, 10, 10, {src_y = v})\n"
                "  tarnwick.blit(d, b, 10, 10, {src_x = v, src_y = v, width = v, height = -v})\n"
                "  tarnwick.blit(d, bm, v, -v, {width = v, height = v})\n"
                "end"},
        FarCall{"AlignedText",
                "for _, v in ipairs{-2^31, -1e10, -math.huge, 2^31, math.huge} do\n"
                "  for _, align in ipairs{'left', 'center', 'right'} do\n"
                "    tarnwick.text(d, v, 0, 'hi', c, {align = align})\n"
                "    tarnwick.text(s, 0, v, 'hi', c, {align = align})\n"
                "  end\n"
                "end"},
        FarCall{"TurnedAndScaledDraws",
                "for _, v in ipairs{-2^31, -1e10, -math.huge, 2^53, math.huge} do\n"
                "  tarnwick.draw(d, b, v, 10, 30)\n"
                "  tarnwick.draw(d, b, 10, v, 30, 2)\n"
                "  tarnwick.draw(d, b, 10, 10, 45, 1, 1, v, -v)\n"
                "  tarnwick.draw(d, b, v, v)\n"
                "  tarnwick.draw(d, b, 10, 10, 30, 1e300, 1e300, v, v)\n"
                "end"},
        FarCall{"RectanglesLinesAndPixels",
                "for _, v in ipairs{-2^31, -1e10, -math.huge, 2^31, math.huge} do\n"
                "  tarnwick.rect(d, v, v, -v, -v, c)\n"
                "  tarnwick.rect(s, -v, 0, v, v, c)\n"
                "  tarnwick.line(d, v, 0, -v, 30, c)\n"
                "  tarnwick.line(s, 0, v, 40, -v, c)\n"
                "  tarnwick.pixel(d, v, -v, c)\n"
                "end"}));

// Numbers beyond the range become its ends: a rectangle to infinity fills to the picture's edge.
TEST(FarNumbers, SaturateAtTheEndsOfTheRange) {
  std::string script =
      test::WriteTempFile("fill.lua", std::string(kSetUp) +
                                          "tarnwick.cls(d, 0x000000)\n"
                                          "tarnwick.rect(d, 5, 5, math.huge, 1e300, c)\n"
                                          "tarnwick.rect(d, -2^25, 0, 2^25 + 3, 2, c)\n"
                                          "tarnwick.flip(d)\n"
                                          "tarnwick.close_display(s)\n");
  test::Picture picture;
  ASSERT_TRUE(test::RunForPicture(script, &picture));
  EXPECT_EQ(picture.At(39, 29), 0xFFFFFFFFu);
  EXPECT_EQ(picture.At(5, 5), 0xFFFFFFFFu);
  EXPECT_EQ(picture.At(4, 5), 0xFF000000u);
  // -2^25 + (2^25 + 3) is 3 without saturation; saturated at 2^24, the rectangle ends at 0.
  EXPECT_EQ(picture.At(0, 0), 0xFF000000u);
}

// NaN has no place in the range: it is refused, naming the function and the argument.
TEST(FarNumbers, NotANumberIsRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"tarnwick.rect(d, 0/0, 0, 1, 1, c)",
       "bad argument #2 to 'tarnwick.rect' (number expected, got nan)"},
      {"tarnwick.draw(d, b, 1, 0/0)",
       "bad argument #4 to 'tarnwick.draw' (number expected, got nan)"},
      {"tarnwick.blit(d, bm, 0, 0, {src_x = 0/0})",
       "bad argument #5 to 'tarnwick.blit' (option 'src_x': number expected, got nan)"},
      {"tarnwick.text(d, 0, 0/0, 'x', c)",
       "bad argument #3 to 'tarnwick.text' (number expected, got nan)"},
  };
  for (const auto& [call, message] : cases) {
    std::string script = test::WriteTempFile("nan.lua", std::string(kSetUp) + call + "\n");
    test::ProgramResult run = test::RunHost("--headless " + script);
    std::remove(script.c_str());
    EXPECT_EQ(run.status, 1) << call;
    EXPECT_NE(run.output.find(":7: " + std::string(message) + "\n"), std::string::npos)
        << call << "\n"
        << run.output;
  }
}

struct RefusedCall {
  const char* name;
  const char* calls;    // Lua statements run after kSetUp; the last one is refused
  const char* message;  // the error without the script's position
};

std::ostream& operator<<(std::ostream& out, const RefusedCall& c) {
  return out << c.name;
}

class RefusedCalls : public ::testing::TestWithParam<RefusedCall> {};

TEST_P(RefusedCalls, SayWhy) {
  std::string script = test::WriteTempFile(
      "refused.lua", std::string(kSetUp) + GetParam().calls + "\nprint('went on')\n");
  test::ProgramResult run = test::RunHost("--headless " + script);
  std::remove(script.c_str());
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find(std::string(GetParam().message) + "\n"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("went on"), std::string::npos) << run.output;
}

#define NO_TARGET \
  "(the brush is no drawing target (make it with target = true, or copy it with copy_brush))"
#define AS_IT_IS \
  "(into a brush a brush is drawn as it is: turns, scales and opacity apply on displays)"

INSTANTIATE_TEST_SUITE_P(
    Brushes, RefusedCalls,
    ::testing::Values(RefusedCall{"RectIntoABrushThatIsNoTarget", "tarnwick.rect(b, 0, 0, 4, 4, c)",
                                  "bad argument #1 to 'tarnwick.rect' " NO_TARGET},
                      RefusedCall{"TextIntoABrushThatIsNoTarget", "tarnwick.text(b, 0, 0, 'hi', c)",
                                  "bad argument #1 to 'tarnwick.text' " NO_TARGET},
                      RefusedCall{"PixelIntoABrushThatIsNoTarget", "tarnwick.pixel(b, 0, 0, c)",
                                  "bad argument #1 to 'tarnwick.pixel' " NO_TARGET},
                      RefusedCall{"BlitIntoABrushThatIsNoTarget", "tarnwick.blit(b, bm, 0, 0)",
                                  "bad argument #1 to 'tarnwick.blit' " NO_TARGET},
                      RefusedCall{"DrawIntoABrushThatIsNoTarget",
                                  "tarnwick.draw(b, tarnwick.new_brush(d, 2, 2), 0, 0)",
                                  "bad argument #1 to 'tarnwick.draw' " NO_TARGET},
                      RefusedCall{"BlitTurnedIntoABrush",
                                  "local t = tarnwick.new_brush(d, 8, 8, nil, {target = true})\n"
                                  "tarnwick.blit(t, b, 4, 4, {angle = 45})",
                                  "bad argument #1 to 'tarnwick.blit' " AS_IT_IS},
                      RefusedCall{"BlitFadedIntoABrush",
                                  "local t = tarnwick.new_brush(d, 8, 8, nil, {target = true})\n"
                                  "tarnwick.blit(t, b, 4, 4, {opacity = 100})",
                                  "bad argument #1 to 'tarnwick.blit' " AS_IT_IS}));

INSTANTIATE_TEST_SUITE_P(
    Directories, RefusedCalls,
    ::testing::Values(RefusedCall{"Font", "tarnwick.text(d, 0, 0, 'x', c, {font = '/'})",
                                  "tarnwick.text: /: is a directory"},
                      RefusedCall{"FontMeasured", "tarnwick.measure_text('x', {font = '/'})",
                                  "tarnwick.measure_text: /: is a directory"},
                      RefusedCall{"Bitmap", "tarnwick.load_bitmap('/')",
                                  "tarnwick.load_bitmap: /: is a directory"},
                      RefusedCall{"Brush", "tarnwick.load_brush(d, '/')",
                                  "tarnwick.load_brush: /: is a directory"},
                      RefusedCall{"Sound", "tarnwick.load_sound('/', {stream = true})",
                                  "tarnwick.load_sound: /: is a directory"}));

// A main loop paced slower than one pass an hour is refused: its passes would be due past what
// the clock counts.
INSTANTIATE_TEST_SUITE_P(Loop, RefusedCalls,
                         ::testing::Values(RefusedCall{
                             "SlowerThanOnePassAnHour",
                             "tarnwick.run{fps = 1e-300, frame = function() end}",
                             "bad argument #1 to 'tarnwick.run' (option 'fps': 1e-300 is "
                             "below one pass an hour (0 runs as fast as it can))"}));

// Text too large for any bitmap is refused before anything is set, whether measured or drawn;
// so is text with a NUL byte, which no font sets. A megabyte of words wrapped is laid out only
// as far as the bitmap's height reaches.
INSTANTIATE_TEST_SUITE_P(
    Text, RefusedCalls,
    ::testing::Values(
        RefusedCall{"TooWideMeasured",
                    "tarnwick.measure_text(string.rep('W', 20000), {size = 100})",
                    "tarnwick.measure_text: the text is over 16384 pixels wide: more than a "
                    "bitmap can hold"},
        RefusedCall{"TooWideDrawn",
                    "tarnwick.text(d, 0, 0, string.rep('W', 20000), c, {size = 100})",
                    "tarnwick.text: the text is over 16384 pixels wide: more than a bitmap can "
                    "hold"},
        RefusedCall{"TooHighWrapped",
                    "local words = {}\n"
                    "for i = 1, 170000 do words[i] = 'word' .. i % 10 end\n"
                    "tarnwick.measure_text(table.concat(words, ' '), {wrap = 300})",
                    "tarnwick.measure_text: the text is over 16384 pixels high: more than a "
                    "bitmap can hold"},
        RefusedCall{"NulMeasured", "tarnwick.measure_text('abc\\0def')",
                    "bad argument #1 to 'tarnwick.measure_text' (the text holds a NUL byte (at "
                    "byte 4))"},
        RefusedCall{"NulAloneDrawn", "tarnwick.text(d, 0, 0, '\\0', c)",
                    "bad argument #4 to 'tarnwick.text' (the text holds a NUL byte (at byte "
                    "1))"}));

// measure_text gives the box text draws, for every layout; each newline starts a line, the last
// one too; wrapped lines fit the wrap width.
TEST(TextLayout, MeasuredAsDrawnWithOneRuleForLines) {
  std::string script = test::WriteTempFile(
      "layout.lua",
      std::string(kSetUp) +
          "local texts = {'a', 'a\\n', 'a\\nb', '', '\\n', 'a\\r\\nb',\n"
          "               'The quick brown fox jumps over the lazy dog', string.rep('x', 300)}\n"
          "for _, options in ipairs{{}, {wrap = 100}, {wrap = 100, align = 'right'}} do\n"
          "  for _, t in ipairs(texts) do\n"
          "    local mw, mh = tarnwick.measure_text(t, options)\n"
          "    local dw, dh = tarnwick.text(d, 0, 0, t, c, options)\n"
          "    print(string.format('%q', t):gsub('\\n', 'n'), options.wrap or 0, mw, mh, dw, dh)\n"
          "  end\n"
          "end\n");
  test::ProgramResult run = test::RunHost("--headless " + script);
  std::remove(script.c_str());
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<std::string> lines = test::SplitLines(run.output);
  ASSERT_EQ(lines.size(), 24u) << run.output;
  // Each line: the text quoted, the wrap width, the measured box and the drawn box.
  struct Box {
    int wrap, width, height;
  };
  std::map<std::string, Box> boxes;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string quoted;
    int wrap = 0, mw = 0, mh = 0, dw = 0, dh = 0;
    std::getline(in, quoted, '\t');
    in >> wrap >> mw >> mh >> dw >> dh;
    EXPECT_EQ(mw, dw) << line;
    EXPECT_EQ(mh, dh) << line;
    if (wrap > 0) {
      EXPECT_LE(mw, wrap) << line;
    } else {
      boxes[quoted] = {wrap, mw, mh};
    }
  }
  int row = boxes["\"a\""].height;
  int twoRows = boxes["\"a\\nb\""].height;
  EXPECT_GT(twoRows, row);
  EXPECT_EQ(boxes["\"a\\n\""].height, twoRows);
  EXPECT_EQ(boxes["\"a\\n\""].width, boxes["\"a\""].width);
  EXPECT_EQ(boxes["\"\\n\""].height, twoRows);
  EXPECT_EQ(boxes["\"\\n\""].width, 0);
  EXPECT_EQ(boxes["\"\""].height, row);
  EXPECT_EQ(boxes["\"\""].width, 0);
  EXPECT_EQ(boxes["\"a\\13\\nb\""].height, twoRows);
}

// Brushes that are drawing targets take drawing: those made with target = true, copies, and all
// made once offscreen rendering is on.
TEST(DrawingTargets, AreTheBrushesMadeAsTargets) {
  std::string script = test::WriteTempFile(
      "targets.lua", std::string(kSetUp) +
                         "local made = tarnwick.new_brush(d, 8, 8, nil, {target = true})\n"
                         "local copy = tarnwick.copy_brush(b, {width = 8, height = 8})\n"
                         "sdl.EnableOffscreenRender(1)\n"
                         "local offscreen = tarnwick.new_brush(d, 8, 8)\n"
                         "for _, t in ipairs{made, copy, offscreen} do\n"
                         "  tarnwick.rect(t, 0, 0, 8, 8, 0xFF00FF00)\n"
                         "  tarnwick.blit(t, b, 0, 0)\n"
                         "end\n"
                         "tarnwick.cls(d)\n"
                         "tarnwick.draw(d, made, 0, 0)\n"
                         "tarnwick.draw(d, copy, 10, 0)\n"
                         "tarnwick.draw(d, offscreen, 20, 0)\n"
                         "tarnwick.flip(d)\n"
                         "tarnwick.close_display(s)\n");
  test::Picture picture;
  ASSERT_TRUE(test::RunForPicture(script, &picture));
  EXPECT_EQ(picture.At(3, 3), 0xFF00FF00u);
  EXPECT_EQ(picture.At(13, 3), 0xFF00FF00u);
  EXPECT_EQ(picture.At(23, 3), 0xFF00FF00u);
}

// os.exit ends the process from the script with the threads of the run still going (the one that
// wakes waits, the recording's, a stream's): it ends with the script's status, not an abort.
TEST(ExitFromAScript, EndsWithItsStatus) {
  std::string script = test::WriteTempFile("exit.lua",
                                           "tarnwick.open_audio()\n"
                                           "tarnwick.play(tarnwick.tone{seconds = 5})\n"
                                           "tarnwick.open_display{width = 8, height = 8}\n"
                                           "os.exit(3)\n");
  std::string wav = test::TempPath("exit.wav");
  test::ProgramResult run = test::RunHost("--headless --wav " + wav + " " + script);
  std::remove(script.c_str());
  std::remove(wav.c_str());
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_EQ(run.output, "");
}

}  // namespace
