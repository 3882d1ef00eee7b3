// The benchmark program's main: runs every registered benchmark with repetitions, shows the
// aggregates as they come, then prints the figures table (our rate, the peer's, and the ratio's
// median, minimum and maximum over the repetitions) and writes it with the machine's description
// to the file given by --results=PATH.
//
// Extra switches besides Google Benchmark's own:
//   --results=PATH   write the table as Markdown to PATH
// Without --benchmark_repetitions the program runs 7 repetitions.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "host/bitmaps.h"

namespace {

constexpr int kDefaultRepetitions = 7;

// Every repetition's counters by benchmark name, in repetition order; errors by benchmark name.
struct Collected {
  std::map<std::string, std::vector<std::map<std::string, double>>> repetitions;
  std::map<std::string, std::string> errors;
};

// Shows aggregates (and errors) on the console and keeps every repetition for the table.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  explicit CollectingReporter(Collected* collected) : collected_(collected) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      // The function name is the name the benchmark was registered under, without the suffixes
      // Google Benchmark adds for settings such as manual time, so it equals Figure::benchmark and
      // Summarise can look it up.
      std::string name = run.run_name.function_name;
      if (run.error_occurred) {
        collected_->errors[name] = run.error_message;
        shown.push_back(run);
        continue;
      }
      if (run.run_type == Run::RT_Aggregate) {
        shown.push_back(run);
        continue;
      }
      std::map<std::string, double> counters;
      for (const auto& [key, counter] : run.counters) counters[key] = counter.value;
      collected_->repetitions[name].push_back(counters);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

 private:
  Collected* collected_;
};

// One table row's numbers. A non-empty `error` means the other fields still hold their defaults.
// For a kAtMost figure, median, min and max describe the `ours` counter and not a ratio.
struct Summary {
  double ours = 0;
  double peer = 0;
  double median = 0;
  double min = 0;
  double max = 0;
  size_t repetitions = 0;
  bool met = false;
  std::string error;
};

// Takes a copy because it sorts, leaving the caller's repetition order alone. Seven values give
// the one at index 3; four give the mean of those at indexes 1 and 2.
double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

Summary Summarise(const bench::Figure& figure, const Collected& collected) {
  Summary s;
  auto error = collected.errors.find(figure.benchmark);
  // One failed repetition withholds the whole figure, even if others delivered counters.
  if (error != collected.errors.end()) {
    s.error = error->second;
    return s;
  }
  auto found = collected.repetitions.find(figure.benchmark);
  if (found == collected.repetitions.end() || found->second.empty()) {
    // main compares this exact text to drop figures that a filter left out, so both places must
    // change together.
    s.error = "not run";
    return s;
  }
  std::vector<double> ours;
  std::vector<double> peer;
  std::vector<double> ratios;
  for (const auto& counters : found->second) {
    auto o = counters.find(figure.oursCounter);
    auto p = counters.find(figure.peerCounter);
    // Skipping the whole repetition keeps the three vectors equally long and each ratio within one
    // run.
    if (o == counters.end() || p == counters.end()) continue;
    ours.push_back(o->second);
    peer.push_back(p->second);
    // Ratios are formed before medians are taken, so the ratio column need not equal the quotient
    // of the two rate columns: ours 10, 20, 60 against peer 20, 10, 30 gives ratios 0.5, 2, 2 with
    // median 2, while both rates have median 20. A zero peer rate counts as ratio 0, which avoids
    // the division.
    if (figure.kind == bench::FigureKind::kRatio)
      ratios.push_back(p->second != 0 ? o->second / p->second : 0.0);
    else
      ratios.push_back(o->second);
  }
  if (ratios.empty()) {
    s.error = "counters missing";
    return s;
  }
  s.repetitions = ratios.size();
  s.ours = Median(ours);
  s.peer = Median(peer);
  s.median = Median(ratios);
  s.min = *std::min_element(ratios.begin(), ratios.end());
  s.max = *std::max_element(ratios.begin(), ratios.end());
  s.met = figure.kind == bench::FigureKind::kRatio ? s.median >= figure.target
                                                   : s.median <= figure.target;
  return s;
}

// From 1000 up to a million, %.3g would switch to an exponent, so whole units are printed there:
// 1234.6 gives 1235 and not 1.23e+03, while 12.345 gives 12.3.
std::string Number(double value) {
  char text[64];
  if (value != 0 && (value >= 1e6 || value < 0.01))
    std::snprintf(text, sizeof text, "%.3g", value);
  else if (value >= 1000)
    std::snprintf(text, sizeof text, "%.0f", value);
  else
    std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

std::string Ratio(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value >= 100 ? "%.0f" : "%.3f", value);
  return text;
}

// Uses the first "model name" line; a system without such a line, or without the file, yields
// "unknown".
std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) {
      size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
  }
  return "unknown";
}

std::string Today() {
  std::time_t now = std::time(nullptr);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
  return text;
}

std::string MachineDescription(int repetitions) {
  SDL_version linked;
  // Asks the library in use at run time, which may differ from the headers compiled against.
  SDL_GetVersion(&linked);
  std::ostringstream out;
  out << "- Date: " << Today() << "\n";
  out << "- CPU: " << CpuModel() << "; nproc: " << sysconf(_SC_NPROCESSORS_ONLN) << "\n";
  out << "- SDL " << int(linked.major) << "." << int(linked.minor) << "." << int(linked.patch)
      << ", video driver \"dummy\" (software renderer; the read-back figures: \"offscreen\" "
         "with the GL renderer), vsync off; audio driver \"disk\" "
         "to /dev/null without delay\n";
  out << "- Compiler: " << __VERSION__ << ", Release build\n";
  out << "- Repetitions per figure: " << repetitions
      << "; both sides of a figure take turns within every benchmark iteration, timed by the "
         "benchmark thread's CPU time\n";
  return out.str();
}

std::string Table(const std::vector<bench::Figure>& figures,
                  const std::vector<Summary>& summaries) {
  std::ostringstream out;
  out << "| # | figure | unit | ours | peer | ratio (median) | min | max | target | met |\n";
  out << "|---|---|---|---:|---:|---:|---:|---:|---|---|\n";
  for (size_t i = 0; i < figures.size(); ++i) {
    const bench::Figure& f = figures[i];
    const Summary& s = summaries[i];
    std::string target = (f.kind == bench::FigureKind::kRatio ? ">= " : "<= ") + Ratio(f.target);
    // A failed figure keeps its row and its column count: dashes replace the numbers and the
    // message takes the place of yes or no.
    if (!s.error.empty()) {
      out << "| " << f.id << " | " << f.title << " | " << f.unit << " | - | - | - | - | - | "
          << target << " | " << s.error << " |\n";
      continue;
    }
    out << "| " << f.id << " | " << f.title << " | " << f.unit << " | " << Number(s.ours) << " | "
        << Number(s.peer) << " (" << f.peerName << ") | " << Ratio(s.median) << " | "
        << Ratio(s.min) << " | " << Ratio(s.max) << " | " << target << " | "
        << (s.met ? "yes" : "no") << " |\n";
  }
  return out.str();
}

}  // namespace

// Exits with 2 for an argument Google Benchmark does not know, and with 1 when a shown figure has
// an error or the results file cannot be written. A missed target shows in the table but leaves
// the status at 0.
int main(int argc, char** argv) {
  // Headless and repeatable: the dummy video driver gives the software renderer; audio devices
  // write to /dev/null as fast as they are mixed.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  // SDL reads these variables when a subsystem starts, so they must be set before the benchmarks
  // run; the final 1 replaces a value inherited from the shell.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  // The disk driver announces itself on every open; keep the report readable.
  SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);

  std::string resultsPath;
  bool repetitionsGiven = false;
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    // Kept out of `args`, since Google Benchmark would report this switch as unrecognised and the
    // program would stop. The 10 is the length of "--results=".
    if (arg.rfind("--results=", 0) == 0) {
      resultsPath = arg.substr(10);
      continue;
    }
    if (arg.rfind("--benchmark_repetitions=", 0) == 0) repetitionsGiven = true;
    args.push_back(arg);
  }
  if (!repetitionsGiven)
    args.push_back("--benchmark_repetitions=" + std::to_string(kDefaultRepetitions));
  int repetitions = kDefaultRepetitions;
  for (const std::string& arg : args)
    if (arg.rfind("--benchmark_repetitions=", 0) == 0) repetitions = std::atoi(arg.c_str() + 24);

  std::vector<char*> argvOut;
  // These pointers refer to characters inside `args`, so that vector must not grow or change from
  // here on. The count is taken before the null terminator is added, because argc excludes it.
  for (std::string& arg : args) argvOut.push_back(arg.data());
  int argcOut = static_cast<int>(argvOut.size());
  argvOut.push_back(nullptr);
  // Removes the switches it understands and lowers argcOut, so what remains after the program name
  // is unknown to it.
  benchmark::Initialize(&argcOut, argvOut.data());
  if (benchmark::ReportUnrecognizedArguments(argcOut, argvOut.data())) return 2;

  Collected collected;
  CollectingReporter reporter(&collected);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::vector<bench::Figure> figures = bench::Figures();
  // Figures register during static initialisation, whose order across source files the language
  // leaves open; sorting this copy by id settles the row order.
  std::stable_sort(figures.begin(), figures.end(),
                   [](const bench::Figure& a, const bench::Figure& b) { return a.id < b.id; });
  std::vector<Summary> summaries;
  std::vector<bench::Figure> shown;
  for (const bench::Figure& f : figures) {
    Summary s = Summarise(f, collected);
    if (s.error == "not run") continue;  // filtered out by --benchmark_filter
    // Both vectors grow together because Table matches them by index.
    shown.push_back(f);
    summaries.push_back(s);
  }

  std::string description = MachineDescription(repetitions);
  std::string table = Table(shown, summaries);
  std::printf("\n%s\n%s", description.c_str(), table.c_str());

  if (!resultsPath.empty()) {
    std::ofstream out(resultsPath);
    out << "# Benchmark results\n\n"
        << "Written by `bash scripts/bench.sh`. Rates are medians over the repetitions; the ratio\n"
        << "is ours / peer within each repetition, shown as median, minimum and maximum.\n\n"
        << description << "\n"
        << table;
    // A path that could not be opened also ends here; the table has already been printed by then.
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", resultsPath.c_str());
      return 1;
    }
  }
  bool anyError = false;
  for (const Summary& s : summaries) anyError = anyError || !s.error.empty();
  return anyError ? 1 : 0;
}
