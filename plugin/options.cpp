// RequirePlugin: the script's options, SDL start-up and the claim of the host's adapters.
#include <SDL.h>

#include "display/display_record.h"
#include "plugin/entry_points.h"
#include "plugin/options.h"
#include "plugin/plugin_info.h"
#include "plugin/values.h"

char scaleQuality[kScaleQualitySize] = "nearest";
int32_t useAudioAdapter = 1;
int32_t useBitmapAdapter = 0;
int32_t useVideoBitmapAdapter = 1;
int32_t useDoubleBufferAdapter = 1;
int32_t forceFullRefresh = 1;
int32_t useDesktopFullscreen = 0;
int32_t enableVsync = 1;
int32_t useSoftwareRenderer = 0;

namespace {

struct NumberOption {
  const char* name;
  int32_t* word;
};

constexpr NumberOption kNumberOptions[] = {
    {"useaudioadapter", &useAudioAdapter},
    {"usebitmapadapter", &useBitmapAdapter},
    {"usevideobitmapadapter", &useVideoBitmapAdapter},
    {"usedoublebufferadapter", &useDoubleBufferAdapter},
    {"forcefullrefresh", &forceFullRefresh},
    {"usedesktopfullscreen", &useDesktopFullscreen},
    {"enablevsync", &enableVsync},
    {"usesoftwarerenderer", &useSoftwareRenderer},
};

constexpr uint32_t kMaskAlways = 0x2489;
constexpr uint32_t kMaskBitmap = 0x4020;
constexpr uint32_t kMaskVideoBitmap = 0x16;
constexpr uint32_t kMaskDoubleBuffer = 0x40;

// Reads one option list into the option words. Returns 0, or 1222 for an unknown name.
int32_t ReadOptions(const OptionNode* node, const char** renderDriver) {
  for (; node != nullptr; node = node->next) {
    bool known = false;
    for (const NumberOption& option : kNumberOptions) {
      if (hostApi->core->CompareStrings(node->optionName, option.name) == 0) {
        *option.word = TruncToInt32(node->numberValue);
        known = true;
        break;
      }
    }
    if (known) continue;
    if (hostApi->core->CompareStrings(node->optionName, "renderdriver") == 0) {
      *renderDriver = node->stringValue;
      continue;
    }
    hostApi->runtime->SetErrorArgument(node->optionName);
    return kErrUnknownOption;
  }
  return 0;
}

}  // namespace

int32_t RequirePlugin(void*, void*, void*, void*, const TagItem* tags) {
  const char* renderDriver = nullptr;
  if (tags != nullptr) {
    for (const TagItem* item = tags; item->tag != 0; ++item) {
      if (item->tag != kRequireTagOptions || item->value == 0) continue;
      int32_t result = ReadOptions(reinterpret_cast<const OptionNode*>(item->value), &renderDriver);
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
  sdlInitialised = 1;

  uint32_t mask = kMaskAlways;
  if (useBitmapAdapter) mask |= kMaskBitmap;
  if (useVideoBitmapAdapter) mask |= kMaskVideoBitmap;
  if (useDoubleBufferAdapter) mask |= kMaskDoubleBuffer;

  TagItem displayTags[3] = {{1, 10}, {0, 0}, {0, 0}};
  if (useVideoBitmapAdapter) displayTags[1] = {3, 55};
  int32_t result = hostApi->graphics->ActivateDisplayAdapter(pluginInfo, mask, displayTags);
  if (result != 0) return result;

  if (useAudioAdapter) {
    const TagItem audioTags[] = {{1, 2048}, {2, 8}, {0, 0}};
    result = hostApi->audio->SetAudioAdapter(pluginInfo, 1, audioTags);
    if (result != 0) return result;
  }

  hostApi->runtime->GetCurrentTime(&eventPollTime);
  return 0;
}
