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

TEST(MaskedFrames, AFrameMaskedWholeFailsItsCheck) {
  test::Folder folder;
  ASSERT_FALSE(folder.File("").empty());
  fs::create_directories(folder.File("tests"));
  folder.Write("scene.lua", kScene);
  folder.Write("tests/c.case.lua",
               "return {script = \"../scene.lua\",\n"
               "  frames = {[2] = {\"two\", mask = {{0, 0, 20, 30}, {20, 0, 20, 30}}}}}\n");
  auto host = [&](const std::string& arguments) {
    return test::RunProgram("cd '" + folder.File("") + "' && " + TARNWICK_HOST_PATH + " " +
                            arguments);
  };
  // The first run writes the golden; the next compares with it, and nothing is left to compare.
  test::ProgramResult first = host("test --update missing tests");
  ASSERT_TRUE(fs::exists(folder.File("tests/c.case-goldens/two.png"))) << first.output;
  test::ProgramResult second = host("test --update none tests");
  EXPECT_EQ(second.status, 1) << second.output;
  EXPECT_NE(second.output.find("its masks cover all of it (40x30), so nothing was compared"),
            std::string::npos)
      << second.output;

  EXPECT_EQ(host("--headless scene.lua expect").status, 0);  // writes the golden
  test::ProgramResult expect = host("--headless scene.lua expect");
  EXPECT_EQ(expect.status, 1) << expect.output;
  EXPECT_NE(expect.output.find("verdict\tfalse\t"), std::string::npos) << expect.output;
  EXPECT_NE(expect.output.find("so nothing was compared"), std::string::npos) << expect.output;
}

}  // namespace
