// Debian's luacheck with the shipped configuration (share/tarnwick/luacheckrc): the examples and
// the new-project template give no warning, and a misspelt field of either table is one.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/folder.h"
#include "tests/support/run_program.h"

namespace {

const std::string kSource = TARNWICK_SOURCE_DIR;
const std::string kConfig = kSource + "/share/tarnwick/luacheckrc";

test::ProgramResult Luacheck(const std::string& paths) {
  // The codes put "(W143)" and the like into the messages the tests look for, and without colour
  // no escape sequences break up the text.
  return test::RunProgram("luacheck --no-color --codes --config " + kConfig + " " + paths);
}

TEST(LuacheckConfig, TheExamplesAndTheTemplateGiveNoWarning) {
  test::ProgramResult result =
      Luacheck(kSource + "/examples " + kSource + "/share/tarnwick/template");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("Total: 0 warnings / 0 errors"), std::string::npos) << result.output;
}

TEST(LuacheckConfig, FlagsAMisspeltFieldOfEitherTable) {
  // Each script must cause exactly one warning, the one given beside it. The last case has a line
  // for `d` of its own, since the print added below would otherwise read an undefined global.
  const struct {
    const char* line;
    const char* warning;
  } cases[] = {
      {"local d = tarnwick.opne_display{}",
       "(W143) accessing undefined field 'opne_display' of global 'tarnwick'"},
      {"local d = sdl.SDL_AXIS_LEFTZ",
       "(W143) accessing undefined field 'SDL_AXIS_LEFTZ' of global 'sdl'"},
      {"local d = tarnwick.keys.esc",
       "(W143) accessing undefined field 'keys.esc' of global 'tarnwick'"},
      {"tarnwick.flip = nil\nlocal d = 1",
       "(W122) setting read-only field 'flip' of global 'tarnwick'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    test::Folder folder;
    // Printing `d` uses the variable; otherwise luacheck would add a warning about an unused one
    // and the total would be 2.
    folder.Write("script.lua", std::string(c.line) + "\nprint(d)\n");
    test::ProgramResult result = Luacheck(folder.File("script.lua"));
    // luacheck ends with 1 for warnings and with a higher status for errors, so a script that does
    // not parse fails here.
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find(c.warning), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Total: 1 warning"), std::string::npos) << result.output;
  }
}

}  // namespace
