// Where tarnwick-host looks for the plug-in without --plugin: beside itself, as in the build
// tree, else in lib/tarnwick/ beside its bin/ folder, as installed. Copies of the runner and the
// plug-in are laid out in a temporary folder the way an installation lays them out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

class PluginLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(::testing::TempDir()) /
           ("tarnwick-lookup-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::copy_file(TARNWICK_HOST_PATH, root / "bin" / "tarnwick-host");
    // The os library the runner needs to start at all, where an installation puts it.
    fs::create_directories(root / "lib" / "tarnwick");
    fs::copy_file(TARNWICK_OS_LIBRARY_PATH, root / "lib" / "tarnwick" / "libtarnwick_os.so");
  }
  void TearDown() override { fs::remove_all(root); }

  void InstallPlugin() {
    fs::copy_file(TARNWICK_PLUGIN_PATH, root / "lib" / "tarnwick" / "tarnwick.vmp");
  }

  test::ProgramResult Info(const fs::path& program) {
    return test::RunProgram("cd / && " + program.string() + " --info");
  }

  fs::path root;
};

TEST_F(PluginLookup, AnInstalledRunnerFindsThePluginInLibBesideItsBin) {
  InstallPlugin();
  test::ProgramResult run = Info(root / "bin" / "tarnwick-host");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("entry points:"), std::string::npos) << run.output;
}

TEST_F(PluginLookup, ARunnerReachedThroughALinkLooksFromItsOwnFolder) {
  InstallPlugin();
  fs::create_directories(root / "links");
  fs::create_symlink(root / "bin" / "tarnwick-host", root / "links" / "tarnwick-host");
  test::ProgramResult run = Info(root / "links" / "tarnwick-host");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("entry points:"), std::string::npos) << run.output;
}

TEST_F(PluginLookup, APluginBesideTheRunnerComesFirst) {
  InstallPlugin();
  // Not a plug-in: the runner must try this file, and fail on it, before the installed one.
  std::ofstream(root / "bin" / "tarnwick.vmp") << "not a plug-in\n";
  test::ProgramResult run = Info(root / "bin" / "tarnwick-host");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find((root / "bin" / "tarnwick.vmp").string()), std::string::npos)
      << run.output;
}

TEST_F(PluginLookup, WithoutAnyPluginTheErrorNamesTheOneBesideTheRunner) {
  test::ProgramResult run = Info(root / "bin" / "tarnwick-host");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find((root / "bin" / "tarnwick.vmp").string()), std::string::npos)
      << run.output;
}

}  // namespace
