// No command writes an output over an input, inside an input's folder or into a folder the runner
// did not make. The outputs come from the command lines' own option tables, so that an option
// added later is tried without a new test: each is pointed at every input of a plain run, a case
// run (--case) and a suite run (test), through the real tarnwick-host, which must refuse with
// status 2 before anything runs, name both files, and leave every input as it was.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "runner/run/command_line.h"
#include "runner/suite/test_command.h"
#include "tests/support/folder.h"
#include "tests/support/host_process.h"
#include "tests/support/run_program.h"
#include "tests/support/text_files.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;

// Draws a frame a pass and prints "ran" when it starts.
constexpr char kScene[] = R"lua(
print("ran")
local d = tarnwick.open_display{width = 16, height = 12}
tarnwick.begin_double_buffer(d)
tarnwick.run{frame = function(n) tarnwick.cls(d, 0xFF000000 + n) tarnwick.flip(d) end}
)lua";

class OutputsSpareInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.File("").empty());
    fs::create_directories(folder.File("tests"));
    folder.Write("scene.lua", kScene);
    // A copy of the plug-in, an input of every run that names it.
    fs::copy_file(TARNWICK_PLUGIN_PATH, folder.File("plugin.vmp"));
    std::string session = "tarnwick input 1\n1 dt 0.016666666666666666\n";
    for (int pass = 2; pass <= 4; ++pass) session += std::to_string(pass) + " wheel 1 0 1\n";
    folder.Write("session.txt", session + "4 end\n");
    folder.Write("tests/k.case.lua",
                 "return {script = \"../scene.lua\", replay = \"../session.txt\",\n"
                 "        frames = {[2] = \"title\"}}\n");
    ASSERT_EQ(Host("--headless --frames 2 --screenshot golden.png scene.lua").status, 0);
    test::ProgramResult first = Host("test");
    ASSERT_EQ(first.status, 0) << first.output;
    ASSERT_TRUE(fs::exists(folder.File("tests/k.case-goldens/title.png"))) << first.output;
    fs::remove_all(folder.File("test-results"));
  }

  // tarnwick-host in the test's folder.
  test::ProgramResult Host(const std::string& arguments) {
    return test::RunProgram("cd " + test::Quoted(folder.File("")) + " && " + TARNWICK_HOST_PATH +
                            " " + arguments);
  }

  // Every file under the folder and its bytes.
  std::map<std::string, std::string> Files(const std::string& under) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder.File(under)))
      if (entry.is_regular_file())
        files[entry.path().string()] = test::ReadFile(entry.path().string());
    return files;
  }

  test::Folder folder;
};

// An input of a run: a name for the trace, its path from the test's folder, and whether it is a
// folder.
struct Input {
  const char* what;
  const char* path;
  bool folder;
};

// A kind of run: the command line every output option is added to, and the inputs it has.
struct RunKind {
  const char* what;
  const char* line;  // {OUTPUT} is where the output option goes
  std::vector<Input> inputs;
};

TEST_F(OutputsSpareInputs, EveryOutputOptionIsRefusedOverEveryInput) {
  const std::vector<Input> caseInputs = {{"plug-in", "plugin.vmp", false},
                                         {"case file", "tests/k.case.lua", false},
                                         {"case's script", "scene.lua", false},
                                         {"case's session", "session.txt", false},
                                         {"golden", "tests/k.case-goldens/title.png", false},
                                         {"goldens' folder", "tests/k.case-goldens", true}};
  std::vector<Input> suiteInputs = caseInputs;
  suiteInputs.push_back({"tests folder", "tests", true});
  const RunKind kinds[] = {
      {"plain run",
       "--plugin plugin.vmp --headless --frames 3 --replay session.txt --expect-screenshot "
       "golden.png {OUTPUT} scene.lua",
       {{"plug-in", "plugin.vmp", false},
        {"script", "scene.lua", false},
        {"session", "session.txt", false},
        {"golden", "golden.png", false}}},
      {"case run", "--plugin plugin.vmp --case tests/k.case.lua {OUTPUT}", caseInputs},
      {"suite run", "test -j 1 --plugin plugin.vmp {OUTPUT} tests", suiteInputs},
  };

  std::map<std::string, std::string> before = Files("");
  int tried = 0;
  for (const RunKind& kind : kinds) {
    std::vector<std::pair<std::string, runner::FileRole>> outputs;
    if (std::string(kind.what) == "suite run") {
      for (const runner::TestFileOption& option : runner::TestFileOptions())
        outputs.emplace_back(option.name, option.role);
    } else {
      for (const runner::FileOption& option : runner::RunFileOptions())
        outputs.emplace_back(option.name, option.role);
    }
    for (const auto& [option, role] : outputs) {
      if (role == runner::FileRole::kNone || role == runner::FileRole::kInput) continue;
      for (const Input& input : kind.inputs) {
        std::string value = input.path;
        // A movie names a folder of frames by a name ending in '/'.
        if (role == runner::FileRole::kOutputFileOrFolder && input.folder) value += "/";
        std::string line = kind.line;
        line.replace(line.find("{OUTPUT}"), 8, option + " " + value);
        SCOPED_TRACE(std::string(kind.what) + ": " + line);
        test::ProgramResult run = Host(line);
        ++tried;
        EXPECT_EQ(run.status, 2) << run.output;
        // The message names the option, the output and the input it would meet.
        EXPECT_NE(run.output.find(option + " " + value), std::string::npos) << run.output;
        std::string name = fs::path(input.path).filename().string();
        EXPECT_GE(test::CountOf(run.output, name), 2u) << run.output;
        EXPECT_EQ(run.output.find("ran\n"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("PASS"), std::string::npos) << run.output;
        EXPECT_EQ(Files(""), before) << run.output;
      }
    }
  }
  // Every output option of both tables was tried.
  EXPECT_GE(tried, 6 * 4 + 6 * 6 + 3 * 7);
}

// Every option the usage texts show with a file, folder or path for its value is in the option
// tables with what it names, so that the plan of a run's files sees it.
TEST_F(OutputsSpareInputs, EveryOptionThatNamesAFileIsInTheTables) {
  std::vector<std::string> known;
  for (const runner::FileOption& option : runner::RunFileOptions())
    if (option.role != runner::FileRole::kNone) known.push_back(option.name);
  for (const runner::TestFileOption& option : runner::TestFileOptions())
    if (option.role != runner::FileRole::kNone) known.push_back(std::string("test ") + option.name);
  int shown = 0;
  for (const char* command : {"", "test "}) {
    test::ProgramResult help = Host(std::string(command) + "--help");
    for (const std::string& line : test::SplitLines(help.output)) {
      size_t start = line.find("--");
      if (line.rfind("  -", 0) != 0 || start == std::string::npos) continue;
      size_t end = line.find(' ', start);
      if (end == std::string::npos) continue;
      std::string value = line.substr(end + 1, line.find(' ', end + 1) - end - 1);
      if (value != "FILE" && value != "DIR" && value != "PATH") continue;
      std::string name = command + line.substr(start, end - start);
      ++shown;
      EXPECT_NE(std::find(known.begin(), known.end(), name), known.end()) << name;
    }
  }
  EXPECT_GE(shown, 10);
}

// Command lines of the test command and of plain runs whose files must be refused, or taken, as
// each row says; the files listed must be as they were.
struct FileCase {
  const char* what;
  const char* line;
  int status;
  const char* message;              // a part of the output
  std::vector<const char*> intact;  // files that must be as they were
  const char* made;                 // a file the run must leave, or null
};

TEST_F(OutputsSpareInputs, FoldersAndPlacesOfOutputsAreCheckedBeforeAnythingRuns) {
  fs::create_directories(folder.File("site"));
  folder.Write("site/index.html", "my own page\n");
  folder.Write("site/notes.txt", "mine\n");
  fs::create_directories(folder.File("frames"));
  folder.Write("tests/other.case.lua", "return {script = \"../scene.lua\", passes = 2}\n");
  // A case that keeps its session in its goldens' folder under the trace golden's name.
  fs::create_directories(folder.File("kept/s.case-goldens"));
  fs::copy_file(folder.File("session.txt"), folder.File("kept/s.case-goldens/trace.txt"));
  folder.Write("kept/s.case.lua",
               "return {script = \"../scene.lua\", replay = \"s.case-goldens/trace.txt\"}\n");
  fs::create_directory_symlink("tests", folder.File("rep"));
  fs::create_symlink("tests/k.case.lua", folder.File("j.xml"));
  const FileCase cases[] = {
      {"the report through a link to the tests folder",
       "test --report rep tests",
       2,
       "--report rep is also the tests folder tests",
       {"tests/k.case.lua"},
       nullptr},
      {"a golden written over the case's session",
       "test --update all --trace kept",
       2,
       "the golden trace.txt of case s kept/s.case-goldens/trace.txt is also the session of case s",
       {"kept/s.case-goldens/trace.txt"},
       nullptr},
      {"JUnit over a case file the filter leaves out",
       "test --filter k --junit tests/other.case.lua tests",
       2,
       "--junit tests/other.case.lua is also the case file tests/other.case.lua",
       {"tests/other.case.lua"},
       nullptr},
      {"the report in the goldens of a case the shard leaves out",
       "test --shard 2/2 --report tests/k.case-goldens/report tests",
       2,
       "is inside the goldens' folder of case k tests/k.case-goldens",
       {"tests/k.case-goldens/title.png"},
       nullptr},
      {"JUnit through a link to a case file",
       "test --junit j.xml tests",
       2,
       "--junit j.xml is also the case file tests/k.case.lua",
       {"tests/k.case.lua"},
       nullptr},
      {"a report folder the runner did not make",
       "test --report site tests",
       2,
       "--report site is there and was not made by tarnwick-host test",
       {"site/index.html", "site/notes.txt"},
       nullptr},
      {"the report in the folder that holds the tests",
       "test --report . tests",
       2,
       "--report . holds",
       {"tests/k.case.lua"},
       nullptr},
      {"JUnit where no folder can be made",
       "test --junit scene.lua/results.xml tests",
       2,
       "--junit scene.lua/results.xml: scene.lua is not a folder",
       {"scene.lua"},
       nullptr},
      {"the report where no folder can be made",
       "test --report scene.lua/report tests",
       2,
       "--report scene.lua/report: scene.lua is not a folder",
       {"scene.lua"},
       nullptr},
      {"JUnit and the report in the artefacts' case folder",
       "test --junit test-results/k tests",
       2,
       "--junit test-results/k is inside --artefacts test-results",
       {},
       nullptr},
      {"the report's own files among the artefacts",
       "test --report site2 --artefacts site2/report-files tests",
       2,
       "is inside --report site2",
       {},
       nullptr},
      {"JUnit and the report make the folders they need",
       "test --junit out/xml/results.xml --report out/html tests",
       0,
       "report: out/html/index.html",
       {},
       "out/xml/results.xml"},
      {"the artefacts inside the report",
       "test --report site3 --artefacts site3/results tests",
       0,
       "report: site3/index.html",
       {},
       "site3/results/k/checks.json"},
      {"a frame of a movie's folder",
       "--headless --frames 6 --movie frames/ --screenshot frames/frame-000005.png scene.lua",
       2,
       "--screenshot frames/frame-000005.png is inside --movie frames/",
       {},
       nullptr},
      {"a movie's folder that holds the script",
       "--headless --frames 2 --movie ./ scene.lua",
       2,
       "--movie ./ holds the script scene.lua",
       {"scene.lua"},
       nullptr},
      {"a movie's sound over the screenshot's folder",
       "--headless --frames 2 --screenshot frames/shot.png --movie frames/ scene.lua",
       2,
       "is inside --movie frames/",
       {},
       nullptr},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> kept;
    for (const char* name : c.intact) kept[name] = test::ReadFile(folder.File(name));
    test::ProgramResult run = Host(c.line);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    if (c.status == 2) {
      EXPECT_EQ(run.output.find("PASS"), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("ran\n"), std::string::npos) << run.output;
    }
    for (const auto& [name, bytes] : kept)
      EXPECT_EQ(test::ReadFile(folder.File(name)), bytes) << name;
    if (c.made != nullptr) {
      EXPECT_TRUE(fs::exists(folder.File(c.made))) << c.made;
    }
  }
  // A report folder the runner made is its own the next time.
  test::ProgramResult again = Host("test --report out/html tests");
  EXPECT_EQ(again.status, 0) << again.output;
}

// A folder no file can be written in: without write permission, or for root (whom permissions do
// not stop) a read-only tmpfs mounted there; unmounted when the object goes.
class LockedFolder {
 public:
  explicit LockedFolder(const std::string& path) : path_(path) {
    fs::create_directories(path);
    if (geteuid() == 0) {
      mounted_ = mount("tmpfs", path.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
      ready_ = mounted_;
    } else {
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec);
      ready_ = true;
    }
  }
  ~LockedFolder() {
    if (mounted_) umount(path_.c_str());
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, ignored);
  }
  bool Ready() const { return ready_; }

 private:
  std::string path_;
  bool mounted_ = false;
  bool ready_ = false;
};

// JUnit or a report to a folder that cannot be written is found before any case runs (not after
// the suite ran).
TEST_F(OutputsSpareInputs, AnUnwritablePlaceStopsTheSuiteFirst) {
  LockedFolder locked(folder.File("locked"));
  if (!locked.Ready()) GTEST_SKIP() << "no read-only folder can be made here";
  for (const char* line :
       {"test --junit locked/results.xml tests", "test --junit locked/reports/results.xml tests",
        "test --report locked/report tests", "test --artefacts locked tests"}) {
    SCOPED_TRACE(line);
    test::ProgramResult run = Host(line);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("cannot be written"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("PASS"), std::string::npos) << run.output;
  }
}

// The artefacts' folder an older runner left (case folders with their mark, none on the folder)
// is still the runner's; a case folder in it without the mark is not, and stops the suite first.
TEST_F(OutputsSpareInputs, ArtefactFoldersAreTheRunnersByTheirMarks) {
  fs::create_directories(folder.File("test-results/k"));
  folder.Write("test-results/k/.tarnwick-case", "");
  folder.Write("test-results/k/old.png", "old");
  test::ProgramResult run = Host("test tests");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(fs::exists(folder.File("test-results/k/old.png")));
  EXPECT_TRUE(fs::exists(folder.File("test-results/.tarnwick-results")));

  fs::remove(folder.File("test-results/k/.tarnwick-case"));
  folder.Write("test-results/k/notes.txt", "mine\n");
  run = Host("test tests");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("the artefacts' folder of case k test-results/k is there and was not "
                            "made by tarnwick-host test"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("PASS"), std::string::npos) << run.output;
  EXPECT_EQ(test::ReadFile(folder.File("test-results/k/notes.txt")), "mine\n");
}

// A case file found under two of the paths given runs once.
TEST_F(OutputsSpareInputs, ACaseUnderTwoPathsRunsOnce) {
  fs::create_directories(folder.File("tests/sub"));
  folder.Write("tests/sub/two.case.lua", "return {script = \"../../scene.lua\", passes = 2}\n");
  test::ProgramResult run = Host("test tests tests/sub tests/sub/two.case.lua");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(test::CountOf(run.output, "PASS "), 2u) << run.output;
  EXPECT_EQ(test::CountOf(run.output, "two"), 1u) << run.output;
}

// The pids of the processes whose parent is `parent`.
std::vector<pid_t> Children(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long long ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %lld", &state, &ppid) == 2 && ppid == parent &&
        state != 'Z')
      children.push_back(std::stoi(name));
  }
  return children;
}

// Without -j the suite runs as many cases at once as there are CPUs the process may use (as
// taskset sets them), not as many as the machine has.
TEST_F(OutputsSpareInputs, DefaultJobsFollowTheCpusTheProcessMayUse) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 3) GTEST_SKIP() << "fewer than 3 CPUs to choose 2 of";
  // Each case notes that it started, then waits until the test lets it go.
  folder.Write("wait.lua",
               "io.open(arg[1] .. '/started/' .. arg[2], 'w'):close()\n"
               "while not io.open(arg[1] .. '/go') do os.execute('sleep 0.05') end\n");
  fs::create_directories(folder.File("started"));
  fs::remove(folder.File("tests/k.case.lua"));
  fs::remove_all(folder.File("tests/k.case-goldens"));
  for (const char* name : {"a", "b", "c", "d"})
    folder.Write(std::string("tests/") + name + ".case.lua",
                 "return {script = \"../wait.lua\", args = {\"" + folder.File("") + "\", \"" +
                     name + "\"}}\n");
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, chosen = 0; cpu < CPU_SETSIZE && chosen < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &two);
      ++chosen;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  // The cases end when the test does, whatever it found.
  struct LetGo {
    const test::Folder& folder;
    ~LetGo() { folder.Write("go", ""); }
  } letGo{folder};
  test::HostProcess suite;
  bool started = suite.Start({"test", "--artefacts", folder.File("results"), folder.File("tests")});
  sched_setaffinity(0, sizeof all, &all);
  ASSERT_TRUE(started);
  // Once two cases have started, the suite has started every case it runs at once: it starts
  // them together, before it waits for any.
  auto count = [&] {
    return std::distance(fs::directory_iterator(folder.File("started")), fs::directory_iterator());
  };
  ASSERT_TRUE(test::WaitUntil(test::Deadline(), [&] { return count() >= 2; })) << suite.Output();
  EXPECT_EQ(Children(suite.Pid()).size(), 2u);
  EXPECT_EQ(count(), 2);
  folder.Write("go", "");
  EXPECT_EQ(suite.Wait(), 0) << suite.Output();
  EXPECT_EQ(test::CountOf(suite.Output(), "PASS "), 4u) << suite.Output();
}

}  // namespace
