/*
 * Decodes a movie through FFmpeg into pictures, times and stereo sound, makes test pictures and
 * sound, and measures how close two results are. DecodeMovie hands each packet to DecodePacket,
 * whose callbacks collect frames through ToPicture and AppendSound; ReadFrameFolder fills the same
 * Decoded from a folder of pictures with a list and a WAV. Sound is held as interleaved left and
 * right samples, so frame i is at 2 * i and 2 * i + 1.
 */
#include "tests/support/movie_decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include "tests/support/capture_helpers.h"

namespace media_test {
namespace {

uint32_t Rgb(int r, int g, int b) {
  // The parts are not masked, so each must lie within 0 to 255 or it spills into its neighbour.
  return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
         static_cast<uint32_t>(b);
}

// Decodes one stream's packets; calls `take` with each frame.
template <typename Take>
int DecodePacket(AVCodecContext* decoder, const AVPacket* packet, AVFrame* frame, Take take) {
  // A null packet starts draining the decoder. AVERROR_EOF from sending means it was drained
  // already and is not counted as an error.
  int sent = avcodec_send_packet(decoder, packet);
  int errors = sent < 0 && sent != AVERROR_EOF ? 1 : 0;
  while (true) {
    int got = avcodec_receive_frame(decoder, frame);
    // EAGAIN means the decoder wants another packet, EOF that it is empty; both end the loop
    // normally. One packet may give no frame or several.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
    if (got < 0) {
      ++errors;
      break;
    }
    take(frame);
    // The frame is reused for the next picture or sound, so `take` has to copy what it wants to
    // keep.
    av_frame_unref(frame);
  }
  return errors;
}

AVCodecContext* OpenDecoder(const AVStream* stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) return nullptr;
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  if (decoder == nullptr) return nullptr;
  // The stream's time base lets the decoder move the times of the frames it trims.
  decoder->pkt_timebase = stream->time_base;
  // avcodec_free_context also sets the pointer to null, so a decoder that does not open is
  // returned as null.
  if (avcodec_parameters_to_context(decoder, stream->codecpar) < 0 ||
      avcodec_open2(decoder, codec, nullptr) < 0)
    avcodec_free_context(&decoder);
  return decoder;
}

// A decoded picture as 0xAARRGGBB words, converted with the YUV matrix and range it is tagged
// with (BT.601 when it says none).
Picture ToPicture(const AVFrame* frame, const AVStream* stream) {
  Picture picture;
  picture.width = frame->width;
  picture.height = frame->height;
  picture.pixels.resize(static_cast<size_t>(frame->width) * frame->height);
  auto format = static_cast<AVPixelFormat>(frame->format);
  // Source and target have the same size, so only the pixel format changes and nothing is scaled.
  SwsContext* scaler = sws_getContext(
      frame->width, frame->height, format, frame->width, frame->height, AV_PIX_FMT_0RGB32,
      SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  // The frame's own tag comes before the stream's. An RGB tag names no YUV matrix, so it takes the
  // same fallback as no tag.
  int matrix = frame->colorspace != AVCOL_SPC_UNSPECIFIED ? frame->colorspace
                                                          : stream->codecpar->color_space;
  if (matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_RGB) matrix = AVCOL_SPC_SMPTE170M;
  int *inverse, *table, sourceRange, targetRange, brightness, contrast, saturation;
  // Reads the current settings so that the call below changes only the matrix and the ranges and
  // passes brightness, contrast and saturation back as they were.
  if (sws_getColorspaceDetails(scaler, &inverse, &sourceRange, &table, &targetRange, &brightness,
                               &contrast, &saturation) >= 0) {
    // Only a frame tagged as full range is taken as such; an untagged one counts as limited range.
    // The 1 passed for the target asks for full-range output.
    int full = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(scaler, sws_getCoefficients(matrix), full, table, 1, brightness,
                             contrast, saturation);
  }
  uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(picture.pixels.data()), nullptr, nullptr,
                        nullptr};
  int strides[4] = {frame->width * 4, 0, 0, 0};
  sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
  sws_freeContext(scaler);
  return picture;
}

// Appends a decoded sound frame as 16-bit interleaved stereo.
void AppendSound(AVFrame* frame, std::vector<int16_t>* sound) {
  SwrContext* converter = nullptr;
  AVChannelLayout stereo = {};
  av_channel_layout_default(&stereo, 2);
  // The rate is the same on both sides, so nothing is resampled and nb_samples frames of room are
  // enough.
  swr_alloc_set_opts2(&converter, &stereo, AV_SAMPLE_FMT_S16, frame->sample_rate, &frame->ch_layout,
                      static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
  if (converter == nullptr || swr_init(converter) < 0) {
    swr_free(&converter);
    return;
  }
  size_t at = sound->size();
  sound->resize(at + static_cast<size_t>(frame->nb_samples) * 2);
  auto* out = reinterpret_cast<uint8_t*>(sound->data() + at);
  int converted = swr_convert(converter, &out, frame->nb_samples,
                              const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  // Cuts the vector to what was converted. A frame of 1024 samples makes room for 2048 values; an
  // error, being negative, counts as 0 and restores the old length.
  sound->resize(at + static_cast<size_t>(std::max(converted, 0)) * 2);
  swr_free(&converter);
}

}  // namespace

// Draws a picture that tells its own index: a block that moves with it, and a bottom bar that
// spells its low 12 bits, lowest bit leftmost. Index 5 lights cells 0 and 2.
Picture Pattern(int width, int height, int index) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<size_t>(width) * height);
  int block = std::max(4, width / 6);
  // The block moves 7 pixels a picture and wraps before it would leave the right edge: at width 96
  // it is 16 wide, and index 12 puts it at 84 % 80 = 4. The max keeps the divisor above zero for
  // tiny widths.
  int blockX = (index * 7) % std::max(1, width - block);
  int blockY = height / 4;
  int barHeight = std::max(2, height / 10);
  int barWidth = std::max(1, width / 12);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t colour = Rgb(40 + 120 * x / width, 60 + 100 * y / height, 150);
      if (x >= blockX && x < blockX + block && y >= blockY && y < blockY + block)
        colour = Rgb(230, 200, 40);
      // Columns left over by the division keep the background: at width 100 a cell is 8 wide and
      // the bar ends at x = 96.
      if (y >= height - barHeight && x / barWidth < 12)
        colour = (index >> (x / barWidth)) & 1 ? Rgb(240, 240, 240) : Rgb(20, 20, 20);
      picture.pixels[static_cast<size_t>(y) * width + x] = colour;
    }
  }
  return picture;
}

// Silence up to `onset`, then a rising sweep on the left and a steady 660 Hz tone on the right. An
// onset past the end leaves the whole sound silent, as the loop does not run.
std::vector<int16_t> TestSound(double seconds, double onset) {
  size_t frames = static_cast<size_t>(std::llround(seconds * kSoundRate));
  size_t start = static_cast<size_t>(std::llround(onset * kSoundRate));
  std::vector<int16_t> sound(frames * 2, 0);
  // The peak is about 9830, so the rounded samples fit 16 bits with room to spare.
  constexpr double kLevel = 0.3 * 32767;
  for (size_t i = start; i < frames; ++i) {
    double t = static_cast<double>(i - start) / kSoundRate;
    // From 300 Hz rising by 1350 Hz a second (3000 Hz after 2 s): phase 2 pi (300 t + 675 t^2).
    double sweep = std::sin(2 * std::numbers::pi * (300 * t + 675 * t * t));
    double tone = std::sin(2 * std::numbers::pi * 660 * t);
    sound[2 * i] = static_cast<int16_t>(std::lround(kLevel * sweep));
    sound[2 * i + 1] = static_cast<int16_t>(std::lround(kLevel * tone));
  }
  return sound;
}

bool DecodeMovie(const std::string& path, Decoded* decoded, std::string* error) {
  *decoded = Decoded{};
  AVFormatContext* input = nullptr;
  // avformat_open_input frees its context itself when it fails, so this way out closes nothing,
  // unlike the next one.
  int opened = avformat_open_input(&input, path.c_str(), nullptr, nullptr);
  if (opened < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(opened, text, sizeof text);
    *error = path + ": " + text;
    return false;
  }
  if (avformat_find_stream_info(input, nullptr) < 0) {
    *error = path + ": no stream information";
    avformat_close_input(&input);
    return false;
  }
  int videoIndex = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int soundIndex = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  // A missing stream and a decoder that does not open both give null; the packets of that stream
  // are then skipped without counting as errors.
  AVCodecContext* video = videoIndex >= 0 ? OpenDecoder(input->streams[videoIndex]) : nullptr;
  AVCodecContext* sound = soundIndex >= 0 ? OpenDecoder(input->streams[soundIndex]) : nullptr;
  if (videoIndex >= 0) {
    const AVStream* stream = input->streams[videoIndex];
    decoded->width = stream->codecpar->width;
    decoded->height = stream->codecpar->height;
    decoded->rateNumerator = stream->avg_frame_rate.num;
    decoded->rateDenominator = stream->avg_frame_rate.den;
  }
  decoded->hasSound = sound != nullptr;
  bool soundStarted = false;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto takePicture = [&](AVFrame* f) {
    const AVStream* stream = input->streams[videoIndex];
    // Timestamps count in units of the stream's time base: 512 at 1/12800 is 0.04 s.
    decoded->times.push_back(static_cast<double>(f->best_effort_timestamp) *
                             av_q2d(stream->time_base));
    decoded->keyframes.push_back(f->key_frame != 0);
    decoded->frames.push_back(ToPicture(f, stream));
  };
  auto takeSound = [&](AVFrame* f) {
    // Only the first frame's time is kept. Later frames are appended end to end, so a gap between
    // their timestamps does not show in the sound.
    if (!soundStarted) {
      soundStarted = true;
      decoded->soundStart = static_cast<double>(f->best_effort_timestamp) *
                            av_q2d(input->streams[soundIndex]->time_base);
    }
    AppendSound(f, &decoded->sound);
  };
  while (av_read_frame(input, packet) >= 0) {
    if (packet->stream_index == videoIndex && video != nullptr)
      decoded->decodeErrors += DecodePacket(video, packet, frame, takePicture);
    else if (packet->stream_index == soundIndex && sound != nullptr)
      decoded->decodeErrors += DecodePacket(sound, packet, frame, takeSound);
    av_packet_unref(packet);
  }
  // Decoders may hold frames back, for instance to put them in order; without this drain the last
  // ones would be missing.
  if (video != nullptr) decoded->decodeErrors += DecodePacket(video, nullptr, frame, takePicture);
  if (sound != nullptr) decoded->decodeErrors += DecodePacket(sound, nullptr, frame, takeSound);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&video);
  avcodec_free_context(&sound);
  avformat_close_input(&input);
  return true;
}

std::vector<int16_t> SoundFromZero(const Decoded& decoded) {
  // Rounding to a whole frame before doubling keeps the count even, so left and right are not
  // swapped. At 48000 Hz a start of 0.01 s puts 960 zeros in front, and -0.02 s drops the first
  // 1920 samples.
  auto start = static_cast<ptrdiff_t>(std::llround(decoded.soundStart * kSoundRate)) * 2;
  std::vector<int16_t> sound;
  if (start > 0) sound.assign(static_cast<size_t>(start), 0);
  // The drop is held between nothing and the whole sound, so a start far before zero gives an
  // empty result and no iterator past the end.
  auto from =
      decoded.sound.begin() + std::min<ptrdiff_t>(std::max<ptrdiff_t>(-start, 0),
                                                  static_cast<ptrdiff_t>(decoded.sound.size()));
  sound.insert(sound.end(), from, decoded.sound.end());
  return sound;
}

bool ReadFrameFolder(const std::string& folder, Decoded* decoded, std::string* error) {
  *decoded = Decoded{};
  std::ifstream list(folder + "/frames.txt");
  if (!list) {
    *error = folder + "/frames.txt does not open";
    return false;
  }
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream words(line);
    std::string name;
    double time = 0;
    // A line without both a name and a time ends the reading with an error, and so does a blank
    // one.
    if (!(words >> name >> time)) {
      *error = "frames.txt: " + line;
      return false;
    }
    test::Picture loaded;
    if (!test::LoadPicture(folder + "/" + name, &loaded)) {
      // A picture that does not load adds neither time nor frame, so both lists stay in step.
      ++decoded->decodeErrors;
      continue;
    }
    decoded->times.push_back(time);
    decoded->frames.push_back(Picture{loaded.width, loaded.height, std::move(loaded.pixels)});
  }
  if (!decoded->frames.empty()) {
    decoded->width = decoded->frames[0].width;
    decoded->height = decoded->frames[0].height;
  }
  test::Sound sound;
  // The sound file is optional: when it does not load, the result just has no sound.
  if (test::LoadSound(folder + "/sound.wav", &sound)) {
    if (sound.rate != kSoundRate || sound.channels != 2) {
      *error = "sound.wav is not 48000 Hz stereo";
      return false;
    }
    decoded->hasSound = true;
    decoded->sound = std::move(sound.samples);
  }
  return true;
}

// Peak signal-to-noise ratio in decibels over red, green and blue; alpha is left out. If every
// channel is off by 5, the mean square is 25 and the result about 34.2 dB. Different sizes give 0,
// and equal pictures give 1000 in place of infinity.
double Psnr(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return 0;
  double squares = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    for (int shift = 0; shift <= 16; shift += 8) {
      double d = static_cast<double>((a.pixels[i] >> shift) & 0xFF) -
                 static_cast<double>((b.pixels[i] >> shift) & 0xFF);
      squares += d * d;
    }
  }
  if (squares == 0) return 1000;
  double mean = squares / (3.0 * static_cast<double>(a.pixels.size()));
  return 10 * std::log10(255.0 * 255.0 / mean);
}

// Finds by how many frames `decoded` lags `given`, negative when it is early: for each shift it
// sums the products of the samples in a fifth of a second from `onset`, and the largest sum wins.
// A steady tone matches itself again after every period, a sweep does not.
int SoundShift(const std::vector<int16_t>& given, const std::vector<int16_t>& decoded, size_t onset,
               int search) {
  constexpr size_t kWindow = kSoundRate / 5;
  double best = -1e300;
  int bestShift = 0;
  for (int shift = -search; shift <= search; ++shift) {
    double sum = 0;
    for (size_t i = onset; i < onset + kWindow && 2 * i + 1 < given.size(); ++i) {
      auto at = static_cast<ptrdiff_t>(i) + shift;
      // Frames that the shift moves outside the decoded sound add nothing to the sum.
      if (at < 0 || 2 * static_cast<size_t>(at) + 1 >= decoded.size()) continue;
      for (size_t c = 0; c < 2; ++c)
        sum += static_cast<double>(given[2 * i + c]) * decoded[2 * static_cast<size_t>(at) + c];
    }
    // On equal sums the earliest shift tried stays, so silence on either side gives -search, not
    // 0.
    if (sum > best) {
      best = sum;
      bestShift = shift;
    }
  }
  return bestShift;
}

// Signal-to-noise ratio in decibels of one channel, with the difference as noise: an error of a
// tenth of the amplitude gives 20 dB.
double SoundSnr(const std::vector<int16_t>& given, const std::vector<int16_t>& decoded, int channel,
                size_t first, size_t count) {
  double signal = 0, noise = 0;
  for (size_t i = first; i < first + count; ++i) {
    size_t at = 2 * i + static_cast<size_t>(channel);
    // Samples past an end count as 0, so decoded sound that is missing altogether makes noise
    // equal to the signal, which is 0 dB.
    double g = at < given.size() ? given[at] : 0;
    double d = at < decoded.size() ? decoded[at] : 0;
    signal += g * g;
    noise += (d - g) * (d - g);
  }
  // An exact match gives 1000 and avoids the division by zero; a silent `given` with any noise
  // comes out as minus infinity.
  if (noise == 0) return 1000;
  return 10 * std::log10(signal / noise);
}

}  // namespace media_test
