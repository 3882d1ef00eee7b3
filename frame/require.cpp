// RequirePlugin: the script's options, SDL start-up and the claim of the host's adapters.
#include <SDL.h>

#include "audio/audio_channel.h"
#include "display/display_record.h"
#include "plugin/entry_points.h"
#include "plugin/options.h"
#include "plugin/plugin_info.h"

namespace {

constexpr uint32_t kMaskAlways = 0x2489;
constexpr uint32_t kMaskBitmap = 0x4020;
constexpr uint32_t kMaskVideoBitmap = 0x16;
constexpr uint32_t kMaskDoubleBuffer = 0x40;

}  // namespace

// Returns 0 or the first error code met. The options are read first because the flags below decide
// what is started and claimed.
int32_t RequirePlugin(void*, void*, void*, void*, const TagItem* tags) {
  const char* renderDriver = nullptr;
  if (tags != nullptr) {
    for (const TagItem* item = tags; item->tag != 0; ++item) {
      // Other tags and empty values are passed over. With several option lists, a later one can
      // replace the driver name of an earlier one.
      if (item->tag != kRequireTagOptions || item->value == 0) continue;
      int32_t result =
          ReadRequireOptions(reinterpret_cast<const OptionNode*>(item->value), &renderDriver);
      if (result != 0) return result;
    }
  }

  if (!OpenSdlLibrary()) return errNoSdl;

  uint32_t initFlags = kSdlInitFlags | (useAudioAdapter ? kSdlInitAudio : 0);
  if (SDL_Init(initFlags) != 0) return errSdlInit;

  if (renderDriver != nullptr) {
    if (hostApi->core->CompareStrings(renderDriver, "rpi") == 0)
      SDL_VideoInit("RPI");
    else
      SDL_SetHint("SDL_RENDER_DRIVER", renderDriver);
  }
  // From here on ClosePlugin calls SDL_Quit, even if one of the claims below fails.
  sdlInitialised = 1;

  // With only the bitmap and double-buffer adapters the mask is 0x2489 | 0x4020 | 0x40 = 0x64E9.
  uint32_t mask = kMaskAlways;
  if (useBitmapAdapter) mask |= kMaskBitmap;
  if (useVideoBitmapAdapter) mask |= kMaskVideoBitmap;
  if (useDoubleBufferAdapter) mask |= kMaskDoubleBuffer;

  // The zeroed second item ends the list unless the video bitmap adapter fills it, and then the
  // third one does.
  TagItem displayTags[3] = {{1, 10}, {0, 0}, {0, 0}};
  if (useVideoBitmapAdapter) displayTags[1] = {3, 55};
  int32_t result = hostApi->graphics->ActivateDisplayAdapter(pluginInfo, mask, displayTags);
  if (result != 0) return result;

  if (useAudioAdapter) {
    const TagItem audioTags[] = {
        {kAudioTagBlockFrames, kRequestedBlockFrames}, {kAudioTagChannels, kChannelCount}, {0, 0}};
    result = hostApi->audio->SetAudioAdapter(pluginInfo, kAudioAdapterClaim, audioTags);
    if (result != 0) return result;
  }

  hostApi->runtime->GetCurrentTime(&eventPollTime);
  return 0;
}
