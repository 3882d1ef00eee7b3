// An output named through a descriptor (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N) is
// written in place to the descriptor's file, whether that is a pipe or a regular file the shell
// opened: a file is written on at its current position, after the lines the program printed,
// never renamed over.
#include <gtest/gtest.h>

#include <string>

#include "tests/suite/junit_file.h"
#include "tests/support/folder.h"
#include "tests/support/run_program.h"
#include "tests/support/text_files.h"

namespace {

struct DescriptorCase {
  const char* name;         // the name given to --junit
  const char* redirection;  // of the program's streams, to the file "out.txt"; empty: the pipe
  bool summaryInFile;       // the program's own lines go to the file too
};

TEST(OutputsToDescriptors, JUnitGoesToTheDescriptorsFileInPlace) {
  const DescriptorCase cases[] = {
      {"/dev/stdout", "", false},        {"/dev/stderr", "", false},
      {"/proc/self/fd/1", "", false},    {"/dev/stdout", "> out.txt", true},
      {"/dev/fd/1", ">> out.txt", true}, {"/dev/stderr", "2> out.txt", false},
  };
  for (const DescriptorCase& c : cases) {
    std::string label = std::string(c.name) + " " + c.redirection;
    test::Folder folder;
    folder.Write("plain.case.lua", "return {script = 'scene.lua', output = 'ran'}\n");
    folder.Write("scene.lua", "print('ran')\n");
    folder.Write("out.txt", "before\n");
    std::string redirection = c.redirection;
    if (!redirection.empty())
      redirection.replace(redirection.find("out.txt"), 7, folder.File("out.txt"));
    test::ProgramResult result = test::RunProgram(
        "(" + std::string(TARNWICK_HOST_PATH) + " test --artefacts " + folder.File("results") +
        " --junit " + c.name + " " + folder.File("plain.case.lua") + " " + redirection + ")");
    EXPECT_EQ(result.status, 0) << label << "\n" << result.output;
    std::string written =
        redirection.empty() ? result.output : test::ReadFile(folder.File("out.txt"));
    std::string lines = c.summaryInFile ? written : result.output;
    EXPECT_NE(lines.find("PASS plain"), std::string::npos) << label << "\n" << lines;
    EXPECT_NE(lines.find("1 passed, 0 failed"), std::string::npos) << label << "\n" << lines;
    // A file opened for appending keeps what it held; one the shell truncated holds only this run.
    bool appended = std::string(c.redirection).rfind(">>", 0) == 0;
    EXPECT_EQ(written.find("before"), appended ? 0u : std::string::npos) << label << "\n"
                                                                         << written;
    size_t start = written.find("<?xml");
    size_t end = written.find("</testsuites>");
    ASSERT_NE(start, std::string::npos) << label << "\n" << written;
    ASSERT_NE(end, std::string::npos) << label << "\n" << written;
    // The XML comes whole after the program's own lines, nothing of them inside it.
    std::string xml = written.substr(start, end + 13 - start);
    EXPECT_EQ(xml.find("PASS"), std::string::npos) << label << "\n" << written;
    if (c.summaryInFile) {
      EXPECT_LT(written.find("1 passed"), start) << label << "\n" << written;
    }
    folder.Write("junit.xml", xml + "\n");
    test::JUnitFile file(folder.File("junit.xml"));
    ASSERT_TRUE(file.valid) << label << "\n" << file.problems;
    EXPECT_EQ(file.Get("/testsuites/@tests"), "1") << label;
  }
}

TEST(OutputsToDescriptors, ADescriptorNotOpenForWritingIsRefusedBeforeTheRun) {
  test::Folder folder;
  folder.Write("plain.case.lua", "return {script = 'scene.lua', output = 'ran'}\n");
  folder.Write("scene.lua", "print('ran')\n");
  folder.Write("input.txt", "");
  // 7 is not open; 0 is open for reading only.
  for (const char* name : {"/dev/fd/7", "/proc/self/fd/0"}) {
    test::ProgramResult result =
        test::RunHost("test --artefacts " + folder.File("results") + " --junit " + name + " " +
                      folder.File("plain.case.lua") + " < " + folder.File("input.txt"));
    EXPECT_EQ(result.status, 2) << name << "\n" << result.output;
    EXPECT_NE(result.output.find(std::string("--junit ") + name + ": descriptor"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("is not open for writing"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("PASS"), std::string::npos) << result.output;
  }
}

TEST(OutputsToDescriptors, ADescriptorOnAnInputIsRefusedBeforeTheRun) {
  test::Folder folder;
  folder.Write("plain.case.lua", "return {script = 'scene.lua', output = 'ran'}\n");
  folder.Write("scene.lua", "print('ran')\n");
  // Appending, so that the script is still there for the check to find.
  test::ProgramResult result =
      test::RunProgram("(" + std::string(TARNWICK_HOST_PATH) + " test --artefacts " +
                       folder.File("results") + " --junit /dev/stdout " +
                       folder.File("plain.case.lua") + " >> " + folder.File("scene.lua") + ")");
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_NE(result.output.find("--junit /dev/stdout is also the script of case plain"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(test::ReadFile(folder.File("scene.lua")), "print('ran')\n");
}

}  // namespace
