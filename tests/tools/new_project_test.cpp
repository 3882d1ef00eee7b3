// `tarnwick-host new DIR`: the project it makes passes its own suite (first writing its goldens
// with --update missing, then checked against them with --update none, as CI runs it), is clean
// under luacheck with the .luacheckrc it gets, and names the editor definitions in .luarc.json. A
// DIR that exists and is not an empty folder is refused and left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/folder.h"
#include "tests/support/run_program.h"
#include "tests/support/text_files.h"

namespace {

// True for a regular file, also through a symbolic link; false for a folder or a path that does
// not exist.
bool IsFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The command runs with the project as its working folder, as a user would run it there: relative
// names such as results.xml and the project's .luacheckrc are looked up from it. If cd fails, the
// command is not run and the status is that of cd.
test::ProgramResult InProject(const std::string& dir, const std::string& command) {
  return test::RunProgram("cd '" + dir + "' && " + command);
}

TEST(NewProject, PassesItsSuiteOnceItsGoldensAreWrittenAndIsCleanUnderLuacheck) {
  test::Folder folder;
  std::string dir = folder.File("game");
  test::ProgramResult made = test::RunHost("new " + dir);
  // Everything below works inside the new project, so the test stops here when it was not made.
  ASSERT_EQ(made.status, 0) << made.output;
  for (const char* file : {"main.lua", "README.md", "tests/main.case.lua", "tests/main-session.txt",
                           ".luarc.json", ".luacheckrc", ".github/workflows/test.yml"})
    EXPECT_TRUE(IsFile(dir + "/" + file)) << file << " is missing; " << made.output;

  std::string host = TARNWICK_HOST_PATH;
  // A new project has no goldens yet, so this run has to write them. It must come before the runs
  // with --update none, which compare against what it wrote.
  test::ProgramResult first = InProject(dir, host + " test --update missing");
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_NE(first.output.find("WROTE main"), std::string::npos) << first.output;
  EXPECT_TRUE(IsFile(dir + "/tests/main.case-goldens/moved-right.png")) << first.output;
  // Nothing may be written now, so a pass means that the script drew the same frames a second
  // time.
  test::ProgramResult second =
      InProject(dir, host + " test --update none --junit results.xml --report report");
  EXPECT_EQ(second.status, 0) << second.output;
  EXPECT_NE(second.output.find("1 passed, 0 failed"), std::string::npos) << second.output;

  // The case checks what the script does: a square that moves elsewhere fails it.
  std::string script = test::ReadFile(dir + "/main.lua");
  size_t speed = script.find("local SPEED = 120");
  ASSERT_NE(speed, std::string::npos);
  // 17 is the length of "local SPEED = 120". The folder's game/main.lua is the project's own
  // main.lua, so the changed script takes the place of the generated one for the rest of the test.
  folder.Write("game/main.lua", script.replace(speed, 17, "local SPEED = 90"));
  test::ProgramResult changed = InProject(dir, host + " test --update none");
  EXPECT_EQ(changed.status, 1) << changed.output;
  // The failure has to be the golden frame that no longer matches, not a script that broke in some
  // other way.
  EXPECT_NE(changed.output.find("frame moved-right"), std::string::npos) << changed.output;

  // No --config here, unlike in the luacheck tests of the shipped file: luacheck finds the
  // .luacheckrc in the working folder, and that is the copy under test.
  test::ProgramResult lint = InProject(dir, "luacheck --no-color .");
  EXPECT_EQ(lint.status, 0) << lint.output;
  EXPECT_NE(lint.output.find("0 warnings / 0 errors"), std::string::npos) << lint.output;

  std::string luarc = test::ReadFile(dir + "/.luarc.json");
  size_t library = luarc.find("\"workspace.library\": [\"");
  ASSERT_NE(library, std::string::npos) << luarc;
  // 23 is the length of the text searched for, from its first quote to the one that opens the
  // path, so `start` is the path's first character and `end` its closing quote. This reads the
  // first entry of the list and depends on the exact spacing of the generated file.
  size_t start = library + 23, end = luarc.find('"', start);
  std::string definitions = luarc.substr(start, end - start);
  EXPECT_TRUE(IsFile(definitions + "/tarnwick.lua")) << luarc;
  EXPECT_TRUE(IsFile(definitions + "/sdl.lua")) << luarc;
}

TEST(NewProject, TakesAnEmptyFolderAndRefusesOneThatIsNotEmpty) {
  test::Folder folder;
  test::RunProgram("mkdir " + folder.File("empty"));
  test::ProgramResult empty = test::RunHost("new " + folder.File("empty"));
  EXPECT_EQ(empty.status, 0) << empty.output;
  EXPECT_TRUE(IsFile(folder.File("empty/main.lua")));

  test::RunProgram("mkdir " + folder.File("mine"));
  folder.Write("mine/main.lua", "print('mine')\n");
  folder.Write("afile", "text\n");
  // Besides the two targets that are in use, these are mistakes in the command line itself: no
  // folder, an unknown option, two folders.
  const struct {
    std::string arguments;
    const char* message;
  } refused[] = {
      {"new " + folder.File("mine"), "is not empty; name a new or empty folder"},
      {"new " + folder.File("afile"), "is a file, not a folder"},
      {"new", "usage: tarnwick-host new DIR"},
      {"new --force " + folder.File("other"), "unknown option --force"},
      {"new " + folder.File("a") + " " + folder.File("b"), "one folder only"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.arguments);
    test::ProgramResult result = test::RunHost(r.arguments);
    // Refusals end with 2, apart from the 1 that a failed test run gives.
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_NE(result.output.find(r.message), std::string::npos) << result.output;
  }
  test::ProgramResult help = test::RunHost("new --help");
  EXPECT_EQ(help.status, 0) << help.output;
  EXPECT_NE(help.output.find("usage: tarnwick-host new DIR"), std::string::npos) << help.output;
  EXPECT_NE(test::RunHost("--help").output.find("tarnwick-host new DIR"), std::string::npos);
  // Looked at after all refusals: what was there keeps its content, no project file was put beside
  // it, and the folder named after the unknown option received no project.
  EXPECT_EQ(test::ReadFile(folder.File("mine/main.lua")), "print('mine')\n");
  EXPECT_FALSE(IsFile(folder.File("mine/.luacheckrc")));
  EXPECT_EQ(test::ReadFile(folder.File("afile")), "text\n");
  EXPECT_FALSE(IsFile(folder.File("other/main.lua")));
}

}  // namespace
