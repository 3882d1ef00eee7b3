// The 58 entry points the host looks up by name, in the order of the plug-in's entry table, with
// their signatures. The plug-in declares and defines them; the host calls them through the
// function pointer types <Name>Fn declared here.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "plugin/host_api.h"
#include "plugin/plugin_info.h"

// Declaring these structs without their members is enough for the pointers in the signatures
// below; code that reads a member needs the full definition, as the texture commands do for
// `bitmap->texture`. OpenDisplay returns a DisplayRecord, and the display calls take it back as
// their first parameter. ResolveDisplay casts the host's untyped lookup result to this same type,
// so the pointer found there must really be a DisplayRecord.
struct DisplayRecord;
// AllocVideoBitMap returns this type and FreeVideoBitMap takes it back; script commands reach it
// through ResolveTexture. It is unrelated to SoftBitmap, so the compiler rejects one in place of
// the other wherever the parameter is typed. BltBitMap, RectFill, WritePixel and Line take `void*`
// instead, and there the compiler cannot tell what kind of object was passed.
struct VideoBitmap;
// Belongs to AllocBitMap, FreeBitMap, LockBitMap and GetBitMapAttr. UnLockBitMap takes a plain
// `void*`, so the compiler does not check that its argument matches what the lock call used.
struct SoftBitmap;
// Declared ahead of AudioFeedFunc, which names it. A channel is passed together with its device in
// the allocate, free and attribute calls, and the feed function receives both as well. The feed
// counts in frames, not bytes, both for the request and for its result.
struct AudioChannel;
// BltBitMap takes this through a pointer to const, so the callee reads its settings from it and
// does not use it to hand results back.
struct BltBitMapControl;
// The full definition is in library/script_args.h, which itself includes this header. Including it
// here would make the two headers depend on each other, so this declaration and the next two stand
// in for it.
struct CommandEntry;
// GetConstants returns a bare pointer without a count, so a reader depends on the closing row with
// a null name. Code that steps through the rows needs the full definition, since the row size, 24
// bytes, is unknown here.
struct ConstantEntry;
// Unlike the other two tables, this one has no closing row; its length is the number of commands.
// Whoever walks it must take that count from elsewhere and not look for a null text.
struct HelpStringEntry;

// The host function that supplies a channel's frames; returns the number of frames written.
using AudioFeedFunc = int32_t (*)(SDL_AudioDeviceID device, AudioChannel* channel, void* staging,
                                  int32_t frames, void* userData);

// X(name, result type, parameter list), in table order.
#define TARNWICK_ENTRY_POINTS(X)                                                                  \
  X(InitPlugin, int32_t, (PluginInfo * info, HostApi * api))                                      \
  X(ClosePlugin, void, ())                                                                        \
  X(GetBaseTable, const char*, ())                                                                \
  X(GetCommands, const CommandEntry*, ())                                                         \
  X(GetConstants, const ConstantEntry*, ())                                                       \
  X(GetHelpStrings, const HelpStringEntry*, ())                                                   \
  X(InitLibrary, int32_t, (void* state))                                                          \
  X(FreeLibrary, void, (void* state))                                                             \
  X(RequirePlugin, int32_t, (void* a, void* b, void* c, void* d, const TagItem* tags))            \
  X(HandleEvents, int32_t, (void* ctx))                                                           \
  X(WaitEvents, int32_t, (void* a, void* b, const TagItem* tags))                                 \
  X(ForceEventLoopIteration, int32_t, ())                                                         \
  X(DetermineBorderSizes, void,                                                                   \
    (void* a, int32_t* left, int32_t* right, int32_t* top, int32_t* bottom))                      \
  X(OpenDisplay, DisplayRecord*,                                                                  \
    (const char* title, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags,      \
     const TagItem* tags))                                                                        \
  X(CloseDisplay, int32_t, (DisplayRecord * d))                                                   \
  X(ChangeBufferSize, int32_t, (DisplayRecord * d, int32_t bufferWidth, int32_t bufferHeight))    \
  X(ShowHideDisplay, int32_t, (DisplayRecord * d, int32_t show))                                  \
  X(SizeMoveDisplay, int32_t,                                                                     \
    (DisplayRecord * d, int32_t x, int32_t y, int32_t width, int32_t height))                     \
  X(SetDisplayTitle, void, (DisplayRecord * d, const char* title))                                \
  X(ActivateDisplay, void, (DisplayRecord * d))                                                   \
  X(SetDisplayAttributes, int32_t, (DisplayRecord * d, const TagItem* tags))                      \
  X(CreatePointer, SDL_Cursor*,                                                                   \
    (const uint32_t* image, int32_t hotX, int32_t hotY, const int32_t* width,                     \
     const int32_t* height))                                                                      \
  X(FreePointer, void, (SDL_Cursor * pointer))                                                    \
  X(SetPointer, void, (DisplayRecord * d, int32_t type, SDL_Cursor * pointer))                    \
  X(ShowHidePointer, int32_t, (DisplayRecord * d, int32_t show))                                  \
  X(MovePointer, void, (DisplayRecord * d, int32_t x, int32_t y))                                 \
  X(GetMousePos, void, (DisplayRecord * d, int32_t * x, int32_t * y))                             \
  X(GetQualifiers, uint32_t, (DisplayRecord * d))                                                 \
  X(BltBitMap, void,                                                                              \
    (void* source, void* destination, const BltBitMapControl* control, uint32_t flags))           \
  X(RectFill, void,                                                                               \
    (void* destination, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,     \
     uint32_t flags))                                                                             \
  X(WritePixel, void, (void* destination, int32_t x, int32_t y, uint32_t colour, uint32_t flags)) \
  X(Line, void,                                                                                   \
    (void* destination, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,          \
     uint32_t flags))                                                                             \
  X(BeginDoubleBuffer, int32_t, (DisplayRecord * d))                                              \
  X(EndDoubleBuffer, int32_t, (DisplayRecord * d))                                                \
  X(Flip, int32_t, (DisplayRecord * d))                                                           \
  X(Cls, int32_t, (DisplayRecord * d, uint32_t colour))                                           \
  X(Sleep, int32_t, ())                                                                           \
  X(VWait, void, ())                                                                              \
  X(GetMonitorInfo, int32_t, (int32_t type, int32_t monitor, void** list))                        \
  X(FreeMonitorInfo, void, (int32_t type, void* list))                                            \
  X(GrabScreenPixels, void*, ())                                                                  \
  X(FreeGrabScreenPixels, void, ())                                                               \
  X(AllocVideoBitMap, VideoBitmap*,                                                               \
    (int32_t width, int32_t height, uint32_t flags, const TagItem* tags))                         \
  X(FreeVideoBitMap, void, (VideoBitmap * bitmap))                                                \
  X(DoVideoBitMapMethod, int32_t, (VideoBitmap * bitmap, int32_t method, uint32_t value))         \
  X(ReadVideoPixels, uint32_t*, (VideoBitmap * bitmap, const TagItem* tags))                      \
  X(FreeVideoPixels, void, (uint32_t * pixels))                                                   \
  X(AllocBitMap, SoftBitmap*,                                                                     \
    (int32_t type, int32_t width, int32_t height, uint32_t flags, const TagItem* tags))           \
  X(FreeBitMap, void, (SoftBitmap * bitmap))                                                      \
  X(LockBitMap, SoftBitmap*, (SoftBitmap * bitmap, void* unused, BitMapLock* lock))               \
  X(UnLockBitMap, void, (void* unused))                                                           \
  X(GetBitMapAttr, int32_t, (SoftBitmap * bitmap, int32_t attribute))                             \
  X(OpenAudio, SDL_AudioDeviceID, ())                                                             \
  X(CloseAudio, void, (SDL_AudioDeviceID device))                                                 \
  X(AllocAudioChannel, AudioChannel*,                                                             \
    (SDL_AudioDeviceID device, uint32_t format, int32_t frequency, int32_t volume,                \
     AudioFeedFunc feed, void* unused, void* userData))                                           \
  X(FreeAudioChannel, void, (SDL_AudioDeviceID device, AudioChannel * channel))                   \
  X(SetChannelAttributes, int32_t,                                                                \
    (SDL_AudioDeviceID device, AudioChannel * channel, const TagItem* tags))                      \
  X(GetExtensions, int32_t, (int32_t kind))

// Builds a function pointer type from one row: X(Flip, int32_t, (DisplayRecord * d)) becomes
// `using FlipFn = int32_t(*) (DisplayRecord * d);`. The parameter list carries its own
// parentheses, which keeps its commas from splitting the macro's arguments and lets it serve
// directly as the parameter list of the type. An entry without parameters must therefore still
// pass `()`.
#define TARNWICK_DECLARE_FN_TYPE(name, result, params) using name##Fn = result(*) params;
// The same list is expanded again below into the function declarations, so an entry's pointer type
// and its prototype cannot drift apart within one build. An address looked up by name carries no
// type, however: after a signature changes, the host and the plug-in must both be rebuilt from the
// same list, or the call goes through a pointer of the wrong type without any diagnostic. Each
// helper macro is undefined after use so that it does not leak into the files that include this
// header.
TARNWICK_ENTRY_POINTS(TARNWICK_DECLARE_FN_TYPE)
#undef TARNWICK_DECLARE_FN_TYPE

#define TARNWICK_DECLARE_ENTRY(name, result, params) result name params;
TARNWICK_ENTRY_POINTS(TARNWICK_DECLARE_ENTRY)
#undef TARNWICK_DECLARE_ENTRY
