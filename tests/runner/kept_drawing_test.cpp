// Text and bitmaps drawn from the brushes the host keeps show the pixels the program drew before
// it kept any: the last frame of a scene drawn twice a pass, with a memory bitmap changed between
// passes, equals the golden picture made by that earlier program, on either renderer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/capture_helpers.h"
#include "tests/support/run_program.h"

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

}  // namespace
