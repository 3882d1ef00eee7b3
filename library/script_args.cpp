// How every `sdl` command reads an integer, a display and a video-bitmap argument.
#include "library/script_args.h"

#include "plugin/plugin_info.h"
#include "plugin/values.h"

int32_t GetIntArg(void* state, int32_t index) {
  return TruncToInt32(hostApi->script->GetNumberArg(state, index));
}

void CopyHandleArg(void* state, int32_t index, HostHandle* handle) {
  hostApi->script->GetHandleArg(state, index, handle);
}

DisplayRecord* ResolveDisplay(const HostHandle* handle) {
  return static_cast<DisplayRecord*>(hostApi->graphics->FindDisplay(handle, 0));
}

// Hosts before 7.1 cannot look video bitmaps up for scripts; nothing resolves then.
VideoBitmap* ResolveTexture(const HostHandle* handle) {
  if (!hostApi71) return nullptr;
  return static_cast<VideoBitmap*>(hostApi->graphics->FindVideoBitmap(handle, 0));
}

DisplayRecord* ResolveDisplayArg(void* state, int32_t index) {
  HostHandle handle = {};
  CopyHandleArg(state, index, &handle);
  return ResolveDisplay(&handle);
}

VideoBitmap* ResolveTextureArg(void* state, int32_t index) {
  HostHandle handle = {};
  CopyHandleArg(state, index, &handle);
  return ResolveTexture(&handle);
}
