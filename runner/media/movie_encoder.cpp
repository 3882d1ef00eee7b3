// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
//
// The movie writer. The caller's thread only copies pixels into (or reads them straight into) a
// buffer of a small pool and queues it; the writer's thread converts each frame with swscale,
// gives it to the encoder (whose own threads do the rest), and muxes pictures and sound with
// libavformat. Frame buffers go back to the pool as soon as they are converted.
#include "runner/media/movie_encoder.h"
#include "runner/media/movie_formats.h"
#include "runner/media/movie_letterbox.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace runner {
namespace {

constexpr int kSoundRate = 48000;
constexpr int kSoundChannels = 2;
// Buffers of the frame queue: the writer may fall a few frames behind a run on the real clock
// before the run waits for it.
constexpr size_t kQueueBuffers = 4;
constexpr int kLargestSide = 16384;
constexpr int kBytesPerPixel = 4;
constexpr int kLargestThreads = 64;
constexpr AVRational kMicroseconds = {1, 1000000};
// Variable-rate video counts milliseconds (Matroska's own unit); GIF counts hundredths.
constexpr AVRational kMilliseconds = {1, 1000};
constexpr AVRational kHundredths = {1, 100};
// Browsers show a GIF frame whose delay is under 2 hundredths for 10 hundredths, so a frame that
// comes sooner than that after the one before takes its place in a GIF.
constexpr int64_t kShortestGifDelay = 2;
// Sound written to the folder's WAV file in blocks of this many frames.
constexpr int kWavBlockFrames = 4800;
using Kind = MovieKind;
using Format = MovieFormat;
constexpr const char* kFrameList = kMovieFrameList;
constexpr const char* kSoundFile = kMovieSoundFile;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// "<before><text><after>", built by appending (GCC 12 misjudges chained + on strings).
std::string Around(const char* before, const std::string& text, const char* after) {
  std::string result(before);
  result.append(text).append(after);
  return result;
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The path without the slashes that end it ("/" stays).
std::string WithoutEndingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string Joined(const std::string& folder, const char* name) {
  std::string path = folder;
  if (path.back() != '/') path.push_back('/');
  return path.append(name);
}

// An AVFrame, AVPacket and the like, freed with their owner.
struct FreeFrame {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct FreePacket {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FreeEncoder {
  void operator()(AVCodecContext* encoder) const { avcodec_free_context(&encoder); }
};
struct FreeScaler {
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
struct FreeConverter {
  void operator()(SwrContext* converter) const { swr_free(&converter); }
};
struct FreeGraph {
  void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
using FramePtr = std::unique_ptr<AVFrame, FreeFrame>;
using PacketPtr = std::unique_ptr<AVPacket, FreePacket>;
using EncoderPtr = std::unique_ptr<AVCodecContext, FreeEncoder>;
using ScalerPtr = std::unique_ptr<SwsContext, FreeScaler>;
using ConverterPtr = std::unique_ptr<SwrContext, FreeConverter>;
using GraphPtr = std::unique_ptr<AVFilterGraph, FreeGraph>;

struct FreeDictionary {
  void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

// A file written by libavformat through a descriptor of the writer's own, so that what the muxer
// hands over (a closed cluster or fragment: the muxers write nothing in between) can be made
// durable at once.
struct FileSink {
  int fd = -1;
  bool unsynced = false;
};

int WriteToFile(void* opaque, uint8_t* data, int size) {
  auto* sink = static_cast<FileSink*>(opaque);
  int done = 0;
  while (done < size) {
    ssize_t written = write(sink->fd, data + done, static_cast<size_t>(size - done));
    if (written < 0) {
      if (errno == EINTR) continue;
      return AVERROR(errno);
    }
    done += static_cast<int>(written);
  }
  sink->unsynced = true;
  return size;
}

int64_t SeekInFile(void* opaque, int64_t offset, int whence) {
  auto* sink = static_cast<FileSink*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat info;
    return fstat(sink->fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
  }
  off_t at = lseek(sink->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

// A muxer and the file it writes.
struct Muxer {
  AVFormatContext* context = nullptr;
  FileSink sink;
  bool custom = false;  // through `sink` (else libavformat opened the file itself)
  bool started = false;
  bool syncs = false;  // makes every closed cluster or fragment durable

  ~Muxer() { Close(); }
  void Close() {
    if (context != nullptr) {
      if (custom && context->pb != nullptr) {
        avio_flush(context->pb);
        av_freep(&context->pb->buffer);
        avio_context_free(&context->pb);
      } else if (context->pb != nullptr) {
        avio_closep(&context->pb);
      }
      avformat_free_context(context);
      context = nullptr;
    }
    if (sink.fd >= 0) {
      close(sink.fd);
      sink.fd = -1;
    }
  }
};

// A buffer of the frame queue.
struct Slot {
  enum class State { kFree, kHeld, kQueued };
  MovieFrame frame = {};
  uint8_t* storage = nullptr;  // av_malloc'ed, aligned for swscale
  size_t capacity = 0;
  State state = State::kFree;
  ~Slot() { av_free(storage); }
};

struct Queued {
  Slot* slot = nullptr;
  int64_t microseconds = 0;
};

struct VideoTrack {
  EncoderPtr encoder;
  AVStream* stream = nullptr;
  int width = 0, height = 0;  // the picture's size (the encoder's may be one larger: even)
  AVPixelFormat converted = AV_PIX_FMT_NONE;  // what swscale makes
  int matrix = AVCOL_SPC_UNSPECIFIED;         // YUV coefficients, for YUV encoders
  FramePtr picture;
  ScalerPtr scaler;
  int scalerWidth = 0, scalerHeight = 0;
  AVPixelFormat scalerSource = AV_PIX_FMT_NONE;
  Letterbox letterbox;  // frames of another shape than the movie's
  // GIF: palettes made frame by frame.
  GraphPtr graph;
  AVFilterContext* graphInput = nullptr;
  AVFilterContext* graphOutput = nullptr;
  FramePtr paletted;
  int64_t lastPts = AV_NOPTS_VALUE;
  int64_t lastKeyPts = AV_NOPTS_VALUE;
  int64_t ticksPerSecond = 1;
  int64_t written = 0;  // frames written (the folder numbers its files with it)
  int64_t taken = 0;    // frames handed to the encoder
  bool held = false;    // GIF: `picture` waits for the next frame (see HandleFrame)
};

struct SoundTrack {
  EncoderPtr encoder;
  AVStream* stream = nullptr;
  Muxer* muxer = nullptr;
  ConverterPtr converter;  // from 16-bit interleaved when the encoder takes another format
  FramePtr frame;
  int frameSize = 0;
  std::vector<int16_t> carry;  // samples of a frame not yet complete
  int64_t next = 0;            // the time of the next frame sent, in samples
  int64_t shift = 0;           // added to the packets' times, in samples (see OpenSound)
};

}  // namespace

struct MovieState {
  const Format* format = nullptr;
  MovieOptions options;
  std::string path;  // the file, or the folder of frames
  bool opened = false;
  bool madeFolder = false;  // the folder of frames was made by this movie
  bool finished = false;
  bool result = false;

  // Shared between the callers' threads and the writer's.
  std::mutex mutex;
  std::condition_variable work;   // the writer waits for frames, sound or the end
  std::condition_variable freed;  // callers wait for a free buffer
  std::vector<std::unique_ptr<Slot>> slots;
  std::deque<Queued> queue;
  std::vector<int16_t> pendingSound;
  bool ending = false;
  bool failed = false;
  std::string error;
  std::thread thread;

  // The writer's thread only.
  bool started = false;
  Muxer movie;  // the movie file (not for the folder)
  Muxer wav;    // the folder's sound.wav
  FILE* frameList = nullptr;
  VideoTrack video;
  bool hasVideo = false;
  SoundTrack sound;
  bool hasSound = false;
  PacketPtr packet;

  ~MovieState() {
    if (frameList != nullptr) std::fclose(frameList);
  }

  Slot* SlotOf(MovieFrame* frame);
  void Run();
  void Fail(const std::string& why);
  void FailCut(const std::string& why);
  void RemoveUnfinished();
  void Release(Slot* slot);
  bool Start(int width, int height);
  bool OpenVideo(int width, int height, std::string* why);
  bool OpenPaletteGraph(std::string* why);
  bool OpenSound(Muxer* muxer, std::string* why);
  bool OpenFile(Muxer* muxer, const char* formatName, const std::string& file, std::string* why);
  bool WriteHeader(Muxer* muxer, std::string* why);
  void HandleFrame(const Queued& queued);
  bool Convert(const Slot& slot, AVFrame* target);
  bool EncodePicture(AVFrame* picture);
  bool Drain(AVCodecContext* encoder, AVStream* stream, Muxer* muxer);
  bool WriteFramePng(const AVPacket& packet);
  void TakeSound(std::vector<int16_t>* samples);
  bool EncodeSound(const int16_t* samples, int frames);
  void End();
};

namespace {

// The encoders' settings for a quality of 1..100.
int H264Crf(int quality) {
  return 12 + (100 - quality) * 39 / 99;  // 12 (best) to 51; 75: 21
}
int Vp8Crf(int quality) {
  return 4 + (100 - quality) * 59 / 99;  // 4 (best) to 63; 75: 18
}
int64_t AacBitRate(int quality) {
  return 64000 + static_cast<int64_t>(quality - 1) * 224000 / 99;  // 64 to 288 kbit/s; 75: 231
}
int64_t OpusBitRate(int quality) {
  return 24000 + static_cast<int64_t>(quality - 1) * 168000 / 99;  // 24 to 192 kbit/s; 75: 149
}

AVPixelFormat SourceFormat(PixelLayout layout) {
  // Alpha is ignored: the "0" formats read it as padding.
  return layout == PixelLayout::kArgb8888Words ? AV_PIX_FMT_0RGB32 : AV_PIX_FMT_RGB0;
}

}  // namespace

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
  if (o.width < 0 || o.height < 0 || o.width > kLargestSide || o.height > kLargestSide ||
      (o.width == 0) != (o.height == 0))
    why = "the width and height are 1 to 16384, or both 0 for the first frame's size";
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

// Makes the muxer and its file. Movie files are written through a descriptor of the writer's own
// (see FileSink); the folder's WAV file through libavformat's own.
bool MovieState::OpenFile(Muxer* muxer, const char* formatName, const std::string& file,
                          std::string* why) {
  int made = avformat_alloc_output_context2(&muxer->context, nullptr, formatName, file.c_str());
  if (made < 0 || muxer->context == nullptr) {
    *why = file + ": " + AvError(made);
    return false;
  }
  if (muxer->context->oformat->flags & AVFMT_NOFILE) return true;
  if (formatName == std::string("wav")) {
    int opened = avio_open(&muxer->context->pb, file.c_str(), AVIO_FLAG_WRITE);
    if (opened < 0) {
      *why = file + ": " + AvError(opened);
      return false;
    }
    return true;
  }
  muxer->sink.fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (muxer->sink.fd < 0) {
    *why = file + ": " + std::strerror(errno);
    return false;
  }
  constexpr int kBufferBytes = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  if (buffer != nullptr)
    muxer->context->pb =
        avio_alloc_context(buffer, kBufferBytes, 1, &muxer->sink, nullptr, WriteToFile, SeekInFile);
  if (muxer->context->pb == nullptr) {
    av_free(buffer);
    *why = "out of memory";
    return false;
  }
  muxer->custom = true;
  muxer->syncs = format->kind != Kind::kGif;
  return true;
}

MovieFrame* FfmpegEncoder::AcquireFrame(int width, int height, PixelLayout layout) {
  if (state_ == nullptr || width < 1 || height < 1 || width > kLargestSide ||
      height > kLargestSide ||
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
  // At most 16384 x 16384 x 4 bytes: no overflow in size_t.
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
void MovieState::Fail(const std::string& why) {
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
void MovieState::FailCut(const std::string& why) {
  Fail(why + "; the movie is cut: " + format->whenCut);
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

// Makes the tracks and writes the headers: with a picture of width x height, or with none (0)
// when the movie ends before its first frame.
bool MovieState::Start(int width, int height) {
  started = true;
  std::string why;
  bool ok = true;
  if (width > 0) ok = OpenVideo(width, height, &why);
  if (ok && options.sound) {
    if (format->kind == Kind::kFolder)
      ok = OpenFile(&wav, "wav", Joined(path, kSoundFile), &why) && OpenSound(&wav, &why) &&
           WriteHeader(&wav, &why);
    else
      ok = OpenSound(&movie, &why);
  }
  if (ok && format->kind != Kind::kFolder) ok = WriteHeader(&movie, &why);
  if (!ok) Fail(why);
  return ok;
}

bool MovieState::OpenVideo(int width, int height, std::string* why) {
  const AVCodec* codec = avcodec_find_encoder_by_name(format->videoEncoder);
  video.encoder.reset(avcodec_alloc_context3(codec));
  AVCodecContext* encoder = video.encoder.get();
  if (encoder == nullptr) {
    *why = "out of memory";
    return false;
  }
  video.width = width;
  video.height = height;
  video.scaler.reset();
  bool h264 = format->kind == Kind::kMp4 || format->kind == Kind::kMkv;
  // 4:2:0 H.264 needs even sizes: one column or row more, repeating the last (see Convert).
  encoder->width = h264 ? width + (width & 1) : width;
  encoder->height = h264 ? height + (height & 1) : height;
  encoder->sample_aspect_ratio = AVRational{1, 1};
  encoder->thread_count = options.threads;
  bool constantRate = options.rateNumerator > 0;
  AVRational rate = {options.rateNumerator, options.rateDenominator};
  if (constantRate) av_reduce(&rate.num, &rate.den, rate.num, rate.den, INT_MAX);
  switch (format->kind) {
    case Kind::kGif:
      encoder->time_base = kHundredths;
      break;
    case Kind::kFolder:
      encoder->time_base = kMicroseconds;
      break;
    default:
      encoder->time_base = constantRate ? av_inv_q(rate) : kMilliseconds;
      break;
  }
  // The encoders' rate control wants a rate; a variable rate gets a nominal one.
  encoder->framerate = constantRate ? rate : AVRational{30, 1};
  // Keyframes are made every second of the frames' times (see EncodePicture); the encoders' own
  // interval is only a back-stop for a rate far above the one given.
  encoder->gop_size = 600;
  video.ticksPerSecond =
      std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 1}, encoder->time_base));
  AVDictionary* settings = nullptr;
  switch (format->kind) {
    case Kind::kWebm:
      // VP8's colours are BT.601 by definition, and players read them so.
      encoder->pix_fmt = AV_PIX_FMT_YUV420P;
      video.matrix = AVCOL_SPC_SMPTE170M;
      // Constant quality, under a cap well above what it needs (1.5 bits a pixel).
      encoder->bit_rate = static_cast<int64_t>(encoder->width) * encoder->height *
                          (static_cast<int64_t>(av_q2d(encoder->framerate)) + 1) * 3 / 2;
      encoder->qmin = 0;
      encoder->qmax = 63;
      // libvpx's VP8 threads wait for each other spinning: on 2 busy cores two of them took four
      // times the processor time of one (56 ms against 14 ms a 1280x720 frame), so it has one.
      encoder->thread_count = 1;
      av_dict_set(&settings, "deadline", "realtime", 0);
      av_dict_set(&settings, "cpu-used", "8", 0);
      av_dict_set(&settings, "lag-in-frames", "0", 0);
      av_dict_set_int(&settings, "crf", Vp8Crf(options.quality), 0);
      break;
    case Kind::kMp4:
    case Kind::kMkv:
      encoder->pix_fmt = AV_PIX_FMT_YUV420P;
      video.matrix = AVCOL_SPC_BT709;
      av_dict_set(&settings, "preset", "ultrafast", 0);
      av_dict_set_int(&settings, "crf", H264Crf(options.quality), 0);
      av_dict_set(&settings, "forced-idr", "1", 0);
      break;
    case Kind::kGif:
      encoder->pix_fmt = AV_PIX_FMT_PAL8;
      break;
    case Kind::kFolder:
      // Paeth prediction and light compression: 16 ms a 1280x720 frame, where the encoder's
      // defaults (no prediction, zlib's level 6) took 88 ms for files 40 times the size.
      encoder->pix_fmt = AV_PIX_FMT_RGB24;
      encoder->compression_level = 2;
      av_dict_set(&settings, "pred", "paeth", 0);
      break;
  }
  video.converted = format->kind == Kind::kGif ? AV_PIX_FMT_RGB24 : encoder->pix_fmt;
  if (video.matrix != AVCOL_SPC_UNSPECIFIED) {
    // The frames are sRGB: BT.709 primaries and transfer, in limited-range YUV of the matrix.
    encoder->colorspace = static_cast<AVColorSpace>(video.matrix);
    encoder->color_primaries = AVCOL_PRI_BT709;
    encoder->color_trc = AVCOL_TRC_BT709;
    encoder->color_range = AVCOL_RANGE_MPEG;
  }
  if (movie.context != nullptr && (movie.context->oformat->flags & AVFMT_GLOBALHEADER))
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int opened = avcodec_open2(encoder, codec, &settings);
  std::unique_ptr<AVDictionary, FreeDictionary> unused(settings);
  if (opened < 0) {
    *why = Around("cannot start the encoder ", format->videoEncoder, ": ") + AvError(opened);
    return false;
  }
  video.picture.reset(av_frame_alloc());
  if (video.picture == nullptr) {
    *why = "out of memory";
    return false;
  }
  video.picture->format = video.converted;
  video.picture->width = encoder->width;
  video.picture->height = encoder->height;
  int allocated = av_frame_get_buffer(video.picture.get(), 0);
  if (allocated < 0) {
    *why = "cannot allocate a picture: " + AvError(allocated);
    return false;
  }
  if (format->kind == Kind::kGif && !OpenPaletteGraph(why)) return false;
  if (movie.context != nullptr) {
    video.stream = avformat_new_stream(movie.context, nullptr);
    if (video.stream == nullptr) {
      *why = "out of memory";
      return false;
    }
    avcodec_parameters_from_context(video.stream->codecpar, encoder);
    video.stream->time_base = encoder->time_base;
    if (constantRate) {
      video.stream->avg_frame_rate = rate;
      video.stream->r_frame_rate = rate;
    }
  }
  hasVideo = true;
  return true;
}

// GIF: a palette of its own for each frame (palettegen, one frame's statistics at a time) and the
// frame mapped onto it with ordered dithering, which stays still where the picture does. A palette
// per frame follows the picture wherever it goes (a clip's first frame may be a black screen);
// palettegen looks at a copy of about 320x240 (area-averaged), since its cost grows with the
// colours it is shown: 600 ms a 1280x720 frame of many colours in FFmpeg 5.1, 40 ms at that size.
bool MovieState::OpenPaletteGraph(std::string* why) {
  video.graph.reset(avfilter_graph_alloc());
  video.paletted.reset(av_frame_alloc());
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  auto freeInOut = [&] {
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
  };
  if (video.graph == nullptr || video.paletted == nullptr || outputs == nullptr ||
      inputs == nullptr) {
    freeInOut();
    *why = "out of memory";
    return false;
  }
  char arguments[160];
  std::snprintf(arguments, sizeof arguments,
                "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1", video.width,
                video.height, static_cast<int>(AV_PIX_FMT_RGB24), kHundredths.num, kHundredths.den);
  AVFilterGraph* graph = video.graph.get();
  int made = avfilter_graph_create_filter(&video.graphInput, avfilter_get_by_name("buffer"),
                                          "frames", arguments, nullptr, graph);
  if (made >= 0)
    made = avfilter_graph_create_filter(&video.graphOutput, avfilter_get_by_name("buffersink"),
                                        "paletted", nullptr, nullptr, graph);
  const AVPixelFormat paletted[] = {AV_PIX_FMT_PAL8, AV_PIX_FMT_NONE};
  if (made >= 0)
    made = av_opt_set_int_list(video.graphOutput, "pix_fmts", paletted, AV_PIX_FMT_NONE,
                               AV_OPT_SEARCH_CHILDREN);
  constexpr double kPalettePixels = 320 * 240;
  int shrink = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(video.width) *
                                                      video.height / kPalettePixels)));
  char description[256];
  std::snprintf(description, sizeof description,
                "split[a][b];[a]scale=%d:%d:flags=area,palettegen=stats_mode=single[p];"
                "[b][p]paletteuse=new=1:dither=bayer",
                std::max(1, video.width / shrink), std::max(1, video.height / shrink));
  if (made >= 0) {
    outputs->name = av_strdup("in");
    outputs->filter_ctx = video.graphInput;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = video.graphOutput;
    made = avfilter_graph_parse_ptr(graph, description, &inputs, &outputs, nullptr);
  }
  if (made >= 0) made = avfilter_graph_config(graph, nullptr);
  freeInOut();
  if (made < 0) {
    *why = "cannot make the GIF's palettes: " + AvError(made);
    return false;
  }
  return true;
}

bool MovieState::OpenSound(Muxer* muxer, std::string* why) {
  const AVCodec* codec = avcodec_find_encoder_by_name(format->soundEncoder);
  sound.encoder.reset(avcodec_alloc_context3(codec));
  sound.frame.reset(av_frame_alloc());
  AVCodecContext* encoder = sound.encoder.get();
  if (encoder == nullptr || sound.frame == nullptr) {
    *why = "out of memory";
    return false;
  }
  // 16-bit samples as they are where the encoder takes them, else its first format.
  AVSampleFormat wanted = AV_SAMPLE_FMT_S16;
  if (codec->sample_fmts != nullptr) {
    wanted = codec->sample_fmts[0];
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == AV_SAMPLE_FMT_S16) wanted = AV_SAMPLE_FMT_S16;
  }
  encoder->sample_fmt = wanted;
  encoder->sample_rate = kSoundRate;
  av_channel_layout_default(&encoder->ch_layout, kSoundChannels);
  encoder->time_base = AVRational{1, kSoundRate};
  encoder->thread_count = options.threads;
  if (format->kind == Kind::kMp4) encoder->bit_rate = AacBitRate(options.quality);
  if (format->kind == Kind::kWebm) encoder->bit_rate = OpusBitRate(options.quality);
  if (muxer->context->oformat->flags & AVFMT_GLOBALHEADER)
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int opened = avcodec_open2(encoder, codec, nullptr);
  if (opened < 0) {
    *why = Around("cannot start the encoder ", format->soundEncoder, ": ") + AvError(opened);
    return false;
  }
  bool anySize =
      encoder->frame_size <= 0 || (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
  sound.frameSize = anySize ? kWavBlockFrames : encoder->frame_size;
  if (wanted != AV_SAMPLE_FMT_S16) {
    SwrContext* converter = nullptr;
    AVChannelLayout layout = {};
    av_channel_layout_default(&layout, kSoundChannels);
    int made = swr_alloc_set_opts2(&converter, &layout, wanted, kSoundRate, &layout,
                                   AV_SAMPLE_FMT_S16, kSoundRate, 0, nullptr);
    sound.converter.reset(converter);
    if (made >= 0) made = swr_init(converter);
    if (made < 0) {
      *why = "cannot convert the sound: " + AvError(made);
      return false;
    }
  }
  AVFrame* frame = sound.frame.get();
  frame->format = wanted;
  frame->sample_rate = kSoundRate;
  frame->nb_samples = sound.frameSize;
  av_channel_layout_default(&frame->ch_layout, kSoundChannels);
  int allocated = av_frame_get_buffer(frame, 0);
  if (allocated < 0) {
    *why = "cannot allocate sound: " + AvError(allocated);
    return false;
  }
  // The encoder's first packets start before 0 by its priming samples (Opus: 312), which the
  // Matroska header's CodecDelay tells players to drop. libavformat up to 59.30.100 also moves
  // every track later by them, the pictures too (7 ms), unless the sound's times come at 0 already.
  if (muxer->context->oformat->name == std::string("webm") ||
      muxer->context->oformat->name == std::string("matroska")) {
    if (avformat_version() <= AV_VERSION_INT(59, 30, 100)) sound.shift = encoder->initial_padding;
  }
  sound.stream = avformat_new_stream(muxer->context, nullptr);
  if (sound.stream == nullptr) {
    *why = "out of memory";
    return false;
  }
  avcodec_parameters_from_context(sound.stream->codecpar, encoder);
  sound.stream->time_base = encoder->time_base;
  sound.muxer = muxer;
  hasSound = true;
  return true;
}

bool MovieState::WriteHeader(Muxer* muxer, std::string* why) {
  AVDictionary* settings = nullptr;
  // Every packet is handed to the file as the muxer lets it go: whole clusters and fragments.
  muxer->context->flush_packets = 1;
  switch (format->kind) {
    case Kind::kMp4:
      // Fragments of about a second, from keyframe to keyframe, after an empty header. The
      // header waits for the first fragment, so that it carries the edit that skips the sound
      // encoder's priming samples.
      av_dict_set(&settings, "movflags", "frag_keyframe+empty_moov+delay_moov+default_base_moof",
                  0);
      av_dict_set(&settings, "frag_duration", "1000000", 0);
      break;
    case Kind::kWebm:
    case Kind::kMkv:
      // Clusters start at keyframes (every second); a second at most without a picture track.
      av_dict_set(&settings, "cluster_time_limit", "1000", 0);
      break;
    default:
      break;
  }
  if (muxer->context->nb_streams == 0) {
    *why = "nothing to write: no frame and no sound";
    av_dict_free(&settings);
    return false;
  }
  int written = avformat_write_header(muxer->context, &settings);
  av_dict_free(&settings);
  if (written < 0) {
    *why = "cannot write the header: " + AvError(written);
    return false;
  }
  muxer->started = true;
  return true;
}

void MovieState::HandleFrame(const Queued& queued) {
  Slot* slot = queued.slot;
  if (failed || (!started && !Start(slot->frame.width, slot->frame.height)) || !hasVideo) {
    if (!failed) Fail("frames came after the movie started without pictures");
    Release(slot);
    return;
  }
  // A folder's frames keep each its own size, unless a size was asked for: the PNG encoder
  // starts again for another.
  if (format->kind == Kind::kFolder && options.width == 0 &&
      (slot->frame.width != video.width || slot->frame.height != video.height)) {
    std::string why;
    // The frames still in the encoder's threads are written first.
    if (!EncodePicture(nullptr)) {
      Release(slot);
      return;
    }
    if (!OpenVideo(slot->frame.width, slot->frame.height, &why)) {
      Fail(why);
      Release(slot);
      return;
    }
  }
  AVCodecContext* encoder = video.encoder.get();
  int64_t pts = av_rescale_q_rnd(queued.microseconds, kMicroseconds, encoder->time_base,
                                 static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  // A GIF's picture is encoded when the next comes at least 2 hundredths later (or at the end):
  // one that comes sooner takes its place, so that the last frame given is always in the GIF.
  const bool gif = format->kind == Kind::kGif;
  const bool replaces = gif && video.held && pts - video.lastPts < kShortestGifDelay;
  AVFrame* target = video.picture.get();
  if (!replaces) {
    if (video.lastPts != AV_NOPTS_VALUE) pts = std::max(pts, video.lastPts + 1);
    if (video.held && !EncodePicture(target)) {
      Release(slot);
      return;
    }
    video.held = false;
    video.lastPts = pts;
  }
  int writable = av_frame_make_writable(target);
  bool converted = writable >= 0 && Convert(*slot, target);
  Release(slot);
  if (!converted) {
    Fail(writable < 0 ? "cannot convert a frame: " + AvError(writable) : "cannot convert a frame");
    return;
  }
  if (replaces) return;
  target->pts = pts;
  ++video.taken;
  if (gif)
    video.held = true;
  else
    EncodePicture(target);
}

// Converts (and scales) the frame into the encoder's pixel format, a frame of another shape
// letterboxed at its own aspect; for H.264 of an odd size the last column and row are repeated
// into the added ones.
bool MovieState::Convert(const Slot& slot, AVFrame* target) {
  const MovieFrame* fitted = video.letterbox.Fit(slot.frame, video.width, video.height);
  if (fitted == nullptr) return false;
  const MovieFrame& frame = *fitted;
  AVPixelFormat source = SourceFormat(frame.layout);
  if (video.scaler == nullptr || video.scalerWidth != frame.width ||
      video.scalerHeight != frame.height || video.scalerSource != source) {
    video.scaler.reset(sws_getContext(frame.width, frame.height, source, video.width, video.height,
                                      video.converted, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr,
                                      nullptr, nullptr));
    if (video.scaler == nullptr) return false;
    video.scalerWidth = frame.width;
    video.scalerHeight = frame.height;
    video.scalerSource = source;
    if (video.matrix != AVCOL_SPC_UNSPECIFIED) {
      int *inverse, *table, sourceRange, targetRange, brightness, contrast, saturation;
      sws_getColorspaceDetails(video.scaler.get(), &inverse, &sourceRange, &table, &targetRange,
                               &brightness, &contrast, &saturation);
      const int* coefficients = sws_getCoefficients(video.matrix);
      sws_setColorspaceDetails(video.scaler.get(), inverse, 1, coefficients, 0, brightness,
                               contrast, saturation);
    }
  }
  const uint8_t* planes[4] = {static_cast<const uint8_t*>(frame.pixels), nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(frame.stride), 0, 0, 0};
  int rows = sws_scale(video.scaler.get(), planes, strides, 0, frame.height, target->data,
                       target->linesize);
  if (rows <= 0) return false;
  if (target->width > video.width) {
    uint8_t* luma = target->data[0];
    for (int y = 0; y < video.height; ++y) {
      uint8_t* line = luma + static_cast<ptrdiff_t>(y) * target->linesize[0];
      line[video.width] = line[video.width - 1];
    }
  }
  if (target->height > video.height) {
    uint8_t* luma = target->data[0];
    std::memcpy(luma + static_cast<ptrdiff_t>(video.height) * target->linesize[0],
                luma + static_cast<ptrdiff_t>(video.height - 1) * target->linesize[0],
                static_cast<size_t>(target->width));
  }
  return true;
}

// Encodes a converted picture (through the palette filters for GIF) and writes what comes out.
// A keyframe starts every second of the frames' times.
bool MovieState::EncodePicture(AVFrame* picture) {
  AVCodecContext* encoder = video.encoder.get();
  AVFrame* input = picture;
  if (picture != nullptr) {
    bool key = video.lastKeyPts == AV_NOPTS_VALUE ||
               picture->pts - video.lastKeyPts >= video.ticksPerSecond;
    picture->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (key) video.lastKeyPts = picture->pts;
  }
  if (format->kind != Kind::kGif) {
    int sent = avcodec_send_frame(encoder, input);
    if (sent < 0) {
      Fail("cannot encode a frame: " + AvError(sent));
      return false;
    }
    return Drain(encoder, video.stream, &movie);
  }
  int fed = av_buffersrc_add_frame_flags(video.graphInput, input, AV_BUFFERSRC_FLAG_KEEP_REF);
  if (fed < 0) {
    Fail("cannot make a palette: " + AvError(fed));
    return false;
  }
  AVFrame* paletted = video.paletted.get();
  while (true) {
    int got = av_buffersink_get_frame(video.graphOutput, paletted);
    if (got == AVERROR(EAGAIN)) return true;
    if (got == AVERROR_EOF) break;
    if (got < 0) {
      Fail("cannot make a palette: " + AvError(got));
      return false;
    }
    int sent = avcodec_send_frame(encoder, paletted);
    av_frame_unref(paletted);
    if (sent < 0 || !Drain(encoder, video.stream, &movie)) {
      if (sent < 0) Fail("cannot encode a frame: " + AvError(sent));
      return false;
    }
  }
  // The filters are drained: so is the encoder.
  int sent = avcodec_send_frame(encoder, nullptr);
  if (sent < 0) {
    Fail("cannot encode a frame: " + AvError(sent));
    return false;
  }
  return Drain(encoder, video.stream, &movie);
}

// Writes every packet the encoder has ready: to the muxer, or for the folder as a PNG file. After
// a muxer has handed data to the movie file (a closed cluster or fragment), it is made durable.
bool MovieState::Drain(AVCodecContext* encoder, AVStream* stream, Muxer* muxer) {
  AVPacket* packet = this->packet.get();
  while (true) {
    int got = avcodec_receive_packet(encoder, packet);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) {
      Fail("cannot encode: " + AvError(got));
      return false;
    }
    if (stream == nullptr) {
      bool saved = WriteFramePng(*packet);
      av_packet_unref(packet);
      if (!saved) return false;
      continue;
    }
    if (stream == sound.stream && sound.shift != 0) {
      packet->pts += sound.shift;
      packet->dts += sound.shift;
    }
    av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
    packet->stream_index = stream->index;
    int written = av_interleaved_write_frame(muxer->context, packet);
    if (written < 0) {
      FailCut("cannot write: " + AvError(written));
      return false;
    }
    if (muxer->syncs && muxer->sink.unsynced) {
      muxer->sink.unsynced = false;
      if (fdatasync(muxer->sink.fd) != 0 && errno != EINVAL && errno != EROFS) {
        FailCut(std::string("cannot write: ") + std::strerror(errno));
        return false;
      }
    }
  }
}

// The folder: frame-000001.png, ... and a line of frames.txt with the frame's time.
bool MovieState::WriteFramePng(const AVPacket& packet) {
  ++video.written;
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(video.written));
  std::string file = Joined(path, name);
  FILE* out = std::fopen(file.c_str(), "wb");
  bool ok = out != nullptr && std::fwrite(packet.data, 1, static_cast<size_t>(packet.size), out) ==
                                  static_cast<size_t>(packet.size);
  if (out != nullptr && std::fclose(out) != 0) ok = false;
  if (!ok) {
    int why = errno;
    // No cut picture under a frame's name.
    std::remove(file.c_str());
    --video.written;
    FailCut(Around("cannot write ", name, ": ") + std::strerror(why));
    return false;
  }
  long long microseconds = packet.pts;
  if (std::fprintf(frameList, "%s %lld.%06lld\n", name, microseconds / 1000000,
                   microseconds % 1000000) < 0 ||
      std::fflush(frameList) != 0) {
    FailCut(Around("cannot write ", kFrameList, ": ") + std::strerror(errno));
    return false;
  }
  return true;
}

// Encodes the samples in whole encoder frames; the rest waits for more.
void MovieState::TakeSound(std::vector<int16_t>* samples) {
  if (failed || !hasSound) return;
  std::vector<int16_t>& carry = sound.carry;
  carry.insert(carry.end(), samples->begin(), samples->end());
  size_t frameSamples = static_cast<size_t>(sound.frameSize) * kSoundChannels;
  size_t used = 0;
  while (carry.size() - used >= frameSamples) {
    if (!EncodeSound(carry.data() + used, sound.frameSize)) return;
    used += frameSamples;
  }
  carry.erase(carry.begin(), carry.begin() + static_cast<ptrdiff_t>(used));
}

bool MovieState::EncodeSound(const int16_t* samples, int frames) {
  AVCodecContext* encoder = sound.encoder.get();
  AVFrame* frame = sound.frame.get();
  if (samples != nullptr) {
    int writable = av_frame_make_writable(frame);
    if (writable < 0) {
      Fail("cannot encode sound: " + AvError(writable));
      return false;
    }
    frame->nb_samples = frames;
    if (sound.converter != nullptr) {
      const auto* from = reinterpret_cast<const uint8_t*>(samples);
      int converted = swr_convert(sound.converter.get(), frame->data, frames, &from, frames);
      if (converted != frames) {
        Fail("cannot convert sound");
        return false;
      }
    } else {
      std::memcpy(frame->data[0], samples,
                  static_cast<size_t>(frames) * kSoundChannels * sizeof(int16_t));
    }
    frame->pts = sound.next;
    sound.next += frames;
  }
  int sent = avcodec_send_frame(encoder, samples != nullptr ? frame : nullptr);
  if (sent < 0) {
    Fail("cannot encode sound: " + AvError(sent));
    return false;
  }
  return Drain(encoder, sound.stream, sound.muxer);
}

// Refuses a movie that had no frame (a run that showed no display: no format makes a movie of the
// sound alone), encodes the rest of the sound, flushes the encoders and writes the trailers.
void MovieState::End() {
  const bool noFrame = !failed && video.taken == 0;
  if (noFrame) Fail("no frame was shown (the run showed no display), so no movie is made");
  if (!failed && hasSound) {
    // The last samples, in a shorter frame where the encoder takes one, else with silence after.
    size_t left = sound.carry.size() / kSoundChannels;
    if (left > 0) {
      bool shorter = (sound.encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0 ||
                     sound.frameSize == kWavBlockFrames;
      if (!shorter) sound.carry.resize(static_cast<size_t>(sound.frameSize) * kSoundChannels, 0);
      EncodeSound(sound.carry.data(), static_cast<int>(sound.carry.size() / kSoundChannels));
      sound.carry.clear();
    }
    if (!failed) EncodeSound(nullptr, 0);
  }
  if (!failed && video.held) EncodePicture(video.picture.get());
  if (!failed && hasVideo) EncodePicture(nullptr);
  for (Muxer* muxer : {&movie, &wav}) {
    if (!muxer->started) continue;
    int written = av_write_trailer(muxer->context);
    if (written < 0 && !failed) FailCut("cannot finish the file: " + AvError(written));
    if (muxer->custom && muxer->context->pb != nullptr) avio_flush(muxer->context->pb);
    if (muxer->sink.fd >= 0 && fsync(muxer->sink.fd) != 0 && errno != EINVAL && !failed)
      FailCut(std::string("cannot finish the file: ") + std::strerror(errno));
    if (muxer->context->pb != nullptr && muxer->context->pb->error < 0 && !failed)
      FailCut("cannot finish the file: " + AvError(muxer->context->pb->error));
  }
  if (frameList != nullptr) {
    if (std::fclose(frameList) != 0 && !failed)
      FailCut(Around("cannot write ", kFrameList, ": ") + std::strerror(errno));
    frameList = nullptr;
  }
  if (movie.sink.fd >= 0 && close(movie.sink.fd) != 0 && !failed)
    FailCut(std::string("cannot finish the file: ") + std::strerror(errno));
  movie.sink.fd = -1;
  movie.Close();
  wav.Close();
  if (noFrame) RemoveUnfinished();
}

// A movie without a frame leaves nothing: the file, or the folder's list and sound (and the folder
// when this movie made it).
void MovieState::RemoveUnfinished() {
  if (format->kind != Kind::kFolder) {
    std::remove(path.c_str());
    return;
  }
  std::remove(Joined(path, kFrameList).c_str());
  std::remove(Joined(path, kSoundFile).c_str());
  if (madeFolder) rmdir(path.c_str());
}

}  // namespace runner

extern "C" {

void TarnwickCheckMoviePath(const std::string* path, std::string* why) {
  *why = runner::WhyMoviePathRefused(*path);
}

runner::MovieEncoder* TarnwickNewMovieEncoder() {
  return new runner::FfmpegEncoder();
}

}  // extern "C"
