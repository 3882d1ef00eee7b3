// Text and bitmaps drawn from the brushes the host keeps show the pixels the program drew before
// it kept any: the last frame of a scene drawn twice a pass, with a memory bitmap changed between
// passes, equals the golden picture made by that earlier program, on either renderer. What is kept
// stays within its bounds however many different texts a script draws.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/capture_helpers.h"
#include "tests/support/run_program.h"
#include "tests/support/sanitized_heap.h"

namespace {

struct Case {
  const char* name;         // the golden is kept_drawing-NAME.png
  const char* environment;  // the renderer: SDL's offscreen driver's GL one, or its software one
};

class KeptDrawing : public ::testing::TestWithParam<Case> {};

TEST_P(KeptDrawing, EqualsThePicturesDrawnWithoutKeptBrushes) {
  const std::string scripts = std::string(TARNWICK_SOURCE_DIR) + "/tests/runner/scripts/";
  const std::string shot = test::TempPath("kept_drawing.png");
  test::ProgramResult run = test::RunProgram(
      std::string("env -u SDL_VIDEODRIVER ") + GetParam().environment + " " + TARNWICK_HOST_PATH +
      " --headless --fixed-dt 1/60 --screenshot " + shot + " --expect-screenshot " + scripts +
      "kept_drawing-" + GetParam().name + ".png " + scripts + "kept_drawing.lua 2>&1");
  EXPECT_EQ(run.status, 0) << run.output;
  std::remove(shot.c_str());
  // A difference picture is named after the golden, beside the screenshot.
  std::remove((::testing::TempDir() + "kept_drawing-" + GetParam().name + "-diff.png").c_str());
}

INSTANTIATE_TEST_SUITE_P(Renderers, KeptDrawing,
                         ::testing::Values(Case{"gl", ""},
                                           Case{"software", "SDL_RENDER_DRIVER=software"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// 10,000 different texts, each drawn twice (so each is worth a brush), a hundred in each of two
// fonts at 50 sizes (the last 32 of which the font cache keeps open); the resident size after the
// first 1,000 and after all, in KiB.
constexpr char kManyTexts[] = R"lua(
local function resident()
  for line in io.lines("/proc/self/status") do
    local kib = line:match("^VmRSS:%s+(%d+)")
    if kib then return tonumber(kib) end
  end
end
local fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
               "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"}
local d = tarnwick.open_display{width = 320, height = 120}
tarnwick.begin_double_buffer(d)
for i = 1, 10000 do
  local group = (i - 1) // 100
  local style = {font = fonts[group % 2 + 1], size = 8 + group // 2}
  for _ = 1, 2 do tarnwick.text(d, 0, 0, "string " .. i .. " of many", 0xFFFFFFFF, style) end
  if i % 500 == 0 then tarnwick.flip(d) end
  if i == 1000 then print("early", resident()) end
end
print("late", resident())
)lua";

TEST(KeptTexts, StayWithinTheCacheForTenThousandTextsInAHundredFonts) {
  if (test::kSanitizedHeap)
    GTEST_SKIP() << "the sanitizer's heap holds freed memory back: resident sizes say nothing here";
  std::string script = test::TempPath("many_texts.lua");
  std::ofstream(script) << kManyTexts;
  // The software renderer keeps its brushes' pixels in the process, where they count.
  test::ProgramResult run =
      test::RunProgram(std::string("env -u SDL_VIDEODRIVER SDL_RENDER_DRIVER=software ") +
                       TARNWICK_HOST_PATH + " --headless " + script + " 2>&1");
  std::remove(script.c_str());
  ASSERT_EQ(run.status, 0) << run.output;
  // (No std::regex: GCC 12 warns falsely in it under the sanitizers.)
  long early = test::NumberAfter(run.output, "early"), late = test::NumberAfter(run.output, "late");
  ASSERT_GE(early, 0) << run.output;
  ASSERT_GE(late, 0) << run.output;
  // Unbounded, the brushes of these texts take hundreds of MiB; the cache holds 32 MiB of pixels
  // (and the renderer and the allocator some more around them).
  EXPECT_LT(late - early, 96 * 1024) << run.output;
}

}  // namespace
