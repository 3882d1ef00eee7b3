// Render-target selection: the renderer is switched only when the wanted target changes.
#include "render/render_target.h"

void SelectRenderTarget(DisplayRecord* d, SDL_Texture* texture) {
  // Null asks for the display's default target: its back buffer, or the window without one.
  SDL_Texture* wanted = texture != nullptr ? texture : d->backBuffer;
  if (wanted == d->currentTarget) return;
  // The record follows the wish even when SDL refuses a texture that is no render target.
  SDL_SetRenderTarget(d->renderer, wanted);
  d->currentTarget = wanted;
}
