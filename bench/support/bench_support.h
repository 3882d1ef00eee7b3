// Shared pieces of the benchmarks: figures (our rate against a peer's, measured side by side in
// one benchmark), the interleaved clock that times both sides, and a plug-in session that drives
// the linked plug-in code the way the host does.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "display/display_record.h"
#include "host/options.h"

namespace bench {

// How a figure's target is read.
enum class FigureKind {
  kRatio,   // ours / peer, per repetition, must be at least `target`
  kAtMost,  // the `ours` counter itself must be at most `target` (the peer's value is shown)
};

// One line of the results table. The benchmark `benchmark` reports the counters named `ours` and
// `peer` for every repetition; the table shows their medians and the median, minimum and maximum
// of their ratio over the repetitions.
struct Figure {
  std::string id;     // "2a", sorts the table
  std::string title;  // what is compared
  std::string benchmark;
  std::string unit;  // unit of both rates
  double target = 0.0;
  FigureKind kind = FigureKind::kRatio;
  std::string oursCounter = "ours";
  std::string peerCounter = "peer";
  std::string peerName = "SDL";  // who the peer is, for the table
};

// Registers a figure with its benchmark function; the benchmark uses manual time (the pair clock
// sets it). `iterations` fixes the iterations of a repetition (0: Google Benchmark chooses);
// `minSeconds` asks for at least that much measured time per repetition (0: the default), for
// figures that are a difference of two timings and so need more samples.
// Returns true, so that a file can register at namespace scope:
//   const bool registered = bench::AddFigure({...}, Function);
bool AddFigure(Figure figure, void (*function)(benchmark::State&), int64_t iterations = 0,
               double minSeconds = 0);
// Registers a figure whose benchmark is registered elsewhere (by name).
bool AddFigure(Figure figure);
const std::vector<Figure>& Figures();

// Times two sides of a figure turn about within each benchmark iteration, so that both see the
// same machine load; the order alternates between iterations.
class PairClock {
 public:
  // Runs one step of each side, timing each, and sets the iteration's time to their sum.
  void Step(benchmark::State& state, const std::function<void()>& ours,
            const std::function<void()>& peer);
  // Adds time measured by the caller (for sides timed piecewise).
  void AddOurs(double seconds) { oursSeconds_ += seconds; }
  void AddPeer(double seconds) { peerSeconds_ += seconds; }
  double oursSeconds() const { return oursSeconds_; }
  double peerSeconds() const { return peerSeconds_; }
  // Sets the counters "ours" and "peer" to `items` per side step divided by each side's time.
  void Report(benchmark::State& state, double itemsPerStep) const;

 private:
  double oursSeconds_ = 0.0;
  double peerSeconds_ = 0.0;
  int64_t steps_ = 0;
};

// Seconds of the calling thread's CPU time. Everything measured here runs on the calling thread
// (the software renderer, the event queue, the copies), and on a machine shared with other work
// the thread's CPU time leaves out the moments it waits for a core, which wall time would charge
// to whichever side happened to be running.
double ThreadSeconds();

// Seconds of the calling thread's CPU time a call takes.
template <typename F>
double Time(F&& f) {
  double start = ThreadSeconds();
  f();
  return ThreadSeconds() - start;
}

// InitPlugin and RequirePlugin of the linked plug-in with the given options; ClosePlugin on
// destruction. A session that failed, or that leaves host memory behind, reports an error on the
// benchmark state.
class Session {
 public:
  Session(benchmark::State& state, const std::vector<std::pair<std::string, double>>& options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ok() const { return ok_; }
  // A windowed display of width × height with a buffer of the same size; null on failure.
  DisplayRecord* OpenDisplay(int32_t width, int32_t height);

 private:
  benchmark::State& state_;
  host::OptionList options_;
  std::vector<DisplayRecord*> displays_;
  bool ok_ = false;
};

// The options every display figure runs with: the software renderer, no waiting for vertical
// blank, no audio device.
std::vector<std::pair<std::string, double>> DisplayOptions(int forceFullRefresh);
// The options of the mixer figures: the audio adapter on (SDL's audio is started).
std::vector<std::pair<std::string, double>> AudioOptions();

}  // namespace bench
