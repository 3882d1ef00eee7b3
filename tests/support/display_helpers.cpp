/*
 * Builds the tag lists for OpenDisplay, opens displays with them and reads pixels back from a
 * display's renderer. OpenTestDisplay passes what DisplayTags returns to the plug-in, and the
 * renderer in the record it gets back is what ReadPixels works on. The video driver has to be
 * chosen before SDL's video starts, because SDL looks at the environment then.
 */
#include "tests/support/display_helpers.h"

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define TARNWICK_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define TARNWICK_LSAN 1
#endif
#endif

namespace test {

std::vector<TagItem> DisplayTags(const DisplayParams& params, const std::vector<TagItem>& extra) {
  // Going through uint32_t keeps a negative value from being sign-extended in a 64-bit tag word:
  // -1 becomes 0xFFFFFFFF, not sixteen F digits.
  auto word = [](int32_t v) { return static_cast<uintptr_t>(static_cast<uint32_t>(v)); };
  std::vector<TagItem> tags;
  tags.push_back(
      {kDisplayTagBufferWidth, word(params.bufferWidth != 0 ? params.bufferWidth : params.width)});
  tags.push_back({kDisplayTagBufferHeight,
                  word(params.bufferHeight != 0 ? params.bufferHeight : params.height)});
  if (params.hostDisplay != nullptr)
    tags.push_back({kDisplayTagHostDisplay, reinterpret_cast<uintptr_t>(params.hostDisplay)});
  if (params.linearScaling != 0) tags.push_back({kDisplayTagLinear, params.linearScaling});
  tags.insert(tags.end(), extra.begin(), extra.end());
  tags.push_back({0, 0});
  return tags;
}

DisplayRecord* OpenTestDisplay(PluginHarness& plugin, const DisplayParams& params) {
  std::vector<TagItem> tags = DisplayTags(params);
  return plugin.ep().OpenDisplay(params.title, params.x, params.y, params.width, params.height,
                                 params.flags, tags.data());
}

Image ReadPixels(DisplayRecord* d, SDL_Texture* target) {
  Image image;
  SDL_Texture* previous = SDL_GetRenderTarget(d->renderer);
  if (previous != target) SDL_SetRenderTarget(d->renderer, target);
  // The size reported is that of the current target, so the target has to be switched first.
  if (SDL_GetRendererOutputSize(d->renderer, &image.width, &image.height) == 0 && image.width > 0 &&
      image.height > 0) {
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    // The pitch is in bytes, four to a pixel; a failed read gives back an empty 0 × 0 image, not a
    // blank one.
    if (SDL_RenderReadPixels(d->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, image.pixels.data(),
                             image.width * 4) != 0) {
      image = Image{};
    }
  }
  if (previous != target) SDL_SetRenderTarget(d->renderer, previous);
  return image;
}

void UseOffscreenVideo() {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
#ifdef TARNWICK_LSAN
  // No matching enable follows, so later allocations of this thread go unreported too.
  __lsan_disable();
#endif
}

void FlushSdlEvents() {
  // Pumping first moves what the window system still holds into the queue, so that the flush
  // removes it as well.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

}  // namespace test
