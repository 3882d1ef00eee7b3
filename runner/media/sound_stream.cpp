// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
#include "runner/media/sound_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

namespace runner {
namespace {

// Frames a stream's ring holds: 1.4 s at 48000 frames per second, 256 KiB at most. The feed takes
// one block (2048 frames) at a time.
constexpr size_t kRingFrames = 65536;
// The decoding thread waits until this many frames are free before it decodes again.
constexpr size_t kRefillFrames = kRingFrames / 16;

}  // namespace

std::unique_ptr<SoundStream> SoundStream::Open(const SoundData& sound, bool loop,
                                               bool waitForDecoder, std::string* error) {
  std::unique_ptr<SoundStream> stream(new SoundStream());
  if (!stream->reader_.Open(sound.path, error)) return nullptr;
  const SampleFormat& format = FormatOf(sound.format);
  stream->reader_.SetFormat(format);
  stream->loop_ = loop;
  stream->waitForDecoder_ = waitForDecoder;
  stream->bytesPerFrame_ = format.bytesPerFrame;
  stream->silence_ = format.sdl == AUDIO_U8 ? 128 : 0;
  stream->capacity_ = kRingFrames;
  stream->ring_.resize(kRingFrames * static_cast<size_t>(format.bytesPerFrame));
  // The ring is full before the channel plays, so the sound starts without a gap.
  while (stream->Fill()) {
  }
  try {
    stream->thread_ = std::thread(&SoundStream::Run, stream.get());
  } catch (const std::system_error& e) {
    *error = sound.path + ": " + e.what();
    return nullptr;
  }
  return stream;
}

SoundStream::~SoundStream() {
  stop_.store(true, std::memory_order_release);
  wake_.fetch_add(1, std::memory_order_release);
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SoundStream::Run() {
  while (!stop_.load(std::memory_order_acquire)) {
    // Whatever changes after this reading (a feed, a stop) changes `wake_`, so the wait below
    // returns at once rather than missing it.
    uint32_t seen = wake_.load(std::memory_order_acquire);
    if (stop_.load(std::memory_order_acquire)) break;
    if (!Fill()) wake_.wait(seen, std::memory_order_acquire);
  }
}

bool SoundStream::Fill() {
  if (finished_.load(std::memory_order_relaxed)) return false;
  const uint64_t written = written_.load(std::memory_order_relaxed);
  // Acquire: the feed has finished copying out the frames it took before their room is reused.
  const uint64_t taken = taken_.load(std::memory_order_acquire);
  const size_t free = capacity_ - static_cast<size_t>(written - taken);
  if (free < kRefillFrames) return false;
  const size_t at = static_cast<size_t>(written % capacity_);
  const size_t wanted = std::min(free, capacity_ - at);
  size_t got = reader_.Read(ring_.data() + at * static_cast<size_t>(bytesPerFrame_), wanted);
  framesThisPass_ += got;
  if (got > 0) written_.store(written + got, std::memory_order_release);
  if (got < wanted) {
    // The end of the file: from the start again when looping (unless the file gave nothing, or
    // cannot seek), else the last frame is in the ring.
    if (loop_ && framesThisPass_ > 0 && reader_.Rewind())
      framesThisPass_ = 0;
    else
      finished_.store(true, std::memory_order_release);
  }
  return true;
}

size_t SoundStream::Take(uint8_t* out, size_t frames) {
  if (waitForDecoder_) {
    while (!finished_.load(std::memory_order_acquire) &&
           written_.load(std::memory_order_acquire) - taken_.load(std::memory_order_relaxed) <
               frames) {
      wake_.fetch_add(1, std::memory_order_release);
      wake_.notify_one();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  // `finished_` before `written_`: once the decoder is seen finished, the count read after it is
  // the final one, so fewer frames than wanted really are the end.
  const bool finished = finished_.load(std::memory_order_acquire);
  const uint64_t written = written_.load(std::memory_order_acquire);
  const uint64_t taken = taken_.load(std::memory_order_relaxed);
  const size_t count = std::min(frames, static_cast<size_t>(written - taken));
  const auto frameBytes = static_cast<size_t>(bytesPerFrame_);
  const size_t at = static_cast<size_t>(taken % capacity_);
  const size_t first = std::min(count, capacity_ - at);
  std::memcpy(out, ring_.data() + at * frameBytes, first * frameBytes);
  std::memcpy(out + first * frameBytes, ring_.data(), (count - first) * frameBytes);
  taken_.store(taken + count, std::memory_order_release);
  wake_.fetch_add(1, std::memory_order_release);
  wake_.notify_one();
  if (count == frames || finished) return count;
  // The decoder is behind: silence now keeps the channel playing.
  std::memset(out + count * frameBytes, silence_, (frames - count) * frameBytes);
  return frames;
}

}  // namespace runner
