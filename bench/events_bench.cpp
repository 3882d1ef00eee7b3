// Event translation: key events drained by HandleEvents into the host stand-in's queue, against
// a plain SDL_PollEvent loop that only switches on the event type.
#include <SDL.h>

#include <cstdint>
#include <iterator>
#include <vector>

#include "bench/support/bench_support.h"
#include "host/events.h"
#include "plugin/entry_points.h"

namespace {

constexpr int kEventsPerStep = 1000;

// Keys of every kind the translation knows: letters (with and without shift), digits, the cursor
// keys, function keys and the keypad.
constexpr SDL_Keycode kKeys[] = {SDLK_a,  SDLK_q,      SDLK_z,     SDLK_5,     SDLK_UP,
                                 SDLK_F1, SDLK_RETURN, SDLK_SPACE, SDLK_KP_7,  SDLK_KP_ENTER,
                                 SDLK_m,  SDLK_LEFT,   SDLK_F12,   SDLK_ESCAPE};
constexpr uint16_t kModifiers[] = {KMOD_NONE, KMOD_LSHIFT, KMOD_NONE, KMOD_RCTRL | KMOD_LALT};

// Queues kEventsPerStep key presses and releases for `window`.
void QueueKeys(uint32_t window) {
  SDL_Event e{};
  for (int i = 0; i < kEventsPerStep; ++i) {
    e.type = i % 2 == 0 ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window;
    e.key.state = i % 2 == 0 ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = kKeys[(i / 2) % std::size(kKeys)];
    e.key.keysym.mod = kModifiers[(i / 2) % std::size(kModifiers)];
    SDL_PushEvent(&e);
  }
}

void KeyEvents(benchmark::State& state) {
  bench::Session session(state, bench::DisplayOptions(1));
  if (!session.ok()) return;
  DisplayRecord* d = session.OpenDisplay(320, 240);
  if (d == nullptr) return;
  uint32_t window = SDL_GetWindowID(d->window);
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  host::TakePostedEvents();

  bench::PairClock clock;
  int64_t step = 0;
  size_t posted = 0;
  uint64_t seen = 0;
  auto ours = [&] {
    QueueKeys(window);
    // The drain is paced at 10 ms; the stamp of the last drain is cleared so each call drains.
    eventPollTime = {0, 0};
    clock.AddOurs(bench::Time([&] { HandleEvents(nullptr); }));
    posted += host::TakePostedEvents().size();
  };
  auto peer = [&] {
    QueueKeys(window);
    clock.AddPeer(bench::Time([&] {
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
        switch (e.type) {
          case SDL_KEYDOWN:
            seen += 2;
            break;
          case SDL_KEYUP:
            seen += 1;
            break;
          default:
            break;
        }
      }
    }));
  };
  for (auto _ : state) {
    double before = clock.oursSeconds() + clock.peerSeconds();
    if (step++ % 2 == 0) {
      ours();
      peer();
    } else {
      peer();
      ours();
    }
    state.SetIterationTime(clock.oursSeconds() + clock.peerSeconds() - before);
  }
  benchmark::DoNotOptimize(seen);
  if (posted != static_cast<size_t>(kEventsPerStep) * static_cast<size_t>(state.iterations()))
    state.SkipWithError("HandleEvents did not post every key event");
  clock.Report(state, kEventsPerStep);
}

const bool registered = bench::AddFigure({.id = "6",
                                          .title = "Key events through HandleEvents (host "
                                                   "stand-in collecting them) vs SDL_PollEvent "
                                                   "loop switching on the type",
                                          .benchmark = "events_keys",
                                          .unit = "events/s",
                                          .target = 0.5},
                                         KeyEvents);

}  // namespace
