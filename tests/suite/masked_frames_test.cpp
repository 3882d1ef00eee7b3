// A frame whose masks cover all of it compared nothing, so its check fails and says so, in a
// test case and in tarnwick.expect_frame alike: no check passes that was not made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/folder.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

constexpr char kScene[] = R"lua(
local d = tarnwick.open_display{width = 40, height = 30}
tarnwick.begin_double_buffer(d)
tarnwick.run{frame = function(n)
  tarnwick.cls(d, 0xFF000000 + n * 40)
  tarnwick.flip(d)
  if arg[1] == "expect" and n == 2 then
    print("verdict", tarnwick.expect_frame("masked", {mask = {{0, 0, 20, 30}, {20, 0, 20, 30}}}))
  end
  if n == 3 then tarnwick.quit() end
end}
)lua";

TEST(MaskedFrames, AFrameMaskedWholeFailsItsCheckAndGetsNoGolden) {
  test::Folder folder;
  ASSERT_FALSE(folder.File("").empty());
  fs::create_directories(folder.File("tests"));
  folder.Write("scene.lua", kScene);
  auto host = [&](const std::string& arguments) {
    return test::RunProgram("cd '" + folder.File("") + "' && " + TARNWICK_HOST_PATH + " " +
                            arguments);
  };
  // No golden is written of a frame its masks cover whole: no later run could compare with it.
  folder.Write("tests/c.case.lua",
               "return {script = \"../scene.lua\",\n"
               "  frames = {[2] = {\"two\", mask = {{0, 0, 20, 30}, {20, 0, 20, 30}}}}}\n");
  test::ProgramResult first = host("test --update missing tests");
  EXPECT_EQ(first.status, 1) << first.output;
  EXPECT_NE(first.output.find("its masks cover all of it (40x30), so nothing would be compared"),
            std::string::npos)
      << first.output;
  EXPECT_FALSE(fs::exists(folder.File("tests/c.case-goldens/two.png"))) << first.output;
  test::ProgramResult expectFirst = host("--headless scene.lua expect");
  EXPECT_EQ(expectFirst.status, 1) << expectFirst.output;
  EXPECT_NE(expectFirst.output.find("verdict\tfalse\t"), std::string::npos) << expectFirst.output;
  EXPECT_FALSE(fs::exists(folder.File("scene.goldens/masked.png"))) << expectFirst.output;

  // A golden made before the masks were given: the masked check compares nothing and fails.
  folder.Write("tests/c.case.lua",
               "return {script = \"../scene.lua\", frames = {[2] = \"two\"}}\n");
  ASSERT_EQ(host("test --update missing tests").status, 0);
  ASSERT_TRUE(fs::exists(folder.File("tests/c.case-goldens/two.png")));
  folder.Write("tests/c.case.lua",
               "return {script = \"../scene.lua\",\n"
               "  frames = {[2] = {\"two\", mask = {{0, 0, 20, 30}, {20, 0, 20, 30}}}}}\n");
  test::ProgramResult second = host("test --update none tests");
  EXPECT_EQ(second.status, 1) << second.output;
  EXPECT_NE(second.output.find("its masks cover all of it (40x30), so nothing was compared"),
            std::string::npos)
      << second.output;
  fs::create_directories(folder.File("scene.goldens"));
  fs::copy_file(folder.File("tests/c.case-goldens/two.png"),
                folder.File("scene.goldens/masked.png"));
  test::ProgramResult expect = host("--headless scene.lua expect");
  EXPECT_EQ(expect.status, 1) << expect.output;
  EXPECT_NE(expect.output.find("verdict\tfalse\t"), std::string::npos) << expect.output;
  EXPECT_NE(expect.output.find("so nothing was compared"), std::string::npos) << expect.output;
}

}  // namespace
