// tarnwick.expect_frame's options follow the case file's rules: a count is a whole number, a check
// that cannot fail is refused, and a number is no string. A refused option is a script error
// naming the option (status 1), and no golden is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/folder.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

// One row of the table at the end of the file. Its strings are used as they stand: one names the
// test, one is pasted into a script, one is searched for in the output.
struct OptionCase {
  // Becomes the test's name suffix, so it must be unique among the rows and hold only letters,
  // digits and underscores.
  const char* what;
  const char* options;  // the options table
  const char* message;  // part of the error
};

class ExpectFrameOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ExpectFrameOptions, AreRefusedWithTheirName) {
  test::Folder folder;
  ASSERT_FALSE(folder.File("").empty());
  // The options land unquoted in the call on the script's third line: tolerance_fraction gives
  // print(tarnwick.expect_frame("drawn", {tolerance = 2.5})).
  folder.Write("shot.lua", std::string("local d = tarnwick.open_display{width = 32, height = 24}\n"
                                       "tarnwick.rect(d, 0, 0, 32, 24, 0xFF0000FF)\n"
                                       "print(tarnwick.expect_frame(\"drawn\", ") +
                               GetParam().options + "))\n");
  // Run from inside the folder, so the script is named by its bare file name, as the position
  // looked for below expects.
  test::ProgramResult run = test::RunProgram("cd '" + folder.File("") + "' && " +
                                             TARNWICK_HOST_PATH + " --headless shot.lua");
  EXPECT_EQ(run.status, 1) << run.output;
  // The 3 is the line of the expect_frame call; a line added to the script above it shifts this
  // number.
  EXPECT_NE(run.output.find("shot.lua:3:"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(GetParam().message), std::string::npos) << run.output;
  // The file name repeats the "drawn" passed in the script; if the two differed, this check would
  // pass without testing anything.
  EXPECT_FALSE(fs::exists(folder.File("shot.goldens/drawn.png"))) << "a golden was written";
}

// Messages are matched as substrings, so a row may stop mid-sentence. The limit 268435455 is 16384
// x 16384 - 1, one pixel short of the area that mask_whole covers.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExpectFrameOptions,
    ::testing::Values(
        OptionCase{"tolerance_255", "{tolerance = 255}",
                   "option 'tolerance': 255 lets every pixel pass, so the check cannot fail"},
        OptionCase{"tolerance_fraction", "{tolerance = 2.5}",
                   "option 'tolerance': a whole number from 0 to 254 was expected, not 2.5"},
        OptionCase{"pixels_1e15", "{max_diff_pixels = 1e15}",
                   "option 'max_diff_pixels': 1000000000000000 lets every pixel of the largest "
                   "frame"},
        OptionCase{"pixels_fraction", "{max_diff_pixels = 3.5}",
                   "option 'max_diff_pixels': a whole number from 0 to 268435455 was expected"},
        OptionCase{"ratio_1", "{max_diff_ratio = 1}",
                   "option 'max_diff_ratio': 1 lets every pixel differ"},
        OptionCase{"mask_whole", "{mask = {{0, 0, 16384, 16384}}}",
                   "option 'mask[1]': the rectangle covers every pixel a frame can have"},
        OptionCase{"mask_string", "{mask = {{0, 0, \"8\", 4}}}",
                   "option 'mask': entry 1 needs {x, y, width, height}, numbers"},
        OptionCase{"tolerance_string", "{tolerance = \"2\"}", "option 'tolerance'"}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.what); });

}  // namespace
