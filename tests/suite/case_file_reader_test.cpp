// The case file reader: what a case file says comes back as the run's fields, numbers as numbers
// and lines as lines, whatever the file computes on its way; shared tables are no cycle.
#include <gtest/gtest.h>

#include <string>

#include "runner/suite/case_file.h"
#include "tests/support/folder.h"

namespace {

class CaseFileReader : public ::testing::Test {
 protected:
  // The script and the session that the case files name stand beside them, so relative names
  // resolve within the folder.
  void SetUp() override {
    ASSERT_FALSE(folder.File("").empty());
    folder.Write("game.lua", "tarnwick.run{frame = function() end}\n");
    folder.Write("round.txt", "tarnwick input 1\n");
  }

  // Each call writes over the same c.case.lua, so one test can read many texts. The goldens folder
  // expected below, c.case-goldens, follows from this name.
  bool Read(const std::string& text, runner::CaseSpec* spec, std::string* error) {
    folder.Write("c.case.lua", text);
    return runner::ReadCaseFile(folder.File("c.case.lua"), spec, error);
  }

  test::Folder folder;
};

// The text mixes computed values with plain ones: names are built in a loop, passes is the float
// 300.0, and one mask table is used twice, which must not be taken for a cycle.
TEST_F(CaseFileReader, EveryFieldComesBackAsWritten) {
  runner::CaseSpec spec;
  std::string error;
  ASSERT_TRUE(Read(R"lua(
local mask = {0, 0, 64, 8}
local names = {}
for i = 1, 3 do names[#names + 1] = "pass" .. i * 100 end
return {
  script = "game.lua", replay = "round.txt",
  args = {"--level", 2, 0.5},
  fixed_dt = 1 / 30, seed = -7, passes = 300.0, timeout = 9.5,
  frames = {[300] = {names[3], tolerance = 2, max_diff_pixels = 10, max_diff_ratio = 0.01,
                     mask = {mask, mask}},
            [100] = names[1]},
  sound = {"round", tolerance_db = 60},
  output = {"ready\nset", "go"},
  trace = true,
  skip = false,
}
)lua",
                   &spec, &error))
      << error;
  EXPECT_EQ(spec.script, folder.File("game.lua"));
  EXPECT_EQ(spec.replay, folder.File("round.txt"));
  EXPECT_EQ(spec.args, (std::vector<std::string>{"--level", "2", "0.5"}));
  EXPECT_DOUBLE_EQ(spec.fixedDt, 1.0 / 30);
  EXPECT_EQ(spec.seed, -7);
  EXPECT_EQ(spec.passes, 300);
  EXPECT_DOUBLE_EQ(spec.timeout, 9.5);
  ASSERT_EQ(spec.checks.frames.size(), 2u);
  // The checks come in order of pass, though the file lists 300 before 100 and Lua's tables keep
  // no order of their own.
  EXPECT_EQ(spec.checks.frames[0].pass, 100);
  EXPECT_EQ(spec.checks.frames[0].name, "pass100");
  const runner::FrameCheckOptions& options = spec.checks.frames[1].options;
  EXPECT_EQ(spec.checks.frames[1].name, "pass300");
  EXPECT_EQ(options.tolerance, 2);
  EXPECT_EQ(options.maxDiffPixels, 10);
  EXPECT_DOUBLE_EQ(options.maxDiffRatio, 0.01);
  ASSERT_EQ(options.masks.size(), 2u);
  EXPECT_EQ(options.masks[1].width, 64);
  EXPECT_EQ(spec.checks.sound, "round");
  // 60 dB below the full scale of 32768 units is 32768 / 1000 = 32.768, held as 32 whole units.
  EXPECT_EQ(spec.checks.soundTolerance.units, 32);
  // A line break inside an entry splits it, so two entries give three lines.
  EXPECT_EQ(spec.checks.output, (std::vector<std::string>{"ready", "set", "go"}));
  EXPECT_TRUE(spec.checks.trace);
  // With skip = false the reason stays empty, which means the case runs.
  EXPECT_TRUE(spec.skip.empty());
  EXPECT_EQ(spec.goldens, folder.File("c.case-goldens"));
}

// The reader's refusals, beyond the kinds the test command's table goes through.
TEST_F(CaseFileReader, RefusalsNameTheFieldAndItsLine) {
  struct Row {
    const char* text;
    const char* error;  // after the case file's path
  };
  const Row rows[] = {
      {"return {\n  script = \"game.lua\",\n  sound = {\"s\", tolerance = 4,\n"
       "    tolerance_db = 60},\n}\n",
       ":4: sound.tolerance_db: give the tolerance in units or in decibels, not both"},
      {"return {\n  script = \"game.lua\",\n  args = {\"a\", {}},\n}\n",
       ":3: args[2]: a string or a number was expected, not table"},
      {"return {\n  script = \"game.lua\",\n  output = {},\n}\n",
       ":3: output: an empty list of lines checks nothing"},
      {"return {\n  script = \"\",\n}\n", ":2: script: a file's name was expected"},
      {"return {\n  script = \"game.lua\",\n  frames = {[3] = {\"a\", tolerance = 1, x = 2}},\n}\n",
       ":3: frames[3]: unknown key 'x'"},
      {"return {\n  script = \"game.lua\",\n  output = string.rep(\"x\", 70000),\n}\n",
       ":3: output: a string of at most 65536 bytes was expected, not one of 70000"},
      {"return 5\n", ": returns number, not the case's table"},
      {"error('no such level')\n", ":1: no such level"},
      // An error of the file's making is cut to a line's length.
      {"error(string.rep('x', 5000))\n", ":1: xxxxxxxx"},
  };
  for (const Row& row : rows) {
    runner::CaseSpec spec;
    std::string error;
    EXPECT_FALSE(Read(row.text, &spec, &error)) << row.text;
    // Searching backwards from position 0 can match only at the very start, so the error must
    // begin with the path and the row's text but may go on after them.
    EXPECT_EQ(error.rfind(folder.File("c.case.lua") + row.error, 0), 0u)
        << "got: " << error << "\nwanted: " << row.error;
    // This bound matters for the last row, whose 5000 x's must be cut; the size includes the
    // folder's path.
    EXPECT_LT(error.size(), 1200u);
  }
}

}  // namespace
