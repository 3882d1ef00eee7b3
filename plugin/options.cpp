// The options a script passes when it requires the plug-in: the option words and their reader.
#include "plugin/options.h"

#include "plugin/plugin_info.h"
#include "plugin/values.h"

// Keeps the numeric options as global words with defaults and overwrites them from the host's
// linked option list. ReadRequireOptions looks up each node's name in a table and stores through
// the matching row's pointer. Words whose option is absent keep their current value.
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

}  // namespace

int32_t ReadRequireOptions(const OptionNode* node, const char** renderDriver) {
  for (; node != nullptr; node = node->next) {
    bool known = false;
    for (const NumberOption& option : kNumberOptions) {
      // The number is truncated toward zero, so 0.9 stores 0; a repeated option overwrites the
      // earlier value.
      if (hostApi->core->CompareStrings(node->optionName, option.name) == 0) {
        *option.word = TruncToInt32(node->numberValue);
        known = true;
        break;
      }
    }
    if (known) continue;
    // Only the pointer is passed on, so the string must outlive its use; without this option
    // *renderDriver stays untouched.
    if (hostApi->core->CompareStrings(node->optionName, "renderdriver") == 0) {
      *renderDriver = node->stringValue;
      continue;
    }
    // Reading stops here, but words set by earlier nodes keep their new values.
    hostApi->runtime->SetErrorArgument(node->optionName);
    return kErrUnknownOption;
  }
  return 0;
}
