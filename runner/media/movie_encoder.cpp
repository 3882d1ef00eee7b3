// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
//
// The movie writer. The caller's thread only copies pixels into (or reads them straight into) a
// buffer of a small pool and queues it; the writer's thread converts each frame with swscale,
// gives it to the encoder (whose own threads do the rest), and muxes pictures and sound with
// libavformat. Frame buffers go back to the pool as soon as they are converted.
#include "runner/media/movie_encoder.h"

#include "runner/media/movie_state.h"

namespace runner {
namespace movie_module {

// The movie module's writer: everything FFmpeg does for a movie, behind MovieEncoder.
class FfmpegEncoder final : public MovieEncoder {
 public:
  ~FfmpegEncoder() override;
  bool Open(const std::string& path, const MovieOptions& options, std::string* error) override;
  MovieFrame* AcquireFrame(int width, int height, PixelLayout layout) override;
  void SubmitFrame(MovieFrame* frame, int64_t microseconds) override;
  void ReturnFrame(MovieFrame* frame) override;
  void AddFrame(const void* pixels, ptrdiff_t stride, int width, int height, PixelLayout layout,
                int64_t microseconds) override;
  void AddSound(const int16_t* interleaved, size_t frames) override;
  bool Finish(std::string* error) override;

 private:
  std::unique_ptr<MovieState> state_;
};

FfmpegEncoder::~FfmpegEncoder() {
  if (state_ != nullptr && !state_->finished) {
    std::string ignored;
    Finish(&ignored);
  }
}

bool FfmpegEncoder::Open(const std::string& path, const MovieOptions& options, std::string* error) {
  if (state_ != nullptr) {
    *error = "the movie is open already";
    return false;
  }
  std::string why = WhyMoviePathRefused(path);
  if (!why.empty()) {
    *error = path + ": " + why;
    return false;
  }
  const MovieOptions& o = options;
  if (o.width < 0 || o.height < 0 || o.width > kMaxSide || o.height > kMaxSide ||
      (o.width == 0) != (o.height == 0))
    why = "the width and height are 1 to " + std::to_string(kMaxSide) +
          ", or both 0 for the first frame's size";
  else if (o.rateNumerator < 0 || (o.rateNumerator > 0 && o.rateDenominator < 1))
    why = "the frame rate is a positive fraction, or 0 for a variable rate";
  else if (o.width > 0 && !WhyMovieSizeRefused(path, o.width, o.height).empty())
    why = WhyMovieSizeRefused(path, o.width, o.height);
  else if (o.quality < 1 || o.quality > 100)
    why = "the quality is 1 to 100";
  else if (o.threads < 0 || o.threads > kLargestThreads)
    why = "the threads are 0 to 64";
  if (!why.empty()) {
    *error = why;
    return false;
  }

  // FFmpeg's own messages: errors only (the encoders' statistics are not the run's business).
  av_log_set_level(AV_LOG_ERROR);
  auto state = std::make_unique<MovieState>();
  MovieState& s = *state;
  s.format = MovieFormatOf(path);
  s.options = options;
  if (s.format->soundEncoder == nullptr) s.options.sound = false;
  // Every encoder and muxer is looked for now, so that a build of FFmpeg without one is told
  // before the run starts.
  if (avcodec_find_encoder_by_name(s.format->videoEncoder) == nullptr)
    why = Around("this FFmpeg has no encoder ", s.format->videoEncoder, "");
  else if (s.options.sound && avcodec_find_encoder_by_name(s.format->soundEncoder) == nullptr)
    why = Around("this FFmpeg has no encoder ", s.format->soundEncoder, "");
  else if (s.format->kind == Kind::kGif && (avfilter_get_by_name("palettegen") == nullptr ||
                                            avfilter_get_by_name("paletteuse") == nullptr))
    why = "this FFmpeg has no palettegen and paletteuse filters";
  if (!why.empty()) {
    *error = why;
    return false;
  }

  if (s.format->kind == Kind::kFolder) {
    s.path = WithoutEndingSlashes(path);
    if (!IsFolder(s.path)) {
      if (mkdir(s.path.c_str(), 0777) != 0) {
        *error = s.path + ": " + std::strerror(errno);
        return false;
      }
      s.madeFolder = true;
    }
    std::string list = Joined(s.path, kFrameList);
    s.frameList = std::fopen(list.c_str(), "w");
    if (s.frameList == nullptr) {
      *error = list + ": " + std::strerror(errno);
      return false;
    }
  } else {
    s.path = path;
    if (!s.OpenFile(&s.movie, s.format->muxer, s.path, error)) return false;
  }
  s.packet.reset(av_packet_alloc());
  if (s.packet == nullptr) {
    *error = "out of memory";
    return false;
  }
  s.opened = true;
  state_ = std::move(state);
  MovieState* writer = state_.get();
  writer->thread = std::thread([writer] { writer->Run(); });
  return true;
}

MovieFrame* FfmpegEncoder::AcquireFrame(int width, int height, PixelLayout layout) {
  if (state_ == nullptr || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
      (layout != PixelLayout::kArgb8888Words && layout != PixelLayout::kRgbaBytes))
    return nullptr;
  MovieState& s = *state_;
  Slot* slot = nullptr;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    auto freeSlot = [&]() -> Slot* {
      for (auto& candidate : s.slots)
        if (candidate->state == Slot::State::kFree) return candidate.get();
      return nullptr;
    };
    s.freed.wait(lock, [&] {
      return s.failed || s.ending || s.slots.size() < kQueueBuffers || freeSlot() != nullptr;
    });
    if (s.failed || s.ending) return nullptr;
    slot = freeSlot();
    if (slot == nullptr) {
      s.slots.push_back(std::make_unique<Slot>());
      slot = s.slots.back().get();
    }
    slot->state = Slot::State::kHeld;
  }
  // At most kMaxSide x kMaxSide x 4 bytes: no overflow in size_t.
  size_t stride = static_cast<size_t>(width) * kBytesPerPixel;
  size_t bytes = stride * static_cast<size_t>(height);
  if (slot->capacity < bytes) {
    av_free(slot->storage);
    slot->capacity = 0;
    slot->storage = static_cast<uint8_t*>(av_malloc(bytes));
    if (slot->storage == nullptr) {
      s.Release(slot);
      return nullptr;
    }
    slot->capacity = bytes;
  }
  slot->frame = MovieFrame{slot->storage, static_cast<ptrdiff_t>(stride), width, height, layout};
  return &slot->frame;
}

Slot* MovieState::SlotOf(MovieFrame* frame) {
  for (auto& slot : slots)
    if (&slot->frame == frame && slot->state == Slot::State::kHeld) return slot.get();
  return nullptr;
}

void FfmpegEncoder::SubmitFrame(MovieFrame* frame, int64_t microseconds) {
  if (state_ == nullptr || frame == nullptr) return;
  MovieState& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  Slot* slot = s.SlotOf(frame);
  if (slot == nullptr) return;
  if (s.failed || s.ending) {
    slot->state = Slot::State::kFree;
    s.freed.notify_all();
    return;
  }
  slot->state = Slot::State::kQueued;
  s.queue.push_back(Queued{slot, std::max<int64_t>(microseconds, 0)});
  s.work.notify_one();
}

void FfmpegEncoder::ReturnFrame(MovieFrame* frame) {
  if (state_ == nullptr || frame == nullptr) return;
  MovieState& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  Slot* slot = s.SlotOf(frame);
  if (slot == nullptr) return;
  slot->state = Slot::State::kFree;
  s.freed.notify_all();
}

void FfmpegEncoder::AddFrame(const void* pixels, ptrdiff_t stride, int width, int height,
                             PixelLayout layout, int64_t microseconds) {
  if (pixels == nullptr) return;
  MovieFrame* frame = AcquireFrame(width, height, layout);
  if (frame == nullptr) return;
  size_t row = static_cast<size_t>(width) * kBytesPerPixel;
  if (stride < 0 ? static_cast<size_t>(-stride) < row : static_cast<size_t>(stride) < row) {
    ReturnFrame(frame);
    return;
  }
  const auto* from = static_cast<const uint8_t*>(pixels);
  auto* to = static_cast<uint8_t*>(frame->pixels);
  for (int y = 0; y < height; ++y)
    std::memcpy(to + static_cast<ptrdiff_t>(y) * frame->stride,
                from + static_cast<ptrdiff_t>(y) * stride, row);
  SubmitFrame(frame, microseconds);
}

void FfmpegEncoder::AddSound(const int16_t* interleaved, size_t frames) {
  if (state_ == nullptr || interleaved == nullptr || frames == 0 || !state_->options.sound) return;
  MovieState& s = *state_;
  if (frames > SIZE_MAX / kSoundChannels / sizeof(int16_t)) return;
  size_t count = frames * kSoundChannels;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.failed || s.ending) return;
  s.pendingSound.insert(s.pendingSound.end(), interleaved, interleaved + count);
  s.work.notify_one();
}

bool FfmpegEncoder::Finish(std::string* error) {
  if (state_ == nullptr) {
    *error = "the movie is not open";
    return false;
  }
  MovieState& s = *state_;
  if (!s.finished) {
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.ending = true;
    }
    s.work.notify_all();
    s.freed.notify_all();
    if (s.thread.joinable()) s.thread.join();
    s.finished = true;
    s.result = !s.failed;
  }
  if (!s.result) *error = s.error;
  return s.result;
}

// Gives a buffer back to the pool.
void MovieState::Release(Slot* slot) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    slot->state = Slot::State::kFree;
  }
  freed.notify_all();
}

// Keeps the first failure; from then on frames and sound are taken and dropped, so that no caller
// waits for the writer, and Finish reports it.
void MovieState::RecordFailure(const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (failed) return;
    failed = true;
    error = path + ": " + why;
    for (const Queued& queued : queue) queued.slot->state = Slot::State::kFree;
    queue.clear();
    pendingSound.clear();
  }
  freed.notify_all();
}

// A write that failed once the file had begun: what is on the disk stays, and the message says
// how much of it plays.
void MovieState::RecordCutFailure(const std::string& why) {
  RecordFailure(why + "; the movie is cut: " + format->whenCut);
}

void MovieState::Run() {
  if (options.width > 0) Start(options.width, options.height);
  std::vector<int16_t> samples;
  while (true) {
    Queued next;
    bool last = false;
    {
      std::unique_lock<std::mutex> lock(mutex);
      // Sound waits until the tracks are made (with the first frame, when it gives the size).
      work.wait(lock,
                [&] { return !queue.empty() || ending || (started && !pendingSound.empty()); });
      if (started) samples.swap(pendingSound);
      if (!queue.empty()) {
        next = queue.front();
        queue.pop_front();
      }
      last = ending && queue.empty();
    }
    if (!samples.empty()) {
      TakeSound(&samples);
      samples.clear();
    }
    if (next.slot != nullptr) HandleFrame(next);
    if (last) {
      End();
      return;
    }
  }
}

}  // namespace movie_module
}  // namespace runner

extern "C" {

void TarnwickCheckMoviePath(const std::string* path, std::string* why) {
  *why = runner::WhyMoviePathRefused(*path);
}

runner::MovieEncoder* TarnwickNewMovieEncoder() {
  return new runner::movie_module::FfmpegEncoder();
}

}  // extern "C"
