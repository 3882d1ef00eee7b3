// The host's interface: the records the host and the plug-in exchange and the service tables the
// host hands to InitPlugin. The host stand-in (host/) implements these tables; the plug-in calls
// them through the global `hostApi`.
#pragma once

#include <cstddef>
#include <cstdint>

struct PluginInfo;

// One item of a tag list; a list ends at tag 0. Values that carry an address are pointer-sized.
struct TagItem {
  uint32_t tag;
  uintptr_t value;
};
static_assert(sizeof(TagItem) == 16);
static_assert(offsetof(TagItem, value) == 8);

struct TimeValue {
  uint32_t seconds;
  uint32_t microseconds;
};
static_assert(sizeof(TimeValue) == 8);

// The host's lock record for a bitmap (host bitmaps and the plug-in's memory bitmaps alike).
struct BitMapLock {
  void* base;
  int32_t modulo;
  int32_t pixelFormat;
  int32_t bytesPerPixel;
  int32_t width;
  int32_t height;
};
static_assert(sizeof(BitMapLock) == 32);
static_assert(offsetof(BitMapLock, modulo) == 8);
static_assert(offsetof(BitMapLock, height) == 24);

// A handle of a script object, copied by GetHandleArg and turned back into a plug-in record by
// FindDisplay or FindVideoBitmap.
struct HostHandle {
  unsigned char bytes[8];
};

// A host event record as PostEvent receives it: the display it concerns, then up to five words
// whose meaning depends on the event type.
struct HostEventRecord {
  void* display;
  int32_t words[5];
};
static_assert(offsetof(HostEventRecord, words) == 8);

using HostCallbackFunc = void (*)(uint32_t value);

struct CoreServices {
  void* (*AllocMem)(size_t size);
  void* (*AllocMemZeroed)(size_t count, size_t size);
  void (*FreeMem)(void* block);
  int32_t (*CompareStrings)(const char* a, const char* b);
};

struct RuntimeServices {
  int32_t (*RegisterErrorMessage)(const char* text);
  void (*SetErrorArgument)(const char* text);
  void (*GetCurrentTime)(TimeValue* now);
  void (*SubtractTime)(TimeValue* a, const TimeValue* b);
  void (*FreeHostPixels)(void* block);
  int32_t (*RegisterHostCallback)(int32_t kind, HostCallbackFunc function, uintptr_t reserved);
  int32_t (*ServiceHost)(void* ctx, int32_t what, void* arg);
  int32_t (*PostEvent)(void* hostDisplay, int32_t type, const HostEventRecord* record,
                       uintptr_t reserved);
  char* (*ConvertString)(const char* text, int32_t from, int32_t to, uintptr_t reserved);
  void (*FreeString)(char* text);
};

struct GraphicsServices {
  int32_t (*ActivateDisplayAdapter)(PluginInfo* info, uint32_t mask, const TagItem* tags);
  void* (*LockHostBitMap)(void* bitmap, uintptr_t reserved, BitMapLock* lock, uintptr_t reserved2);
  void (*UnLockHostBitMap)(void* handle);
  int32_t (*GetDisplayScaling)(void* display, const TagItem* tags);
  int32_t (*RefreshDisplay)(void* display, int32_t a, int32_t b);
  void* (*FindDisplay)(const HostHandle* handle, int32_t reserved);
  int32_t (*RawRectFill)(uint32_t* pixels, int32_t x, int32_t y, int32_t width, int32_t height,
                         uint32_t colour, int32_t one, const TagItem* tags);
  int32_t (*RawWritePixel)(uint32_t* pixels, int32_t x, int32_t y, uint32_t colour, int32_t one,
                           const TagItem* tags);
  int32_t (*RawLine)(uint32_t* pixels, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     uint32_t colour, int32_t one, const TagItem* tags);
  uint32_t* (*ReadHostBitMap)(void* bitmap, void* mask, void* alpha, const TagItem* tags);
  void* (*FindVideoBitmap)(const HostHandle* handle, int32_t reserved);
};

struct AudioServices {
  int32_t (*SetAudioAdapter)(PluginInfo* info, int32_t what, const TagItem* tags);
};

// Script operations; the first argument is always the host's script state.
struct ScriptServices {
  int32_t (*GetArgCount)(void* state);
  void (*SetStackTop)(void* state, int32_t index);
  void (*PushValue)(void* state, int32_t index);
  int32_t (*IsNumber)(void* state, int32_t index);
  int32_t (*GetType)(void* state, int32_t index);
  double (*ToNumber)(void* state, int32_t index);
  void (*PushNumber)(void* state, double value);
  void (*PushString)(void* state, const char* text);
  void (*GetTable)(void* state, int32_t index);
  void (*RaiseError)(void* state, int32_t code);
  const char* (*GetStringArg)(void* state, int32_t index, size_t* length);
  double (*GetNumberArg)(void* state, int32_t index);
  double (*GetOptNumberArg)(void* state, int32_t index, double fallback);
  void (*CheckTableArg)(void* state, int32_t index);
  void (*GetHandleArg)(void* state, int32_t index, HostHandle* handle);
};

struct TextServices {
  int32_t (*CountChars)(const char* text);
  uint32_t (*DecodeNextChar)(const char* text, int32_t* offset);
};

struct HostApi {
  int32_t version;
  int32_t revision;
  CoreServices* core;
  RuntimeServices* runtime;
  GraphicsServices* graphics;
  AudioServices* audio;
  ScriptServices* script;
  TextServices* text;
};
static_assert(offsetof(HostApi, core) == 8);
static_assert(offsetof(HostApi, text) == 48);

// The host's fixed error codes.
constexpr int32_t kErrNoMemory = 1000;
constexpr int32_t kErrQuit = 1003;
constexpr int32_t kErrBadHandle = 1041;
constexpr int32_t kErrWrongMode = 1055;
constexpr int32_t kErrMissingField = 1159;
constexpr int32_t kErrUnknownOption = 1222;
constexpr int32_t kErrNoJoystick = 1385;
constexpr int32_t kErrPortNotOpened = 1405;
constexpr int32_t kErrBackBuffer = 1522;
constexpr int32_t kErrNoMonitors = 1558;

// Tags of ReadHostBitMap.
constexpr uint32_t kReadTagX = 1;
constexpr uint32_t kReadTagY = 2;
constexpr uint32_t kReadTagWidth = 3;
constexpr uint32_t kReadTagHeight = 4;
constexpr uint32_t kReadTagPens = 5;
constexpr uint32_t kReadTagPalette = 6;
constexpr uint32_t kReadTagTransparentPen = 7;

// Tags of the raw drawing services (RawRectFill, RawWritePixel, RawLine). The row height is the
// plug-in's addition, so that the host can clip to the buffer.
constexpr uint32_t kRawTagFormat = 1;
constexpr uint32_t kRawTagRowLength = 2;
constexpr uint32_t kRawTagHeight = 3;

// Script value types GetType reports.
constexpr int32_t kScriptTypeNothing = 0;
constexpr int32_t kScriptTypeTable = 5;

// The host's pixel format codes.
constexpr int32_t kPixelFormatArgb = 10;
constexpr int32_t kPixelFormatPens = 14;
constexpr int32_t kPixelFormatBits = 15;
