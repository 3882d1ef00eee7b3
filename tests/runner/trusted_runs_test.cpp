// Unattended runs a CI line can trust: no check passes that was not made, and no output is
// written over an input. Each case is a command line, the status it must end with, a part of the
// message, and the files that must be left as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/capture_helpers.h"
#include "tests/support/run_program.h"
#include "tests/support/text_files.h"

namespace {

// Runs tarnwick-host on small files in a folder of its own and checks the exit status, the output
// and the bytes of the inputs afterwards. The fixture builds that folder afresh for each test and
// has the host itself draw golden.png, the picture later runs are compared with. The table test
// takes its cases one after another in the same folder, so what one case writes is still there for
// later cases and for the checks after the loop. The second test runs the host twice with the same
// file names.
bool Exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

// Draws one frame: blue, or with an argument red; prints "ran"; with "exit N" ends by os.exit(N).
constexpr char kScene[] = R"lua(
local d = tarnwick.open_display{width = 32, height = 24}
tarnwick.begin_double_buffer(d)
tarnwick.cls(d, arg[1] == "red" and 0xFFFF0000 or 0xFF0000FF)
tarnwick.flip(d)
tarnwick.open_audio()
tarnwick.play(tarnwick.tone{seconds = 0.05})
tarnwick.run{frame = function(n) if n == 2 then tarnwick.quit() end end}
print("ran")
if arg[2] == "exit" then os.exit(tonumber(arg[3])) end
)lua";

class TrustedRuns : public ::testing::Test {
 protected:
  // The order counts: the scene must be written before the host can draw the golden, and the
  // golden must exist before half of it is copied. When an ASSERT fails here, googletest skips the
  // test body but still calls TearDown.
  void SetUp() override {
    dir_ = test::TempPath("trusted");
    test::RunProgram("rm -rf " + dir_ + " && mkdir -p " + dir_);
    Write("scene.lua", kScene);
    Write("keep.lua", "print('a script, not a session')\n");
    Write("notpng.png", "this is text, not a picture\n");
    // A header, one dt line, 74 wheel lines for passes 2 to 75, and an end line that shares pass
    // 75 with the last of them.
    std::string session = "tarnwick input 1\n1 dt 0.016666666666666666\n";
    for (int pass = 2; pass <= 75; ++pass) session += std::to_string(pass) + " wheel 1 0 1\n";
    Write("session.txt", session + "75 end\n");
    ASSERT_EQ(Host("--screenshot " + Path("golden.png") + " " + Path("scene.lua")).status, 0);
    ASSERT_EQ(Host("--screenshot " + Path("other.png") + " " + Path("scene.lua") + " red").status,
              0);
    std::string png = test::ReadFile(Path("golden.png"));
    // Half of a real PNG still begins as one, unlike notpng.png, so here the fault lies in the
    // missing rest.
    Write("truncated.png", png.substr(0, png.size() / 2));
  }
  void TearDown() override { test::RunProgram("rm -rf " + dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // host is started on it.
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  test::ProgramResult Host(const std::string& arguments) {
    return test::RunHost("--headless --fixed-dt 0.016666666666666666 " + arguments);
  }
  // The command line with {NAME} made the path of NAME in the case's folder.
  std::string Expand(std::string line) const {
    // Each turn replaces the first brace pair left. With the folder /tmp/t, "--wav {a.wav}" has at
    // = 6 and end = 12, so seven characters give way to /tmp/t/a.wav. Each { needs its }, and the
    // folder's path must hold no {, or the next turn would take it for a name.
    for (size_t at; (at = line.find('{')) != std::string::npos;) {
      size_t end = line.find('}', at);
      line.replace(at, end - at + 1, Path(line.substr(at + 1, end - at - 1)));
    }
    return line;
  }

  std::string dir_;
};

// In the table, status 2 goes with ran = false, a command line refused before the script starts,
// and status 1 with ran = true, a golden check that failed after the script had drawn.
struct Case {
  const char* name;
  const char* line;  // {NAME}: a file of the case's folder
  int status;
  const char* message;              // a part of the output
  bool ran;                         // whether the script ran ("ran" printed)
  std::vector<const char*> intact;  // files that must be as they were
};

TEST_F(TrustedRuns, NoCheckPassesThatWasNotMadeAndNoInputIsLost) {
  // The order matters in one place: the exit 5 case leaves shot.png, sound.wav and round.txt for
  // the checks after the loop. Its "blue" only fills the first argument, so that "exit" comes
  // second; anything but "red" draws the golden's blue.
  const Case cases[] = {
      {"golden also the screenshot",
       "--screenshot {golden.png} --expect-screenshot {golden.png} {scene.lua} red",
       2,
       "is also --expect-screenshot",
       false,
       {"golden.png"}},
      {"golden also the screenshot through a link",
       "--screenshot {link.png} --expect-screenshot {golden.png} {scene.lua} red",
       2,
       "is also --expect-screenshot",
       false,
       {"golden.png"}},
      {"difference image over the golden",
       "--screenshot {golden.png} --expect-screenshot {golden-diff.png} {scene.lua}",
       2,
       "is also --expect-screenshot",
       false,
       {"golden.png"}},
      {"a differing frame fails",
       "--expect-screenshot {golden.png} {scene.lua} red",
       1,
       "the last frame differs from",
       true,
       {"golden.png"}},
      {"os.exit still checks the golden",
       "--expect-screenshot {golden.png} {scene.lua} red exit 0",
       1,
       "the last frame differs from",
       true,
       {"golden.png"}},
      {"os.exit keeps its status when the check passes",
       "--expect-screenshot {golden.png} --screenshot {shot.png} --wav {sound.wav} "
       "--record {round.txt} {scene.lua} blue exit 5",
       5,
       "ran",
       true,
       {"golden.png"}},
      {"empty golden",
       "--expect-screenshot '' {scene.lua}",
       2,
       "--expect-screenshot needs a file name, not an empty value",
       false,
       {}},
      {"empty replay", "--replay '' {scene.lua}", 2, "--replay needs a file name", false, {}},
      {"empty record", "--record '' {scene.lua}", 2, "--record needs a file name", false, {}},
      {"empty screenshot",
       "--screenshot '' {scene.lua}",
       2,
       "--screenshot needs a file name",
       false,
       {}},
      {"empty wav", "--wav '' {scene.lua}", 2, "--wav needs a file name", false, {}},
      {"tolerance without a golden",
       "--tolerance 3 {scene.lua}",
       2,
       "--tolerance goes with --expect-screenshot",
       false,
       {}},
      {"golden that is no picture",
       "--expect-screenshot {notpng.png} {scene.lua}",
       2,
       "not a PNG file",
       false,
       {"notpng.png"}},
      {"golden cut short",
       "--expect-screenshot {truncated.png} {scene.lua}",
       2,
       "--expect-screenshot ",
       false,
       {"truncated.png"}},
      {"sound over the script",
       "--wav {scene.lua} {scene.lua}",
       2,
       "is also the script",
       false,
       {"scene.lua"}},
      {"sound into a file of another kind",
       "--wav {keep.lua} {scene.lua}",
       2,
       "the file name must end in .wav",
       false,
       {"keep.lua"}},
      {"recording over a script",
       "--record {keep.lua} {scene.lua}",
       2,
       "the file exists and is no session file",
       false,
       {"keep.lua"}},
      {"recording over the session replayed",
       "--record {session.txt} --replay {session.txt} "
       "{scene.lua}",
       2,
       "is also --replay",
       false,
       {"session.txt"}},
      {"two outputs in one file",
       "--record {shot.png} --screenshot {shot.png} {scene.lua}",
       2,
       "two outputs of one run go to different files",
       false,
       {}},
  };
  // Gives the golden a second name before the loop starts, so that the link case names one file by
  // two different paths.
  ASSERT_EQ(symlink(Path("golden.png").c_str(), Path("link.png").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> before;
    for (const char* name : c.intact) before[name] = test::ReadFile(Path(name));
    test::ProgramResult run = Host(Expand(c.line));
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    // Compared both ways: a refused run that still printed the line fails, and so does an accepted
    // run that never reached it.
    EXPECT_EQ(run.output.find("ran\n") != std::string::npos, c.ran) << run.output;
    for (const auto& [name, bytes] : before) EXPECT_EQ(test::ReadFile(Path(name)), bytes) << name;
  }
  // The run that ended by os.exit wrote every capture.
  EXPECT_TRUE(Exists(Path("shot.png")));
  test::Sound sound;
  EXPECT_TRUE(test::LoadSound(Path("sound.wav"), &sound));
  EXPECT_GT(sound.Frames(), 0u);
  // The end line closes a session, so finding it shows the recording was finished although the
  // script left through os.exit.
  EXPECT_NE(test::ReadFile(Path("round.txt")).find(" end\n"), std::string::npos);
}

// A check that passes removes the difference image an earlier failing run left, so that what is
// on disk is this run's verdict.
TEST_F(TrustedRuns, APassingCheckRemovesAStaleDifference) {
  std::string shot = Path("shot.png"), diff = Path("shot-diff.png");
  test::ProgramResult failing = Host("--screenshot " + shot + " --expect-screenshot " +
                                     Path("golden.png") + " " + Path("scene.lua") + " red");
  ASSERT_EQ(failing.status, 1) << failing.output;
  // Without this the last expectation would also hold if no difference image had ever been
  // written.
  ASSERT_TRUE(Exists(diff));
  test::ProgramResult passing = Host("--screenshot " + shot + " --expect-screenshot " +
                                     Path("golden.png") + " " + Path("scene.lua"));
  EXPECT_EQ(passing.status, 0) << passing.output;
  EXPECT_FALSE(Exists(diff));
}

}  // namespace
