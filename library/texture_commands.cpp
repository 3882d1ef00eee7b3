// Commands that set and read the colour modulation, alpha modulation and blend mode of the
// texture behind a video bitmap.
#include "library/script_args.h"
#include "plugin/plugin_info.h"
#include "render/video_bitmap.h"

namespace {

void PushNumber(void* state, double value) {
  hostApi->script->PushNumber(state, value);
}

}  // namespace

// The number is read before the bitmap is resolved, so no argument read comes between the lookup
// and the use of the pointer. The other setters keep this order.
int32_t SetTextureAlphaMod(void* state) {
  int32_t alpha = GetIntArg(state, 2);
  VideoBitmap* bitmap = ResolveTextureArg(state, 1);
  if (bitmap == nullptr) return kErrBadHandle;
  // Only the low eight bits count: 256 becomes 0 and -1 becomes 255. The script receives SDL's
  // status, 0 or a negative number.
  PushNumber(state, SDL_SetTextureAlphaMod(bitmap->texture, alpha & 255));
  return 1;
}

int32_t SetTextureBlendMode(void* state) {
  int32_t mode = GetIntArg(state, 2);
  VideoBitmap* bitmap = ResolveTextureArg(state, 1);
  if (bitmap == nullptr) return kErrBadHandle;
  PushNumber(state, SDL_SetTextureBlendMode(bitmap->texture, static_cast<SDL_BlendMode>(mode)));
  return 1;
}

int32_t SetTextureColorMod(void* state) {
  int32_t r = GetIntArg(state, 2);
  int32_t g = GetIntArg(state, 3);
  int32_t b = GetIntArg(state, 4);
  VideoBitmap* bitmap = ResolveTextureArg(state, 1);
  if (bitmap == nullptr) return kErrBadHandle;
  PushNumber(state, SDL_SetTextureColorMod(bitmap->texture, r & 255, g & 255, b & 255));
  return 1;
}

int32_t GetTextureAlphaMod(void* state) {
  VideoBitmap* bitmap = ResolveTextureArg(state, 1);
  if (bitmap == nullptr) return kErrBadHandle;
  Uint8 alpha = 0;
  // Real values span 0 to 255, so -1 cannot be mistaken for one.
  PushNumber(state, SDL_GetTextureAlphaMod(bitmap->texture, &alpha) != 0 ? kFailedValue : alpha);
  return 1;
}

int32_t GetTextureBlendMode(void* state) {
  VideoBitmap* bitmap = ResolveTextureArg(state, 1);
  if (bitmap == nullptr) return kErrBadHandle;
  SDL_BlendMode mode = SDL_BLENDMODE_NONE;
  // Modes are pushed as unsigned numbers, so failure is -1 in that form, 4294967295.
  if (SDL_GetTextureBlendMode(bitmap->texture, &mode) != 0)
    PushNumber(state, kFailedBlendMode);
  else
    PushNumber(state, static_cast<uint32_t>(mode));
  return 1;
}

int32_t GetTextureColorMod(void* state) {
  VideoBitmap* bitmap = ResolveTextureArg(state, 1);
  if (bitmap == nullptr) return kErrBadHandle;
  Uint8 colour[3] = {};
  bool failed = SDL_GetTextureColorMod(bitmap->texture, &colour[0], &colour[1], &colour[2]) != 0;
  // Failure still pushes three numbers, each -1, so the result count of 3 holds either way.
  for (Uint8 component : colour) PushNumber(state, failed ? kFailedValue : component);
  return 3;
}
