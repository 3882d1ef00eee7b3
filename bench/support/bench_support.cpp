/*
 * Collects figures in one process-wide list for main to read, and supplies what a benchmark
 * function needs to measure one. Such a function opens a Session, checks ok(), opens displays on
 * it, passes both sides to PairClock::Step in its loop and calls Report afterwards to turn the
 * summed times into the counters the table is built from. Failures travel through the benchmark
 * state as error messages, so the caller just has to return.
 */
#include "bench/support/bench_support.h"

#include <time.h>

#include "host/memory.h"
#include "host/services.h"
#include "plugin/entry_points.h"

namespace bench {
namespace {

// The list is built on first use, because namespace-scope registrations in other source files may
// run before this file's own statics are initialised.
std::vector<Figure>& FigureList() {
  static std::vector<Figure> figures;
  return figures;
}

}  // namespace

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool AddFigure(Figure figure, void (*function)(benchmark::State&), int64_t iterations,
               double minSeconds) {
  benchmark::internal::Benchmark* b =
      benchmark::RegisterBenchmark(figure.benchmark.c_str(), function);
  // Manual time makes Google Benchmark use the value that PairClock::Step passes to
  // SetIterationTime.
  b->UseManualTime()->Unit(benchmark::kMillisecond);
  if (iterations > 0) b->Iterations(iterations);
  if (minSeconds > 0) b->MinTime(minSeconds);
  return AddFigure(std::move(figure));
}

bool AddFigure(Figure figure) {
  FigureList().push_back(std::move(figure));
  return true;
}

const std::vector<Figure>& Figures() {
  return FigureList();
}

void PairClock::Step(benchmark::State& state, const std::function<void()>& ours,
                     const std::function<void()>& peer) {
  double oursTime;
  double peerTime;
  // Even steps run our side first and odd steps the peer, so neither side always gains from caches
  // the other has just warmed.
  if (steps_ % 2 == 0) {
    oursTime = Time(ours);
    peerTime = Time(peer);
  } else {
    peerTime = Time(peer);
    oursTime = Time(ours);
  }
  ++steps_;
  oursSeconds_ += oursTime;
  peerSeconds_ += peerTime;
  state.SetIterationTime(oursTime + peerTime);
}

// Call it after the loop, when iterations() is the full count. With 100 iterations of one item,
// 0.5 s for ours and 0.4 s for the peer give 200 and 250, a ratio of 0.8.
void PairClock::Report(benchmark::State& state, double itemsPerStep) const {
  double items = itemsPerStep * static_cast<double>(state.iterations());
  state.counters["ours"] = oursSeconds_ > 0 ? items / oursSeconds_ : 0.0;
  state.counters["peer"] = peerSeconds_ > 0 ? items / peerSeconds_ : 0.0;
}

Session::Session(benchmark::State& state,
                 const std::vector<std::pair<std::string, double>>& options)
    : state_(state) {
  for (const auto& [name, value] : options) options_.Number(name, value);
  static PluginInfo info;
  info = {};
  info.hostVersion = 8;
  if (InitPlugin(&info, host::Api()) != 1) {
    state_.SkipWithError("InitPlugin failed");
    return;
  }
  std::vector<TagItem> tags = host::RequireTags({&options_});
  // Success is 0 here but 1 for InitPlugin. On failure the plug-in is closed at once, because the
  // destructor does nothing while ok_ is false.
  if (RequirePlugin(nullptr, nullptr, nullptr, nullptr, tags.data()) != 0) {
    ClosePlugin();
    state_.SkipWithError("RequirePlugin failed");
    return;
  }
  ok_ = true;
}

Session::~Session() {
  if (!ok_) return;
  for (DisplayRecord* d : displays_) CloseDisplay(d);
  ClosePlugin();
  // Checked after ClosePlugin, so that blocks the plug-in frees while closing do not count as left
  // behind.
  host::MemoryStats memory = host::Memory();
  if (memory.liveBlocks != 0 || memory.badFrees != 0)
    state_.SkipWithError("host memory not back to zero after the session");
}

DisplayRecord* Session::OpenDisplay(int32_t width, int32_t height) {
  const TagItem tags[] = {{kDisplayTagBufferWidth, static_cast<uintptr_t>(width)},
                          {kDisplayTagBufferHeight, static_cast<uintptr_t>(height)},
                          {0, 0}};
  // The leading :: selects the plug-in's function; without it the name would find this member. The
  // {0, 0} entry ends the tag list.
  DisplayRecord* d = ::OpenDisplay("Tarnwick bench", 0, 0, width, height, 0, tags);
  if (d == nullptr) {
    state_.SkipWithError("OpenDisplay failed");
    return nullptr;
  }
  // The destructor closes each display recorded here, so callers must not close them themselves.
  displays_.push_back(d);
  return d;
}

std::vector<std::pair<std::string, double>> DisplayOptions(int forceFullRefresh) {
  return {{"forcefullrefresh", forceFullRefresh},
          {"enablevsync", 0},
          {"usesoftwarerenderer", 1},
          {"useaudioadapter", 0}};
}

std::vector<std::pair<std::string, double>> AudioOptions() {
  return {{"useaudioadapter", 1}};
}

}  // namespace bench
