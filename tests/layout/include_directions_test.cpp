// The folders README's layout table puts in layers include one another only down the table: a
// sentence of the Layout section names each run of layered rows ("from `a/` down to `b/`"), and
// every `#include "..."` line of a folder in a run may name its own folder or one below it in that
// run. The test reads the sentence and the table from README itself, so the two cannot disagree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/folder.h"

namespace {

namespace fs = std::filesystem;

// The Layout section of a README: the folders of its table in table order, and the runs of rows
// whose folders are layered, each top row first. A later run of layers is one more "from `x/`
// down to `y/`" in the section.
struct Layout {
  std::vector<std::string> rows;
  std::vector<std::vector<std::string>> runs;
  std::string error;  // empty when the section reads
};

// The text between the backquotes that open at `at`, or "" when none open there; *end is set past
// the closing one.
std::string Quoted(const std::string& text, size_t at, size_t* end) {
  if (at >= text.size() || text[at] != '`') return "";
  size_t close = text.find('`', at + 1);
  if (close == std::string::npos) return "";
  *end = close + 1;
  return text.substr(at + 1, close - at - 1);
}

// The folder a table row opens with ("| `folder/` |"), or "".
std::string RowFolder(const std::string& line) {
  size_t at = line.find_first_not_of(' ', line.rfind('|', 0) == 0 ? 1 : line.size());
  size_t end = 0;
  std::string folder = at == std::string::npos ? "" : Quoted(line, at, &end);
  if (folder.empty() || folder.back() != '/') return "";
  at = line.find_first_not_of(' ', end);
  return at != std::string::npos && line[at] == '|' ? folder : "";
}

// The file an `#include "..."` line names, or "".
std::string IncludedFile(const std::string& line) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return "";
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0) return "";
  at = line.find_first_not_of(" \t", at + 7);
  if (at == std::string::npos || line[at] != '"') return "";
  size_t close = line.find('"', at + 1);
  return close == std::string::npos ? "" : line.substr(at + 1, close - at - 1);
}

Layout ReadLayout(const std::string& readme) {
  Layout layout;
  std::istringstream lines(readme);
  std::string line;
  bool inSection = false;
  std::string text;
  while (std::getline(lines, line)) {
    if (line.rfind("## ", 0) == 0) {
      if (inSection) break;
      inSection = line == "## Layout";
      continue;
    }
    if (!inSection) continue;
    std::string row = RowFolder(line);
    if (!row.empty()) layout.rows.push_back(row);
    // The layers may be named in a row's text as well as around the table.
    text += line + ' ';
  }
  if (layout.rows.empty()) {
    layout.error = "README.md has no Layout table";
    return layout;
  }
  const std::string kFrom = "from ";
  const std::string kDownTo = " down to ";
  for (size_t at = text.find(kFrom + '`'); at != std::string::npos;
       at = text.find(kFrom + '`', at + 1)) {
    size_t end = 0;
    std::string top = Quoted(text, at + kFrom.size(), &end);
    if (top.empty() || text.compare(end, kDownTo.size(), kDownTo) != 0) continue;
    std::string bottom = Quoted(text, end + kDownTo.size(), &end);
    if (bottom.empty()) continue;
    auto first = std::find(layout.rows.begin(), layout.rows.end(), top);
    auto last = std::find(layout.rows.begin(), layout.rows.end(), bottom);
    if (first == layout.rows.end() || last == layout.rows.end() || first >= last) {
      layout.error = "the layers \"" + text.substr(at, end - at) +
                     "\" are not two rows of the table, top first";
      return layout;
    }
    layout.runs.emplace_back(first, last + 1);
  }
  if (layout.runs.empty())
    layout.error = "the Layout section names no layers (from `a/` down to `b/`)";
  return layout;
}

// The row of `run` that holds `path` (relative to the source folder): the longest row it starts
// with, or -1.
int RowOf(const std::vector<std::string>& run, const std::string& path) {
  int found = -1;
  for (size_t i = 0; i < run.size(); ++i) {
    if (path.rfind(run[i], 0) == 0 && (found < 0 || run[i].size() > run[found].size()))
      found = static_cast<int>(i);
  }
  return found;
}

bool IsSource(const fs::path& path) {
  static const std::vector<std::string> kExtensions = {".h", ".hpp", ".c", ".cc", ".cpp", ".inc"};
  return std::find(kExtensions.begin(), kExtensions.end(), path.extension().string()) !=
         kExtensions.end();
}

// Every include of the run's files that names a folder above the file's own, as
// "file:line: #include "x" goes up from a/ to b/".
std::vector<std::string> UpwardIncludes(const fs::path& source,
                                        const std::vector<std::string>& run) {
  std::vector<std::string> found;
  std::vector<std::string> files;
  for (const std::string& folder : run) {
    if (!fs::is_directory(source / folder)) {
      found.push_back(folder + ": no such folder");
      continue;
    }
    for (const auto& entry : fs::recursive_directory_iterator(source / folder)) {
      if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
      std::string file = entry.path().lexically_relative(source).generic_string();
      // A file of a deeper row is read once, for its own row.
      if (run[RowOf(run, file)] == folder) files.push_back(file);
    }
  }
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    int own = RowOf(run, file);
    std::ifstream in(source / file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::string include = IncludedFile(line);
      if (include.empty()) continue;
      int target = RowOf(run, include);
      if (target >= 0 && target < own)
        found.push_back(file + ":" + std::to_string(number) + ": #include \"" + include +
                        "\" goes up from " + run[own] + " to " + run[target]);
    }
  }
  return found;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return text;
}

TEST(IncludeDirections, EveryLayeredFolderOfTheTreeIncludesOnlyDownReadmesTable) {
  const fs::path source = TARNWICK_SOURCE_DIR;
  Layout layout = ReadLayout(ReadFile(source / "README.md"));
  ASSERT_EQ(layout.error, "");
  for (const auto& run : layout.runs) {
    std::vector<std::string> upward = UpwardIncludes(source, run);
    EXPECT_TRUE(upward.empty()) << Joined(upward);
  }
}

// Every folder of the plug-in, the host and the runner (each folder of runner/ on disk, so that a
// new layer cannot be left out of the table) is in exactly one run of layers.
TEST(IncludeDirections, ReadmeLayersEveryFolderOfThePlugInTheHostAndTheRunner) {
  const fs::path source = TARNWICK_SOURCE_DIR;
  Layout layout = ReadLayout(ReadFile(source / "README.md"));
  ASSERT_EQ(layout.error, "");
  std::vector<std::string> folders = {"frame/",   "plugin/", "display/", "render/", "audio/",
                                      "library/", "os/",     "host/",    "runner/"};
  for (const auto& entry : fs::directory_iterator(source / "runner")) {
    if (entry.is_directory()) folders.push_back("runner/" + entry.path().filename().string() + "/");
  }
  EXPECT_GE(folders.size(), 16u);  // the runner's seven layers at least
  for (const std::string& folder : folders) {
    int runs = 0;
    for (const auto& run : layout.runs)
      runs += static_cast<int>(std::count(run.begin(), run.end(), folder));
    EXPECT_EQ(runs, 1) << folder;
  }
}

// A small tree: a README whose table layers top/ over mid/ over base/ (with a row of its own for
// mid/deep/), and, in a second run shaped as the runner's, app/ over its layers app/high/ and
// app/low/ over host/; and files whose includes go every way.
class SmallTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each case starts from the same tree: the files an earlier case added are gone.
    for (const auto& entry : fs::directory_iterator(folder_.File(""))) fs::remove_all(entry.path());
    Write(
        "README.md",
        "# T\n\n## Layout\n\nFolders from `top/` down to `base/` include only down the table.\n\n"
        "| folder | what is there |\n|---|---|\n| `top/` | a |\n| `mid/` | b |\n"
        "| `mid/deep/` | c |\n| `base/` | d |\n| `free/` | e |\n| `app/` | f, from `app/` down to "
        "`host/` |\n| `app/high/` | g |\n| `app/low/` | h |\n| `host/` | i |\n\n## Next\n\n"
        "from `free/` down to `top/` is not part of the layout\n");
    Write("top/a.cpp", "#include \"mid/b.h\"\n#include \"base/c.h\"\n#include \"free/x.h\"\n");
    Write("mid/b.h", "#pragma once\n#include \"base/c.h\"\n#include <top/system.h>\n");
    Write("mid/deep/d.cpp", "#include \"base/c.h\"\n");
    Write("base/c.h", "#pragma once\n#include \"base/other.h\"\n// #include \"top/a.h\"\n");
    Write("free/x.h", "#include \"top/a.h\"\n");
    Write("base/notes.txt", "#include \"top/a.h\"\n");
    Write("app/main.cpp",
          "#include \"app/high/h.h\"\n#include \"app/low/l.h\"\n#include \"host/s.h\"\n");
    Write("app/high/h.cpp",
          "#include \"app/low/l.h\"\n#include \"host/s.h\"\n#include \"base/c.h\"\n");
    Write("app/low/l.h", "#pragma once\n#include \"host/s.h\"\n#include \"top/a.h\"\n");
    Write("host/s.h", "#pragma once\n#include \"mid/b.h\"\n");
  }
  void Write(const std::string& name, const std::string& text) {
    fs::path path = fs::path(folder_.File(name));
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  std::vector<std::string> Upward() {
    Layout layout = ReadLayout(ReadFile(folder_.File("README.md")));
    EXPECT_EQ(layout.error, "");
    EXPECT_EQ(layout.runs.size(), 2u);
    std::vector<std::string> found;
    for (const auto& run : layout.runs) {
      std::vector<std::string> upward = UpwardIncludes(folder_.File(""), run);
      found.insert(found.end(), upward.begin(), upward.end());
    }
    return found;
  }

  test::Folder folder_;
};

TEST_F(SmallTree, IncludesDownTheTableAndOutsideTheLayersPass) {
  EXPECT_EQ(Joined(Upward()), "");
}

TEST_F(SmallTree, ReportsTheFileTheLineAndTheArrowOfEachUpwardInclude) {
  struct Case {
    const char* file;
    const char* text;
    const char* report;
  };
  const Case cases[] = {
      {"base/c.h", "#pragma once\n\n  #  include \"mid/b.h\"  // why\n",
       "base/c.h:3: #include \"mid/b.h\" goes up from base/ to mid/\n"},
      {"mid/b.h", "#include \"top/a.h\"\n",
       "mid/b.h:1: #include \"top/a.h\" goes up from mid/ to top/\n"},
      // A deeper row is a layer of its own below its parent folder's row.
      {"mid/deep/d.cpp", "#include \"base/c.h\"\n#include \"mid/deep/e.h\"\n#include \"mid/b.h\"\n",
       "mid/deep/d.cpp:3: #include \"mid/b.h\" goes up from mid/deep/ to mid/\n"},
      {"base/sub/e.cpp", "#include \"top/a.h\"\n#include \"mid/deep/d.h\"\n",
       "base/sub/e.cpp:1: #include \"top/a.h\" goes up from base/ to top/\n"
       "base/sub/e.cpp:2: #include \"mid/deep/d.h\" goes up from base/ to mid/deep/\n"},
      // The runner's shape: a layer that includes a layer above it or the folder over the layers,
      // and the host below them that includes a layer.
      {"app/low/l.cpp", "#include \"app/low/l.h\"\n#include \"app/high/h.h\"\n",
       "app/low/l.cpp:2: #include \"app/high/h.h\" goes up from app/low/ to app/high/\n"},
      {"app/low/m.h", "#include \"app/main.h\"\n",
       "app/low/m.h:1: #include \"app/main.h\" goes up from app/low/ to app/\n"},
      {"host/t.cpp", "#include \"host/s.h\"\n#include \"app/low/l.h\"\n",
       "host/t.cpp:2: #include \"app/low/l.h\" goes up from host/ to app/low/\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    Write(c.file, c.text);
    EXPECT_EQ(Joined(Upward()), c.report) << c.file;
  }
}

TEST(IncludeDirections, ReadsLayersNamedInARowOfTheTable) {
  Layout layout = ReadLayout(
      "## Layout\n\n| folder | what |\n|---|---|\n| `x/` | x |\n| `a/` | from `a/` down to `c/` |\n"
      "| `b/` | y |\n| `c/` | z |\n");
  EXPECT_EQ(layout.error, "");
  ASSERT_EQ(layout.runs.size(), 1u);
  EXPECT_EQ(layout.runs[0], (std::vector<std::string>{"a/", "b/", "c/"}));
}

TEST(IncludeDirections, RefusesALayoutWhoseLayersAreNotRowsOfItsTable) {
  const std::string table = "| folder | what |\n|---|---|\n| `a/` | x |\n| `b/` | y |\n";
  struct Case {
    std::string readme;
    std::string error;
  };
  const Case cases[] = {
      {"## Layout\n\n" + table, "the Layout section names no layers (from `a/` down to `b/`)"},
      {"## Layout\n\nfrom `a/` down to `c/`\n\n" + table,
       "the layers \"from `a/` down to `c/`\" are not two rows of the table, top first"},
      {"## Layout\n\nfrom `b/` down to `a/`\n\n" + table,
       "the layers \"from `b/` down to `a/`\" are not two rows of the table, top first"},
      {"## Other\n\n" + table, "README.md has no Layout table"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadLayout(c.readme).error, c.error) << c.readme;
}

}  // namespace
