// The stand-in host's loader and the runner's --info report.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/loader.h"
#include "plugin/plugin_info.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/run_program.h"

namespace {

struct LoadErrorCase {
  std::string file;
  std::string message;
};

class LoaderErrors : public ::testing::TestWithParam<LoadErrorCase> {};

// Each bad file is tried twice, directly through LoadPlugin and then through the runner. Both must
// name the path in a single line, the loader must leave `object` null, and the runner must exit
// with a nonzero status.
TEST_P(LoaderErrors, NameTheFileInOneLine) {
  std::string path = std::string(TARNWICK_FIXTURE_DIR) + "/" + GetParam().file;
  host::LoadedPlugin plugin;
  std::string error = host::LoadPlugin(path, &plugin);
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
  EXPECT_EQ(plugin.object, nullptr);

  test::ProgramResult run = test::RunHost("--plugin " + path + " --info");
  EXPECT_NE(run.status, 0);
  ASSERT_EQ(test::SplitLines(run.output).size(), 1u) << run.output;
  EXPECT_NE(run.output.find(path), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Files, LoaderErrors,
                         ::testing::Values(LoadErrorCase{"missing.vmp", "cannot load"},
                                           LoadErrorCase{"no_header.vmp", "no header record"},
                                           LoadErrorCase{"other_version.vmp", "header version 2"}));

TEST(RunnerInfo, PrintsTheInformationAndOneLinePerEntryPoint) {
  test::ProgramResult run = test::RunHost("--info");
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<std::string> lines = test::SplitLines(run.output);
  // The assertion also protects the unsigned subtraction below, which would wrap around if the
  // report were too short.
  ASSERT_GE(lines.size(), kEntryPointCount + 1);
  EXPECT_NE(run.output.find("name          Tarnwick\n"), std::string::npos);
  EXPECT_NE(run.output.find("capabilities  0x30C02\n"), std::string::npos);
  EXPECT_NE(run.output.find("hostVersion   6\n"), std::string::npos);
  EXPECT_NE(run.output.find("extensions    4\n"), std::string::npos);

  // The expected states come from the entry points linked into the test, so the list of provided
  // ones is not repeated here.
  host::LoadedPlugin linked;
  test::LinkEntryPoints(&linked);
  size_t first = lines.size() - 1 - kEntryPointCount;
  size_t provided = 0;
  for (size_t i = 0; i < kEntryPointCount; ++i) {
    std::istringstream row(lines[first + i]);
    std::string name, state;
    row >> name >> state;
    EXPECT_EQ(name, host::kEntryPointNames[i]);
    EXPECT_EQ(state, linked.provided[i] ? "provided" : "missing") << name;
    if (linked.provided[i]) ++provided;
  }
  EXPECT_EQ(lines.back(), "entry points: " + std::to_string(provided) + " of 58");
}

// No --plugin is given, so status 0 means that the runner found a plug-in by itself. An unknown
// option ends with status 2.
TEST(RunnerInfo, DefaultPluginIsTheOneBesideTheRunner) {
  test::ProgramResult run = test::RunHost("--info");
  EXPECT_EQ(run.status, 0) << run.output;
  test::ProgramResult bad = test::RunHost("--bogus");
  EXPECT_EQ(bad.status, 2);
}

}  // namespace
