// The options a script passes when it requires the plug-in, and the option record the host hands
// over for each of them.
#pragma once

#include <cstddef>
#include <cstdint>

struct OptionNode {
  OptionNode* next;
  const char* optionName;
  const char* stringValue;
  void* unused;
  double numberValue;
};
static_assert(offsetof(OptionNode, optionName) == 8);
static_assert(offsetof(OptionNode, stringValue) == 16);
static_assert(offsetof(OptionNode, numberValue) == 32);

constexpr size_t kScaleQualitySize = 256;

extern char scaleQuality[kScaleQualitySize];
extern int32_t useAudioAdapter;
extern int32_t useBitmapAdapter;
extern int32_t useVideoBitmapAdapter;
extern int32_t useDoubleBufferAdapter;
extern int32_t forceFullRefresh;
extern int32_t useDesktopFullscreen;
extern int32_t enableVsync;
extern int32_t useSoftwareRenderer;

// Reads one option list into the option words, and the render driver's name into *renderDriver.
// Returns 0, or kErrUnknownOption (with the name as the host's error argument) for an unknown name.
int32_t ReadRequireOptions(const OptionNode* node, const char** renderDriver);

// Tag 2 of the require call's tag list points at the first OptionNode of a list.
constexpr uint32_t kRequireTagOptions = 2;

constexpr uint32_t kSdlInitFlags = 0x2221;  // timer, video, joystick, game controller
constexpr uint32_t kSdlInitAudio = 0x10;
