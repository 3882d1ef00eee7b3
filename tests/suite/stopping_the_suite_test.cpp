// The test command owns the processes of its cases: a stop signal stops every running case and
// still gives the summary, JUnit and the report; a case's timeout, the end of a case and a
// SIGKILL of the test command each leave no process of the case behind, also none its script
// started. Through the real program with real signals; the process table is read from /proc.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/suite/junit_file.h"
#include "tests/support/folder.h"
#include "tests/support/host_process.h"
#include "tests/support/process_table.h"
#include "tests/support/text_files.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;

// Arguments: a folder for its files, the case's name and what it does. It writes NAME.pid (its
// process id and its process group's) and, once it has started a child, NAME.child (the child's
// id). "quick" ends at once; "background" leaves a child running and ends; "busy" runs a child
// in the foreground (os.execute) and then never ends; "stubborn" does the same with a child that
// ignores SIGTERM.
constexpr char kScript[] = R"lua(
local folder, name, kind = arg[1], arg[2], arg[3]
local function put(file, text)
  local f = assert(io.open(folder .. "/" .. file .. ".new", "w"))
  f:write(text)
  f:close()
  assert(os.rename(folder .. "/" .. file .. ".new", folder .. "/" .. file))
end
local pid, group = io.open("/proc/self/stat"):read("l"):match("^(%d+) %b() %a+ %d+ (%d+)")
put(name .. ".pid", pid .. " " .. group .. "\n")
if kind == "quick" then return end
local child = "'" .. folder .. "/" .. name .. ".child'"
if kind == "background" then
  os.execute("sleep 300 & echo $! > " .. child .. ".new && mv " .. child .. ".new " .. child)
  return
end
local trap = kind == "stubborn" and "trap '' TERM; " or ""
os.execute(trap .. "echo $$ > " .. child .. ".new && mv " .. child .. ".new " .. child ..
           " && exec sleep 300")
while true do end
)lua";

// A case's processes as its script wrote them down.
struct CaseProcesses {
  pid_t pid = 0, group = 0, child = 0;
};

class StoppingTheSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.File("").empty());
    fs::create_directories(folder.File("tests"));
    folder.Write("case.lua", kScript);
  }

  // What a failed test left running is ended, so that it does not run on after the test.
  // Only after a failure: once a test passed its processes are gone, and their ids may already
  // belong to the processes of tests running beside it.
  void TearDown() override {
    if (!HasFailure()) return;
    for (const CaseProcesses& p : seen) {
      if (p.group == p.pid) kill(-p.group, SIGKILL);
      kill(p.pid, SIGKILL);
      kill(p.child, SIGKILL);
    }
  }

  void WriteCase(const std::string& name, const std::string& kind, const std::string& fields = "") {
    folder.Write("tests/" + name + ".case.lua",
                 "return {\n  script = \"../case.lua\",\n  args = {\"" + folder.File("") +
                     "\", \"" + name + "\", \"" + kind + "\"},\n" + fields + "\n}\n");
  }

  // `tarnwick-host test` on the folder's cases, its files in the folder.
  bool StartSuite(const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {"test",
                                          "--artefacts",
                                          folder.File("results"),
                                          "--junit",
                                          folder.File("results.xml"),
                                          "--report",
                                          folder.File("report")};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(folder.File("tests"));
    return suite.Start(arguments);
  }

  // Waits until the case has written down its process and its child's.
  bool WaitForChild(const std::string& name, CaseProcesses* processes) {
    std::string child = folder.File(name + ".child");
    if (!test::WaitUntil(test::Deadline(), [&] { return fs::exists(child); })) return false;
    std::string pids = test::ReadFile(folder.File(name + ".pid"));
    processes->pid = std::atoi(pids.c_str());
    processes->group = std::atoi(pids.substr(pids.find(' ') + 1).c_str());
    processes->child = std::atoi(test::ReadFile(child).c_str());
    seen.push_back(*processes);
    return processes->pid > 0 && processes->child > 0;
  }

  // Waits until no process of the case's group is left (zombies too, unless `zombies` is
  // false: what the test command cannot reap after its own end is its parent's to reap), and
  // says what was left at the deadline.
  void ExpectNothingLeft(const CaseProcesses& processes, bool zombies) {
    // Each case is the leader of a group of its own, so that its group can be ended.
    EXPECT_EQ(processes.group, processes.pid);
    bool gone = test::WaitUntil(test::Deadline(), [&] {
      return test::ProcessesInGroup(processes.pid, zombies).empty() &&
             !Left(processes.pid, zombies) && !Left(processes.child, zombies);
    });
    EXPECT_TRUE(gone) << "left: " << test::Describe(test::ProcessesInGroup(processes.pid, zombies))
                      << Described(processes.pid, zombies) << Described(processes.child, zombies);
  }

  static bool Left(pid_t pid, bool zombies) {
    test::ProcessEntry entry;
    return test::ReadProcess(pid, &entry) && (zombies || entry.state != 'Z');
  }
  static std::string Described(pid_t pid, bool zombies) {
    test::ProcessEntry entry;
    return Left(pid, zombies) && test::ReadProcess(pid, &entry) ? test::Describe({entry}) : "";
  }

  test::Folder folder;
  test::HostProcess suite;
  std::vector<CaseProcesses> seen;
};

struct StopCase {
  const char* name;
  int signal;
};

std::ostream& operator<<(std::ostream& out, const StopCase& c) {
  return out << c.name;
}

class StopSignals : public StoppingTheSuite, public ::testing::WithParamInterface<StopCase> {};

// Two cases busy in their children when the signal comes, one passed before, one never started.
TEST_P(StopSignals, StopEveryCaseAndWriteWhatEnded) {
  const StopCase& c = GetParam();
  WriteCase("a_quick", "quick");
  WriteCase("b_busy", "busy");
  WriteCase("c_busy", "busy");
  WriteCase("d_later", "busy");
  ASSERT_TRUE(StartSuite({"-j", "2"}));
  CaseProcesses b, cc;
  ASSERT_TRUE(WaitForChild("b_busy", &b)) << suite.Output();
  ASSERT_TRUE(WaitForChild("c_busy", &cc)) << suite.Output();
  suite.Signal(c.signal);
  EXPECT_EQ(suite.Wait(), 128 + c.signal) << suite.Output();
  EXPECT_FALSE(suite.EndedBySignal()) << "the test command did not clean up: " << suite.Output();
  ExpectNothingLeft(b, true);
  ExpectNothingLeft(cc, true);
  std::string output = suite.Output();
  std::string stopped = std::string("stopped by ") + c.name;
  EXPECT_NE(output.find("PASS a_quick"), std::string::npos) << output;
  EXPECT_NE(output.find("FAIL b_busy"), std::string::npos) << output;
  EXPECT_NE(output.find("FAIL c_busy"), std::string::npos) << output;
  EXPECT_NE(output.find(stopped), std::string::npos) << output;
  EXPECT_NE(output.find("1 passed, 2 failed, 1 skipped"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(folder.File("d_later.pid"))) << "a case started after the stop";

  test::JUnitFile junit(folder.File("results.xml"));
  ASSERT_TRUE(junit.valid) << junit.problems << output;
  EXPECT_EQ(junit.Get("string(/testsuites/testsuite/@tests)"), "4");
  EXPECT_EQ(junit.Get("string(/testsuites/testsuite/@errors)"), "2");
  EXPECT_EQ(junit.Get("string(/testsuites/testsuite/@skipped)"), "1");
  EXPECT_EQ(junit.Get("count(//testcase[@name='a_quick']/*[self::failure or self::error])"), "0");
  for (const char* name : {"b_busy", "c_busy"})
    EXPECT_NE(junit.Get(std::string("string(//testcase[@name='") + name + "']/error/@message)")
                  .find(stopped),
              std::string::npos)
        << name;
  EXPECT_NE(junit.Get("string(//testcase[@name='d_later']/skipped/@message)").find("not run"),
            std::string::npos);
  EXPECT_NE(test::ReadFile(folder.File("report/index.html")).find(stopped), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignals,
                         ::testing::Values(StopCase{"SIGTERM", SIGTERM}, StopCase{"SIGINT", SIGINT},
                                           StopCase{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// A child that ignores SIGTERM is ended with SIGKILL: once the grace has passed, or at once after a
// second signal; the command still writes its files and ends with the first signal's status.
class StubbornChild : public StoppingTheSuite, public ::testing::WithParamInterface<int> {};

TEST_P(StubbornChild, IsKilledAndTheSuiteStillEndsWithItsFiles) {
  WriteCase("stubborn", "stubborn");
  ASSERT_TRUE(StartSuite({}));
  CaseProcesses processes;
  ASSERT_TRUE(WaitForChild("stubborn", &processes)) << suite.Output();
  suite.Signal(SIGTERM);
  for (int i = 1; i < GetParam(); ++i) {
    ASSERT_TRUE(suite.WaitForLine("tarnwick-host test: SIGTERM: stopping")) << suite.Output();
    suite.Signal(SIGINT);
  }
  EXPECT_EQ(suite.Wait(), 128 + SIGTERM) << suite.Output();
  EXPECT_FALSE(suite.EndedBySignal()) << suite.Output();
  ExpectNothingLeft(processes, true);
  EXPECT_NE(suite.Output().find("stopped by SIGTERM"), std::string::npos) << suite.Output();
  test::JUnitFile junit(folder.File("results.xml"));
  EXPECT_TRUE(junit.valid) << junit.problems;
  EXPECT_EQ(junit.Get("string(/testsuites/testsuite/@errors)"), "1");
}

INSTANTIATE_TEST_SUITE_P(Signals, StubbornChild, ::testing::Values(1, 2), [](const auto& info) {
  return info.param == 1 ? std::string("OneSignal") : std::string("TwoSignals");
});

struct CaseEnd {
  const char* name;
  const char* kind;    // what the case's script does
  const char* fields;  // of the case file
  int status;
  const char* line;  // what the test command says of the case
};

std::ostream& operator<<(std::ostream& out, const CaseEnd& c) {
  return out << c.name;
}

class CaseEnds : public StoppingTheSuite, public ::testing::WithParamInterface<CaseEnd> {};

// However a case ends, the test command ends with nothing of the case left running.
TEST_P(CaseEnds, LeaveNoProcessOfTheCase) {
  const CaseEnd& c = GetParam();
  WriteCase("one", c.kind, c.fields);
  ASSERT_TRUE(StartSuite({}));
  CaseProcesses processes;
  ASSERT_TRUE(WaitForChild("one", &processes)) << suite.Output();
  EXPECT_EQ(suite.Wait(), c.status) << suite.Output();
  EXPECT_NE(suite.Output().find(c.line), std::string::npos) << suite.Output();
  ExpectNothingLeft(processes, true);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CaseEnds,
    ::testing::Values(
        // The timeout gives the script time to start its child on a busy machine.
        CaseEnd{"TimeoutEndsTheScriptsChild", "busy", "timeout = 5", 1,
                "stopped after its time ran out"},
        CaseEnd{"AnEndedCaseLeavesNoChildRunning", "background", "", 0, "PASS one"}),
    [](const auto& info) { return std::string(info.param.name); });

// A SIGKILL of the test command ends its running cases and their children too.
TEST_F(StoppingTheSuite, SigkillOfTheTestCommandLeavesNoCaseProcess) {
  WriteCase("a_busy", "busy");
  WriteCase("b_busy", "busy");
  ASSERT_TRUE(StartSuite({"-j", "2"}));
  CaseProcesses a, b;
  ASSERT_TRUE(WaitForChild("a_busy", &a)) << suite.Output();
  ASSERT_TRUE(WaitForChild("b_busy", &b)) << suite.Output();
  suite.Signal(SIGKILL);
  EXPECT_EQ(suite.Wait(), 128 + SIGKILL);
  // The cases' processes end; reaping them falls to whoever adopts them.
  ExpectNothingLeft(a, false);
  ExpectNothingLeft(b, false);
}

}  // namespace
