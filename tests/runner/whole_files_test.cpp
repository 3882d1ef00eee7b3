// Files are replaced whole where the name points: a link stays a link and its file gets the new
// picture, and a name that is no regular file (a pipe here) is written in place, never replaced
// by a file of the same name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/capture_helpers.h"
#include "tests/support/folder.h"
#include "tests/support/run_program.h"
#include "tests/support/text_files.h"

namespace {

constexpr char kScene[] = R"lua(
local d = tarnwick.open_display{width = 32, height = 24}
tarnwick.begin_double_buffer(d)
tarnwick.cls(d, 0xFF0000FF)
tarnwick.flip(d)
tarnwick.run{frame = function(n) if n == 2 then tarnwick.quit() end end}
print("ran")
)lua";

mode_t Kind(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

TEST(WholeFiles, ALinkStaysALinkAndItsFileGetsThePicture) {
  test::Folder folder;
  folder.Write("scene.lua", kScene);
  // The link points to a file that is not there yet, then to the file the first run made.
  ASSERT_EQ(symlink("real.png", folder.File("link.png").c_str()), 0);
  for (int run = 0; run < 2; ++run) {
    test::ProgramResult result = test::RunHost(
        "--headless --fixed-dt 0.016666666666666666 "
        "--screenshot " +
        folder.File("link.png") + " " + folder.File("scene.lua"));
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(Kind(folder.File("link.png")), S_IFLNK);
    test::Picture picture;
    ASSERT_TRUE(test::LoadPicture(folder.File("real.png"), &picture));
    EXPECT_EQ(picture.width, 32);
  }
}

TEST(WholeFiles, APipeIsWrittenInPlace) {
  test::Folder folder;
  folder.Write("plain.case.lua", "return {script = 'scene.lua', output = 'ran'}\n");
  folder.Write("scene.lua", kScene);
  std::string pipe = folder.File("results.xml");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  // Held open for reading, so that the program's writer opens at once; the XML is far smaller
  // than the pipe's buffer, and is read after the program ended.
  int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  test::ProgramResult result =
      test::RunHost("test --artefacts " + folder.File("results") + " --junit " + pipe + " " +
                    folder.File("plain.case.lua"));
  std::string xml;
  char buffer[4096];
  for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) xml.append(buffer, n);
  close(reader);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(xml.find("<testsuites"), std::string::npos) << xml;
  EXPECT_EQ(Kind(pipe), S_IFIFO);
}

// A recording named through the process's standard output goes there in place, beside the
// script's own lines: it is not read first as a file that might be written over, nor reopened from
// the start of the file the output goes to.
TEST(WholeFiles, ARecordingGoesToStandardOutputInPlace) {
  test::Folder folder;
  folder.Write("scene.lua", kScene);
  for (const char* redirection : {"", " > out.txt"}) {
    std::string to = *redirection == '\0' ? "" : " > " + folder.File("out.txt");
    test::ProgramResult result = test::RunProgram(
        "(" + std::string(TARNWICK_HOST_PATH) +
        " --headless --fixed-dt 0.02 --record /dev/stdout " + folder.File("scene.lua") + to + ")");
    EXPECT_EQ(result.status, 0) << redirection << "\n" << result.output;
    std::string written = to.empty() ? result.output : test::ReadFile(folder.File("out.txt"));
    size_t ran = written.find("ran\n");
    size_t header = written.find("tarnwick input 1\n");
    ASSERT_NE(ran, std::string::npos) << redirection << "\n" << written;
    ASSERT_NE(header, std::string::npos) << redirection << "\n" << written;
    // The recording whole up to its end line: nothing of it written over by the script's lines.
    EXPECT_NE(written.find(" end\n", header), std::string::npos) << redirection << "\n" << written;
  }
}

}  // namespace
