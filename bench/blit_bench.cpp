// Blits: the row copy of BltBitMap into a single-buffered display against memcpy, and a
// double-buffered frame of sprites against the same SDL calls made by hand.
#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/support/bench_support.h"
#include "host/bitmaps.h"
#include "plugin/entry_points.h"
#include "render/render_target.h"
#include "render/video_bitmap.h"

namespace {

BltBitMapControl Control(int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY, int32_t width,
                         int32_t height) {
  BltBitMapControl control{};
  control.srcX = srcX;
  control.srcY = srcY;
  control.dstX = dstX;
  control.dstY = dstY;
  control.width = width;
  control.height = height;
  control.opacity = -1;
  control.transparentPen = -1;
  return control;
}

// The copy of 512 rows of 512 32-bit pixels from a host bitmap into a display's pixel buffer.
// BltBitMap always refreshes what it copied, so its copy costs the time of a copying blit less
// the time of the same blit with flag 0x20, which refreshes the rectangle and copies nothing. The
// peer copies the same rows with memcpy. Every iteration runs refresh-only, copying blit,
// refresh-only, memcpy: the blit's copy and memcpy both start right after a refresh, and the
// first refresh-only (the one subtracted) starts, like the blit's own refresh, right after the
// rows were written.
void CopyRows(benchmark::State& state) {
  constexpr int kSide = 512;
  constexpr double kBytes = double(kSide) * kSide * 4;
  bench::Session session(state, bench::DisplayOptions(0));
  if (!session.ok()) return;
  DisplayRecord* d = session.OpenDisplay(kSide, kSide);
  if (d == nullptr) return;
  std::vector<uint32_t> words(static_cast<size_t>(kSide) * kSide);
  for (size_t i = 0; i < words.size(); ++i) words[i] = 0xFF000000 | static_cast<uint32_t>(i);
  auto bitmap = host::MakeArgbBitmap(kSide, kSide, words);
  BltBitMapControl control = Control(0, 0, 0, 0, kSide, kSide);
  // A row's size known only at run time, so the compiler calls the C library's memcpy (as the
  // plug-in does) instead of putting in a string move of its own.
  const size_t rowBytes = static_cast<size_t>(bitmap->width) * 4;

  bench::PairClock clock;
  double blitSeconds = 0;
  double refreshSeconds = 0;
  for (auto _ : state) {
    double refresh = bench::Time([&] { BltBitMap(bitmap.get(), d, &control, kBltRefreshOnly); });
    double blit = bench::Time([&] { BltBitMap(bitmap.get(), d, &control, 0); });
    double settle = bench::Time([&] { BltBitMap(bitmap.get(), d, &control, kBltRefreshOnly); });
    double peer = bench::Time([&] {
      for (int row = 0; row < kSide; ++row)
        std::memcpy(d->pixels + static_cast<size_t>(row) * d->bufferWidth,
                    bitmap->argb.data() + static_cast<size_t>(row) * bitmap->modulo, rowBytes);
      benchmark::ClobberMemory();
    });
    benchmark::DoNotOptimize(settle);
    blitSeconds += blit;
    refreshSeconds += refresh;
    clock.AddOurs(blit - refresh);
    clock.AddPeer(peer);
    state.SetIterationTime(blit + refresh + peer);
  }
  double items = kBytes / 1e6 * static_cast<double>(state.iterations());
  state.counters["ours"] = clock.oursSeconds() > 0 ? items / clock.oursSeconds() : 0.0;
  state.counters["peer"] = clock.peerSeconds() > 0 ? items / clock.peerSeconds() : 0.0;
  state.counters["blit_ms"] = blitSeconds * 1e3 / static_cast<double>(state.iterations());
  state.counters["refresh_ms"] = refreshSeconds * 1e3 / static_cast<double>(state.iterations());
}

// The same copy timed alone: while the display's frame texture is set aside, RefreshFrame finds
// nothing to show and returns at once, so BltBitMap costs its lock, clipping, row copy and unlock.
// The copy and memcpy take turns with nothing in between, so each finds the rows as the other
// left them.
void CopyRowsAlone(benchmark::State& state) {
  constexpr int kSide = 512;
  constexpr double kMegabytes = double(kSide) * kSide * 4 / 1e6;
  bench::Session session(state, bench::DisplayOptions(0));
  if (!session.ok()) return;
  DisplayRecord* d = session.OpenDisplay(kSide, kSide);
  if (d == nullptr) return;
  std::vector<uint32_t> words(static_cast<size_t>(kSide) * kSide);
  for (size_t i = 0; i < words.size(); ++i) words[i] = 0xFF000000 | static_cast<uint32_t>(i);
  auto bitmap = host::MakeArgbBitmap(kSide, kSide, words);
  BltBitMapControl control = Control(0, 0, 0, 0, kSide, kSide);
  // A row's size known only at run time, so the compiler calls the C library's memcpy (as the
  // plug-in does) instead of putting in a string move of its own.
  const size_t rowBytes = static_cast<size_t>(bitmap->width) * 4;

  SDL_Texture* frame = d->frameTexture;
  d->frameTexture = nullptr;
  bench::PairClock clock;
  for (auto _ : state) {
    clock.Step(
        state, [&] { BltBitMap(bitmap.get(), d, &control, 0); },
        [&] {
          for (int row = 0; row < kSide; ++row)
            std::memcpy(d->pixels + static_cast<size_t>(row) * d->bufferWidth,
                        bitmap->argb.data() + static_cast<size_t>(row) * bitmap->modulo, rowBytes);
          benchmark::ClobberMemory();
        });
  }
  d->frameTexture = frame;
  clock.Report(state, kMegabytes);
}

// One double-buffered frame: 1000 blits of a 32 × 32 video bitmap with an alpha channel, then
// Flip; the peer makes 1000 SDL_RenderCopy calls of the same texture on the same renderer, then
// SDL_RenderPresent.
void Sprites(benchmark::State& state) {
  constexpr int kWidth = 640;
  constexpr int kHeight = 480;
  constexpr int kSide = 32;
  constexpr int kSprites = 1000;
  bench::Session session(state, bench::DisplayOptions(1));
  if (!session.ok()) return;
  DisplayRecord* d = session.OpenDisplay(kWidth, kHeight);
  if (d == nullptr) return;
  std::vector<uint32_t> pixels(kSide * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      pixels[y * kSide + x] = (static_cast<uint32_t>((x + y) * 4) << 24) | 0x00336699;
  const TagItem tags[] = {{kVideoTagSource, reinterpret_cast<uintptr_t>(pixels.data())},
                          {kVideoTagDisplay, reinterpret_cast<uintptr_t>(d)},
                          {0, 0}};
  VideoBitmap* sprite = AllocVideoBitMap(kSide, kSide, kVideoFlagAlpha, tags);
  if (sprite == nullptr) {
    state.SkipWithError("AllocVideoBitMap failed");
    return;
  }
  BeginDoubleBuffer(d);

  std::vector<SDL_Point> places(kSprites);
  for (int i = 0; i < kSprites; ++i)
    places[i] = {i * 37 % (kWidth - kSide), i * 23 % (kHeight - kSide)};
  std::vector<BltBitMapControl> controls;
  for (const SDL_Point& p : places) controls.push_back(Control(0, 0, p.x, p.y, kSide, kSide));

  bench::PairClock clock;
  for (auto _ : state) {
    clock.Step(
        state,
        [&] {
          for (const BltBitMapControl& control : controls)
            BltBitMap(sprite, d, &control, kBltSourceVideo);
          Flip(d);
        },
        [&] {
          const SDL_Rect from = {0, 0, kSide, kSide};
          for (const SDL_Point& p : places) {
            const SDL_Rect to = {p.x, p.y, kSide, kSide};
            SDL_RenderCopy(d->renderer, sprite->texture, &from, &to);
          }
          SDL_RenderPresent(d->renderer);
        });
  }
  clock.Report(state, 1.0);
  EndDoubleBuffer(d);
  FreeVideoBitMap(sprite);
}

const bool registered =
    bench::AddFigure({.id = "4",
                      .title = "BltBitMap copy into a single-buffered display, 512x512 32-bit "
                               "rows, the copy alone (no frame texture to refresh), vs memcpy of "
                               "the same rows",
                      .benchmark = "blit_copy_rows_alone_512x512",
                      .unit = "MB/s",
                      .target = 0.8,
                      .peerName = "memcpy"},
                     CopyRowsAlone) &&
    bench::AddFigure({.id = "4'",
                      .title = "The same copy timed as a copying BltBitMap less a refresh-only "
                               "BltBitMap (flag 0x20), vs memcpy of the same rows",
                      .benchmark = "blit_copy_rows_512x512",
                      .unit = "MB/s",
                      .target = 0.8,
                      .peerName = "memcpy"},
                     CopyRows, 0, 1.0) &&
    bench::AddFigure({.id = "5",
                      .title = "Double-buffered frame: 1000 BltBitMap of a 32x32 alpha video "
                               "bitmap + Flip vs 1000 SDL_RenderCopy + SDL_RenderPresent",
                      .benchmark = "blit_sprites_1000x32x32",
                      .unit = "frames/s",
                      .target = 0.9},
                     Sprites);

}  // namespace
