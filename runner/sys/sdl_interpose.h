// sys/: what the runner needs of the system and of SDL's linking: messages, files, libX11.
//
// SDL functions the program puts itself in front of. tarnwick-host defines them
// (sys/sdl_overrides.cpp, linked into the program itself, not into a library: an object file of a
// static library is linked only when something refers to it, and nothing does) and exports them,
// so the plug-in, which finds its SDL functions in the program first, calls them. Each calls the
// interposer the run under way has set, or SDL's own function.
#pragma once

#include <SDL.h>

namespace runner {

using PollEventFn = int (*)(SDL_Event*);
using OpenAudioDeviceFn = SDL_AudioDeviceID (*)(const char*, int, const SDL_AudioSpec*,
                                                SDL_AudioSpec*, int);
using GetMouseStateFn = Uint32 (*)(int*, int*);
using CreateWindowFn = SDL_Window* (*)(const char*, int, int, int, int, Uint32);

struct SdlInterposers {
  void* context = nullptr;  // handed to each interposer
  int (*pollEvent)(void* context, SDL_Event* event, PollEventFn real) = nullptr;
  SDL_AudioDeviceID (*openAudioDevice)(void* context, const char* device, int capture,
                                       const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                       int allowedChanges, OpenAudioDeviceFn real) = nullptr;
  Uint32 (*getMouseState)(void* context, int* x, int* y, GetMouseStateFn real) = nullptr;
  SDL_Window* (*createWindow)(void* context, const char* title, int x, int y, int width, int height,
                              Uint32 flags, CreateWindowFn real) = nullptr;
};

// The interposers of the run under way (all null outside a run). Set and read on the main
// thread.
void SetSdlInterposers(const SdlInterposers& interposers);
void ClearSdlInterposers();
const SdlInterposers& CurrentSdlInterposers();

// Whether the connection to the X server was lost. SDL's event pump then takes the empty answers
// of the dead connection for real ones: from then on no event is pumped or polled, and nothing
// is read from or drawn into a window. Process-wide, as the connection is; callable from any
// thread.
void MarkXConnectionLost();
bool XConnectionLost();

}  // namespace runner
