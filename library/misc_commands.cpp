// Commands that need no input device and draw nothing: scale quality, offscreen rendering of
// video bitmaps, and SDL's version, error message and driver names.
#include <cstring>

#include "display/display_record.h"
#include "library/script_args.h"
#include "plugin/options.h"
#include "plugin/plugin_info.h"
#include "render/render_target.h"

namespace {

constexpr char kUnknownDriver[] = "unknown";

}  // namespace

// A text longer than the buffer keeps its first kScaleQualitySize - 1 characters.
int32_t SetScaleQuality(void* state) {
  const char* quality = hostApi->script->GetStringArg(state, 1, nullptr);
  size_t length = quality != nullptr ? strnlen(quality, kScaleQualitySize - 1) : 0;
  if (length > 0) std::memcpy(scaleQuality, quality, length);
  scaleQuality[length] = '\0';
  SDL_SetHint("SDL_RENDER_SCALE_QUALITY", scaleQuality);
  return 0;
}

int32_t EnableOffscreenRender(void* state) {
  offscreenRender = GetIntArg(state, 1);
  return 0;
}

int32_t GetVersion(void* state) {
  SDL_version version = {};
  SDL_GetVersion(&version);
  hostApi->script->PushNumber(state, version.major);
  hostApi->script->PushNumber(state, version.minor);
  hostApi->script->PushNumber(state, version.patch);
  return 3;
}

int32_t GetError(void* state) {
  hostApi->script->PushString(state, SDL_GetError());
  return 1;
}

int32_t ClearError(void*) {
  SDL_ClearError();
  return 0;
}

int32_t GetCurrentVideoDriver(void* state) {
  const char* driver = SDL_GetCurrentVideoDriver();
  hostApi->script->PushString(state, driver != nullptr ? driver : kUnknownDriver);
  return 1;
}

int32_t GetCurrentRenderDriver(void* state) {
  DisplayRecord* d = ResolveDisplayArg(state, 1);
  if (d == nullptr) return kErrBadHandle;
  SDL_RendererInfo info = {};
  const char* name = kUnknownDriver;
  if (SDL_GetRendererInfo(d->renderer, &info) == 0 && info.name != nullptr) name = info.name;
  hostApi->script->PushString(state, name);
  return 1;
}
