// Weak stand-ins for the render-target selection and the offscreen flag of the drawing code,
// used only while that code is not part of the build; its own definitions replace these.
#include "render/render_target.h"

__attribute__((weak)) int32_t offscreenRender = 0;

__attribute__((weak)) void SelectRenderTarget(DisplayRecord* d, SDL_Texture* texture) {
  SDL_Texture* target = texture != nullptr ? texture : d->backBuffer;
  if (target == d->currentTarget) return;
  SDL_SetRenderTarget(d->renderer, target);
  d->currentTarget = target;
}
