// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
//
// The movie module: the tracks, encoders and files of a movie, made with its first frame.
#include "runner/media/movie_state.h"

namespace runner {
namespace movie_module {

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

// Makes the tracks and writes the headers, with a picture of width x height (the size asked for,
// else the first frame's).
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
  if (!ok) RecordFailure(why);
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
  encoder->sample_rate = kMixRate;
  av_channel_layout_default(&encoder->ch_layout, kSoundChannels);
  encoder->time_base = AVRational{1, kMixRate};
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
    int made = swr_alloc_set_opts2(&converter, &layout, wanted, kMixRate, &layout,
                                   AV_SAMPLE_FMT_S16, kMixRate, 0, nullptr);
    sound.converter.reset(converter);
    if (made >= 0) made = swr_init(converter);
    if (made < 0) {
      *why = "cannot convert the sound: " + AvError(made);
      return false;
    }
  }
  AVFrame* frame = sound.frame.get();
  frame->format = wanted;
  frame->sample_rate = kMixRate;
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

}  // namespace movie_module
}  // namespace runner
