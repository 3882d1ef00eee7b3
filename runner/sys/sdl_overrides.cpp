// sys/: what the runner needs of the system and of SDL's linking: messages, files, libX11.
//
// The SDL functions tarnwick-host puts in front of SDL's own (runner/sys/sdl_interpose.h). This
// file belongs to the program's own sources; the link exports each function by name.
#include <dlfcn.h>

#include "runner/sys/sdl_interpose.h"

namespace {

// RTLD_NEXT starts the search after the object that holds this code, so it finds SDL's own
// definition and not the override of the same name, which would call itself without end. The
// result is null when no later object has the name. The cast is unchecked, so F must match SDL's
// signature.
template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

using namespace runner;

extern "C" int SDL_PollEvent(SDL_Event* event) {
  static const auto real = Real<PollEventFn>("SDL_PollEvent");
  // Once the X connection is lost the answer is 0, "no event", and neither SDL nor the hook is
  // entered.
  if (real == nullptr || XConnectionLost()) return 0;
  // The hooks are fetched on each call while `real` is looked up once. A hook is handed `real` so
  // that it can reach SDL without coming back through this override.
  const SdlInterposers& i = CurrentSdlInterposers();
  return i.pollEvent != nullptr ? i.pollEvent(i.context, event, real) : real(event);
}

extern "C" void SDL_PumpEvents(void) {
  static const auto real = Real<void (*)()>("SDL_PumpEvents");
  if (real != nullptr && !XConnectionLost()) real();
}

extern "C" SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int capture,
                                                 const SDL_AudioSpec* desired,
                                                 SDL_AudioSpec* obtained, int allowedChanges) {
  static const auto real = Real<OpenAudioDeviceFn>("SDL_OpenAudioDevice");
  // The comma drops SDL_SetError's -1 and returns 0, SDL's failure value here; -1 turned into an
  // unsigned device id would pass for an opened device.
  if (real == nullptr) return SDL_SetError("SDL_OpenAudioDevice not found"), 0;
  const SdlInterposers& i = CurrentSdlInterposers();
  return i.openAudioDevice != nullptr ? i.openAudioDevice(i.context, device, capture, desired,
                                                          obtained, allowedChanges, real)
                                      : real(device, capture, desired, obtained, allowedChanges);
}

extern "C" Uint32 SDL_GetMouseState(int* x, int* y) {
  static const auto real = Real<GetMouseStateFn>("SDL_GetMouseState");
  // No buttons are reported, and x and y are left unwritten.
  if (real == nullptr) return 0;
  const SdlInterposers& i = CurrentSdlInterposers();
  return i.getMouseState != nullptr ? i.getMouseState(i.context, x, y, real) : real(x, y);
}

extern "C" SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int width, int height,
                                        Uint32 flags) {
  static const auto real = Real<CreateWindowFn>("SDL_CreateWindow");
  if (real == nullptr) return SDL_SetError("SDL_CreateWindow not found"), nullptr;
  const SdlInterposers& i = CurrentSdlInterposers();
  return i.createWindow != nullptr
             ? i.createWindow(i.context, title, x, y, width, height, flags, real)
             : real(title, x, y, width, height, flags);
}
