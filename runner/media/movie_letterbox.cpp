// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
#include "runner/media/movie_letterbox.h"

extern "C" {
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace runner {

// Cross-multiplying in 64 bits compares the two aspects without division or overflow. 640x480 into
// 1280x720 gives 460800 against 614400, so the height is filled: 960x720 at x 160, y 0. All four
// sizes must be at least 1.
FitRect FitInto(int frameWidth, int frameHeight, int width, int height) {
  FitRect fit;
  // Scaled to the full width when the frame is relatively wider, else to the full height.
  if (static_cast<int64_t>(frameWidth) * height >= static_cast<int64_t>(width) * frameHeight) {
    fit.width = width;
    fit.height =
        static_cast<int>(std::lround(static_cast<double>(frameHeight) * width / frameWidth));
  } else {
    fit.height = height;
    fit.width =
        static_cast<int>(std::lround(static_cast<double>(frameWidth) * height / frameHeight));
  }
  // A very thin frame can round to nothing: 4000x1 into 100x100 gives a height of 0.025, kept at 1
  // so that the scaler gets a real size.
  fit.width = std::clamp(fit.width, 1, width);
  fit.height = std::clamp(fit.height, 1, height);
  fit.x = (width - fit.width) / 2;
  fit.y = (height - fit.height) / 2;
  return fit;
}

struct Letterbox::Buffer {
  uint8_t* pixels = nullptr;  // av_malloc'ed, aligned for swscale
  size_t capacity = 0;
  SwsContext* scaler = nullptr;
  int fromWidth = 0, fromHeight = 0, toWidth = 0, toHeight = 0;
  PixelLayout layout = PixelLayout::kArgb8888Words;
  MovieFrame frame = {};
  ~Buffer() {
    sws_freeContext(scaler);
    av_free(pixels);
  }
};

// Defined here, where Buffer is complete, because unique_ptr needs its destructor.
Letterbox::Letterbox() = default;
Letterbox::~Letterbox() = default;

// The result is either the caller's frame or one held in buffer_, whose pixels the next
// letterboxed frame overwrites.
const MovieFrame* Letterbox::Fit(const MovieFrame& frame, int width, int height) {
  const FitRect fit = FitInto(frame.width, frame.height, width, height);
  // Rounding lets a nearly equal aspect through too: 1921x1080 into 640x360 fits as 640x360.
  if (fit.width == width && fit.height == height) return &frame;
  if (buffer_ == nullptr) buffer_ = std::make_unique<Buffer>();
  Buffer& b = *buffer_;
  const size_t stride = static_cast<size_t>(width) * 4;
  const size_t bytes = stride * static_cast<size_t>(height);
  // The buffer only grows. Capacity drops to 0 before allocating, so after a failure the next call
  // tries again.
  if (b.capacity < bytes) {
    av_free(b.pixels);
    b.capacity = 0;
    b.pixels = static_cast<uint8_t*>(av_malloc(bytes));
    if (b.pixels == nullptr) return nullptr;
    b.capacity = bytes;
  }
  // Both layouts keep their padding byte where zero bytes are black.
  const AVPixelFormat format =
      frame.layout == PixelLayout::kArgb8888Words ? AV_PIX_FMT_0RGB32 : AV_PIX_FMT_RGB0;
  // The scaler is kept while sizes and layout stay the same.
  if (b.scaler == nullptr || b.fromWidth != frame.width || b.fromHeight != frame.height ||
      b.toWidth != fit.width || b.toHeight != fit.height || b.layout != frame.layout) {
    sws_freeContext(b.scaler);
    b.scaler = sws_getContext(frame.width, frame.height, format, fit.width, fit.height, format,
                              SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (b.scaler == nullptr) return nullptr;
    b.fromWidth = frame.width;
    b.fromHeight = frame.height;
    b.toWidth = fit.width;
    b.toHeight = fit.height;
    b.layout = frame.layout;
  }
  // Cleared for every frame, since an earlier picture may have covered what are now bars.
  std::memset(b.pixels, 0, bytes);
  const uint8_t* from[4] = {static_cast<const uint8_t*>(frame.pixels), nullptr, nullptr, nullptr};
  const int fromStrides[4] = {static_cast<int>(frame.stride), 0, 0, 0};
  // The full-width stride makes each scaled row skip the bars; x 160 starts 640 bytes into a row.
  uint8_t* to[4] = {b.pixels + static_cast<size_t>(fit.y) * stride + static_cast<size_t>(fit.x) * 4,
                    nullptr, nullptr, nullptr};
  const int toStrides[4] = {static_cast<int>(stride), 0, 0, 0};
  if (sws_scale(b.scaler, from, fromStrides, 0, frame.height, to, toStrides) <= 0) return nullptr;
  b.frame = MovieFrame{b.pixels, static_cast<ptrdiff_t>(stride), width, height, frame.layout};
  return &b.frame;
}

}  // namespace runner
