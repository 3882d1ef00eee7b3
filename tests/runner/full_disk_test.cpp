// What a full disk leaves: every picture, sound, golden, results file, JUnit file and report is
// on the disk whole or not at all, and a file that could not be written is a failure that names
// it (status 1), never a pass or a "written" line. Each case is a command line run against a
// small disk of the test's own, the status it must end with, what its message must and must not
// say, and what the disk must hold afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/capture_helpers.h"
#include "tests/support/full_disk.h"
#include "tests/support/run_program.h"
#include "tests/support/text_files.h"

namespace {

// 96 x 64 pixels of noise, whose PNG is larger than the disk, and a second of a tone; 30 passes.
// The arguments give the noise's seed and the number of passes.
constexpr char kScene[] = R"lua(
local d = tarnwick.open_display{width = 96, height = 64}
tarnwick.begin_double_buffer(d)
math.randomseed(tonumber(arg[1] or "7"))
for y = 0, 63 do
  for x = 0, 95 do tarnwick.pixel(d, x, y, 0xFF000000 | math.random(0, 0xFFFFFF)) end
end
tarnwick.flip(d)
tarnwick.open_audio()
tarnwick.play(tarnwick.tone{seconds = 1})
local passes = tonumber(arg[2] or "30")
tarnwick.run{frame = function(n) if n == passes then tarnwick.quit() end end}
print("ran")
)lua";

// The disk is this large: less than the scene's picture (about 18 KB as PNG), its sound (96 KB
// over 30 passes) and a trace of 300 passes (17 KB), more than a results or JUnit file.
constexpr size_t kDiskBytes = 8192;

// The number in the first attribute `name` of the XML; -1 when there is none.
int Count(const std::string& xml, const std::string& name) {
  size_t at = xml.find(" " + name + "=\"");
  return at == std::string::npos ? -1 : std::atoi(xml.c_str() + at + name.size() + 3);
}

struct Case {
  const char* name;
  const char* command;  // tarnwick-host's arguments ({dir}, {disk}, {run}: see Expand)
  std::vector<const char*> says = {};     // parts of the output
  std::vector<const char*> saysNot = {};  // what the output must not hold
  const char* leaves = "";  // the disk's listing afterwards, or null when the case says `absent`
  const char* absent = "";  // with no listing: a file of the disk that must not be there
  bool fill = true;         // the disk is full before the run, not only small
  const char* before = "";  // a shell line run before the disk is filled, or ""
  const char* junit = "";   // a JUnit file outside the disk that must count a failure
  const char* kept = "";    // a file on the disk that must hold what it held before...
  const char* keptAs = "";  // ...which this file outside it holds
  int status = 1;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

const Case kCases[] = {
    {.name = "screenshot",
     .command = "{run} --screenshot {disk}/shot.png {dir}/scene.lua",
     .says = {"{disk}/shot.png: ", "the file is not written (the part written was removed)"},
     .fill = false},
    {.name = "screenshot over an old one",
     .command = "{run} --screenshot {disk}/shot.png {dir}/scene.lua",
     .says = {"{disk}/shot.png: ", "the one there before is kept"},
     .leaves = "shot.png",
     .before = "echo old > {dir}/old && cp {dir}/old {disk}/shot.png",
     .kept = "shot.png",
     .keptAs = "{dir}/old"},
    {.name = "JPEG screenshot",
     .command = "{run} --screenshot {disk}/shot.jpg {dir}/scene.lua",
     .says = {"{disk}/shot.jpg: "}},
    {.name = "recorded sound",
     .command = "{run} --wav {disk}/sound.wav {dir}/scene.lua",
     .says = {"{disk}/sound.wav: ", "the part written was removed"},
     .fill = false},
    {.name = "difference picture",
     .command = "{run} --expect-screenshot {dir}/other.png {dir}/scene.lua",
     .says = {"other-diff.png: ", "differs from"},
     .saysNot = {"the difference is in"}},
    {.name = "new frame golden",
     .command = "test --update missing --artefacts {dir}/results --junit {dir}/frame.xml "
                "{dir}/frame.case.lua",
     .says = {"FAIL frame", "frame.case-goldens/noise.png: "},
     .saysNot = {"new golden", "written anew", "PASS"},
     .fill = false,
     .before = "ln -s {disk} {dir}/frame.case-goldens",
     .junit = "{dir}/frame.xml"},
    {.name = "new sound golden",
     .command = "test --update missing --artefacts {dir}/results --junit {dir}/sound.xml "
                "{dir}/sound.case.lua",
     .says = {"FAIL sound", "sound.case-goldens/tone.wav: "},
     .saysNot = {"new golden", "written anew", "PASS"},
     .fill = false,
     .before = "ln -s {disk} {dir}/sound.case-goldens",
     .junit = "{dir}/sound.xml"},
    {.name = "new trace golden",
     .command = "test --update missing --artefacts {dir}/results --junit {dir}/trace.xml "
                "{dir}/trace.case.lua",
     .says = {"FAIL trace", "trace.case-goldens/trace.txt: "},
     .saysNot = {"new golden", "written anew", "PASS"},
     .fill = false,
     .before = "ln -s {disk} {dir}/trace.case-goldens",
     .junit = "{dir}/trace.xml"},
    {.name = "golden written anew",
     .command = "test --update changed --artefacts {dir}/results --junit {dir}/frame.xml "
                "{dir}/frame.case.lua",
     .says = {"FAIL frame", "frame.case-goldens/noise.png: ", "the one there before is kept"},
     .saysNot = {"new golden", "written anew", "PASS"},
     .leaves = "noise.png",
     .fill = false,
     .before = "ln -s {disk} {dir}/frame.case-goldens && cp {dir}/small.png {disk}/noise.png",
     .junit = "{dir}/frame.xml",
     .kept = "noise.png",
     .keptAs = "{dir}/small.png"},
    {.name = "results file",
     .command = "test --artefacts {disk}/results {dir}/plain.case.lua",
     .says = {"FAIL plain", "{disk}/results/plain/checks.json: "},
     .saysNot = {"PASS"},
     .leaves = nullptr,
     .absent = "results/plain/checks.json"},
    {.name = "JUnit file",
     .command = "test --artefacts {dir}/results --junit {disk}/j.xml {dir}/plain.case.lua",
     .says = {"tarnwick-host test: {disk}/j.xml: "},
     .saysNot = {"JUnit XML:"}},
    {.name = "report",
     .command = "test --artefacts {dir}/results --report {disk}/site {dir}/plain.case.lua",
     .says = {"tarnwick-host test: {disk}/site/index.html: "},
     .saysNot = {"report: "},
     .leaves = nullptr,
     .absent = "site/index.html"},
};

class FullDisks : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    dir_ = test::TempPath("full-disk");
    test::RunProgram("rm -rf " + dir_ + " && mkdir -p " + dir_);
    Write("scene.lua", kScene);
    Write("frame.case.lua", "return {script = 'scene.lua', frames = {[2] = 'noise'}}\n");
    Write("sound.case.lua", "return {script = 'scene.lua', sound = 'tone'}\n");
    Write("trace.case.lua",
          "return {script = 'scene.lua', args = {'7', '300'}, passes = 300, trace = true}\n");
    Write("plain.case.lua", "return {script = 'scene.lua', output = 'ran'}\n");
    test::ProgramResult other = test::RunHost(
        "--headless --fixed-dt 0.016666666666666666 "
        "--screenshot " +
        dir_ + "/other.png " + dir_ + "/scene.lua 8");
    ASSERT_EQ(other.status, 0) << other.output;
    // A golden of another size, small enough for the disk.
    Write("small.lua",
          "local d = tarnwick.open_display{width = 4, height = 4}\n"
          "tarnwick.begin_double_buffer(d) tarnwick.cls(d, 0xFF00FF00) tarnwick.flip(d)\n"
          "tarnwick.run{frame = function() tarnwick.quit() end}\n");
    test::ProgramResult small =
        test::RunHost("--headless --screenshot " + dir_ + "/small.png " + dir_ + "/small.lua");
    ASSERT_EQ(small.status, 0) << small.output;
  }
  void TearDown() override { test::RunProgram("rm -rf " + dir_); }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  std::string Expand(std::string line, const test::FullDisk& disk) const {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{dir}", dir_},
                                     {"{disk}", disk.Folder()},
                                     {"{run}", "--headless --fixed-dt 0.016666666666666666"}})
      for (size_t at; (at = line.find(key)) != std::string::npos;)
        line.replace(at, key.size(), value);
    return line;
  }

  std::string dir_;
};

TEST_P(FullDisks, LeaveNoCutFileAndFailNamingIt) {
  const Case& c = GetParam();
  test::FullDisk disk(kDiskBytes);
  ASSERT_TRUE(disk.Ready());
  if (*c.before != '\0') {
    ASSERT_EQ(test::RunProgram(Expand(c.before, disk)).status, 0);
  }
  if (c.fill) disk.Fill();
  std::printf("[ full disk ] %s: %s\n", c.name, disk.How().c_str());
  // The difference picture goes to the working folder: the run is made from the disk.
  std::string command = disk.Prefix() + "cd " + disk.Folder() + " && " + TARNWICK_HOST_PATH + " " +
                        Expand(c.command, disk);
  test::ProgramResult run = test::RunProgram(command);
  SCOPED_TRACE(command + "\n" + run.output);
  EXPECT_EQ(run.status, c.status);
  for (const char* part : c.says) {
    EXPECT_NE(run.output.find(Expand(part, disk)), std::string::npos)
        << "missing: " << Expand(part, disk);
  }
  for (const char* part : c.saysNot) {
    EXPECT_EQ(run.output.find(part), std::string::npos) << "unwanted: " << part;
  }
  if (c.leaves != nullptr) {
    EXPECT_EQ(disk.Listing(), c.leaves);
  } else {
    EXPECT_EQ(access(disk.Path(c.absent).c_str(), F_OK), -1) << c.absent;
    // Nothing half written is left under another name either.
    EXPECT_EQ(disk.Listing().find(".new"), std::string::npos) << disk.Listing();
  }
  if (*c.kept != '\0') {
    EXPECT_EQ(test::ReadFile(disk.Path(c.kept)), test::ReadFile(Expand(c.keptAs, disk)));
  }
  if (*c.junit != '\0') {
    std::string xml = test::ReadFile(Expand(c.junit, disk));
    EXPECT_GT(Count(xml, "failures") + Count(xml, "errors"), 0) << xml;
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, FullDisks, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace
