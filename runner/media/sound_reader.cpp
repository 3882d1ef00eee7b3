// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
#include "runner/media/sound_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/sys/files.h"
#include "runner/sys/messages.h"

namespace runner {
namespace {

// Samples decoded in one go by a reader, whatever the number of channels.
constexpr size_t kChunkSamples = 16384;
// A whole sound bigger than this once decoded is refused: such a file wants streaming.
constexpr size_t kMaxWholeBytes = size_t{1} << 30;
// Frames decoded when a streamed sound is loaded, to find a file that cannot be decoded.
constexpr size_t kCheckFrames = 4096;

constexpr char kDamaged[] = "the file is damaged: none of its audio could be decoded";

std::string FileError(const std::string& path, const char* reason) {
  return path + ": " + reason;
}

// ---- Mixing down --------------------------------------------------------------------------------

// Where a channel sounds in a stereo mix.
enum class Place { kLeft, kRight, kCentre, kLowFrequency, kBackLeft, kBackRight, kBackCentre };

// Channel orders of files that carry no channel map: the WAV and FLAC order, and the order of Ogg
// Vorbis and Opus, for three to eight channels.
using P = Place;
const std::vector<Place> kWaveOrders[] = {
    {P::kLeft, P::kRight, P::kCentre},
    {P::kLeft, P::kRight, P::kBackLeft, P::kBackRight},
    {P::kLeft, P::kRight, P::kCentre, P::kBackLeft, P::kBackRight},
    {P::kLeft, P::kRight, P::kCentre, P::kLowFrequency, P::kBackLeft, P::kBackRight},
    {P::kLeft, P::kRight, P::kCentre, P::kLowFrequency, P::kBackCentre, P::kBackLeft,
     P::kBackRight},
    {P::kLeft, P::kRight, P::kCentre, P::kLowFrequency, P::kBackLeft, P::kBackRight, P::kBackLeft,
     P::kBackRight},
};
const std::vector<Place> kOggOrders[] = {
    {P::kLeft, P::kCentre, P::kRight},
    {P::kLeft, P::kRight, P::kBackLeft, P::kBackRight},
    {P::kLeft, P::kCentre, P::kRight, P::kBackLeft, P::kBackRight},
    {P::kLeft, P::kCentre, P::kRight, P::kBackLeft, P::kBackRight, P::kLowFrequency},
    {P::kLeft, P::kCentre, P::kRight, P::kBackLeft, P::kBackRight, P::kBackCentre,
     P::kLowFrequency},
    {P::kLeft, P::kCentre, P::kRight, P::kBackLeft, P::kBackRight, P::kBackLeft, P::kBackRight,
     P::kLowFrequency},
};

Place PlaceOf(int map) {
  switch (map) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
      return Place::kLeft;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
      return Place::kRight;
    case SF_CHANNEL_MAP_LFE:
    case SF_CHANNEL_MAP_AMBISONIC_B_X:
    case SF_CHANNEL_MAP_AMBISONIC_B_Y:
    case SF_CHANNEL_MAP_AMBISONIC_B_Z:
      return Place::kLowFrequency;
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_SIDE_LEFT:
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
    case SF_CHANNEL_MAP_TOP_REAR_LEFT:
      return Place::kBackLeft;
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_SIDE_RIGHT:
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
      return Place::kBackRight;
    case SF_CHANNEL_MAP_REAR_CENTER:
    case SF_CHANNEL_MAP_TOP_REAR_CENTER:
      return Place::kBackCentre;
    default:  // mono, centre, top centre, the omnidirectional ambisonic channel, unknown
      return Place::kCentre;
  }
}

// The stereo mix of more than two channels: the front left and right channels at full level on
// their side, the centre on both sides and the surround channels on their side at -3 dB, a back
// centre at -6 dB on both sides, the low-frequency channel left out; each side is then scaled by
// the sum of its weights, so that channels at full scale together cannot clip. The channels'
// places come from the file's channel map, else from the usual order of its format; beyond eight
// channels every channel counts as centre.
void MixWeights(SNDFILE* file, const SF_INFO& info, std::vector<float>* left,
                std::vector<float>* right) {
  const int channels = info.channels;
  std::vector<Place> places(static_cast<size_t>(channels), Place::kCentre);
  std::vector<int> map(static_cast<size_t>(channels));
  if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                 static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
    std::transform(map.begin(), map.end(), places.begin(), PlaceOf);
  } else if (channels <= 8) {
    bool ogg = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
    places = (ogg ? kOggOrders : kWaveOrders)[channels - 3];
  }
  constexpr float kHalfPower = 0.70710678f;
  left->assign(places.size(), 0.0f);
  right->assign(places.size(), 0.0f);
  for (size_t i = 0; i < places.size(); ++i) {
    float& l = (*left)[i];
    float& r = (*right)[i];
    switch (places[i]) {
      case Place::kLeft:
        l = 1;
        break;
      case Place::kRight:
        r = 1;
        break;
      case Place::kCentre:
        l = r = kHalfPower;
        break;
      case Place::kLowFrequency:
        break;
      case Place::kBackLeft:
        l = kHalfPower;
        break;
      case Place::kBackRight:
        r = kHalfPower;
        break;
      case Place::kBackCentre:
        l = r = 0.5f;
        break;
    }
  }
  for (std::vector<float>* side : {left, right}) {
    float sum = 0;
    for (float weight : *side) sum += weight;
    if (sum > 0)
      for (float& weight : *side) weight /= sum;
  }
}

int32_t Clip16(long value) {
  return static_cast<int32_t>(std::clamp<long>(value, -32768, 32767));
}

// A 16-bit sample in the channel's sample format.
inline uint8_t* Put(const SampleFormat& format, int32_t value, uint8_t* out) {
  if (format.sdl == AUDIO_U8) {
    *out = static_cast<uint8_t>((value >> 8) + 128);
    return out + 1;
  }
  if (format.sdl == AUDIO_S8) {
    *out = static_cast<uint8_t>(static_cast<int8_t>(value >> 8));
    return out + 1;
  }
  auto sample = static_cast<int16_t>(value);
  std::memcpy(out, &sample, 2);
  return out + 2;
}

}  // namespace

// ---- Reading files ------------------------------------------------------------------------------

SoundReader::~SoundReader() {
  if (file_ != nullptr) sf_close(file_);
}

bool SoundReader::Open(const std::string& path, std::string* error) {
  if (IsDirectory(path)) {
    *error = FileError(path, kIsADirectory);
    return false;
  }
  // libsndfile tries a file it does not recognise as MPEG audio when its name ends in .mp3; the
  // MPEG decoder then reports on standard error, and libsndfile blames the file's existence.
  {
    QuietStandardError quiet;
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
  }
  if (file_ == nullptr) {
    const char* reason = sf_strerror(nullptr);
    if (std::strncmp(reason, "File does not exist", 19) == 0 && IsRegularFile(path))
      reason = sf_error_number(SF_ERR_UNRECOGNISED_FORMAT);
    *error = FileError(path, reason);
    return false;
  }
  if (info_.channels < 1 || info_.samplerate < 1) {
    *error = FileError(path, "the file gives no channels or no sample rate");
    return false;
  }
  switch (info_.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      floatSamples_ = true;
      floats_.resize(kChunkSamples);
      break;
    default:
      floatSamples_ = false;
  }
  samples_.resize(kChunkSamples);
  if (info_.channels > 2) MixWeights(file_, info_, &leftWeights_, &rightWeights_);
  format_ = &OwnFormat();
  return true;
}

const SampleFormat& SoundReader::OwnFormat() const {
  bool stereo = info_.channels >= 2;
  switch (info_.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
      return FormatOf(stereo ? 1 : 0);
    case SF_FORMAT_PCM_S8:
      return FormatOf(stereo ? 3 : 2);
    default:
      return FormatOf(stereo ? 5 : 4);
  }
}

size_t SoundReader::Read(uint8_t* out, size_t frames) {
  const auto channels = static_cast<size_t>(info_.channels);
  const size_t chunk = std::max<size_t>(1, kChunkSamples / channels);
  size_t done = 0;
  while (done < frames) {
    auto wanted = static_cast<sf_count_t>(std::min(chunk, frames - done));
    sf_count_t got = floatSamples_ ? sf_readf_float(file_, floats_.data(), wanted)
                                   : sf_readf_short(file_, samples_.data(), wanted);
    // A short read is not the end yet: only a read that gives nothing is.
    if (got <= 0) break;
    if (floatSamples_)
      for (size_t i = 0; i < static_cast<size_t>(got) * channels; ++i)
        samples_[i] = static_cast<int16_t>(Clip16(std::lrintf(floats_[i] * 32767.0f)));
    Convert(static_cast<size_t>(got), out + done * static_cast<size_t>(format_->bytesPerFrame));
    done += static_cast<size_t>(got);
  }
  return done;
}

void SoundReader::Convert(size_t frames, uint8_t* out) {
  const SampleFormat& format = *format_;
  const auto channels = static_cast<size_t>(info_.channels);
  const int16_t* in = samples_.data();
  for (size_t i = 0; i < frames; ++i, in += channels) {
    int32_t left = in[0];
    int32_t right = channels >= 2 ? in[1] : in[0];
    if (channels > 2) {
      float l = 0;
      float r = 0;
      for (size_t c = 0; c < channels; ++c) {
        l += leftWeights_[c] * in[c];
        r += rightWeights_[c] * in[c];
      }
      left = Clip16(std::lrintf(l));
      right = Clip16(std::lrintf(r));
    }
    if (format.channels == 2) {
      out = Put(format, right, Put(format, left, out));
    } else {
      // The mean of the two sides, rounded down; a mono file's samples as they are.
      out = Put(format, (left + right) >> 1, out);
    }
  }
}

bool SoundReader::Rewind() {
  return sf_seek(file_, 0, SEEK_SET) == 0;
}

const char* SoundReader::ReadError() const {
  return sf_error(file_) == SF_ERR_NO_ERROR ? nullptr : sf_strerror(file_);
}

int64_t SoundReader::DeclaredFrames() const {
  int bytesPerSample = 0;
  switch (info_.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      bytesPerSample = 1;
      break;
    case SF_FORMAT_PCM_16:
      bytesPerSample = 2;
      break;
    case SF_FORMAT_PCM_24:
      bytesPerSample = 3;
      break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      bytesPerSample = 4;
      break;
    case SF_FORMAT_DOUBLE:
      bytesPerSample = 8;
      break;
    default:
      return -1;
  }
  SF_CHUNK_INFO wanted{};
  std::strcpy(wanted.id, "data");
  wanted.id_size = 4;
  SF_CHUNK_ITERATOR* chunk = sf_get_chunk_iterator(file_, &wanted);
  SF_CHUNK_INFO data{};
  if (chunk == nullptr || sf_get_chunk_size(chunk, &data) != SF_ERR_NO_ERROR) return -1;
  return static_cast<int64_t>(data.datalen) / (int64_t{bytesPerSample} * info_.channels);
}

bool LoadSoundFile(const std::string& path, const SampleFormat* format, SoundData* sound,
                   std::string* error, bool refuseCut) {
  // The MPEG decoder reports damaged frames on standard error while it reads.
  QuietStandardError quiet;
  SoundReader reader;
  if (!reader.Open(path, error)) return false;
  if (format == nullptr) format = &reader.OwnFormat();
  reader.SetFormat(*format);
  const auto bytesPerFrame = static_cast<size_t>(format->bytesPerFrame);
  const size_t maxFrames = kMaxWholeBytes / bytesPerFrame;
  const sf_count_t header = reader.Info().frames;
  const char* tooLong = "too long to load whole (over 1 GiB of samples); stream it";
  if (header != SF_COUNT_MAX && header > static_cast<sf_count_t>(maxFrames)) {
    *error = FileError(path, tooLong);
    return false;
  }
  // The header's count is only a hint (it may be missing or wrong): the file is read to its end,
  // a step at a time, into room for the header's count and one step more, so that a right count
  // needs no copy.
  constexpr size_t kStep = 65536;
  std::vector<uint8_t> bytes;
  if (header > 0 && header != SF_COUNT_MAX)
    bytes.reserve((static_cast<size_t>(header) + kStep) * bytesPerFrame);
  size_t frames = 0;
  while (true) {
    bytes.resize((frames + kStep) * bytesPerFrame);
    size_t got = reader.Read(bytes.data() + frames * bytesPerFrame, kStep);
    frames += got;
    if (got < kStep) break;
    if (frames > maxFrames) {
      *error = FileError(path, tooLong);
      return false;
    }
  }
  if (const char* reason = reader.ReadError()) {
    *error = FileError(path, reason);
    return false;
  }
  // A file that gives no frames although its header does not say it is empty: its audio data is
  // damaged beyond what the decoder can follow.
  if (frames == 0 && header != 0) {
    *error = FileError(path, kDamaged);
    return false;
  }
  if (const int64_t declared = reader.DeclaredFrames();
      refuseCut && declared > static_cast<int64_t>(frames)) {
    *error = path + ": cut short: the header says " + std::to_string(declared) +
             " frames, the file holds " + std::to_string(frames);
    return false;
  }
  bytes.resize(frames * bytesPerFrame);
  if (bytes.capacity() - bytes.size() > bytes.size() / 8) bytes.shrink_to_fit();
  sound->format = format->code;
  sound->rate = reader.Info().samplerate;
  sound->bytesPerFrame = format->bytesPerFrame;
  sound->frames = frames;
  sound->bytes = std::move(bytes);
  sound->streamed = false;
  return true;
}

bool DescribeStreamedSound(const std::string& path, const SampleFormat* format, SoundData* sound,
                           std::string* error) {
  SoundReader reader;
  if (!reader.Open(path, error)) return false;
  const SF_INFO& info = reader.Info();
  if (!info.seekable) {
    *error = FileError(path, "cannot be streamed (libsndfile cannot seek in it); load it whole");
    return false;
  }
  if (format == nullptr) format = &reader.OwnFormat();
  // A file whose header reads well may still hold data its decoder cannot follow: its first
  // frames are decoded now, so that the script hears of it here rather than from a silent play.
  size_t decoded = 0;
  {
    QuietStandardError quiet;
    reader.SetFormat(*format);
    std::vector<uint8_t> first(kCheckFrames * static_cast<size_t>(format->bytesPerFrame));
    decoded = reader.Read(first.data(), kCheckFrames);
  }
  if (const char* reason = reader.ReadError()) {
    *error = FileError(path, reason);
    return false;
  }
  if (decoded == 0 && info.frames != 0) {
    *error = FileError(path, kDamaged);
    return false;
  }
  if (info.frames < 0 || info.frames == SF_COUNT_MAX) {
    *error = FileError(path, "cannot be streamed (its header gives no length); load it whole");
    return false;
  }
  sound->format = format->code;
  sound->rate = info.samplerate;
  sound->bytesPerFrame = format->bytesPerFrame;
  sound->frames = static_cast<size_t>(info.frames);
  sound->bytes.clear();
  sound->streamed = true;
  sound->path = path;
  return true;
}

}  // namespace runner
