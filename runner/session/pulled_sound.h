// Sound on the stepped clock. The host takes the audio device the plug-in opens: SDL gets a
// callback of the host's, and the host calls the plug-in's mixer itself, with the device's lock
// held as SDL would, for exactly the frames the stepped clock has reached at each pass. What a
// pass starts is then heard from the same sample in every run. The frames go to the --wav
// recording and, with a sound output, to the device, which plays them as they come.
//
// The plug-in finds SDL_OpenAudioDevice in the host program first (the program exports it), so
// the taking needs no change to the plug-in; with the real clock every call goes straight to SDL.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace runner {

// Whether devices opened from now on are taken (only while the clock is stepped).
void TakeAudioDevices(bool take);
// Frames pulled since the device opened; every pulled frame is also appended to `recording`
// when one is given.
void SetPulledSoundRecording(std::vector<uint8_t>* recording);
// Calls the mixer until the device has produced every frame up to the clock's time.
void PullSound();
// Forgets the device once the plug-in has closed it.
void ReleasePulledDevice();

}  // namespace runner
