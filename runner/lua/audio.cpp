// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// Sound: the audio device, sounds from sound files (whole or streamed) or a tone generator in one
// of the six sample formats, and channels fed by the host.
#include <memory>
#include <string>

#include "runner/lua/args.h"
#include "runner/lua/bindings.h"
#include "runner/lua/boundary.h"
#include "runner/lua/objects.h"
#include "runner/media/sound.h"
#include "runner/media/sound_reader.h"
#include "runner/media/tone.h"
#include "runner/model/errors.h"
#include "runner/model/playback.h"
#include "runner/model/run.h"

namespace runner {
namespace {

// Gives scripts sound and channel objects. LoadSound and Tone make sounds, which hold a shared
// reference to constant sample data; Play starts one and returns a channel, which holds just a
// numeric id. SetVolume, Stop and Playing look that id up again on each call, so a channel whose
// playback is gone is still accepted and then does nothing or reports false. Arguments are checked
// before anything is created or started, because a failed check leaves by longjmp.
constexpr char kSoundObjectType[] = "tarnwick.sound";
constexpr char kChannelObjectType[] = "tarnwick.channel";

// The top of the volume range and the default in Play. The error messages spell out 64, so they
// must change along with it.
constexpr int32_t kUnityVolume = 64;
// Tone uses a name's index here as the index into kWaves, so both arrays must keep the same order:
// "triangle" is 2 in each.
constexpr const char* kWaveNames[] = {"sine", "square", "triangle", "saw"};
constexpr Wave kWaves[] = {Wave::kSine, Wave::kSquare, Wave::kTriangle, Wave::kSaw};

using SoundRef = std::shared_ptr<const SoundData>;

const SampleFormat* ReadFormat(const Options& options, const char* fallback) {
  // -1 marks a missing option. A found index is used directly as the format number, so
  // kSampleFormatNames must follow the numbering of FormatOf.
  int index = options.Choice("format", "sample format", kSampleFormatNames, -1);
  if (index < 0) return fallback != nullptr ? FormatNamed(fallback) : nullptr;
  return &FormatOf(static_cast<uint32_t>(index));
}

SoundRef** NewSoundObject(lua_State* L) {
  return NewOwnedObject<SoundRef, kSoundObjectType>(L);
}

SoundRef& CheckSound(lua_State* L, int index) {
  auto** slot = static_cast<SoundRef**>(luaL_testudata(L, index, kSoundObjectType));
  if (slot == nullptr) TypeError(L, index, "sound");
  if (*slot == nullptr) ArgError(L, index, "the sound is empty");
  // A reference into the Lua object's own holder: it is valid while the sound stays reachable, as
  // it does in its argument slot.
  return **slot;
}

// The playback behind a channel object (null when it was stopped or reclaimed); an error for any
// other value.
Playback* CheckChannel(lua_State* L, int index) {
  auto* id = static_cast<uint64_t*>(luaL_testudata(L, index, kChannelObjectType));
  if (id == nullptr) TypeError(L, index, "channel");
  return FindPlayback(RunOf(L), *id);
}

int32_t OptionVolume(const Options& options, const char* key, lua_Number fallback) {
  lua_Number value = options.Number(key, fallback);
  // The negated form makes NaN fail as well. The fraction is cut after the test: 63.9 becomes 63,
  // while 64.5 is refused.
  if (!(value >= 0 && value <= kUnityVolume)) options.Error(key, "volume must be 0 to 64");
  return static_cast<int32_t>(value);
}

int OpenAudio(lua_State* L) {
  OpenAudioDevice(RunOf(L));
  return 0;
}

int CloseAudio(lua_State* L) {
  CloseAudioDevice(RunOf(L));
  return 0;
}

// A sound file read whole, or described for streaming; errors name the file and libsndfile's
// reason.
int LoadSound(lua_State* L) {
  const char* path = ArgString(L, 1);
  Options options(L, 2, {"format", "stream"});
  const SampleFormat* format = ReadFormat(options, nullptr);
  bool stream = options.Boolean("stream", false);
  // Created before `sound` and `error` exist: Lua may raise a memory error here, and its longjmp
  // would skip their destructors.
  SoundRef** slot = NewSoundObject(L);
  auto sound = std::make_shared<SoundData>();
  std::string error;
  bool loaded = stream ? DescribeStreamedSound(path, format, sound.get(), &error)
                       : LoadSoundFile(path, format, sound.get(), &error);
  // Thrown instead of raised through lua_error, so that unwinding destroys `sound` and `error`.
  if (!loaded) throw ScriptError(error);
  *slot = new SoundRef(std::move(sound));
  return 1;
}

int Tone(lua_State* L) {
  Options options(L, 1, {"frequency", "seconds", "rate", "amplitude", "fade", "wave", "format"});
  ToneSpec spec;
  spec.frequency = options.Finite("frequency", 440);
  spec.seconds = options.Finite("seconds", 1);
  spec.rate = options.Finite("rate", kMixRate);
  spec.amplitude = options.Finite("amplitude", 0.5);
  spec.fade = options.Finite("fade", 0.005);
  spec.wave = kWaves[options.Choice("wave", "wave", kWaveNames, 0)];
  spec.format = ReadFormat(options, "s16_mono");
  // Finite has already refused NaN and infinities. Frequency, amplitude and fade get no range
  // check here.
  if (!(spec.rate >= 1 && spec.rate <= kMaxToneRate))
    options.Error("rate", "rate must be 1 to %d", static_cast<int>(kMaxToneRate));
  if (!(spec.seconds >= 0 && spec.seconds <= kMaxToneSeconds))
    options.Error("seconds", "seconds must be 0 to %d", static_cast<int>(kMaxToneSeconds));
  SoundRef** slot = NewSoundObject(L);
  *slot = new SoundRef(std::make_shared<SoundData>(MakeTone(spec)));
  return 1;
}

int SoundInfo(lua_State* L) {
  const SoundData& sound = *CheckSound(L, 1);
  lua_createtable(L, 0, 5);
  lua_pushstring(L, FormatOf(sound.format).name);
  lua_setfield(L, -2, "format");
  SetInteger(L, "rate", sound.rate);
  SetInteger(L, "frames", static_cast<lua_Integer>(sound.frames));
  // A rate of 0 gives 0 seconds instead of a division by zero; 88200 frames at 44100 give 2.0.
  lua_pushnumber(L, sound.rate > 0 ? static_cast<double>(sound.frames) / sound.rate : 0.0);
  lua_setfield(L, -2, "seconds");
  SetBoolean(L, "stream", sound.streamed);
  return 1;
}

int Play(lua_State* L) {
  Run& run = RunOf(L);
  SoundRef& sound = CheckSound(L, 1);
  Options options(L, 2, {"volume", "rate", "loop"});
  int32_t volume = OptionVolume(options, "volume", kUnityVolume);
  // The sound's own rate is the default. Number lets NaN and infinities through, and the range
  // test below stops them.
  double rate = options.Number("rate", sound->rate);
  bool loop = options.Boolean("loop", false);
  if (!(rate >= 0 && rate <= 1e6)) options.Error("rate", "rate must be 0 to 1000000");
  // The object is made before the playback starts, so a memory error raised by Lua cannot leave a
  // sound running that no script holds.
  auto* id = static_cast<uint64_t*>(lua_newuserdatauv(L, sizeof(uint64_t), 0));
  *id = 0;
  luaL_setmetatable(L, kChannelObjectType);
  *id = runner::Play(run, sound, volume, rate, loop);
  return 1;
}

int SetVolume(lua_State* L) {
  Playback* playback = CheckChannel(L, 1);
  lua_Number value = ArgNumber(L, 2);
  // Tested even when the playback is gone, so a bad volume is an error either way.
  if (!(value >= 0 && value <= kUnityVolume)) ArgError(L, 2, "volume must be 0 to 64");
  if (playback != nullptr) SetPlaybackVolume(RunOf(L), playback, static_cast<int32_t>(value));
  return 0;
}

int Stop(lua_State* L) {
  Playback* playback = CheckChannel(L, 1);
  if (playback != nullptr) StopPlayback(RunOf(L), playback);
  return 0;
}

int Playing(lua_State* L) {
  Playback* playback = CheckChannel(L, 1);
  lua_pushboolean(L, playback != nullptr && !playback->ended.load());
  return 1;
}

const luaL_Reg kFunctions[] = {{"open_audio", &OpenAudio}, {"close_audio", &CloseAudio},
                               {"load_sound", &LoadSound}, {"tone", &Tone},
                               {"sound_info", &SoundInfo}, {"play", &Play},
                               {"set_volume", &SetVolume}, {"stop", &Stop},
                               {"playing", &Playing},      {nullptr, nullptr}};

}  // namespace

void AddAudioFunctions(lua_State* L) {
  // Play attaches this metatable and CheckChannel recognises channels by it, so it must be
  // registered before either runs. It has no __gc, so collecting a channel object runs no
  // finalizer.
  luaL_newmetatable(L, kChannelObjectType);
  lua_pop(L, 1);
  AddFunctions(L, "tarnwick", kFunctions);
}

}  // namespace runner
