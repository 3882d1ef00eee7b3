// Single-buffered refreshes: a one-pixel RectFill that shows the whole frame (default options)
// against a plain SDL frame loop, and a partial refresh against the full one.
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "bench/support/bench_support.h"
#include "plugin/entry_points.h"
#include "plugin/options.h"

namespace {

// What a program written straight against SDL keeps for a frame it draws itself: a window, its
// renderer, a streaming texture of the frame's size and the pixels.
struct PlainFrame {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::vector<uint32_t> pixels;
  int width = 0;

  bool Open(int w, int h) {
    width = w;
    pixels.assign(static_cast<size_t>(w) * h, 0xFF000000);
    window = SDL_CreateWindow("plain SDL", 0, 0, w, h, 0);
    if (window == nullptr) return false;
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer == nullptr) return false;
    texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    return texture != nullptr;
  }
  void Close() {
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
  }
  // One frame: a pixel changes, the whole frame is uploaded, copied and presented.
  void Frame(int x, int y, uint32_t colour) {
    pixels[static_cast<size_t>(y) * width + x] = colour;
    SDL_UpdateTexture(texture, nullptr, pixels.data(), width * 4);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
  }
};

void FullRefresh(benchmark::State& state, int width, int height) {
  bench::Session session(state, bench::DisplayOptions(1));
  if (!session.ok()) return;
  DisplayRecord* d = session.OpenDisplay(width, height);
  PlainFrame plain;
  if (d == nullptr || !plain.Open(width, height)) {
    plain.Close();
    state.SkipWithError("no display or plain SDL frame");
    return;
  }
  bench::PairClock clock;
  uint32_t i = 0;
  for (auto _ : state) {
    int x = static_cast<int>(i * 37 % width);
    int y = static_cast<int>(i * 23 % height);
    uint32_t colour = 0xFF000000 | (i * 0x010203);
    clock.Step(
        state, [&] { RectFill(d, x, y, 1, 1, colour, 0); }, [&] { plain.Frame(x, y, colour); });
    ++i;
  }
  clock.Report(state, 1.0);
  plain.Close();
}

void FullRefresh640(benchmark::State& state) {
  FullRefresh(state, 640, 480);
}
void FullRefresh1920(benchmark::State& state) {
  FullRefresh(state, 1920, 1080);
}

// Partial refreshes of 32 × 32 rectangles with "forcefullrefresh" 0, against the whole-frame
// refresh the same one-pixel RectFill gives with the option on (the option word is switched for
// the peer's frames: both run on one display).
void PartialRefresh(benchmark::State& state) {
  constexpr int kWidth = 1920;
  constexpr int kHeight = 1080;
  constexpr int kSide = 32;
  bench::Session session(state, bench::DisplayOptions(0));
  if (!session.ok()) return;
  DisplayRecord* d = session.OpenDisplay(kWidth, kHeight);
  if (d == nullptr) return;
  bench::PairClock clock;
  uint32_t i = 0;
  for (auto _ : state) {
    int x = static_cast<int>(i * 37 % (kWidth - kSide));
    int y = static_cast<int>(i * 23 % (kHeight - kSide));
    uint32_t colour = 0xFF000000 | (i * 0x010203);
    clock.Step(
        state, [&] { RectFill(d, x, y, kSide, kSide, colour, 0); },
        [&] {
          forceFullRefresh = 1;
          RectFill(d, x, y, 1, 1, colour, 0);
          forceFullRefresh = 0;
        });
    ++i;
  }
  clock.Report(state, 1.0);
}

const bool registered =
    bench::AddFigure({.id = "2a",
                      .title = "Full-frame refresh 640x480: RectFill of one pixel vs "
                               "SDL_UpdateTexture + SDL_RenderCopy + SDL_RenderPresent",
                      .benchmark = "refresh_full_640x480",
                      .unit = "frames/s",
                      .target = 0.97},
                     FullRefresh640) &&
    bench::AddFigure({.id = "2b",
                      .title = "Full-frame refresh 1920x1080: RectFill of one pixel vs "
                               "SDL_UpdateTexture + SDL_RenderCopy + SDL_RenderPresent",
                      .benchmark = "refresh_full_1920x1080",
                      .unit = "frames/s",
                      .target = 0.97},
                     FullRefresh1920) &&
    bench::AddFigure({.id = "3",
                      .title = "Partial refresh, 32x32 RectFill on 1920x1080 with "
                               "\"forcefullrefresh\" 0 vs full refresh (figure 2b)",
                      .benchmark = "refresh_partial_32x32_on_1920x1080",
                      .unit = "frames/s",
                      .target = 20,
                      .peerName = "full refresh"},
                     PartialRefresh);

}  // namespace
