// A golden cut short (a trace whose last line stops part-way, a WAV file holding fewer frames than
// its header says) is a damaged golden, run as a user runs `tarnwick-host test`: its check fails
// naming the file, and the golden is kept byte for byte whatever the update mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/folder.h"
#include "tests/support/run_program.h"
#include "tests/support/text_files.h"

namespace {

namespace fs = std::filesystem;

// Plays a tone and prints a line a pass, so that the sound and the trace's lines are not empty.
constexpr char kScene[] = R"lua(
local d = tarnwick.open_display{width = 32, height = 24}
tarnwick.open_audio()
tarnwick.run{frame = function(n)
  if n == 1 then tarnwick.play(tarnwick.tone{seconds = 0.05}) end
  tarnwick.cls(d, 0xFF204000 + n)
  tarnwick.flip(d)
  print("pass " .. n)
end}
)lua";

// Keeps the first two lines of a trace and 45 bytes of the third, which stops inside a hash.
std::string CutTrace(const std::string& text) {
  size_t second = text.find('\n', text.find('\n') + 1);
  return text.substr(0, second + 1 + 45);
}

// Keeps the WAV file's 44-byte header, which still gives the whole length, and half its frames.
std::string CutWav(const std::string& bytes) {
  size_t data = bytes.size() - 44;
  return bytes.substr(0, 44 + data / 2 / 4 * 4);
}

struct CutRow {
  const char* name;
  const char* fields;  // the case's checks
  const char* golden;  // the file in the goldens folder that is cut
  std::string (*cut)(const std::string&);
  const char* update;
  std::vector<const char*> says;
};

class CutGoldens : public ::testing::TestWithParam<CutRow> {};

TEST_P(CutGoldens, FailTheirCheckAndAreKept) {
  const CutRow& row = GetParam();
  test::Folder folder;
  fs::create_directories(folder.File("tests"));
  folder.Write("scene.lua", kScene);
  folder.Write("tests/case.case.lua", std::string("return {\n  script = \"../scene.lua\",\n"
                                                  "  passes = 6,\n  ") +
                                          row.fields + "\n}\n");
  const std::string command =
      "cd '" + folder.File("") + "' && env -u CI " + TARNWICK_HOST_PATH + " test -j 1 --update ";
  test::ProgramResult first = test::RunProgram(command + "missing");
  ASSERT_EQ(first.status, 0) << first.output;
  const std::string golden = folder.File(std::string("tests/case.case-goldens/") + row.golden);
  const std::string whole = test::ReadFile(golden);
  ASSERT_FALSE(whole.empty()) << first.output;
  const std::string cut = row.cut(whole);
  ASSERT_LT(cut.size(), whole.size());
  folder.Write(std::string("tests/case.case-goldens/") + row.golden, cut);

  test::ProgramResult run = test::RunProgram(command + row.update);
  EXPECT_EQ(run.status, 1) << run.output;
  for (const char* part : row.says)
    EXPECT_NE(run.output.find(part), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("WROTE"), std::string::npos) << run.output;
  EXPECT_EQ(test::ReadFile(golden), cut) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Rows, CutGoldens,
                         ::testing::Values(CutRow{"trace_cut_in_a_line_under_update_changed",
                                                  "trace = true",
                                                  "trace.txt",
                                                  CutTrace,
                                                  "changed",
                                                  {"trace.txt:3: cut short", "the golden is kept"}},
                                           CutRow{"trace_cut_in_a_line_under_update_none",
                                                  "trace = true",
                                                  "trace.txt",
                                                  CutTrace,
                                                  "none",
                                                  {"trace.txt:3: cut short", "the golden is kept"}},
                                           CutRow{"wav_cut_short_under_update_changed",
                                                  "sound = \"s\"",
                                                  "s.wav",
                                                  CutWav,
                                                  "changed",
                                                  {"s.wav: cut short: the header says"}},
                                           CutRow{"wav_cut_short_under_update_none",
                                                  "sound = \"s\"",
                                                  "s.wav",
                                                  CutWav,
                                                  "none",
                                                  {"s.wav: cut short: the header says"}}),
                         [](const ::testing::TestParamInfo<CutRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
