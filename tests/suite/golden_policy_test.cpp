// How `tarnwick-host test` treats goldens, run as a user runs it: the update mode CI chooses, a
// golden written in a run reported as such and never as a pass, no golden written from a case
// that went wrong, one golden for one check, damaged goldens kept, goldens no check names listed,
// and the output check seeing every write on standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/suite/junit_file.h"
#include "tests/suite/report_page.h"
#include "tests/support/folder.h"
#include "tests/support/run_program.h"
#include "tests/support/text_files.h"

namespace {

namespace fs = std::filesystem;

// The scene of every case. arg[1] is a mode, arg[2] a shade of the background's blue. The scene
// plays a short tone unless "silent" (then it never opens the audio device), writes "hello 3" on
// standard output in three pieces through io.write and io.stdout:write ("hello 4" when "other"),
// checks golden "a" itself in pass 3 when "twice", and fails in pass 4 when "error".
constexpr char kScene[] = R"lua(
local mode, shade = arg[1] or "plain", tonumber(arg[2] or 0)
local d = tarnwick.open_display{width = 32, height = 24}
tarnwick.begin_double_buffer(d)
if mode ~= "silent" then tarnwick.open_audio() end
tarnwick.run{frame = function(n)
  if n == 1 and mode ~= "silent" then tarnwick.play(tarnwick.tone{seconds = 0.05}) end
  tarnwick.cls(d, 0xFF204000 + shade)
  tarnwick.flip(d)
  if n == 1 then io.write("hel"); io.stdout:write("lo ", mode == "other" and 4 or 3); io.write("\n") end
  if n == 2 and mode == "twice" then tarnwick.expect_frame("a") end
  if n == 3 and mode == "error" then error("broken on purpose") end
end}
)lua";

std::vector<std::string> Words(const std::string& list) {
  std::vector<std::string> words;
  std::istringstream in(list);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

struct PolicyRow {
  const char* name;
  // A first run, --update missing without CI, that makes the goldens these fields name (none
  // when empty), with the scene's arguments; then the goldens named in `damage` are overwritten
  // with text.
  const char* firstFields;
  const char* firstArgs;
  const char* damage;
  // The run under test: the case's fields, the scene's arguments, the environment (env's
  // words) and the test command's options.
  const char* fields;
  const char* args;
  const char* env;
  const char* options;
  int status;
  std::vector<const char*> says;  // in the output
  const char* written;            // goldens this run writes or rewrites; every other is untouched
  const char* absent;             // goldens that are not there afterwards
  int junitFailures, junitSkipped;
  const char* skippedMessage;  // part of the JUnit <skipped> message, when there is one
};

class GoldenPolicy : public ::testing::TestWithParam<PolicyRow> {
 protected:
  std::string Run(const std::string& env, const std::string& fields, const std::string& args,
                  const std::string& options, int* status) {
    std::string quoted;
    for (const std::string& word : Words(args)) quoted += "\"" + word + "\", ";
    folder.Write("tests/case.case.lua", "return {\n  script = \"../scene.lua\",\n  args = {" +
                                            quoted + "},\n  passes = 6,\n" + fields + "\n}\n");
    test::ProgramResult run = test::RunProgram("cd '" + folder.File("") + "' && env " + env + " " +
                                               TARNWICK_HOST_PATH + " test -j 1 " + options);
    *status = run.status;
    return run.output;
  }

  // Every file of the goldens folder and its bytes.
  std::map<std::string, std::string> Goldens() {
    std::map<std::string, std::string> files;
    std::error_code code;
    for (const auto& entry : fs::directory_iterator(folder.File(kGoldens), code))
      files[entry.path().filename().string()] = test::ReadFile(entry.path().string());
    return files;
  }

  static constexpr char kGoldens[] = "tests/case.case-goldens";
  test::Folder folder;
};

TEST_P(GoldenPolicy, GoldensAreWrittenAndReportedAsThePolicySays) {
  const PolicyRow& row = GetParam();
  fs::create_directories(folder.File("tests"));
  folder.Write("scene.lua", kScene);
  int status = 0;
  if (*row.firstFields != '\0') {
    std::string first = Run("-u CI", row.firstFields, row.firstArgs, "--update missing", &status);
    ASSERT_EQ(status, 0) << first;
  }
  for (const std::string& golden : Words(row.damage))
    folder.Write(std::string(kGoldens) + "/" + golden, "not a golden at all\n");
  std::map<std::string, std::string> before = Goldens();

  std::string output =
      Run(row.env, row.fields, row.args,
          std::string(row.options) + " --junit results.xml --report report", &status);
  EXPECT_EQ(status, row.status) << output;
  for (const char* part : row.says) EXPECT_NE(output.find(part), std::string::npos) << output;

  std::map<std::string, std::string> after = Goldens();
  std::vector<std::string> written = Words(row.written);
  for (const std::string& golden : written)
    EXPECT_TRUE(after.count(golden) != 0 && after[golden] != before[golden])
        << golden << " was not written\n"
        << output;
  for (const auto& [golden, bytes] : before) {
    if (std::find(written.begin(), written.end(), golden) == written.end()) {
      EXPECT_EQ(after[golden], bytes) << golden << " changed\n" << output;
    }
  }
  for (const std::string& golden : Words(row.absent))
    EXPECT_EQ(after.count(golden), 0u) << golden << " was written\n" << output;
  // A check that failed for its golden's sake leaves no difference picture of a golden it shares.
  EXPECT_FALSE(fs::exists(folder.File(std::string(kGoldens) + "/a-diff.png")));

  test::JUnitFile junit(folder.File("results.xml"));
  ASSERT_TRUE(junit.valid) << junit.problems;
  EXPECT_EQ(junit.Get("string(/testsuites/testsuite/@tests)"), "1");
  EXPECT_EQ(junit.Get("string(/testsuites/testsuite/@failures)"),
            std::to_string(row.junitFailures));
  EXPECT_EQ(junit.Get("string(/testsuites/testsuite/@skipped)"), std::to_string(row.junitSkipped));
  if (row.skippedMessage != nullptr) {
    std::string message = junit.Get("string(//testcase/skipped/@message)");
    EXPECT_NE(message.find(row.skippedMessage), std::string::npos) << message;
    EXPECT_NE(junit.Get("string(//testcase/system-out)").find("goldens written in this run"),
              std::string::npos);
  }
  // The report shows the case among those that wrote goldens, with the goldens, not as passed.
  ASSERT_FALSE(test::ReadFile(folder.File("report/index.html")).empty()) << output;
  if (!test::HaveChromium()) GTEST_SKIP() << test::kChromium << " is not installed";
  std::string page = test::RenderedPage(folder, folder.File("report/index.html"));
  ASSERT_FALSE(page.empty()) << output;
  if (row.skippedMessage != nullptr) {
    size_t section = page.find("<section id=\"wrote\"");
    ASSERT_NE(section, std::string::npos) << page;
    EXPECT_NE(page.find(row.skippedMessage, section), std::string::npos);
    EXPECT_EQ(page.find("<section id=\"passed\""), std::string::npos);
  } else {
    EXPECT_EQ(page.find("<section id=\"wrote\""), std::string::npos);
  }
}

constexpr char kFrame[] = "frames = {[3] = \"a\"}";

INSTANTIATE_TEST_SUITE_P(
    Rows, GoldenPolicy,
    ::testing::Values(
        // CI set to anything but false, 0 or nothing: no golden is written unless asked for.
        PolicyRow{"ci_true_writes_no_new_golden",
                  "",
                  "",
                  "",
                  kFrame,
                  "plain 0",
                  "CI=true",
                  "",
                  1,
                  {"CI is set: goldens are not written (--update none)",
                   "no golden tests/case.case-goldens/a.png (--update none writes none; "
                   "--update missing writes it)",
                   "FAIL case"},
                  "",
                  "a.png",
                  1,
                  0,
                  nullptr},
        PolicyRow{"ci_yes_writes_no_new_golden",
                  "",
                  "",
                  "",
                  kFrame,
                  "plain 0",
                  "CI=yes",
                  "",
                  1,
                  {"CI is set"},
                  "",
                  "a.png",
                  1,
                  0,
                  nullptr},
        PolicyRow{"ci_with_update_missing_writes_and_says_so",
                  "",
                  "",
                  "",
                  kFrame,
                  "plain 0",
                  "CI=true",
                  "--update missing",
                  0,
                  {"WROTE case", "new golden tests/case.case-goldens/a.png written",
                   "0 passed, 0 failed, 0 skipped, 1 wrote goldens (not passed)"},
                  "a.png",
                  "",
                  0,
                  1,
                  "tests/case.case-goldens/a.png (new)"},
        PolicyRow{"ci_false_writes_new_goldens",
                  "",
                  "",
                  "",
                  kFrame,
                  "plain 0",
                  "CI=false",
                  "",
                  0,
                  {"WROTE case", "1 wrote goldens"},
                  "a.png",
                  "",
                  0,
                  1,
                  "a.png (new)"},
        PolicyRow{"ci_zero_writes_new_goldens",
                  "",
                  "",
                  "",
                  kFrame,
                  "plain 0",
                  "CI=0",
                  "",
                  0,
                  {"WROTE case"},
                  "a.png",
                  "",
                  0,
                  1,
                  "a.png (new)"},
        PolicyRow{"ci_empty_writes_new_goldens",
                  "",
                  "",
                  "",
                  kFrame,
                  "plain 0",
                  "CI=",
                  "",
                  0,
                  {"WROTE case"},
                  "a.png",
                  "",
                  0,
                  1,
                  "a.png (new)"},
        // A golden written beside a check that compared is still no plain pass.
        PolicyRow{"a_new_sound_beside_a_frame_that_matched",
                  kFrame,
                  "plain 0",
                  "",
                  "frames = {[3] = \"a\"}, sound = \"s\"",
                  "plain 0",
                  "-u CI",
                  "",
                  0,
                  {"WROTE case", "new golden tests/case.case-goldens/s.wav written"},
                  "s.wav",
                  "",
                  0,
                  1,
                  "s.wav (new)"},
        // No golden from a case whose other check failed or whose run went wrong.
        PolicyRow{"a_failed_frame_writes_no_new_frame_or_sound",
                  kFrame,
                  "plain 0",
                  "",
                  "frames = {[3] = \"a\", [5] = \"b\"}, sound = \"s\"",
                  "plain 9",
                  "-u CI",
                  "",
                  1,
                  {"not written: the check frame a failed"},
                  "",
                  "b.png s.wav",
                  1,
                  0,
                  nullptr},
        PolicyRow{"update_changed_writes_nothing_from_a_run_that_then_failed",
                  kFrame,
                  "plain 0",
                  "",
                  kFrame,
                  "error 9",
                  "-u CI",
                  "--update changed",
                  1,
                  {"not written: the run failed; the difference is in test-results/case/a-diff.png",
                   "broken on purpose"},
                  "",
                  "",
                  0,
                  0,
                  nullptr},
        PolicyRow{"update_changed_writes_no_sound_from_a_run_that_failed",
                  "sound = \"s\"",
                  "plain 0",
                  "",
                  "sound = \"s\"",
                  "error 0",
                  "-u CI",
                  "--update changed",
                  1,
                  {"golden tests/case.case-goldens/s.wav not written: the run failed"},
                  "",
                  "",
                  0,
                  0,
                  nullptr},
        PolicyRow{"update_changed_rewrites_from_a_clean_run",
                  kFrame,
                  "plain 0",
                  "",
                  kFrame,
                  "plain 9",
                  "CI=true",
                  "--update changed",
                  0,
                  {"golden tests/case.case-goldens/a.png written anew"},
                  "a.png",
                  "",
                  0,
                  1,
                  "a.png (updated)"},
        // A checkpoint and expect_frame naming one golden.
        PolicyRow{"two_checks_of_one_golden_are_refused",
                  "",
                  "",
                  "",
                  "frames = {[4] = \"a\"}",
                  "twice 0",
                  "-u CI",
                  "--update changed",
                  1,
                  {"golden tests/case.case-goldens/a.png is checked already in this run, by "
                   "tarnwick.expect_frame"},
                  "",
                  "a.png",
                  1,
                  0,
                  nullptr},
        // Goldens that do not read fail and are kept.
        PolicyRow{"a_damaged_trace_fails_and_is_kept",
                  "trace = true",
                  "plain 0",
                  "trace.txt",
                  "trace = true",
                  "plain 0",
                  "-u CI",
                  "--update missing",
                  1,
                  {"not a trace", "the golden is kept"},
                  "",
                  "",
                  1,
                  0,
                  nullptr},
        PolicyRow{"a_damaged_picture_fails_and_is_kept",
                  kFrame,
                  "plain 0",
                  "a.png",
                  kFrame,
                  "plain 0",
                  "-u CI",
                  "--update changed",
                  1,
                  {"FAIL case"},
                  "",
                  "",
                  1,
                  0,
                  nullptr},
        PolicyRow{"a_damaged_sound_fails_and_is_kept",
                  "sound = \"s\"",
                  "plain 0",
                  "s.wav",
                  "sound = \"s\"",
                  "plain 0",
                  "-u CI",
                  "--update changed",
                  1,
                  {"FAIL case"},
                  "",
                  "",
                  1,
                  0,
                  nullptr},
        // No golden of a sound the script never made.
        PolicyRow{"no_sound_golden_of_a_run_that_made_none",
                  "",
                  "",
                  "",
                  "sound = \"s\"",
                  "silent 0",
                  "-u CI",
                  "",
                  1,
                  {"the run made no sound"},
                  "",
                  "s.wav",
                  1,
                  0,
                  nullptr},
        // Goldens no check names are listed and left.
        PolicyRow{"goldens_no_check_names_are_listed",
                  "frames = {[3] = \"a\"}, sound = \"s\"",
                  "plain 0",
                  "",
                  kFrame,
                  "plain 0",
                  "-u CI",
                  "",
                  0,
                  {"PASS case",
                   "1 golden no check names (left as they are): "
                   "tests/case.case-goldens/s.wav"},
                  "",
                  "",
                  0,
                  0,
                  nullptr},
        // The output check sees io.write and io.stdout:write, a line written in pieces.
        PolicyRow{"output_written_in_pieces_is_one_line",
                  "",
                  "",
                  "",
                  "output = {\"hello 3\"}",
                  "plain 0",
                  "CI=true",
                  "",
                  0,
                  {"1 passed"},
                  "",
                  "",
                  0,
                  0,
                  nullptr},
        PolicyRow{"trace_names_the_printed_lines_that_differ",
                  "trace = true",
                  "plain 0",
                  "",
                  "trace = true",
                  "other 0",
                  "-u CI",
                  "",
                  1,
                  {"at pass 2: the printed lines differ from the golden run's"},
                  "",
                  "",
                  1,
                  0,
                  nullptr}),
    [](const ::testing::TestParamInfo<PolicyRow>& info) { return std::string(info.param.name); });

// A plain run's tarnwick.expect_frame follows the same policy: CI writes no new golden unless
// asked, and a run that fails after the check writes none.
TEST(GoldenPolicyOfPlainRuns, ExpectFrameWritesOnlyAsAskedAndFromACleanRun) {
  test::Folder folder;
  folder.Write("shot.lua", R"lua(
local d = tarnwick.open_display{width = 32, height = 24}
tarnwick.rect(d, 0, 0, 32, 24, 0xFF0000FF)
print("verdict", tarnwick.expect_frame("drawn"))
if arg[1] == "fail" then error("after the check") end
)lua");
  auto host = [&](const std::string& env, const std::string& arguments) {
    return test::RunProgram("cd '" + folder.File("") + "' && env " + env + " " +
                            TARNWICK_HOST_PATH + " --headless " + arguments);
  };
  const std::string golden = folder.File("shot.goldens/drawn.png");
  test::ProgramResult ci = host("CI=true", "shot.lua");
  EXPECT_EQ(ci.status, 1) << ci.output;
  EXPECT_NE(ci.output.find("(--update none, the default where CI is set, writes none; --update "
                           "missing writes it)"),
            std::string::npos)
      << ci.output;
  EXPECT_FALSE(fs::exists(golden));

  test::ProgramResult failed = host("-u CI", "shot.lua fail");
  EXPECT_EQ(failed.status, 1) << failed.output;
  EXPECT_NE(failed.output.find("not written: the run failed"), std::string::npos) << failed.output;
  EXPECT_FALSE(fs::exists(golden));

  test::ProgramResult asked = host("CI=true", "--update missing shot.lua");
  EXPECT_EQ(asked.status, 0) << asked.output;
  EXPECT_NE(asked.output.find("new golden shot.goldens/drawn.png written"), std::string::npos)
      << asked.output;
  EXPECT_TRUE(fs::exists(golden));
  EXPECT_EQ(host("CI=true", "shot.lua").status, 0) << "the golden now there is compared";
}

}  // namespace
