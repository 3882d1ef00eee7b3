// Case files that `tarnwick-host test` refuses before any case runs: a field of the wrong kind, a
// check that cannot fail, two checks sharing a golden, and case files that never end or grow
// without end (in Lua or inside a string function). Each is refused with status 2 and a line
// naming the file, the line and the field's path; no case runs. A case file that hangs is stopped
// by the program itself: the test has no deadline of its own but ctest's.
#include <gtest/gtest.h>

#include <signal.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/folder.h"
#include "tests/support/host_process.h"
#include "tests/support/run_program.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;

struct Refusal {
  const char* what;
  const char* text;     // the case file, beside a script s.lua
  const char* message;  // what the line says after "c.case.lua"
  // The line is named when the file's own check of time found it running Lua; inside a C
  // function the program stops it without one.
  bool lineIfFound = false;
};

// Whether `output` holds `file` followed by `message`, with ":LINE" between them when `anyLine`.
bool Says(const std::string& output, const std::string& file, const std::string& message,
          bool anyLine) {
  for (size_t at = output.find(file); at != std::string::npos; at = output.find(file, at + 1)) {
    size_t after = at + file.size();
    if (anyLine && after < output.size() && output[after] == ':') {
      size_t digits = after + 1;
      while (digits < output.size() && std::isdigit(static_cast<unsigned char>(output[digits])))
        ++digits;
      if (digits > after + 1 && output.compare(digits, message.size(), message) == 0) return true;
    }
    if (output.compare(after, message.size(), message) == 0) return true;
  }
  return false;
}

class CaseFileRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(CaseFileRefusals, NameTheFileTheLineAndTheField) {
  test::Folder folder;
  ASSERT_FALSE(folder.File("").empty());
  fs::create_directories(folder.File("tests"));
  folder.Write("tests/s.lua", "tarnwick.run{frame = function() end}\n");
  folder.Write("tests/c.case.lua", GetParam().text);
  test::ProgramResult run = test::RunProgram("cd '" + folder.File("") + "' && " +
                                             TARNWICK_HOST_PATH + " test --update none tests");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_TRUE(Says(run.output, "tests/c.case.lua", GetParam().message, GetParam().lineIfFound))
      << run.output;
  EXPECT_FALSE(fs::exists(folder.File("test-results/c"))) << "the case ran";
}

// The frame checkpoint at the end of every row's file, for rows about its options.
#define CHECKPOINT(options)                                                                      \
  "return {\n  script = \"s.lua\",\n  frames = {[1] = \"a\",\n    [2] = {\"b\",\n      " options \
  "}},\n}\n"

INSTANTIATE_TEST_SUITE_P(
    Rows, CaseFileRefusals,
    ::testing::Values(
        // Strings are no numbers, in any field.
        Refusal{"passes_string", "return {\n  script = \"s.lua\",\n  passes = \"10\",\n}\n",
                ":3: passes: a whole number from 0 to 1099511627776 was expected, not the "
                "string \"10\""},
        Refusal{"seed_string", "return {\n  script = \"s.lua\",\n  seed = \"1\",\n}\n",
                ":3: seed: a whole number"},
        Refusal{"timeout_string", "return {\n  script = \"s.lua\",\n  timeout = \"5\",\n}\n",
                ":3: timeout: a number from 0.001 to 86400 was expected, not the string \"5\""},
        Refusal{"tolerance_string", CHECKPOINT("tolerance = \"2\""),
                ":5: frames[2].tolerance: a number was expected, not the string \"2\""},
        Refusal{"mask_string", CHECKPOINT("mask = {{0, 0, \"8\", 4}}"),
                ":5: frames[2].mask[1][3]: a number was expected, not the string \"8\""},
        Refusal{"trace_string", "return {\n  script = \"s.lua\",\n  trace = \"yes\",\n}\n",
                ":3: trace: true or false was expected, not the string \"yes\""},
        Refusal{"script_function", "return {\n  script = function() end,\n}\n",
                ":2: script: a string was expected, not function"},
        // Out of range, with the field's whole path and its own line.
        Refusal{"tolerance_300", CHECKPOINT("tolerance = 300"),
                ":5: frames[2].tolerance: a whole number from 0 to 254 was expected, not 300"},
        Refusal{"tolerance_fraction", CHECKPOINT("tolerance = 2.5"),
                ":5: frames[2].tolerance: a whole number from 0 to 254 was expected, not 2.5"},
        // Checks that cannot fail.
        Refusal{"tolerance_255", CHECKPOINT("tolerance = 255"),
                ":5: frames[2].tolerance: 255 lets every pixel pass, so the check cannot fail"},
        Refusal{"ratio_1", CHECKPOINT("max_diff_ratio = 1"),
                ":5: frames[2].max_diff_ratio: 1 lets every pixel differ, so the check cannot "
                "fail"},
        Refusal{"pixels_all", CHECKPOINT("max_diff_pixels = 268435456"),
                ":5: frames[2].max_diff_pixels: 268435456 lets every pixel of the largest frame "
                "(16384x16384) differ"},
        Refusal{"mask_whole", CHECKPOINT("mask = {{8, 8, 4, 4}, {-10, 0, 20000, 16384}}"),
                ":5: frames[2].mask[2]: the rectangle covers every pixel a frame can have"},
        Refusal{"tolerance_db_0",
                "return {\n  script = \"s.lua\",\n  sound = {\"s\",\n    tolerance_db = 0},\n}\n",
                ":4: sound.tolerance_db: 0 dB is full scale itself: it would allow 32768 units"},
        Refusal{"sound_units_full",
                "return {\n  script = \"s.lua\",\n  sound = {\"s\", tolerance = 65535},\n}\n",
                ":3: sound.tolerance: a whole number from 0 to 32767 was expected, not 65535"},
        Refusal{"skip_empty", "return {\n  script = \"s.lua\",\n  skip = \"\",\n}\n",
                ":3: skip: an empty reason would run the case"},
        Refusal{"output_empty", "return {\n  script = \"s.lua\",\n  output = \"\",\n}\n",
                ":3: output: an empty line to look for matches any output"},
        Refusal{"output_empty_line",
                "return {\n  script = \"s.lua\",\n  output = {\"ready\", \"\"},\n}\n",
                ":3: output[2]: an empty line to look for matches any output"},
        // Two checks of one case naming one golden: each would write it over the other's.
        Refusal{
            "shared_golden",
            "return {\n  script = \"s.lua\",\n  frames = {[10] = \"a\",\n    [20] = \"a\"},\n}\n",
            ":4: frames[20]: the golden 'a' is frames[10]'s too"},
        // Case files that never end, or grow without end, are stopped and named.
        Refusal{"endless_loop", "while true do end\nreturn {script = \"s.lua\"}\n",
                ": the case file ran over 5 seconds", true},
        Refusal{"rep_in_a_loop", "local n = 0\nwhile true do n = n + #string.rep(\"x\", 1e6) end\n",
                ": the case file ran over 5 seconds", true},
        Refusal{"backtracking_find",
                "local s = string.rep(\"a\", 1e5)\nreturn {script = \"s.lua\", "
                "x = string.find(s, \".-.-.-.-.-.-.-b\")}\n",
                ": the case file ran over 5 seconds", true},
        Refusal{"doubling_gsub",
                "local s = string.rep(\"x\", 1000)\nfor i = 1, 40 do s = s:gsub(\".\", \"%0%0\") "
                "end\nreturn {script = \"s.lua\"}\n",
                ": the case file needs more than 64 MiB of memory"},
        Refusal{"table_holds_itself", "local t = {script = \"s.lua\"}\nt.args = {t}\nreturn t\n",
                ": the returned table nests more than 16 tables deep"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.what); });

#undef CHECKPOINT

// The first child of a process, from the process table; -1 when it has none.
pid_t FirstChild(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                         "/children");
  pid_t child = -1;
  return children >> child ? child : -1;
}

// Whether a process has ended: gone from the process table, or a zombie no one has reaped yet.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// The process that reads a case file ends with the test command, also when that is killed.
TEST(CaseFileReading, EndsWithTheTestCommandKilled) {
  test::Folder folder;
  ASSERT_FALSE(folder.File("").empty());
  fs::create_directories(folder.File("tests"));
  folder.Write("tests/loop.case.lua",
               "local s = string.rep(\"a\", 1e5)\n"
               "return {x = string.find(s, \".-.-.-.-.-.-.-b\")}\n");
  test::HostProcess host;
  ASSERT_TRUE(host.Start({"test", folder.File("tests")}));
  pid_t reader = -1;
  ASSERT_TRUE(test::WaitUntil(test::Deadline(), [&] {
    reader = FirstChild(host.Pid());
    return reader > 0;
  })) << "no process reads the case file";
  host.Signal(SIGKILL);
  EXPECT_EQ(host.Wait(), 128 + SIGKILL);
  EXPECT_TRUE(test::WaitUntil(test::Deadline(), [&] { return Ended(reader); }))
      << "the reader " << reader << " outlived the test command";
}

}  // namespace
