// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
//
// Inside the movie module (movie_encoder.h): the writer's state, shared by its files. The callers'
// side and the writer's thread are in movie_encoder.cpp, the making of tracks and files in
// movie_tracks.cpp, the encoding of frames and sound and the end of a movie in movie_encoding.cpp.
#pragma once

#include "runner/media/movie.h"
#include "runner/media/movie_formats.h"
#include "runner/media/movie_letterbox.h"
#include "runner/media/sound.h"
#include "runner/media/transform.h"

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
namespace movie_module {

constexpr int kSoundChannels = 2;
// Buffers of the frame queue: the writer may fall a few frames behind a run on the real clock
// before the run waits for it.
constexpr size_t kQueueBuffers = 4;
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
// The folder's sound of a movie that failed part-way.
constexpr const char* kCutSoundFile = "sound-cut-short.wav";

inline std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// "<before><text><after>", built by appending (GCC 12 misjudges chained + on strings).
inline std::string Around(const char* before, const std::string& text, const char* after) {
  std::string result(before);
  result.append(text).append(after);
  return result;
}

inline bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The path without the slashes that end it ("/" stays).
inline std::string WithoutEndingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

inline std::string Joined(const std::string& folder, const char* name) {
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

inline int WriteToFile(void* opaque, uint8_t* data, int size) {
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

inline int64_t SeekInFile(void* opaque, int64_t offset, int whence) {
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
  void RecordFailure(const std::string& why);
  void RecordCutFailure(const std::string& why);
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

// The encoders' settings for a quality of 1..100.
inline int H264Crf(int quality) {
  return 12 + (100 - quality) * 39 / 99;  // 12 (best) to 51; 75: 21
}
inline int Vp8Crf(int quality) {
  return 4 + (100 - quality) * 59 / 99;  // 4 (best) to 63; 75: 18
}
inline int64_t AacBitRate(int quality) {
  return 64000 + static_cast<int64_t>(quality - 1) * 224000 / 99;  // 64 to 288 kbit/s; 75: 231
}
inline int64_t OpusBitRate(int quality) {
  return 24000 + static_cast<int64_t>(quality - 1) * 168000 / 99;  // 24 to 192 kbit/s; 75: 149
}

inline AVPixelFormat SourceFormat(PixelLayout layout) {
  // Alpha is ignored: the "0" formats read it as padding.
  return layout == PixelLayout::kArgb8888Words ? AV_PIX_FMT_0RGB32 : AV_PIX_FMT_RGB0;
}

}  // namespace movie_module
}  // namespace runner
