// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
#include "runner/suite/html_report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include "runner/suite/markup.h"
#include "runner/suite/report_assets.h"
#include "runner/sys/files.h"
#include "runner/sys/whole_file.h"

namespace runner {
namespace {

namespace fs = std::filesystem;

constexpr char kFilesFolder[] = "report-files";
// Text files up to this size are shown in the page; larger ones are linked.
constexpr uintmax_t kInlineTextLimit = 64 * 1024;

std::string Text(std::string_view text) {
  return EscapeText(text);
}
std::string Attr(std::string_view text) {
  return EscapeAttribute(text);
}

std::string Duration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  char text[64];
  if (seconds < 10) {
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  } else if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  } else {
    long long whole = std::llround(seconds);
    std::snprintf(text, sizeof text, "%lld min %lld s", whole / 60, whole % 60);
  }
  return text;
}

std::string Plural(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A relative path as a URL: every byte but unreserved characters and slashes percent-encoded.
std::string UrlOf(const std::string& relative) {
  std::string url;
  for (unsigned char c : relative) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      url.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
  return url;
}

std::string Ending(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  std::string ending = name.substr(dot + 1);
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ending;
}

bool EndsIn(const std::string& path, std::initializer_list<const char*> endings) {
  std::string ending = Ending(path);
  return std::any_of(endings.begin(), endings.end(), [&](const char* e) { return ending == e; });
}

bool IsPicture(const std::string& path) {
  return EndsIn(path, {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"});
}
bool IsSound(const std::string& path) {
  return EndsIn(path, {"wav", "ogg", "oga", "opus", "flac", "mp3"});
}
bool IsMovie(const std::string& path) {
  return EndsIn(path, {"webm", "mp4", "ogv", "mkv"});
}
bool IsText(const std::string& path) {
  return EndsIn(path, {"txt", "log", "diff", "patch", "out", "lua", "json", "csv"});
}

std::string LabelOf(const Artefact& artefact) {
  return artefact.label.empty() ? fs::path(artefact.path).filename().string() : artefact.label;
}

// The files the report shows, copied into its folder: each source once, under the case's
// number, keeping its name where the name is free.
class Files {
 public:
  explicit Files(fs::path dir) : dir_(std::move(dir)) {}

  // The copy's path relative to the report, or empty when the file cannot be copied.
  std::string Copy(const std::string& source, size_t caseNumber) {
    auto known = copies_.find(source);
    if (known != copies_.end()) return known->second;
    std::string relative;
    std::error_code error;
    if (fs::is_regular_file(source, error)) {
      relative = InsideReport(source);  // already beside the page: linked where it is
      if (relative.empty()) relative = CopyIn(source, caseNumber);
    }
    copies_[source] = relative;
    return relative;
  }
  // The first file that could not be copied into the report ("<path>: <reason>"), or empty.
  const std::string& FirstFailure() const { return firstFailure_; }

 private:
  // The file's path relative to the report's folder when it lies inside it, else empty.
  std::string InsideReport(const std::string& source) const {
    std::error_code error;
    fs::path file = fs::weakly_canonical(source, error);
    if (error) return "";
    fs::path folder = fs::weakly_canonical(dir_, error);
    if (error) return "";
    fs::path relative = file.lexically_relative(folder);
    if (relative.empty() || *relative.begin() == ".." || *relative.begin() == kFilesFolder)
      return "";
    return relative.generic_string();
  }

  std::string CopyIn(const std::string& source, size_t caseNumber) {
    std::string folder = std::string(kFilesFolder) + "/" + std::to_string(caseNumber);
    std::string name = fs::path(source).filename().string();
    std::string candidate = folder + "/" + name;
    for (int serial = 2; taken_.count(candidate) != 0; ++serial)
      candidate = folder + "/" + std::to_string(serial) + "-" + name;
    std::error_code error;
    fs::create_directories(dir_ / folder, error);
    std::string copy = (dir_ / candidate).string(), failure;
    if (error)
      failure = (dir_ / folder).string() + ": " + error.message();
    else if (!CopyFile(source, copy, &failure) && failure.rfind(copy + ":", 0) != 0)
      return "";  // a source that cannot be read is named in the page only
    if (!failure.empty()) {
      // A copy the report's folder did not take: the page shows the file as missing, and the
      // report fails, naming the copy.
      if (firstFailure_.empty()) firstFailure_ = failure;
      return "";
    }
    taken_.insert(candidate);
    return candidate;
  }

  fs::path dir_;
  std::string firstFailure_;  // the first copy that could not be written
  std::map<std::string, std::string> copies_;
  std::set<std::string> taken_;
};

class Page {
 public:
  Page(const SuiteResult& suite, Files* files) : suite_(suite), files_(files) {}

  std::string Write() {
    SuiteCounts counts = CountCases(suite_);
    int failed = counts.failures + counts.errors;
    std::string title = failed > 0 ? "\u2717 " + std::to_string(failed) + " failed"
                        : counts.wrote > 0
                            ? "+ " + std::to_string(counts.wrote) + " wrote goldens, " +
                                  std::to_string(counts.passed) + " passed"
                            : "\u2713 all " + std::to_string(counts.passed) + " passed";
    if (failed == 0 && counts.passed == 0 && counts.wrote == 0) title = "no cases ran";
    html_ += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    html_ += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    html_ += "<title>" + Text(title + " \u2014 " + SuiteName(suite_)) + "</title>\n";
    html_ +=
        std::string("<style>") + kReportStyle + "</style>\n</head>\n<body>\n<div class=\"page\">\n";
    Summary(counts);

    std::vector<size_t> failedCases, skippedCases, passedCases, wroteCases;
    for (size_t i = 0; i < suite_.cases.size(); ++i) {
      CaseStatus status = suite_.cases[i].status;
      (status == CaseStatus::kFailed    ? failedCases
       : status == CaseStatus::kSkipped ? skippedCases
       : status == CaseStatus::kWrote   ? wroteCases
                                        : passedCases)
          .push_back(i);
    }
    Section("failed", "Failed", failedCases, false);
    Section("wrote", "Wrote goldens (nothing compared with them)", wroteCases, true);
    Section("skipped", "Skipped", skippedCases, true);
    Section("passed", "Passed", passedCases, true);
    if (suite_.cases.empty()) html_ += "<p class=\"empty\">No case was found.</p>\n";
    html_ += std::string("</div>\n<script>") + kReportScript + "</script>\n</body>\n</html>\n";
    return html_;
  }

 private:
  void Summary(const SuiteCounts& counts) {
    html_ += "<header>\n<div class=\"top\">\n<h1>" + Text(SuiteName(suite_)) + "</h1>\n";
    std::string when = suite_.started.empty() ? "" : "started " + suite_.started + " \u00b7 ";
    html_ += "<span class=\"meta\">" + Text(when) + Plural(counts.Total(), "case", "cases") +
             " in " + Duration(suite_.seconds) + "</span>\n</div>\n";

    html_ += "<nav class=\"totals\" aria-label=\"Totals\">\n";
    auto total = [&](int count, const char* kind, const char* target, const std::string& label) {
      const char* shade = count > 0 ? kind : "none";
      if (count > 0)
        html_ += std::string("<a class=\"total ") + shade + "\" href=\"#" + target + "\">" + label +
                 "</a>\n";
      else
        html_ += std::string("<span class=\"total ") + shade + "\">" + label + "</span>\n";
    };
    int failed = counts.failures + counts.errors;
    std::string failedLabel = std::to_string(failed) + " failed";
    if (counts.errors > 0) failedLabel += " (" + Plural(counts.errors, "error", "errors") + ")";
    total(failed, "fail", "failed", failedLabel);
    total(counts.passed, "pass", "passed", std::to_string(counts.passed) + " passed");
    if (counts.wrote > 0)
      total(counts.wrote, "wrote", "wrote", std::to_string(counts.wrote) + " wrote goldens");
    total(counts.skipped, "skip", "skipped", std::to_string(counts.skipped) + " skipped");
    html_ += "</nav>\n";

    if (counts.Total() > 0) {
      html_ += "<div class=\"bar\" aria-hidden=\"true\">";
      auto part = [&](int count, const char* kind) {
        if (count == 0) return;
        char width[32];
        std::snprintf(width, sizeof width, "%.3f%%", 100.0 * count / counts.Total());
        html_ += std::string("<span class=\"") + kind + "\" style=\"width:" + width + "\"></span>";
      };
      part(failed, "fail");
      part(counts.passed, "pass");
      part(counts.wrote, "wrote");
      part(counts.skipped, "skip");
      html_ += "</div>\n";
    }
    html_ +=
        "<div class=\"tools\">\n<input id=\"filter\" type=\"search\" "
        "placeholder=\"Filter cases by name\" aria-label=\"Filter cases by name\">\n"
        "<span class=\"meta\"><kbd>j</kbd> <kbd>k</kbd> next and previous failure \u00b7 "
        "<kbd>/</kbd> filter \u00b7 <kbd>Esc</kbd> clear</span>\n</div>\n</header>\n";
  }

  // A section of the cases in `cases`, headed with their count: failed cases in full, the
  // others as a compact list.
  void Section(const char* id, const char* title, const std::vector<size_t>& cases, bool compact) {
    if (cases.empty()) return;
    html_ += std::string("<section id=\"") + id + "\" aria-labelledby=\"" + id + "-title\">\n";
    html_ += std::string("<h2 id=\"") + id + "-title\">" + title + " <span class=\"n\">" +
             std::to_string(cases.size()) + "</span></h2>\n";
    if (compact) html_ += "<ul class=\"compact\">\n";
    for (size_t i : cases) {
      if (compact)
        CompactCase(i);
      else
        FailedCase(i);
    }
    if (compact) html_ += "</ul>\n";
    html_ += "</section>\n";
  }

  std::string CaseId(size_t i) const { return "case-" + std::to_string(i + 1); }

  void FailedCase(size_t i) {
    const CaseResult& result = suite_.cases[i];
    caseNumber_ = i + 1;
    bool error = IsError(result);
    html_ += "<article class=\"case\" id=\"" + CaseId(i) + "\" tabindex=\"-1\" data-name=\"" +
             Attr(result.name) + "\">\n<div class=\"case-head\">\n";
    html_ += std::string("<span class=\"badge\">") + (error ? "error" : "failed") + "</span>\n";
    html_ += "<h3><a href=\"#" + CaseId(i) + "\">" + Text(result.name) + "</a></h3>\n";
    html_ += "<span class=\"meta\">" + Duration(result.seconds) + " \u00b7 <code>" +
             Text(result.file) + "</code></span>\n</div>\n";

    std::vector<const CheckResult*> passed;
    for (const CheckResult& check : result.checks) {
      if (check.passed) {
        passed.push_back(&check);
        continue;
      }
      FailedCheck(check);
    }
    if (!passed.empty()) {
      html_ += "<p class=\"also\"><span class=\"ok\">\u2713</span> Passed: ";
      for (size_t k = 0; k < passed.size(); ++k)
        html_ += (k > 0 ? ", " : "") + Text(CheckTitle(*passed[k]));
      html_ += "</p>\n";
    }
    Movie(result);
    Output(result, error);
    html_ += "</article>\n";
  }

  void CompactCase(size_t i) {
    const CaseResult& result = suite_.cases[i];
    caseNumber_ = i + 1;
    bool skipped = result.status == CaseStatus::kSkipped;
    bool wrote = result.status == CaseStatus::kWrote;
    html_ += std::string("<li class=\"") +
             (skipped ? "skip"
              : wrote ? "wrote"
                      : "pass") +
             "\" id=\"" + CaseId(i) + "\" data-name=\"" + Attr(result.name) + "\">";
    html_ += std::string("<span class=\"mark\" aria-hidden=\"true\">") +
             (skipped ? "\u2013"
              : wrote ? "+"
                      : "\u2713") +
             "</span>";
    html_ += "<span class=\"name\">" + Text(result.name) + "</span>";
    if (wrote) {
      // Which goldens are new: the checks that wrote them compared nothing.
      std::string goldens;
      for (const std::string& golden : WrittenGoldens(result))
        goldens += (goldens.empty() ? "" : ", ") + golden;
      html_ += "<span class=\"meta\">" + Duration(result.seconds) +
               " \u00b7 goldens written: " + Text(goldens) + "</span>";
    } else if (skipped) {
      html_ += "<span class=\"meta\">" +
               Text(result.skipReason.empty() ? "skipped" : result.skipReason) + "</span>";
    } else {
      html_ += "<span class=\"meta\">" + Duration(result.seconds) + " \u00b7 " +
               Plural(static_cast<int>(result.checks.size()), "check", "checks") + "</span>";
    }
    if (!result.movie.empty()) {
      std::string copy = files_->Copy(result.movie, caseNumber_);
      if (!copy.empty()) html_ += "<a class=\"meta\" href=\"" + Attr(UrlOf(copy)) + "\">movie</a>";
    }
    if (!result.output.empty()) Output(result, false);
    html_ += "</li>\n";
  }

  void FailedCheck(const CheckResult& check) {
    if (check.name.empty())
      html_ += "<section class=\"check\">\n<h4>" + Text(check.kind) + "</h4>\n";
    else
      html_ += "<section class=\"check\">\n<h4><span class=\"kind\">" + Text(check.kind) +
               "</span>" + Text(check.name) + "</h4>\n";
    if (!check.message.empty()) html_ += "<p class=\"message\">" + Text(check.message) + "</p>\n";
    if (check.firstDifferenceSeconds >= 0) {
      char at[48];
      std::snprintf(at, sizeof at, "%.6f s", check.firstDifferenceSeconds);
      html_ +=
          std::string("<p class=\"fact\">First difference at <strong>") + at + "</strong></p>\n";
    }
    if (check.firstDivergentPass >= 0) {
      html_ += "<p class=\"fact\">First divergent pass: <strong>" +
               std::to_string(check.firstDivergentPass) + "</strong></p>\n";
    }

    // Pictures side by side: the frame check's three, the trace check's two.
    std::vector<Artefact> side;
    if (!check.expected.empty()) side.push_back({"Expected", check.expected});
    if (!check.actual.empty()) side.push_back({"Actual", check.actual});
    if (!check.diff.empty()) side.push_back({"Difference", check.diff});
    if (!check.frameBefore.empty()) {
      std::string label = check.firstDivergentPass > 0
                              ? "Pass " + std::to_string(check.firstDivergentPass - 1) + " (before)"
                              : "The pass before";
      side.push_back({label, check.frameBefore});
    }
    if (!check.frameAt.empty()) {
      std::string label =
          check.firstDivergentPass >= 0
              ? "Pass " + std::to_string(check.firstDivergentPass) + " (first divergent)"
              : "The first divergent pass";
      side.push_back({label, check.frameAt});
    }
    Pictures(side);
    if (!check.expected.empty() && !check.actual.empty()) Wipe(check);
    if (!check.waveform.empty()) {
      html_ += "<div class=\"wave\">\n";
      Figure({"Expected and actual sound around the first difference", check.waveform});
      html_ += "</div>\n";
    }
    std::vector<Artefact> morePictures;
    for (const Artefact& artefact : check.more) {
      if (IsPicture(artefact.path))
        morePictures.push_back(artefact);
      else
        Other(artefact);
    }
    Pictures(morePictures);
    html_ += "</section>\n";
  }

  // Pictures side by side, up to three in a row.
  void Pictures(const std::vector<Artefact>& pictures) {
    if (pictures.empty()) return;
    html_ += "<div class=\"pictures\" style=\"--n:" +
             std::to_string(std::min<size_t>(pictures.size(), 3)) + "\">\n";
    for (const Artefact& picture : pictures) Figure({LabelOf(picture), picture.path});
    html_ += "</div>\n";
  }

  // A picture with its caption, linking to the full-size file.
  void Figure(const Artefact& picture) {
    html_ += "<figure><figcaption><span>" + Text(picture.label) + "</span></figcaption>";
    std::string copy = files_->Copy(picture.path, caseNumber_);
    if (copy.empty()) {
      Missing(picture.path);
    } else {
      std::string url = Attr(UrlOf(copy));
      html_ += "<a href=\"" + url + "\"><img src=\"" + url + "\" alt=\"" + Attr(picture.label) +
               "\"></a>";
    }
    html_ += "</figure>\n";
  }

  void Missing(const std::string& path) {
    html_ += "<div class=\"missing\">Missing file: <code>" + Text(path) + "</code></div>";
  }

  // The expected picture under the actual one; the actual one shows right of the edge.
  void Wipe(const CheckResult& check) {
    std::string expected = files_->Copy(check.expected, caseNumber_);
    std::string actual = files_->Copy(check.actual, caseNumber_);
    if (expected.empty() || actual.empty()) return;
    std::string id = "wipe-" + std::to_string(++wipes_);
    html_ += "<div class=\"wipe-box\">\n<div class=\"wipe\" id=\"" + id + "\" style=\"--pos:50%\">";
    html_ += "<img src=\"" + Attr(UrlOf(expected)) + "\" alt=\"expected\">";
    html_ += "<div class=\"over\"><img src=\"" + Attr(UrlOf(actual)) + "\" alt=\"actual\"></div>";
    html_ +=
        "<div class=\"edge\"></div><span class=\"tag left\">expected</span>"
        "<span class=\"tag right\">actual</span></div>\n";
    html_ +=
        "<input class=\"wipe-range\" type=\"range\" min=\"0\" max=\"100\" value=\"50\" "
        "aria-controls=\"" +
        id + "\" aria-label=\"Wipe: expected left of the edge, actual right of it\">\n";
    html_ += "</div>\n";
  }

  // Any other file a check left: shown by its kind, or linked.
  void Other(const Artefact& artefact) {
    std::string copy = files_->Copy(artefact.path, caseNumber_);
    std::string label = LabelOf(artefact);
    if (copy.empty()) {
      html_ += "<figure class=\"other\"><figcaption><span>" + Text(label) + "</span></figcaption>";
      Missing(artefact.path);
      html_ += "</figure>\n";
      return;
    }
    std::string url = Attr(UrlOf(copy));
    if (IsSound(artefact.path)) {
      html_ += "<figure class=\"other\"><figcaption><span>" + Text(label) + "</span><a href=\"" +
               url + "\">file</a></figcaption><audio controls preload=\"metadata\" src=\"" + url +
               "\"></audio></figure>\n";
    } else if (IsMovie(artefact.path)) {
      html_ += "<figure class=\"other\"><figcaption><span>" + Text(label) +
               "</span></figcaption><video controls preload=\"metadata\" src=\"" + url +
               "\"></video></figure>\n";
    } else if (IsText(artefact.path) && SmallText(artefact.path)) {
      std::ifstream in(artefact.path, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      html_ += "<figure class=\"other\"><figcaption><span>" + Text(label) + "</span><a href=\"" +
               url + "\">file</a></figcaption><pre>" + Text(text) + "</pre></figure>\n";
    } else {
      html_ += "<p class=\"fact\"><a href=\"" + url + "\">" + Text(label) + "</a></p>\n";
    }
  }

  static bool SmallText(const std::string& path) {
    std::error_code error;
    uintmax_t size = fs::file_size(path, error);
    return !error && size <= kInlineTextLimit;
  }

  void Movie(const CaseResult& result) {
    if (result.movie.empty()) return;
    std::string copy = files_->Copy(result.movie, caseNumber_);
    html_ += "<details class=\"movie\" open><summary>Movie of the run</summary>";
    if (copy.empty())
      Missing(result.movie);
    else
      html_ += "<video controls preload=\"metadata\" src=\"" + Attr(UrlOf(copy)) + "\"></video>";
    html_ += "</details>\n";
  }

  // The output, closed unless the run itself failed (then it is where the reason is).
  void Output(const CaseResult& result, bool open) {
    if (result.output.empty()) return;
    size_t lines =
        static_cast<size_t>(std::count(result.output.begin(), result.output.end(), '\n'));
    if (result.output.back() != '\n') ++lines;
    html_ += std::string("<details class=\"output\"") + (open ? " open" : "") +
             "><summary>Output (" +
             Plural(static_cast<int>(std::min<size_t>(lines, 1u << 30)), "line", "lines") +
             ")</summary><pre>" + Text(result.output) + "</pre></details>";
    html_ += "\n";
  }

  const SuiteResult& suite_;
  Files* files_;
  std::string html_;
  size_t caseNumber_ = 0;
  int wipes_ = 0;
};

}  // namespace

bool WriteHtmlReport(const SuiteResult& suite, const std::string& dir, std::string* error) {
  std::error_code failure;
  fs::create_directories(dir, failure);
  if (failure) {
    *error = dir + ": " + failure.message();
    return false;
  }
  fs::remove_all(fs::path(dir) / kFilesFolder, failure);
  if (failure) {
    *error = (fs::path(dir) / kFilesFolder).string() + ": " + failure.message();
    return false;
  }
  Files files{fs::path(dir)};
  Page page(suite, &files);
  const std::string index = (fs::path(dir) / "index.html").string();
  if (!WriteFileWhole(index, page.Write(), error)) return false;
  if (files.FirstFailure().empty()) return true;
  *error = files.FirstFailure() + " (" + index + " shows it as missing)";
  return false;
}

}  // namespace runner
