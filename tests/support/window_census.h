// Which SDL windows exist. SDL numbers its windows from one counter and only finds a window by
// its id, so the census makes a hidden probe window to learn how far the counter has got and
// looks up every id it has not seen before; windows already counted are looked up again. Each
// census costs one probe window plus the ids made since the last one, so fuzzers and soak tests
// can take one after every step. Header-only: the fuzzers use it too.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <set>

namespace test {

class WindowCensus {
 public:
  // The ids of the windows that exist now (the probe excluded); an empty set when SDL's video
  // is not running.
  std::set<Uint32> Take() {
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    if (probe == nullptr) return {};
    Uint32 end = SDL_GetWindowID(probe);
    SDL_DestroyWindow(probe);
    for (Uint32 id = next_; id < end; ++id)
      if (SDL_GetWindowFromID(id) != nullptr) live_.insert(id);
    if (end > next_) next_ = end;
    for (auto it = live_.begin(); it != live_.end();) {
      if (SDL_GetWindowFromID(*it) == nullptr)
        it = live_.erase(it);
      else
        ++it;
    }
    // Window creation queues events nobody reads here.
    SDL_FlushEvents(SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    return live_;
  }

 private:
  Uint32 next_ = 1;
  std::set<Uint32> live_;
};

}  // namespace test
