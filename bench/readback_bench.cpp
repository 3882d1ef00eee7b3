// Reading back a 1280x720 frame headless, on SDL's offscreen driver with the GL renderer (EGL,
// llvmpipe here): runner::ReadFramePixels into memory kept for the run, against the way
// --screenshot read every frame before, SDL_RenderReadPixels to ARGB8888 into a buffer
// allocated and zeroed for each frame. Only the read is timed: the frame is drawn and finished
// (glFinish) first, so that neither side pays for the drawing.
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "runner/session/frame_reader.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Seconds of wall time a call takes: a read that waited for the GL driver's threads would show
// here and not in the thread's CPU time.
template <typename F>
double WallTime(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// SDL's video on the offscreen driver for the benchmark's life; the benchmark program's dummy
// driver is put back after (SDL chooses the driver when its video starts).
class OffscreenVideo {
 public:
  OffscreenVideo() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr) saved_ = driver;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    started_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  ~OffscreenVideo() {
    if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (saved_.empty())
      unsetenv("SDL_VIDEODRIVER");
    else
      setenv("SDL_VIDEODRIVER", saved_.c_str(), 1);
  }
  OffscreenVideo(const OffscreenVideo&) = delete;
  OffscreenVideo& operator=(const OffscreenVideo&) = delete;

  // Empty when SDL's video runs on the offscreen driver, else why not.
  std::string Problem() const {
    if (!started_) return std::string("no offscreen video: ") + SDL_GetError();
    const char* current = SDL_GetCurrentVideoDriver();
    if (current == nullptr || std::strcmp(current, "offscreen") != 0)
      return std::string("video driver ") + (current != nullptr ? current : "none") +
             ", not offscreen";
    return {};
  }

 private:
  std::string saved_;
  bool started_ = false;
};

// A headless window with SDL's GL renderer, as tarnwick-host --headless draws with.
struct GlWindow {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;

  std::string Open() {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    window = SDL_CreateWindow("read-back", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL);
    if (window == nullptr) return std::string("no window: ") + SDL_GetError();
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (renderer == nullptr) return std::string("no GL renderer: ") + SDL_GetError();
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0) return SDL_GetError();
    if (std::strcmp(info.name, "opengl") != 0)
      return std::string("renderer ") + info.name + ", not opengl";
    int width = 0, height = 0;
    if (!runner::FrameSize(renderer, &width, &height) || width != kWidth || height != kHeight)
      return "the frame is not 1280x720";
    return {};
  }
  ~GlWindow() {
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
  }

  // A frame with work for the rasteriser: a clear and 64 blended rectangles that move with `i`,
  // finished before the read.
  void Draw(uint32_t i) {
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, 16, 40, 64, 255);
    SDL_RenderClear(renderer);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    for (uint32_t k = 0; k < 64; ++k) {
      const uint32_t seed = (i + k) * 2654435761u;
      SDL_Rect rect = {static_cast<int>(seed % (kWidth - 200)),
                       static_cast<int>((seed >> 11) % (kHeight - 150)),
                       40 + static_cast<int>(k * 2), 30 + static_cast<int>(k)};
      SDL_SetRenderDrawColor(renderer, static_cast<uint8_t>(seed), static_cast<uint8_t>(seed >> 8),
                             static_cast<uint8_t>(seed >> 16), 160);
      SDL_RenderFillRect(renderer, &rect);
    }
    runner::FinishFrame(renderer);
  }
};

// Whether a frame read by ReadFramePixels holds the pixels SDL_RenderReadPixels gives for it (so
// that both sides of the figure read the same picture).
bool SameFrame(GlWindow& gl) {
  gl.Draw(0);
  std::vector<uint32_t> read(size_t{kWidth} * kHeight), sdl(read.size());
  runner::FrameLayout layout;
  if (!runner::ReadFramePixels(gl.renderer, kWidth, kHeight, read.data(), &layout) ||
      SDL_RenderReadPixels(gl.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, sdl.data(),
                           kWidth * 4) != 0)
    return false;
  for (int y = 0; y < kHeight; ++y) {
    const int from = layout.bottomUp ? kHeight - 1 - y : y;
    for (int x = 0; x < kWidth; ++x) {
      uint32_t word = read[static_cast<size_t>(from) * kWidth + x];
      if (layout.pixels == runner::PixelLayout::kRgbaBytes) {
        uint8_t b[4];
        std::memcpy(b, &word, 4);
        word = uint32_t{b[3]} << 24 | uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2];
      }
      if ((word & 0xFFFFFF) != (sdl[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF)) return false;
    }
  }
  SDL_RenderPresent(gl.renderer);
  return true;
}

void ReadBack(benchmark::State& state) {
  OffscreenVideo video;
  std::string problem = video.Problem();
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  GlWindow gl;
  problem = gl.Open();
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  if (!SameFrame(gl)) {
    state.SkipWithError("ReadFramePixels and SDL_RenderReadPixels read different pixels");
    return;
  }
  constexpr size_t kBytes = size_t{kWidth} * kHeight * 4;
  std::vector<uint32_t> kept(size_t{kWidth} * kHeight);
  bench::PairClock clock;
  double oursWall = 0.0, peerWall = 0.0;
  bool failed = false;
  uint32_t i = 0;
  auto ours = [&] {
    gl.Draw(i);
    runner::FrameLayout layout;
    oursWall += WallTime([&] {
      clock.AddOurs(bench::Time([&] {
        failed |= !runner::ReadFramePixels(gl.renderer, kWidth, kHeight, kept.data(), &layout);
      }));
    });
    SDL_RenderPresent(gl.renderer);
  };
  auto peer = [&] {
    gl.Draw(i);
    peerWall += WallTime([&] {
      clock.AddPeer(bench::Time([&] {
        std::vector<uint8_t> fresh(kBytes);
        failed |= SDL_RenderReadPixels(gl.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, fresh.data(),
                                       kWidth * 4) != 0;
        benchmark::DoNotOptimize(fresh.data());
      }));
    });
    SDL_RenderPresent(gl.renderer);
  };
  for (auto _ : state) {
    const double before = clock.oursSeconds() + clock.peerSeconds();
    if (i % 2 == 0) {
      ours();
      peer();
    } else {
      peer();
      ours();
    }
    ++i;
    state.SetIterationTime(clock.oursSeconds() + clock.peerSeconds() - before);
  }
  if (failed) {
    state.SkipWithError("a read failed");
    return;
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = clock.oursSeconds() * 1000 / frames;
  state.counters["peer_ms"] = clock.peerSeconds() * 1000 / frames;
  state.counters["ours_wall_ms"] = oursWall * 1000 / frames;
  state.counters["peer_wall_ms"] = peerWall * 1000 / frames;
}

const bool registered =
    bench::AddFigure({.id = "7",
                      .title = "Read-back of a 1280x720 frame headless (offscreen driver, GL "
                               "renderer, drawn and finished first): runner::ReadFramePixels "
                               "into a kept buffer vs SDL_RenderReadPixels to ARGB8888 into a "
                               "buffer allocated and zeroed for each frame",
                      .benchmark = "readback_1280x720_offscreen_gl",
                      .unit = "ms/frame",
                      .target = 2.0,
                      .kind = bench::FigureKind::kAtMost,
                      .oursCounter = "ours_ms",
                      .peerCounter = "peer_ms",
                      .peerName = "SDL_RenderReadPixels"},
                     ReadBack) &&
    bench::AddFigure({.id = "7'",
                      .title = "The same reads by wall time (a read that waits for the GL "
                               "driver's threads shows here)",
                      .benchmark = "readback_1280x720_offscreen_gl",
                      .unit = "ms/frame",
                      .target = 2.0,
                      .kind = bench::FigureKind::kAtMost,
                      .oursCounter = "ours_wall_ms",
                      .peerCounter = "peer_wall_ms",
                      .peerName = "SDL_RenderReadPixels"});

}  // namespace
