// The HTML report: a folder that stands alone (every file it names is inside it, nothing from the
// network), the failed cases first, and, opened in headless Chromium, the pictures where the
// report places them: expected, actual and difference side by side, the wipe between expected
// and actual, and the waveform of the failed sound check. The page's script draws it from the
// results it holds, so what it shows is read from Chromium's dump of the page; texts that would
// be markup or end the page's data show as text.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/media/waveform.h"
#include "runner/suite/html_report.h"
#include "tests/support/capture_helpers.h"
#include "tests/support/folder.h"
#include "tests/support/run_program.h"
#include "tests/suite/report_page.h"
#include "tests/suite/result_makers.h"

namespace {

namespace fs = std::filesystem;
using runner::CaseResult;
using runner::CaseStatus;
using runner::CheckResult;
using runner::SuiteResult;

// Colours of the frame check's pictures, unlike anything else on the page.
constexpr uint32_t kExpectedColour = 0xFF00B4B4;  // teal
constexpr uint32_t kActualColour = 0xFFD020D0;    // magenta
constexpr uint32_t kDiffColour = 0xFFFF0000;      // red, as the frame check marks pixels

bool SavePng(const std::string& path, const runner::Image& image) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(image.pixels.data()), image.width, image.height, 32, image.width * 4,
      SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return false;
  bool saved = IMG_SavePNG(surface, path.c_str()) == 0;
  SDL_FreeSurface(surface);
  return saved;
}

runner::Image Solid(int width, int height, uint32_t colour) {
  return {width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, colour)};
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string PercentDecoded(const std::string& url) {
  std::string text;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size()) {
      text.push_back(static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      text.push_back(url[i]);
    }
  }
  return text;
}

// The value of every attribute `name` in the page, in order.
std::vector<std::string> AttributeValues(const std::string& html, const std::string& name) {
  std::vector<std::string> values;
  std::string opening = " " + name + "=\"";
  for (size_t at = html.find(opening); at != std::string::npos; at = html.find(opening, at)) {
    at += opening.size();
    size_t end = html.find('"', at);
    if (end == std::string::npos) break;
    values.push_back(html.substr(at, end - at));
  }
  return values;
}

// Every src and href in the page that is not a link within it.
std::vector<std::string> References(const std::string& html) {
  std::vector<std::string> found;
  for (const char* name : {"src", "href"})
    for (const std::string& target : AttributeValues(html, name))
      if (!target.empty() && target[0] != '#') found.push_back(target);
  return found;
}

// HTML Tidy's warnings and errors about a page, "" when it has none (or Tidy is not installed:
// scripts/deps.sh installs it).
std::string TidyFindings(const std::string& page) {
  if (access("/usr/bin/tidy", X_OK) != 0) return "";
  test::ProgramResult tidy = test::RunProgram("/usr/bin/tidy -q -e '" + page + "' 2>&1");
  return tidy.status == 0 ? "" : "status " + std::to_string(tidy.status) + "\n" + tidy.output;
}

// A suite of a failed frame check (one colour expected, another drawn), a failed sound check
// with its waveform, and a passed case; the files are written into `folder`.
SuiteResult ColourSuite(const test::Folder& folder) {
  EXPECT_TRUE(SavePng(folder.File("title.png"), Solid(160, 120, kExpectedColour)));
  EXPECT_TRUE(SavePng(folder.File("title actual \xc3\xa9.png"), Solid(160, 120, kActualColour)));
  EXPECT_TRUE(SavePng(folder.File("title-diff.png"), Solid(160, 120, kDiffColour)));
  std::vector<int16_t> expected(4800 * 2), actual;
  for (size_t i = 0; i < 4800; ++i) {
    int16_t v = static_cast<int16_t>(std::lround(10000 * std::sin(i * 2 * M_PI / 120)));
    expected[2 * i] = expected[2 * i + 1] = v;
  }
  actual = expected;
  for (size_t i = 2400; i < 4800; ++i) actual[2 * i] = static_cast<int16_t>(-expected[2 * i]);
  EXPECT_TRUE(SavePng(folder.File("tune-wave.png"), runner::DrawWaveform(expected, actual, 2400)));
  folder.Write("tune-output.txt", "expected \"done\"\ngot \"dune\"\n");

  SuiteResult suite;
  suite.name = "colours";
  suite.started = "2025-01-31T14:05:09";
  suite.seconds = 4.25;

  CaseResult intro = test::MakeCase("intro", CaseStatus::kPassed, 0.5);
  intro.checks.push_back(test::MakeCheck("frame", "start", true));
  intro.output = "intro ran\n";
  suite.cases.push_back(intro);

  CaseResult colour = test::MakeCase("levels/colour", CaseStatus::kFailed, 1.25);
  CheckResult frame = test::MakeCheck("frame", "title", false,
                                      "the frame differs from title.png in 19200 of 19200 pixels");
  frame.expected = folder.File("title.png");
  frame.actual = folder.File("title actual \xc3\xa9.png");
  frame.diff = folder.File("title-diff.png");
  colour.checks.push_back(frame);
  colour.checks.push_back(test::MakeCheck("output", "", true));
  colour.output = "drawing <title> & more\n";
  suite.cases.push_back(colour);

  CaseResult tune = test::MakeCase("tune", CaseStatus::kFailed, 2.5);
  CheckResult sound =
      test::MakeCheck("sound", "", false, "2400 of 4800 frames differ, the first at 0.050000 s");
  sound.waveform = folder.File("tune-wave.png");
  sound.firstDifferenceSeconds = 0.05;
  sound.more.push_back({"printed", folder.File("tune-output.txt")});
  sound.more.push_back({"actual sound", folder.File("gone.wav")});  // never written
  tune.checks.push_back(sound);
  suite.cases.push_back(tune);
  return suite;
}

// The report of ColourSuite, written into the folder's "report".
class ColourReport : public ::testing::Test {
 protected:
  void SetUp() override {
    suite = ColourSuite(folder);
    ASSERT_TRUE(runner::WriteHtmlReport(suite, dir, &error)) << error;
  }

  test::Folder folder;
  SuiteResult suite;
  std::string dir = folder.File("report");
  std::string error;
};

TEST_F(ColourReport, FolderStandsAloneWithFailuresFirst) {
  std::string written = ReadFile(dir + "/index.html");
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.find("://"), std::string::npos);
  EXPECT_EQ(TidyFindings(dir + "/index.html"), "");
  if (!test::HaveChromium()) GTEST_SKIP() << test::kChromium << " is not installed";
  std::string html = test::RenderedPage(folder, dir + "/index.html");
  ASSERT_FALSE(html.empty());

  // Nothing from elsewhere; every file the page names is inside the folder, a copy of the file
  // the results named.
  EXPECT_EQ(html.find("://"), std::string::npos);
  EXPECT_EQ(html.find("src=\"/"), std::string::npos);
  std::vector<std::string> references = References(html);
  EXPECT_GE(references.size(), 4u);
  for (const std::string& reference : references) {
    std::string path = PercentDecoded(reference);
    EXPECT_EQ(path.rfind("report-files/", 0), 0u) << reference;
    EXPECT_EQ(path.find(".."), std::string::npos) << reference;
    EXPECT_TRUE(fs::is_regular_file(dir + "/" + path)) << reference;
  }
  std::string actualCopy = dir + "/report-files/2/title actual \xc3\xa9.png";
  ASSERT_TRUE(fs::is_regular_file(actualCopy));
  EXPECT_EQ(ReadFile(actualCopy), ReadFile(folder.File("title actual \xc3\xa9.png")));
  EXPECT_NE(html.find("title%20actual%20%C3%A9.png"), std::string::npos);

  // Failed cases first, in the suite's order, then the passed one.
  size_t colour = html.find("levels/colour"), tune = html.find(">tune<"),
         intro = html.find(">intro<");
  ASSERT_NE(colour, std::string::npos);
  ASSERT_NE(tune, std::string::npos);
  ASSERT_NE(intro, std::string::npos);
  EXPECT_LT(colour, tune);
  EXPECT_LT(tune, intro);

  // The output is escaped; a small text file is shown; a file that is gone is named.
  EXPECT_NE(html.find("drawing &lt;title&gt; &amp; more"), std::string::npos);
  EXPECT_NE(html.find("got \"dune\""), std::string::npos);
  EXPECT_NE(html.find("Missing file: <code>" + folder.File("gone.wav")), std::string::npos);
}

TEST_F(ColourReport, RewritingEmptiesItsFilesLinksFilesInItsFolderAndRefusesAFile) {
  std::ofstream(dir + "/report-files/stale.png") << "old";
  folder.Write("keep.txt", "beside the report");
  fs::copy_file(folder.File("keep.txt"), dir + "/keep.txt");
  ASSERT_TRUE(runner::WriteHtmlReport(suite, dir, &error)) << error;
  EXPECT_FALSE(fs::exists(dir + "/report-files/stale.png"));
  EXPECT_TRUE(fs::exists(dir + "/keep.txt")) << "only the report's own folder is emptied";
  EXPECT_TRUE(fs::is_regular_file(dir + "/report-files/2/title.png"));

  folder.Write("file", "a file where the folder would be");
  EXPECT_FALSE(runner::WriteHtmlReport(suite, folder.File("file/report"), &error));
  EXPECT_NE(error.find(folder.File("file/report")), std::string::npos) << error;

  // A file the run left in the report's folder is linked where it is, not copied.
  fs::create_directories(dir + "/runs/tune");
  fs::copy_file(folder.File("title.png"), dir + "/runs/tune/frame.png");
  suite.cases[2].checks[0].more.push_back({"last frame", dir + "/runs/tune/frame.png"});
  ASSERT_TRUE(runner::WriteHtmlReport(suite, dir, &error)) << error;
  EXPECT_FALSE(fs::exists(dir + "/report-files/3/frame.png"));
  if (!test::HaveChromium()) GTEST_SKIP() << test::kChromium << " is not installed";
  std::vector<std::string> references = References(test::RenderedPage(folder, dir + "/index.html"));
  EXPECT_NE(std::find(references.begin(), references.end(), "runs/tune/frame.png"),
            references.end());
}

// Runs of a colour along a row of a picture.
struct Stretch {
  int from, to;  // [from, to)
};

bool Near(uint32_t a, uint32_t b) {
  return test::ColourDistance(a, b) <= 8;
}

std::vector<Stretch> RunsOf(const test::Picture& picture, int y, uint32_t colour, int shortest) {
  std::vector<Stretch> runs;
  for (int x = 0; x < picture.width;) {
    if (!Near(picture.At(x, y), colour)) {
      ++x;
      continue;
    }
    int from = x;
    while (x < picture.width && Near(picture.At(x, y), colour)) ++x;
    if (x - from >= shortest) runs.push_back({from, x});
  }
  return runs;
}

// Rows [first, last] of a picture.
struct Rows {
  int first = -1, last = -1;
  int Height() const { return first < 0 ? 0 : last - first + 1; }
};

// The tallest block of rows from `from` on where `row` holds.
template <typename Predicate>
Rows RowsWhere(const test::Picture& picture, int from, Predicate row) {
  Rows tallest, current;
  for (int y = std::max(from, 0); y < picture.height; ++y) {
    if (!row(y)) {
      current = {};
      continue;
    }
    if (current.first < 0) current.first = y;
    current.last = y;
    if (current.Height() > tallest.Height()) tallest = current;
  }
  return tallest;
}

TEST_F(ColourReport, ChromiumShowsThePicturesWhereTheReportPlacesThem) {
  if (!test::HaveChromium()) GTEST_SKIP() << test::kChromium << " is not installed";

  std::string screenshot = folder.File("screenshot.png");
  test::ProgramResult chromium = test::RunChromium(
      folder, "--hide-scrollbars --screenshot='" + screenshot + "' --window-size=1280,2600",
      dir + "/index.html");
  test::Picture picture;
  ASSERT_TRUE(test::LoadPicture(screenshot, &picture)) << "status " << chromium.status << "\n"
                                                       << chromium.output;
  ASSERT_EQ(picture.width, 1280);

  // Expected, actual and difference side by side, in that order, each a sizeable block.
  auto sideBySide = [&](int y) {
    std::vector<Stretch> expected = RunsOf(picture, y, kExpectedColour, 100);
    std::vector<Stretch> actual = RunsOf(picture, y, kActualColour, 100);
    std::vector<Stretch> diff = RunsOf(picture, y, kDiffColour, 100);
    return expected.size() == 1 && actual.size() == 1 && diff.size() == 1 &&
           expected[0].to < actual[0].from && actual[0].to < diff[0].from;
  };
  Rows pictures = RowsWhere(picture, 0, sideBySide);
  ASSERT_GE(pictures.Height(), 75) << "no row shows expected, actual and diff side by side";

  // Below them the wipe: expected left of the edge and actual right of it, the edge between.
  auto wipe = [&](int y) {
    std::vector<Stretch> expected = RunsOf(picture, y, kExpectedColour, 120);
    std::vector<Stretch> actual = RunsOf(picture, y, kActualColour, 120);
    return expected.size() == 1 && actual.size() == 1 && expected[0].to <= actual[0].from &&
           actual[0].from - expected[0].to <= 6 && RunsOf(picture, y, kDiffColour, 1).empty();
  };
  Rows wiped = RowsWhere(picture, pictures.last + 1, wipe);
  ASSERT_GE(wiped.Height(), 150) << "no wipe below the pictures";

  // Below that the sound check's waveform, its colours and none of the page's in its rows: its
  // ground, both traces where they part and the difference.
  const uint32_t palette[] = {runner::kWaveBackground, runner::kWaveLane,      runner::kWaveGrid,
                              runner::kWaveExpected,   runner::kWaveActual,    runner::kWaveBoth,
                              runner::kWaveDifference, runner::kWaveMarkerBand};
  Rows wave = RowsWhere(picture, wiped.last + 1, [&](int y) {
    int inPalette = 0;
    for (int x = 0; x < picture.width; ++x) {
      uint32_t pixel = picture.At(x, y);
      inPalette += std::any_of(std::begin(palette), std::end(palette),
                               [&](uint32_t colour) { return Near(pixel, colour); });
    }
    return inPalette >= 700;
  });
  ASSERT_GE(wave.Height(), 300) << "no waveform below the wipe";
  int expectedTrace = 0, actualTrace = 0, difference = 0;
  for (int y = wave.first; y <= wave.last; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      uint32_t pixel = picture.At(x, y);
      expectedTrace += Near(pixel, runner::kWaveExpected);
      actualTrace += Near(pixel, runner::kWaveActual);
      difference += Near(pixel, runner::kWaveDifference);
    }
  }
  EXPECT_GT(expectedTrace, 200);
  EXPECT_GT(actualTrace, 200);
  EXPECT_GT(difference, 200);
}

// The page's keys, slider and filter, driven in Chromium by a script added to a copy of the page
// that notes what each did in an attribute of the body, read back from the page's dump.
TEST_F(ColourReport, ChromiumRunsTheKeysTheSliderAndTheFilter) {
  if (!test::HaveChromium()) GTEST_SKIP() << test::kChromium << " is not installed";
  const char* probe = R"js(
    var seen = [];
    function press(key) {
      document.body.dispatchEvent(new KeyboardEvent('keydown', {key: key, bubbles: true}));
      seen.push(document.activeElement.id || '-');
    }
    press('j'); press('j'); press('j'); press('k');
    var range = document.querySelector('input.wipe-range');
    range.value = '20';
    range.dispatchEvent(new Event('input'));
    seen.push(document.getElementById(range.getAttribute('aria-controls'))
                  .style.getPropertyValue('--pos'));
    var filter = document.getElementById('filter');
    press('/');
    filter.value = 'TUN';
    filter.dispatchEvent(new Event('input'));
    seen.push(Array.prototype.filter.call(document.querySelectorAll('[data-name]'),
        function (item) { return !item.hidden; }).map(function (item) {
          return item.getAttribute('data-name'); }).join(','));
    document.body.setAttribute('data-seen', seen.join(' '));
  )js";
  std::string html = ReadFile(dir + "/index.html");
  size_t end = html.rfind("</body>");
  ASSERT_NE(end, std::string::npos);
  std::ofstream(dir + "/probe.html")
      << html.substr(0, end) << "<script>" << probe << "</script>" << html.substr(end);
  test::ProgramResult chromium = test::RunChromium(folder, "--dump-dom", dir + "/probe.html");
  std::vector<std::string> seen = AttributeValues(chromium.output, "data-seen");
  ASSERT_EQ(seen.size(), 1u) << "status " << chromium.status << "\n" << chromium.output;
  // j goes to the first failed case, on to the second, stays on the last; k goes back; the
  // slider moves the edge; / takes the focus to the filter, which keeps the cases it matches.
  EXPECT_EQ(seen[0], "case-2 case-3 case-3 case-2 20% filter tune");
}

}  // namespace

namespace {

// Texts that would be markup, a script or the end of the page's data if the page took them as
// anything but text: in a case's name, its check's name and message, its output and a file.
constexpr char kHostileName[] = "<img src=x onerror=\"document.body.dataset.took='name'\">";
constexpr char kHostileOutput[] =
    "</script><script>document.body.dataset.took='output'</script><!-- \xe2\x9c\x93 & \"q\"\n";
constexpr char kHostileMessage[] = "<b>bold</b> </SCRIPT > <!-- -->";

TEST(HtmlReport, ChromiumShowsHostileNamesAndOutputAsText) {
  test::Folder folder;
  folder.Write("notes.txt", "</pre><script>document.body.dataset.took='file'</script>\n");
  SuiteResult suite;
  suite.name = "</title><script>document.body.dataset.took='suite'</script>";
  CaseResult hostile = test::MakeCase(kHostileName, CaseStatus::kFailed, 1.0);
  CheckResult check = test::MakeCheck("output", "<!--", false, kHostileMessage);
  check.more.push_back({"<i>notes</i>", folder.File("notes.txt")});
  hostile.checks.push_back(check);
  hostile.output = kHostileOutput;
  suite.cases.push_back(hostile);
  CaseResult quiet = test::MakeCase("</li><li>quiet", CaseStatus::kPassed, 0.5);
  quiet.output = kHostileOutput;
  suite.cases.push_back(quiet);
  std::string dir = folder.File("report"), error;
  ASSERT_TRUE(runner::WriteHtmlReport(suite, dir, &error)) << error;

  // The data cannot end its element or open a comment: the page's own two scripts are the only
  // ones closed, and it holds no comment at all.
  std::string written = ReadFile(dir + "/index.html");
  size_t closings = 0;
  for (size_t at = written.find("</"); at != std::string::npos; at = written.find("</", at + 2))
    closings += written.compare(at, 8, "</script") == 0 || written.compare(at, 8, "</SCRIPT") == 0;
  EXPECT_EQ(closings, 2u);
  EXPECT_EQ(written.find("<!--"), std::string::npos);
  EXPECT_EQ(TidyFindings(dir + "/index.html"), "");

  if (!test::HaveChromium()) GTEST_SKIP() << test::kChromium << " is not installed";
  std::string html = test::RenderedPage(folder, dir + "/index.html");
  ASSERT_FALSE(html.empty());
  // No text ran as a script or became an element, and each shows as it was written.
  EXPECT_EQ(html.find("data-took"), std::string::npos) << html;
  EXPECT_EQ(html.find("<img src=\"x\""), std::string::npos) << html;
  EXPECT_EQ(html.find("<b>"), std::string::npos) << html;
  EXPECT_EQ(html.find("<i>"), std::string::npos) << html;
  EXPECT_NE(html.find("<a href=\"#case-1\">&lt;img src=x onerror=\"document.body.dataset.took="
                      "'name'\"&gt;</a>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("data-name=\"&lt;img src=x onerror=&quot;"), std::string::npos) << html;
  EXPECT_NE(html.find("<p class=\"message\">&lt;b&gt;bold&lt;/b&gt; &lt;/SCRIPT &gt; &lt;!-- "
                      "--&gt;</p>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<span class=\"kind\">output</span>&lt;!--</h4>"), std::string::npos) << html;
  EXPECT_NE(html.find("<span>&lt;i&gt;notes&lt;/i&gt;</span>"), std::string::npos) << html;
  EXPECT_NE(html.find("<pre>&lt;/pre&gt;&lt;script&gt;document.body.dataset.took='file'"
                      "&lt;/script&gt;\n</pre>"),
            std::string::npos)
      << html;
  std::string output =
      "<pre>&lt;/script&gt;&lt;script&gt;document.body.dataset.took='output'&lt;/script&gt;"
      "&lt;!-- \xe2\x9c\x93 &amp; \"q\"\n</pre>";
  size_t first = html.find(output);
  ASSERT_NE(first, std::string::npos) << html;
  EXPECT_NE(html.find(output, first + 1), std::string::npos) << "the passed case's output";
  EXPECT_NE(html.find("<span class=\"name\">&lt;/li&gt;&lt;li&gt;quiet</span>"), std::string::npos)
      << html;
  EXPECT_NE(html.find("<h1 id=\"suite-name\">&lt;/title&gt;&lt;script&gt;"), std::string::npos)
      << html;
}

}  // namespace
