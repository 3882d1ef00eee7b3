// `tarnwick-host test` run as a user runs it: case files in a folder, goldens made by a first run,
// the scene or its session then changed, and the verdicts, files, reports and exit statuses that
// follow read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "runner/session/check_result.h"
#include "tests/suite/junit_file.h"
#include "tests/suite/report_page.h"
#include "tests/support/capture_helpers.h"
#include "tests/support/folder.h"
#include "tests/support/run_program.h"
#include "tests/support/text_files.h"

namespace {

namespace fs = std::filesystem;

using test::kChromium;

// The scene of every case. Arguments: the display's width and height, a number of spots (pixels
// in the top row a little off the background, by `delta` in red), and the amplitude of a tone
// started in pass 31. A square moves one pixel a pass and five a wheel step; "pass twenty" is
// printed in pass 20; with "exit N" the script ends by os.exit(N) after pass 5, with "forever"
// it never ends by itself, with "orphan" it leaves a process behind that holds its output open.
constexpr char kScene[] = R"lua(
local w, h = tonumber(arg[1]) or 64, tonumber(arg[2]) or 48
local spots, delta = tonumber(arg[3] or 0), tonumber(arg[4] or 0)
local amplitude = tonumber(arg[5] or 0.5)
local d = tarnwick.open_display{width = w, height = h}
tarnwick.begin_double_buffer(d)
tarnwick.open_audio()
local wheel = 0
tarnwick.run{
  event = function(e) if e.type == "wheel" then wheel = wheel + e.steps end end,
  frame = function(n)
    if n == 30 then tarnwick.play(tarnwick.tone{seconds = 0.1, amplitude = amplitude}) end
    tarnwick.cls(d, 0xFF204060)
    tarnwick.rect(d, (n + wheel * 5) % (w - 4), 20, 4, 4, 0xFFFFFFFF)
    for i = 1, spots do tarnwick.pixel(d, i, 1, tarnwick.rgb(0x20 + delta, 0x40, 0x60)) end
    tarnwick.flip(d)
    if n == 19 then print("pass twenty") end
    if arg[1] == "exit" and n == 4 then os.exit(tonumber(arg[2])) end
    if arg[1] == "orphan" and n == 0 then os.execute("sleep 300 & echo $! > orphan.pid") end
  end}
)lua";

class TestCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.File("").empty());
    fs::create_directories(folder.File("tests"));
    folder.Write("scene.lua", kScene);
  }

  // Writes tests/NAME.case.lua running the scene with `args` and the case's other `fields`.
  void WriteCase(const std::string& name, const std::string& args, const std::string& fields) {
    fs::create_directories(fs::path(folder.File("tests/" + name)).parent_path());
    int depth = static_cast<int>(std::count(name.begin(), name.end(), '/'));
    std::string up = "../";
    for (int i = 0; i < depth; ++i) up += "../";
    std::string quoted;
    std::string word;
    for (char c : args + " ") {
      if (c != ' ') {
        word += c;
      } else if (!word.empty()) {
        quoted += "\"" + word + "\", ";
        word.clear();
      }
    }
    folder.Write("tests/" + name + ".case.lua", "return {\n  script = \"" + up +
                                                    "scene.lua\",\n  args = {" + quoted + "},\n" +
                                                    fields + "\n}\n");
  }

  // `tarnwick-host test` in the folder; with no --update of its own, --update missing, so that
  // the run writes its goldens as it does on a developer's machine also where CI is set.
  test::ProgramResult Test(const std::string& options) {
    std::string update = options.find("--update") == std::string::npos ? " --update missing" : "";
    return TestWith("", options + update);
  }

  // `tarnwick-host test OPTIONS` in the folder, with the environment changed by `env` (an env
  // command's words: "CI=true", "-u CI").
  test::ProgramResult TestWith(const std::string& env, const std::string& options) {
    return test::RunProgram("cd " + test::Quoted(folder.File("")) + " && env " + env + " " +
                            TARNWICK_HOST_PATH + " test " + options);
  }

  // The checks a case's run left in its artefacts' folder.
  std::vector<runner::CheckResult> Checks(const std::string& name) {
    std::vector<runner::CheckResult> checks;
    std::string error;
    EXPECT_TRUE(runner::ReadCheckResults(folder.File("test-results/" + name + "/checks.json"),
                                         &checks, &error))
        << error;
    return checks;
  }

  const runner::CheckResult* Check(const std::vector<runner::CheckResult>& checks,
                                   const std::string& kind) {
    for (const runner::CheckResult& check : checks)
      if (check.kind == kind) return &check;
    return nullptr;
  }

  // A path the test command wrote, as seen from here (it writes them from the folder).
  std::string Here(const std::string& path) {
    return !path.empty() && path[0] == '/' ? path : folder.File(path);
  }

  std::string Golden(const std::string& file) {
    return folder.File("tests/pic.case-goldens/" + file);
  }

  test::Folder folder;
};

// Each row changes the scene after its golden was made, and says whether the frame check with the
// given options must still pass.
struct PictureCase {
  const char* what;
  const char* args;     // width height spots delta
  const char* options;  // fields of the checkpoint
  int status;
  const char* message;  // part of the failure's line, when it fails
};

class PictureChecks : public TestCommand, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PictureChecks, ChangedFramesAreCaughtAsTheOptionsSay) {
  const PictureCase& row = GetParam();
  WriteCase("pic", "64 48 0 0", "passes = 12, frames = {[10] = \"ten\"}");
  test::ProgramResult made = Test("-j 1");
  ASSERT_EQ(made.status, 0) << made.output;
  ASSERT_TRUE(fs::exists(Golden("ten.png"))) << made.output;
  std::string golden = test::ReadFile(Golden("ten.png"));

  WriteCase("pic", row.args,
            std::string("passes = 12, frames = {[10] = {\"ten\", ") + row.options + "}}");
  test::ProgramResult run = Test("--update none -j 1");
  EXPECT_EQ(run.status, row.status) << run.output;
  EXPECT_EQ(test::ReadFile(Golden("ten.png")), golden) << "--update none changed the golden";
  if (row.status == 0) {
    EXPECT_NE(run.output.find("PASS pic"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(folder.File("test-results/pic/ten-diff.png")));
    return;
  }
  EXPECT_NE(run.output.find("FAIL pic"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("0 passed, 1 failed, 0 skipped"), std::string::npos) << run.output;
  std::vector<runner::CheckResult> checks = Checks("pic");
  const runner::CheckResult* frame = Check(checks, "frame");
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->passed);
  EXPECT_EQ(frame->name, "ten");
  // A size mismatch has no difference picture to draw; every other failure has all three.
  if (std::string(row.what) != "size") {
    for (const std::string& file : {frame->expected, frame->actual, frame->diff})
      EXPECT_TRUE(fs::exists(Here(file))) << file;
    EXPECT_EQ(test::ReadFile(Here(frame->expected)), golden);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PictureChecks,
    ::testing::Values(PictureCase{"same", "64 48 0 0", "", 0, ""},
                      PictureCase{"one pixel", "64 48 1 40", "", 1, "1 of 3072 pixels differ"},
                      PictureCase{"masked", "64 48 3 40", "mask = {{0, 0, 8, 4}}", 0, ""},
                      PictureCase{"mask elsewhere", "64 48 3 40", "mask = {{0, 2, 8, 4}}", 1,
                                  "3 of 3040 pixels differ"},  // masked pixels are not compared
                      PictureCase{"within tolerance", "64 48 3 2", "tolerance = 2", 0, ""},
                      PictureCase{"past tolerance", "64 48 3 3", "tolerance = 2", 1,
                                  "largest channel difference 3, tolerance 2"},
                      PictureCase{"pixels allowed", "64 48 4 40", "max_diff_pixels = 4", 0, ""},
                      PictureCase{"pixels past", "64 48 5 40", "max_diff_pixels = 4", 1,
                                  "5 of 3072 pixels differ"},
                      PictureCase{"share allowed", "64 48 3 40", "max_diff_ratio = 0.001", 0, ""},
                      PictureCase{"share past", "64 48 4 40", "max_diff_ratio = 0.001", 1,
                                  "4 of 3072 pixels differ"},
                      PictureCase{"size", "80 48 0 0", "", 1, "is 80x48"}),
    [](const ::testing::TestParamInfo<PictureCase>& info) {
      std::string name = info.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

// Which goldens each update mode writes, and what the case then says.
struct UpdateCase {
  const char* mode;
  bool goldenThere;
  bool sceneChanged;
  int status;
  bool goldenIsNewFrame;  // afterwards the golden is the changed scene's frame
  const char* message;
};

class UpdateModes : public TestCommand, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateModes, WriteTheGoldensTheModeNames) {
  const UpdateCase& row = GetParam();
  WriteCase("pic", "64 48 0 0", "passes = 3, frames = {[3] = \"three\"}");
  std::string before;
  if (row.goldenThere) {
    ASSERT_EQ(Test("-j 1").status, 0);
    before = test::ReadFile(Golden("three.png"));
  }
  if (row.sceneChanged) WriteCase("pic", "64 48 2 40", "passes = 3, frames = {[3] = \"three\"}");
  test::ProgramResult run = Test(std::string("-j 1 --update ") + row.mode);
  EXPECT_EQ(run.status, row.status) << run.output;
  EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
  if (!row.goldenThere && row.status != 0) {
    EXPECT_FALSE(fs::exists(Golden("three.png")));
    return;
  }
  ASSERT_TRUE(fs::exists(Golden("three.png"))) << run.output;
  // The frame the scene draws now, as the next run with a fresh golden would write it.
  ASSERT_EQ(test::RunProgram("cd " + test::Quoted(folder.File("")) +
                             " && rm -rf fresh && cp -r tests "
                             "fresh && rm -rf fresh/pic.case-goldens")
                .status,
            0);
  ASSERT_EQ(Test("-j 1 --artefacts fresh-results fresh").status, 0);
  std::string now = test::ReadFile(folder.File("fresh/pic.case-goldens/three.png"));
  if (row.goldenIsNewFrame)
    EXPECT_EQ(test::ReadFile(Golden("three.png")), now);
  else
    EXPECT_EQ(test::ReadFile(Golden("three.png")), before);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UpdateModes,
    ::testing::Values(UpdateCase{"missing", false, false, 0, true, "new golden"},
                      UpdateCase{"none", false, false, 1, false,
                                 "(--update none writes none; --update missing writes it)"},
                      UpdateCase{"missing", true, true, 1, false, "2 of 3072 pixels differ"},
                      UpdateCase{"none", true, true, 1, false, "2 of 3072 pixels differ"},
                      UpdateCase{"changed", true, true, 0, true, "written anew"},
                      UpdateCase{"changed", true, false, 0, false, "PASS pic"},
                      UpdateCase{"all", true, false, 0, false, "written anew"}),
    [](const ::testing::TestParamInfo<UpdateCase>& info) {
      return std::string(info.param.mode) + (info.param.goldenThere ? "_there" : "_missing") +
             (info.param.sceneChanged ? "_changed" : "_same");
    });

TEST_F(TestCommand, SoundDifferenceIsFoundWithItsTimeAndDrawn) {
  WriteCase("tone", "64 48 0 0 0.5", "passes = 60, sound = \"round\"");
  test::ProgramResult made = Test("-j 1");
  ASSERT_EQ(made.status, 0) << made.output;
  ASSERT_TRUE(fs::exists(folder.File("tests/tone.case-goldens/round.wav")));

  // A tone louder by a fiftieth.
  WriteCase("tone", "64 48 0 0 0.51", "passes = 60, sound = \"round\"");
  test::ProgramResult run = Test("--update none -j 1");
  EXPECT_EQ(run.status, 1) << run.output;
  std::vector<runner::CheckResult> checks = Checks("tone");
  const runner::CheckResult* sound = Check(checks, "sound");
  ASSERT_NE(sound, nullptr) << run.output;
  EXPECT_FALSE(sound->passed);
  // The tone is started in pass 31, heard from the end of that pass (31/60 s), and differs
  // within its first millisecond.
  EXPECT_GE(sound->firstDifferenceSeconds, 31.0 / 60);
  EXPECT_LT(sound->firstDifferenceSeconds, 31.0 / 60 + 0.001);
  EXPECT_NE(sound->message.find("frames differ, the first at"), std::string::npos)
      << sound->message;
  EXPECT_TRUE(fs::exists(Here(sound->waveform))) << sound->waveform;
  bool actualKept = false;
  for (const runner::Artefact& file : sound->more)
    actualKept = actualKept || (file.label == "actual sound" && fs::exists(Here(file.path)));
  EXPECT_TRUE(actualKept);

  // Louder by one part in five thousand, a few units at the peaks: caught when exact, passed
  // within a tolerance of 8 units.
  WriteCase("tone", "64 48 0 0 0.5001", "passes = 60, sound = \"round\"");
  EXPECT_EQ(Test("--update none -j 1").status, 1);
  WriteCase("tone", "64 48 0 0 0.5001", "passes = 60, sound = {\"round\", tolerance = 8}");
  test::ProgramResult tolerated = Test("--update none -j 1");
  EXPECT_EQ(tolerated.status, 0) << tolerated.output;
}

TEST_F(TestCommand, TraceNamesThePassWhereAnEditedSessionPartsFromTheGolden) {
  auto session = [](const std::string& extra) {
    return "tarnwick input 1\n1 dt 0.016666666666666666\n" + extra + "150 wheel 1 0 1\n200 end\n";
  };
  folder.Write("tests/round.txt", session(""));
  WriteCase("replayed", "64 48 0 0", "replay = \"round.txt\", trace = true");
  test::ProgramResult made = Test("-j 1");
  ASSERT_EQ(made.status, 0) << made.output;
  ASSERT_TRUE(fs::exists(folder.File("tests/replayed.case-goldens/trace.txt")));
  ASSERT_EQ(Test("-j 1 --update none").status, 0) << "the same session must follow its trace";

  folder.Write("tests/round.txt", session("137 wheel 1 0 1\n"));
  test::ProgramResult run = Test("-j 1 --update none");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("at pass 137: the frame differs"), std::string::npos) << run.output;
  std::vector<runner::CheckResult> checks = Checks("replayed");
  const runner::CheckResult* trace = Check(checks, "trace");
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(trace->firstDivergentPass, 137);
  ASSERT_TRUE(fs::exists(Here(trace->frameBefore))) << trace->frameBefore;
  ASSERT_TRUE(fs::exists(Here(trace->frameAt))) << trace->frameAt;
  EXPECT_NE(test::ReadFile(Here(trace->frameBefore)), test::ReadFile(Here(trace->frameAt)));
}

TEST_F(TestCommand, OutputLinesAreCheckedInOrder) {
  WriteCase("said", "64 48 0 0", "passes = 25, output = \"pass twenty\"");
  test::ProgramResult said = Test("-j 1 --update none");
  EXPECT_EQ(said.status, 0) << said.output;
  WriteCase("said", "64 48 0 0", "passes = 25, output = {\"pass twenty\", \"pass twenty\"}");
  test::ProgramResult twice = Test("-j 1 --update none");
  EXPECT_EQ(twice.status, 1) << twice.output;
  EXPECT_NE(twice.output.find("did not write the line \"pass twenty\" to its standard output "
                              "(after the lines"),
            std::string::npos)
      << twice.output;
  WriteCase("said", "64 48 0 0", "passes = 10, output = \"pass twenty\"");
  EXPECT_EQ(Test("-j 1 --update none").status, 1) << "a line printed after the last pass";
}

TEST_F(TestCommand, ShardsTogetherRunTheSuiteOnceAndJobsChangeNoVerdict) {
  // Seven cases, two of them failing (no golden with --update none) and one skipped.
  for (int i = 1; i <= 7; ++i) {
    std::string name = (i % 2 == 0 ? "even/case" : "case") + std::to_string(i);
    std::string fields = "passes = 3, frames = {[3] = \"three\"}";
    if (i == 5) fields += ", skip = \"later\"";
    WriteCase(name, "64 48 " + std::to_string(i) + " 40", fields);
  }
  ASSERT_EQ(Test("-j 2").status, 0);
  fs::remove_all(folder.File("tests/case3.case-goldens"));
  fs::remove_all(folder.File("tests/even/case4.case-goldens"));

  // The verdict lines of a run, without their times.
  auto verdicts = [](const std::string& output) {
    std::multiset<std::string> lines;
    for (const std::string& line : test::SplitLines(output)) {
      std::string word = line.substr(0, 5);
      if (word != "PASS " && word != "FAIL " && word != "SKIP ") continue;
      size_t end = line.find_first_of(" :", 5);
      lines.insert(line.substr(0, end));
    }
    return lines;
  };
  test::ProgramResult one = Test("-j 1 --update none");
  EXPECT_EQ(one.status, 1);
  std::multiset<std::string> all = verdicts(one.output);
  EXPECT_EQ(all.size(), 7u) << one.output;
  EXPECT_EQ(all.count("FAIL case3"), 1u) << one.output;
  EXPECT_EQ(all.count("FAIL even/case4"), 1u) << one.output;
  EXPECT_EQ(all.count("SKIP case5"), 1u) << one.output;
  EXPECT_NE(one.output.find("4 passed, 2 failed, 1 skipped"), std::string::npos) << one.output;

  test::ProgramResult two = Test("-j 2 --update none");
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(verdicts(two.output), all);

  std::multiset<std::string> sharded;
  for (int shard = 1; shard <= 3; ++shard) {
    test::ProgramResult part = Test("-j 2 --update none --shard " + std::to_string(shard) + "/3");
    std::multiset<std::string> got = verdicts(part.output);
    EXPECT_FALSE(got.empty()) << part.output;
    sharded.insert(got.begin(), got.end());
  }
  EXPECT_EQ(sharded, all);

  test::ProgramResult filtered = Test("-j 1 --update none --filter even/");
  EXPECT_EQ(verdicts(filtered.output),
            (std::multiset<std::string>{"PASS even/case2", "FAIL even/case4", "PASS even/case6"}));
  EXPECT_EQ(Test("--filter nothing-is-named-so").status, 2);
}

TEST_F(TestCommand, BrokenCaseFilesStopTheSuiteWithTheirLines) {
  WriteCase("good", "64 48 0 0", "passes = 3");
  folder.Write("tests/kind.case.lua",
               "return {\n  script = \"../scene.lua\",\n  passes = \"many\",\n}\n");
  folder.Write("tests/syntax.case.lua", "return {\n  script = \"../scene.lua\" passes = 3\n}\n");
  folder.Write("tests/unknown.case.lua",
               "return {\n  script = \"../scene.lua\",\n\n  pases = 3,\n}\n");
  test::ProgramResult run = Test("-j 1");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("tests/kind.case.lua:3:"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("tests/syntax.case.lua:2:"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("tests/unknown.case.lua:4:"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(folder.File("test-results/good"))) << "a case ran";

  EXPECT_EQ(Test("--shard 3/2").status, 2);
  EXPECT_EQ(Test("--update sometimes").status, 2);
  EXPECT_EQ(Test("-j 0").status, 2);
  EXPECT_EQ(Test("no/such/folder").status, 2);
}

TEST_F(TestCommand, RunsThatFailAreErrorsInJUnitWithTheirReason) {
  WriteCase("passes", "64 48 0 0", "passes = 3, frames = {[3] = \"three\"}");
  WriteCase("exits", "exit 3", "passes = 30");
  WriteCase("hangs", "forever", "timeout = 2");
  WriteCase("differs", "64 48 0 0", "passes = 3, frames = {[3] = \"three\"}");
  ASSERT_EQ(Test("-j 2 --filter passes").status, 0);
  ASSERT_EQ(Test("-j 2 --filter differs").status, 0);
  WriteCase("differs", "64 48 1 40", "passes = 3, frames = {[3] = \"three\"}");

  test::ProgramResult run = Test("-j 2 --update none --junit results.xml");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("FAIL hangs"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("stopped after its time ran out"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("FAIL exits"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("1 passed, 3 failed, 0 skipped"), std::string::npos) << run.output;

  test::JUnitFile junit(folder.File("results.xml"));
  ASSERT_TRUE(junit.valid) << junit.problems;
  EXPECT_EQ(junit.Get("string(/testsuites/testsuite/@tests)"), "4");
  EXPECT_EQ(junit.Get("string(/testsuites/testsuite/@failures)"), "1");
  EXPECT_EQ(junit.Get("string(/testsuites/testsuite/@errors)"), "2");
  EXPECT_NE(junit.Get("string(//testcase[@name='differs']/failure/@message)").find("differ"),
            std::string::npos);
  EXPECT_NE(junit.Get("string(//testcase[@name='differs']/system-out)").find("three-diff.png"),
            std::string::npos);
  EXPECT_NE(junit.Get("string(//testcase[@name='hangs']/error/@message)").find("time ran out"),
            std::string::npos);
}

// A case is over when its process has ended, even if a process it started still writes to the
// pipe of its output.
TEST_F(TestCommand, ACaseThatLeavesAProcessBehindEnds) {
  WriteCase("orphan", "orphan", "passes = 3, output = \"pass twenty\"");
  test::ProgramResult run = Test("-j 1 --update none");
  std::string orphan = test::ReadFile(folder.File("orphan.pid"));
  if (!orphan.empty()) test::RunProgram("kill " + orphan);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("FAIL orphan"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("did not write the line \"pass twenty\""), std::string::npos)
      << run.output;
}

TEST_F(TestCommand, ReportHoldsTheFailingChecksPictures) {
  WriteCase("pic", "64 48 0 0", "passes = 3, frames = {[3] = \"three\"}");
  ASSERT_EQ(Test("-j 1").status, 0);
  WriteCase("pic", "64 48 1 40", "passes = 3, frames = {[3] = \"three\"}");
  test::ProgramResult run = Test("-j 1 --update none --report report");
  EXPECT_EQ(run.status, 1) << run.output;
  ASSERT_FALSE(test::ReadFile(folder.File("report/index.html")).empty()) << run.output;
  if (access(kChromium, X_OK) != 0) GTEST_SKIP() << kChromium << " is not installed";
  std::string page = test::RenderedPage(folder, folder.File("report/index.html"));
  ASSERT_FALSE(page.empty()) << run.output;
  // Every picture the page shows is in the report's folder, and the three of the check are there.
  std::set<std::string> shown;
  for (size_t at = page.find("src=\""); at != std::string::npos; at = page.find("src=\"", at)) {
    at += 5;
    std::string file = page.substr(at, page.find('"', at) - at);
    EXPECT_TRUE(fs::exists(folder.File("report/" + file))) << file;
    shown.insert(fs::path(file).filename().string());
  }
  for (const char* picture : {"three-expected.png", "three-actual.png", "three-diff.png"})
    EXPECT_EQ(shown.count(picture), 1u) << picture;

  // Opened in headless Chromium, the page shows the scene's pictures large: rows where the
  // scene's background fills at least two wide stretches side by side (expected and actual).
  std::string profile = folder.File("profile");
  std::string screenshot = folder.File("screenshot.png");
  test::ProgramResult chromium = test::RunProgram(
      std::string("timeout 120 ") + kChromium +
      " --headless --no-sandbox --disable-gpu --no-first-run --hide-scrollbars"
      " --user-data-dir=" +
      test::Quoted(profile) + " --window-size=1280,1200 --screenshot=" + test::Quoted(screenshot) +
      " " + test::Quoted("file://" + folder.File("report/index.html")));
  test::Picture picture;
  ASSERT_TRUE(test::LoadPicture(screenshot, &picture)) << chromium.output;
  auto background = [](uint32_t pixel) {
    auto near = [](uint32_t value, uint32_t want) {
      return value + 3 >= want && value <= want + 3;
    };
    return near((pixel >> 16) & 0xFF, 0x20) && near((pixel >> 8) & 0xFF, 0x40) &&
           near(pixel & 0xFF, 0x60);
  };
  int rows = 0;
  for (int y = 0; y < picture.height; ++y) {
    int stretches = 0, run = 0;
    for (int x = 0; x <= picture.width; ++x) {
      if (x < picture.width && background(picture.At(x, y))) {
        ++run;
        continue;
      }
      if (run >= 150) ++stretches;
      run = 0;
    }
    if (stretches >= 2) ++rows;
  }
  EXPECT_GE(rows, 100) << "the report's pictures are not shown side by side: " << screenshot;
}

TEST_F(TestCommand, ArtefactFoldersItDidNotMakeAreLeftAlone) {
  WriteCase("pic", "64 48 0 0", "passes = 3");
  fs::create_directories(folder.File("mine/pic"));
  folder.Write("mine/pic/notes.txt", "mine\n");
  test::ProgramResult run = Test("-j 1 --artefacts mine");
  // Refused before any case runs.
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_EQ(run.output.find("PASS"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("was not made by tarnwick-host test"), std::string::npos) << run.output;
  EXPECT_EQ(test::ReadFile(folder.File("mine/pic/notes.txt")), "mine\n");
  // Its own folder is emptied between runs.
  ASSERT_EQ(Test("-j 1").status, 0);
  folder.Write("test-results/pic/stale.png", "old");
  ASSERT_EQ(Test("-j 1").status, 0);
  EXPECT_FALSE(fs::exists(folder.File("test-results/pic/stale.png")));
}

// tarnwick.expect_frame in a plain run: the first run writes the golden, a changed frame ends the
// run with 1 and its pictures, and the script hears the verdict.
TEST_F(TestCommand, ExpectFrameChecksAPlainRun) {
  folder.Write("shot.lua", R"lua(
local d = tarnwick.open_display{width = 32, height = 24}
tarnwick.rect(d, 0, 0, 32, 24, arg[1] == "red" and 0xFFFF0000 or 0xFF0000FF)
local same, message = tarnwick.expect_frame("drawn")
print("verdict", same, message)
)lua");
  auto host = [&](const std::string& arguments) {
    return test::RunProgram("cd " + test::Quoted(folder.File("")) + " && " + TARNWICK_HOST_PATH +
                            " --headless " + arguments);
  };
  test::ProgramResult none = host("--update none shot.lua");
  EXPECT_EQ(none.status, 1) << none.output;
  EXPECT_FALSE(fs::exists(folder.File("shot.goldens/drawn.png")));

  test::ProgramResult first = host("--update missing shot.lua");
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_NE(first.output.find("verdict\ttrue"), std::string::npos) << first.output;
  ASSERT_TRUE(fs::exists(folder.File("shot.goldens/drawn.png")));
  EXPECT_EQ(host("shot.lua").status, 0);

  test::ProgramResult red = host("shot.lua red");
  EXPECT_EQ(red.status, 1) << red.output;
  EXPECT_NE(red.output.find("verdict\tfalse\t"), std::string::npos) << red.output;
  EXPECT_TRUE(fs::exists(folder.File("shot.goldens/drawn-diff.png")));
  // A pass afterwards leaves no stale difference behind.
  EXPECT_EQ(host("shot.lua").status, 0);
  EXPECT_FALSE(fs::exists(folder.File("shot.goldens/drawn-diff.png")));
}

}  // namespace
