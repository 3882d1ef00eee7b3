// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
//
// The movie module: frames and sound encoded and written as they come, and the end of a movie.
#include "runner/media/movie_state.h"

namespace runner {
namespace movie_module {

void MovieState::HandleFrame(const Queued& queued) {
  Slot* slot = queued.slot;
  if (failed || (!started && !Start(slot->frame.width, slot->frame.height)) || !hasVideo) {
    if (!failed) RecordFailure("frames came after the movie started without pictures");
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
      RecordFailure(why);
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
    RecordFailure(writable < 0 ? "cannot convert a frame: " + AvError(writable)
                               : "cannot convert a frame");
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
      RecordFailure("cannot encode a frame: " + AvError(sent));
      return false;
    }
    return Drain(encoder, video.stream, &movie);
  }
  int fed = av_buffersrc_add_frame_flags(video.graphInput, input, AV_BUFFERSRC_FLAG_KEEP_REF);
  if (fed < 0) {
    RecordFailure("cannot make a palette: " + AvError(fed));
    return false;
  }
  AVFrame* paletted = video.paletted.get();
  while (true) {
    int got = av_buffersink_get_frame(video.graphOutput, paletted);
    if (got == AVERROR(EAGAIN)) return true;
    if (got == AVERROR_EOF) break;
    if (got < 0) {
      RecordFailure("cannot make a palette: " + AvError(got));
      return false;
    }
    int sent = avcodec_send_frame(encoder, paletted);
    av_frame_unref(paletted);
    if (sent < 0 || !Drain(encoder, video.stream, &movie)) {
      if (sent < 0) RecordFailure("cannot encode a frame: " + AvError(sent));
      return false;
    }
  }
  // The filters are drained: so is the encoder.
  int sent = avcodec_send_frame(encoder, nullptr);
  if (sent < 0) {
    RecordFailure("cannot encode a frame: " + AvError(sent));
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
      RecordFailure("cannot encode: " + AvError(got));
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
      RecordCutFailure("cannot write: " + AvError(written));
      return false;
    }
    if (muxer->syncs && muxer->sink.unsynced) {
      muxer->sink.unsynced = false;
      if (fdatasync(muxer->sink.fd) != 0 && errno != EINVAL && errno != EROFS) {
        RecordCutFailure(std::string("cannot write: ") + std::strerror(errno));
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
    RecordCutFailure(Around("cannot write ", name, ": ") + std::strerror(why));
    return false;
  }
  long long microseconds = packet.pts;
  if (std::fprintf(frameList, "%s %lld.%06lld\n", name, microseconds / 1000000,
                   microseconds % 1000000) < 0 ||
      std::fflush(frameList) != 0) {
    RecordCutFailure(Around("cannot write ", kFrameList, ": ") + std::strerror(errno));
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
      RecordFailure("cannot encode sound: " + AvError(writable));
      return false;
    }
    frame->nb_samples = frames;
    if (sound.converter != nullptr) {
      const auto* from = reinterpret_cast<const uint8_t*>(samples);
      int converted = swr_convert(sound.converter.get(), frame->data, frames, &from, frames);
      if (converted != frames) {
        RecordFailure("cannot convert sound");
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
    RecordFailure("cannot encode sound: " + AvError(sent));
    return false;
  }
  return Drain(encoder, sound.stream, sound.muxer);
}

// Refuses a movie that had no frame (a run that showed no display: no format makes a movie of the
// sound alone), encodes the rest of the sound, flushes the encoders and writes the trailers.
void MovieState::End() {
  const bool noFrame = !failed && video.taken == 0;
  if (noFrame) RecordFailure("no frame was shown (the run showed no display), so no movie is made");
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
    if (written < 0 && !failed) RecordCutFailure("cannot finish the file: " + AvError(written));
    if (muxer->custom && muxer->context->pb != nullptr) avio_flush(muxer->context->pb);
    if (muxer->sink.fd >= 0 && fsync(muxer->sink.fd) != 0 && errno != EINVAL && !failed)
      RecordCutFailure(std::string("cannot finish the file: ") + std::strerror(errno));
    if (muxer->context->pb != nullptr && muxer->context->pb->error < 0 && !failed)
      RecordCutFailure("cannot finish the file: " + AvError(muxer->context->pb->error));
  }
  if (frameList != nullptr) {
    if (std::fclose(frameList) != 0 && !failed)
      RecordCutFailure(Around("cannot write ", kFrameList, ": ") + std::strerror(errno));
    frameList = nullptr;
  }
  if (movie.sink.fd >= 0 && close(movie.sink.fd) != 0 && !failed)
    RecordCutFailure(std::string("cannot finish the file: ") + std::strerror(errno));
  movie.sink.fd = -1;
  const bool wavStarted = wav.started;
  movie.Close();
  wav.Close();
  if (noFrame) {
    RemoveUnfinished();
  } else if (failed && wavStarted) {
    // The folder's sound stops where the movie failed: it is not left as a shorter sound.wav
    // that would read as the whole run's.
    std::string cut = Joined(path, kCutSoundFile);
    std::lock_guard<std::mutex> lock(mutex);
    if (std::rename(Joined(path, kSoundFile).c_str(), cut.c_str()) == 0)
      error.append(Around("; its sound, cut short too, is kept as ", kCutSoundFile, ""));
  }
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

}  // namespace movie_module
}  // namespace runner
