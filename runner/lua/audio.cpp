// The sound side of the `tarnwick` table: the audio device, sounds from sound files (whole or
// streamed, runner/sound_files.h) or a tone generator in one of the six sample formats, and
// channels fed by the host.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "plugin/interface.h"
#include "plugin/values.h"
#include "runner/lua/args.h"
#include "runner/session/clock.h"
#include "runner/session/pulled_sound.h"
#include "runner/media/sound_files.h"
#include "runner/model/state.h"

namespace runner {
namespace {

constexpr char kSoundObjectType[] = "tarnwick.sound";
constexpr char kChannelObjectType[] = "tarnwick.channel";

constexpr int32_t kUnityVolume = 64;
// A channel whose feed ran out has played its last block well within this time.
constexpr uint64_t kDrainMicroseconds = 250000;
constexpr double kMaxToneSeconds = 600.0;

const SampleFormat* CheckFormat(const Options& options, const char* fallback) {
  const char* name = options.String("format", fallback);
  if (name == nullptr) return nullptr;
  const SampleFormat* format = FormatNamed(name);
  if (format == nullptr)
    options.Error("format",
                  "unknown sample format '%s' (u8_mono, u8_stereo, s8_mono, s8_stereo, "
                  "s16_mono, s16_stereo)",
                  name);
  return format;
}

// ---- Sound objects ------------------------------------------------------------------------------

using SoundRef = std::shared_ptr<const SoundData>;

SoundRef** NewSoundObject(lua_State* L) {
  return NewOwnedObject<SoundRef, kSoundObjectType>(L);
}

SoundRef& CheckSound(lua_State* L, int index) {
  auto** slot = static_cast<SoundRef**>(luaL_testudata(L, index, kSoundObjectType));
  if (slot == nullptr) TypeError(L, index, "sound");
  if (*slot == nullptr) ArgError(L, index, "the sound is empty");
  return **slot;
}

// ---- Channels -----------------------------------------------------------------------------------

// Frees the channel, then the playback: a streamed sound's decoding thread is stopped and joined
// once the feed can no longer run.
void FreePlayback(Runner& runner, Playback* playback) {
  runner.plugin.entries.FreeAudioChannel(runner.audioDevice, playback->channel);
  std::erase_if(runner.playbacks, [playback](const auto& p) { return p.get() == playback; });
}

// Channels whose sound ended and has been played out are given back, so that the eight channels
// serve any number of sounds one after the other.
void ReclaimEndedChannels(Runner& runner) {
  uint64_t now = ClockMicroseconds();
  std::vector<Playback*> done;
  for (const auto& playback : runner.playbacks)
    if (playback->ended.load() && now - playback->endedAt.load() >= kDrainMicroseconds)
      done.push_back(playback.get());
  for (Playback* playback : done) FreePlayback(runner, playback);
}

Playback* TestChannel(lua_State* L, int index, bool* isChannel) {
  auto* id = static_cast<uint64_t*>(luaL_testudata(L, index, kChannelObjectType));
  *isChannel = id != nullptr;
  if (id == nullptr) return nullptr;
  for (const auto& playback : CurrentRunner().playbacks)
    if (playback->id == *id) return playback.get();
  return nullptr;
}

Playback* CheckChannel(lua_State* L, int index) {
  bool isChannel = false;
  Playback* playback = TestChannel(L, index, &isChannel);
  if (!isChannel) TypeError(L, index, "channel");
  return playback;
}

// ---- The audio device ---------------------------------------------------------------------------

// Runs `open` with standard error sent nowhere: a sound library that finds no sound card says so
// in many lines of its own, and the runner says it in one.
template <typename Open>
SDL_AudioDeviceID Quietly(Open openAudio) {
  QuietStandardError quiet;
  return openAudio();
}

// Restarts SDL's audio with the driver `name` (null: SDL's own choice).
void RestartAudio(const char* name) {
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (name != nullptr)
    setenv("SDL_AUDIODRIVER", name, 1);
  else
    unsetenv("SDL_AUDIODRIVER");
  SDL_InitSubSystem(SDL_INIT_AUDIO);
}

// Opens the device through the plug-in. With real windows and no recording the sound output is
// looked for now, on the first opening: SDL picks it; when none answers, the dummy driver plays
// the mix at the pace of real time instead, unheard, and the run goes on.
SDL_AudioDeviceID OpenDevice(lua_State* L, Runner& runner) {
  auto openAudio = PLUGIN_ENTRY(L, OpenAudio);
  // On the stepped clock the host pulls the mixer itself and keeps what it pulled.
  bool recording = !runner.options.wavPath.empty() && !ClockStepped();
  if (recording && !runner.recording.Start())
    FunctionError(L, "cannot record the sound (%s)", std::strerror(errno));
  if (!runner.soundOutputDeferred) return openAudio();
  runner.soundOutputDeferred = false;
  SDL_AudioDeviceID device = Quietly([&] {
    RestartAudio(nullptr);
    return openAudio();
  });
  if (device != 0) return device;
  std::fprintf(stderr, "tarnwick-host: no sound output answers; the sound is not heard\n");
  RestartAudio("dummy");
  return openAudio();
}

int32_t CheckVolume(const Options& options, const char* key, lua_Number fallback) {
  lua_Number value = options.Number(key, fallback);
  if (!(value >= 0 && value <= kUnityVolume)) options.Error(key, "volume must be 0 to 64");
  return static_cast<int32_t>(value);
}

// ---- Functions ----------------------------------------------------------------------------------

int OpenAudioFn(lua_State* L) {
  Runner& runner = CurrentRunner();
  EnsureRequired(L);
  if (runner.audioDevice != 0) return 0;
  runner.audioDevice = OpenDevice(L, runner);
  if (runner.audioDevice == 0) {
    runner.recording.Finish();
    FunctionError(L, "cannot open the audio device (%s)", SDL_GetError());
  }
  return 0;
}

int CloseAudioFn(lua_State*) {
  CloseAudioDevice(CurrentRunner());
  return 0;
}

// A sound file read whole, or described for streaming; errors name the file and libsndfile's
// reason.
int LoadSound(lua_State* L) {
  const char* path = ArgString(L, 1);
  Options options(L, 2, {"format", "stream"});
  const SampleFormat* format = CheckFormat(options, nullptr);
  bool stream = options.Boolean("stream", false);
  SoundRef** slot = NewSoundObject(L);
  char message[512] = "";
  {
    auto sound = std::make_shared<SoundData>();
    std::string error;
    bool loaded = stream ? DescribeStreamedSound(path, format, sound.get(), &error)
                         : LoadSoundFile(path, format, sound.get(), &error);
    if (loaded)
      *slot = new SoundRef(std::move(sound));
    else
      std::snprintf(message, sizeof message, "%s", error.c_str());
  }
  if (*slot == nullptr) FunctionError(L, "%s", message);
  return 1;
}

double Wave(const char* shape, double phase) {
  double cycle = phase - std::floor(phase);
  if (std::strcmp(shape, "square") == 0) return cycle < 0.5 ? 1.0 : -1.0;
  if (std::strcmp(shape, "triangle") == 0) return cycle < 0.5 ? 4 * cycle - 1 : 3 - 4 * cycle;
  if (std::strcmp(shape, "saw") == 0) return 2 * cycle - 1;
  return std::sin(2 * std::numbers::pi * cycle);
}

void Encode(const SampleFormat& format, double value, uint8_t* frame) {
  value = std::clamp(value, -1.0, 1.0);
  for (int channel = 0; channel < format.channels; ++channel) {
    if (format.sdl == AUDIO_U8) {
      frame[channel] = static_cast<uint8_t>(128 + std::lround(value * 127));
    } else if (format.sdl == AUDIO_S8) {
      frame[channel] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(value * 127)));
    } else {
      auto sample = static_cast<int16_t>(std::lround(value * 32767));
      std::memcpy(frame + channel * 2, &sample, 2);
    }
  }
}

int Tone(lua_State* L) {
  Options options(L, 1, {"frequency", "seconds", "rate", "amplitude", "fade", "wave", "format"});
  double frequency = options.Finite("frequency", 440);
  double seconds = options.Finite("seconds", 1);
  double rate = options.Finite("rate", 48000);
  double amplitude = options.Finite("amplitude", 0.5);
  double fade = options.Finite("fade", 0.005);
  const char* shape = options.String("wave", "sine");
  const SampleFormat* format = CheckFormat(options, "s16_mono");
  if (std::strcmp(shape, "sine") != 0 && std::strcmp(shape, "square") != 0 &&
      std::strcmp(shape, "triangle") != 0 && std::strcmp(shape, "saw") != 0)
    options.Error("wave", "unknown wave '%s' (sine, square, triangle, saw)", shape);
  if (!(rate >= 1 && rate <= 192000)) options.Error("rate", "rate must be 1 to 192000");
  if (!(seconds >= 0 && seconds <= kMaxToneSeconds))
    options.Error("seconds", "seconds must be 0 to %d", static_cast<int>(kMaxToneSeconds));
  SoundRef** slot = NewSoundObject(L);
  auto sound = std::make_shared<SoundData>();
  sound->format = format->code;
  sound->rate = static_cast<int32_t>(rate);
  sound->bytesPerFrame = format->bytesPerFrame;
  sound->frames = static_cast<size_t>(std::lround(seconds * sound->rate));
  sound->bytes.resize(sound->frames * static_cast<size_t>(format->bytesPerFrame));
  size_t fadeFrames = static_cast<size_t>(std::max(0.0, fade) * sound->rate);
  for (size_t i = 0; i < sound->frames; ++i) {
    double gain = 1.0;
    if (fadeFrames > 0) {
      gain = std::min(gain, static_cast<double>(i) / static_cast<double>(fadeFrames));
      gain = std::min(gain,
                      static_cast<double>(sound->frames - 1 - i) / static_cast<double>(fadeFrames));
    }
    double value = amplitude * gain * Wave(shape, frequency * static_cast<double>(i) / rate);
    Encode(*format, value, &sound->bytes[i * static_cast<size_t>(format->bytesPerFrame)]);
  }
  *slot = new SoundRef(std::move(sound));
  return 1;
}

int SoundInfo(lua_State* L) {
  const SoundData& sound = *CheckSound(L, 1);
  lua_createtable(L, 0, 5);
  lua_pushstring(L, FormatOf(sound.format).name);
  lua_setfield(L, -2, "format");
  SetInteger(L, "rate", sound.rate);
  SetInteger(L, "frames", static_cast<lua_Integer>(sound.frames));
  lua_pushnumber(L, sound.rate > 0 ? static_cast<double>(sound.frames) / sound.rate : 0.0);
  lua_setfield(L, -2, "seconds");
  SetBoolean(L, "stream", sound.streamed);
  return 1;
}

int Play(lua_State* L) {
  Runner& runner = CurrentRunner();
  SoundRef& sound = CheckSound(L, 1);
  Options options(L, 2, {"volume", "rate", "loop"});
  int32_t volume = CheckVolume(options, "volume", kUnityVolume);
  double rate = options.Number("rate", sound->rate);
  bool loop = options.Boolean("loop", false);
  if (!(rate >= 0 && rate <= 1e6)) options.Error("rate", "rate must be 0 to 1000000");
  if (runner.audioDevice == 0) FunctionError(L, "open the audio device first (open_audio)");
  ReclaimEndedChannels(runner);

  auto allocChannel = PLUGIN_ENTRY(L, AllocAudioChannel);

  auto* id = static_cast<uint64_t*>(lua_newuserdatauv(L, sizeof(uint64_t), 0));
  *id = 0;
  luaL_setmetatable(L, kChannelObjectType);
  char message[512] = "no free channel (eight sounds play at most)";
  {
    auto playback = std::make_unique<Playback>();
    playback->id = runner.nextPlaybackId++;
    playback->sound = sound;
    playback->loop = loop;
    std::string error;
    // Each playback of a streamed sound reads the file on its own.
    if (sound->streamed) playback->stream = SoundStream::Open(*sound, loop, &error);
    if (sound->streamed && playback->stream == nullptr) {
      std::snprintf(message, sizeof message, "%s", error.c_str());
    } else {
      playback->channel =
          allocChannel(runner.audioDevice, playback->sound->format, static_cast<int32_t>(rate),
                       volume, &FeedPlayback, nullptr, playback.get());
    }
    if (playback->channel != nullptr) {
      *id = playback->id;
      runner.playbacks.push_back(std::move(playback));
    }
  }
  if (*id == 0) FunctionError(L, "%s", message);
  return 1;
}

int SetVolume(lua_State* L) {
  Runner& runner = CurrentRunner();
  Playback* playback = CheckChannel(L, 1);
  lua_Number value = ArgNumber(L, 2);
  if (!(value >= 0 && value <= kUnityVolume)) ArgError(L, 2, "volume must be 0 to 64");
  if (playback == nullptr) return 0;
  const TagItem tags[] = {{kChannelTagVolume, static_cast<uintptr_t>(value)}, {0, 0}};
  PLUGIN_ENTRY(L, SetChannelAttributes)(runner.audioDevice, playback->channel, tags);
  return 0;
}

int Stop(lua_State* L) {
  Playback* playback = CheckChannel(L, 1);
  if (playback != nullptr) FreePlayback(CurrentRunner(), playback);
  return 0;
}

int Playing(lua_State* L) {
  Playback* playback = CheckChannel(L, 1);
  lua_pushboolean(L, playback != nullptr && !playback->ended.load());
  return 1;
}

const luaL_Reg kFunctions[] = {{"open_audio", &OpenAudioFn}, {"close_audio", &CloseAudioFn},
                               {"load_sound", &LoadSound},   {"tone", &Tone},
                               {"sound_info", &SoundInfo},   {"play", &Play},
                               {"set_volume", &SetVolume},   {"stop", &Stop},
                               {"playing", &Playing},        {nullptr, nullptr}};

}  // namespace

void AddAudioFunctions(lua_State* L) {
  luaL_newmetatable(L, kChannelObjectType);
  lua_pop(L, 1);
  AddFunctions(L, "tarnwick", kFunctions);
}

void CloseAudioDevice(Runner& runner) {
  if (runner.audioDevice == 0) return;
  PullSound();
  while (!runner.playbacks.empty()) FreePlayback(runner, runner.playbacks.back().get());
  runner.plugin.entries.CloseAudio(runner.audioDevice);
  ReleasePulledDevice();
  runner.audioDevice = 0;
  runner.recording.Finish();
}

}  // namespace runner
