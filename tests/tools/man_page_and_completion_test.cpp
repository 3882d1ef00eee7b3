// The manual page renders with man and documents exactly the options the program's --help and
// `test --help` list; the bash completion offers the same options, completes a partial one, the
// values of --update, and file names by kind.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "tests/support/folder.h"
#include "tests/support/run_program.h"

namespace {

const std::string kSource = TARNWICK_SOURCE_DIR;
const std::string kManPage = kSource + "/share/man/man1/tarnwick-host.1";
const std::string kCompletion = kSource + "/share/bash-completion/completions/tarnwick-host";

// The options a line names when it starts with them at `indent`: "--name VALUE  what it does"
// or "-j, --name N  what it does". (No std::regex: GCC 12 warns falsely in it under the
// sanitizers.)
void AddOptionsOfLine(const std::string& line, size_t indent, std::set<std::string>* options) {
  if (line.size() <= indent || line.find_first_not_of(' ') != indent || line[indent] != '-') return;
  for (size_t at = indent; at < line.size() && line[at] == '-';) {
    size_t end = at;
    while (end < line.size() &&
           (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '-'))
      ++end;
    options->insert(line.substr(at, end - at));
    if (line.compare(end, 2, ", ") != 0) break;
    at = end + 2;
  }
}

// The options a help text lists, at the start of its lines; --help too, which prints the text.
std::set<std::string> HelpOptions(const std::string& arguments) {
  test::ProgramResult help = test::RunHost(arguments);
  EXPECT_EQ(help.status, 0) << help.output;
  std::set<std::string> options = {"--help"};
  for (const std::string& line : test::SplitLines(help.output)) AddOptionsOfLine(line, 2, &options);
  return options;
}

std::string RenderedManPage() {
  test::ProgramResult page = test::RunProgram("MANWIDTH=100 man -l " + kManPage + " | col -bx");
  EXPECT_EQ(page.status, 0) << page.output;
  return page.output;
}

// The options a section of the rendered page describes: its tags, at the section's indent.
std::set<std::string> ManOptions(const std::string& page, const std::string& section) {
  std::set<std::string> options;
  bool inside = false;
  for (const std::string& line : test::SplitLines(page)) {
    if (!line.empty() && line[0] != ' ') inside = line == section;
    if (inside) AddOptionsOfLine(line, 7, &options);
  }
  return options;
}

TEST(ManPage, RendersWithManAndDocumentsTheOptionsOfBothHelps) {
  std::string page = RenderedManPage();
  for (const char* part : {"NAME", "SYNOPSIS", "OPTIONS", "TEST OPTIONS", "EXIT STATUS", "FILES",
                           "EXAMPLES", "tarnwick-host new DIR"})
    EXPECT_NE(page.find(part), std::string::npos) << part;
  std::set<std::string> run = HelpOptions("--help"), test = HelpOptions("test --help");
  EXPECT_GT(run.size(), 20u);
  EXPECT_EQ(ManOptions(page, "OPTIONS"), run);
  EXPECT_EQ(ManOptions(page, "TEST OPTIONS"), test);
  test::ProgramResult warnings =
      test::RunProgram("MANWIDTH=100 man --warnings -l " + kManPage + " 2>&1 > /dev/null");
  EXPECT_EQ(warnings.output, "");
}

// COMPREPLY, one word a line, of the completion function for the words given (the last the one
// being completed), run in `folder`.
std::string Complete(const std::string& folder, const std::string& words) {
  return test::RunProgram("cd '" + folder + "' && bash -c 'source " + kCompletion +
                          "; COMP_WORDS=(tarnwick-host " + words +
                          "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _tarnwick_host; "
                          "printf \"%s\\n\" \"${COMPREPLY[@]}\" | sort'")
      .output;
}

std::set<std::string> Words(const std::string& lines) {
  std::vector<std::string> list = test::SplitLines(lines);
  return std::set<std::string>(list.begin(), list.end());
}

TEST(Completion, OffersTheOptionsOfBothHelpsAndCompletesAPartialOne) {
  test::Folder folder;
  std::set<std::string> run = HelpOptions("--help"), test = HelpOptions("test --help");
  std::set<std::string> offered = Words(Complete(folder.File(""), "-"));
  EXPECT_EQ(offered, run);
  std::set<std::string> offeredTest = Words(Complete(folder.File(""), "test -"));
  EXPECT_EQ(offeredTest, test);
  EXPECT_EQ(Complete(folder.File(""), "--fix"), "--fixed-dt\n");
  EXPECT_EQ(Complete(folder.File(""), "--headless --expect"), "--expect-screenshot\n");
  EXPECT_EQ(Complete(folder.File(""), "test -j 2 --up"), "--update\n");
  EXPECT_EQ(Complete(folder.File(""), "test --update m"), "missing\n");
}

TEST(Completion, CompletesFileNamesByKind) {
  test::Folder folder;
  for (const char* file : {"game.lua", "shot.png", "shot.jpg", "round.wav", "clip.webm", "clip.mp4",
                           "notes.txt", "tests/main.case.lua", "tests/other.lua"})
    folder.Write(file, "");
  test::RunProgram("mkdir -p " + folder.File("tests") + " && touch " +
                   folder.File("tests/main.case.lua") + " " + folder.File("tests/other.lua"));
  const struct {
    const char* words;
    const char* offered;
  } cases[] = {
      {"--headless \"\"", "game.lua\ntests/\n"},
      {"--screenshot \"\"", "shot.jpg\nshot.png\ntests/\n"},
      {"--expect-screenshot s", "shot.png\n"},
      {"--wav \"\"", "round.wav\ntests/\n"},
      {"--movie c", "clip.mp4\nclip.webm\n"},
      {"test tests/", "tests/main.case.lua\n"},
      {"--case t", "tests/\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(Complete(folder.File(""), c.words), c.offered);
  }
}

}  // namespace
