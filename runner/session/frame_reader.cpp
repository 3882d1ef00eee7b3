// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
#include "runner/session/frame_reader.h"

#include <SDL_opengl.h>

#include <cstring>

#include "runner/session/trace.h"

namespace runner {
namespace {

constexpr GLenum kReadFormat = 0x8B9B;  // GL_IMPLEMENTATION_COLOR_READ_FORMAT
constexpr GLenum kReadType = 0x8B9A;    // GL_IMPLEMENTATION_COLOR_READ_TYPE

// GL's own functions, for the renderers that draw with it.
struct Gl {
  void(APIENTRY* readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
  void(APIENTRY* pixelStorei)(GLenum, GLint) = nullptr;
  void(APIENTRY* getIntegerv)(GLenum, GLint*) = nullptr;
  GLenum(APIENTRY* getError)() = nullptr;
  void(APIENTRY* finish)() = nullptr;
};

template <typename F>
void Load(F* function, const char* name) {
  *function = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
}

bool IsGlRenderer(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  return SDL_GetRendererInfo(renderer, &info) == 0 && std::strcmp(info.name, "opengl") == 0;
}

// The functions of the renderer's GL context, once the drawing it queued is carried out; the
// context is the current one when its window is the current GL window. False for a renderer
// that does not draw with GL, or whose context is not current (SDL then reads, making it so).
bool ReadyGl(SDL_Renderer* renderer, Gl* gl) {
  if (!IsGlRenderer(renderer) || SDL_RenderFlush(renderer) != 0 ||
      SDL_GL_GetCurrentWindow() != SDL_RenderGetWindow(renderer))
    return false;
  Load(&gl->readPixels, "glReadPixels");
  Load(&gl->pixelStorei, "glPixelStorei");
  Load(&gl->getIntegerv, "glGetIntegerv");
  Load(&gl->getError, "glGetError");
  Load(&gl->finish, "glFinish");
  return gl->readPixels != nullptr && gl->pixelStorei != nullptr && gl->getIntegerv != nullptr &&
         gl->getError != nullptr && gl->finish != nullptr;
}

// The layout the driver reads fastest, of the two a frame can be kept in: R, G, B, A bytes, or
// B, G, R, A bytes (ARGB words here), which every desktop GL reads.
void ChooseReadLayout(const Gl& gl, GLenum* format, GLenum* type, PixelLayout* layout) {
  GLint preferredFormat = 0, preferredType = 0;
  gl.getIntegerv(kReadFormat, &preferredFormat);
  gl.getIntegerv(kReadType, &preferredType);
  while (gl.getError() != GL_NO_ERROR) {
  }
  if (preferredFormat == GL_RGBA && preferredType == GL_UNSIGNED_BYTE) {
    *format = GL_RGBA;
    *type = GL_UNSIGNED_BYTE;
    *layout = PixelLayout::kRgbaBytes;
  } else {
    *format = GL_BGRA;
    *type = GL_UNSIGNED_INT_8_8_8_8_REV;
    *layout = PixelLayout::kArgb8888Words;
  }
}

}  // namespace

bool FrameSize(SDL_Renderer* renderer, int* width, int* height) {
  return SDL_GetRendererOutputSize(renderer, width, height) == 0 && *width > 0 && *height > 0;
}

bool ReadFramePixels(SDL_Renderer* renderer, int width, int height, void* pixels,
                     FrameLayout* layout) {
  Gl gl;
  if (SDL_GetRenderTarget(renderer) == nullptr && ReadyGl(renderer, &gl)) {
    GLenum format = 0, type = 0;
    ChooseReadLayout(gl, &format, &type, &layout->pixels);
    gl.pixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.pixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl.readPixels(0, 0, width, height, format, type, pixels);
    if (gl.getError() == GL_NO_ERROR) {
      layout->bottomUp = true;
      return true;
    }
  }
  // A render target, another renderer or a context not current: SDL reads (and converts).
  layout->pixels = PixelLayout::kArgb8888Words;
  layout->bottomUp = false;
  return SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels, width * 4) == 0;
}

void FrameBuffer::CopyRow(int y, uint32_t* to) const {
  const int from = layout.bottomUp ? height - 1 - y : y;
  const uint32_t* source = pixels.data() + static_cast<size_t>(from) * width;
  if (layout.pixels == PixelLayout::kArgb8888Words) {
    for (int x = 0; x < width; ++x) to[x] = source[x] | 0xFF000000u;
    return;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(source);
  for (int x = 0; x < width; ++x, bytes += 4)
    to[x] = 0xFF000000u | uint32_t{bytes[0]} << 16 | uint32_t{bytes[1]} << 8 | bytes[2];
}

Image FrameBuffer::ToImage() const {
  Image image;
  if (Empty()) return image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) CopyRow(y, image.pixels.data() + static_cast<size_t>(y) * width);
  return image;
}

uint64_t FrameBuffer::Hash() const {
  if (Empty()) return 0;
  StreamHash hash;
  hash.AddWord(static_cast<uint64_t>(width) << 32 | static_cast<uint32_t>(height));
  std::vector<uint32_t> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    CopyRow(y, row.data());
    for (int x = 0; x + 1 < width; x += 2) hash.AddWord(row[x] | uint64_t{row[x + 1]} << 32);
    if ((width & 1) != 0) hash.AddWord(row[width - 1]);
  }
  return hash.Value();
}

void FrameBuffer::Assign(const uint32_t* words, int w, int h) {
  width = w;
  height = h;
  layout = {};
  pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  std::memcpy(pixels.data(), words, pixels.size() * 4);
}

bool ReadFrame(SDL_Renderer* renderer, FrameBuffer* frame) {
  int width = 0, height = 0;
  if (!FrameSize(renderer, &width, &height)) {
    frame->Clear();
    return false;
  }
  // Grown when the frame grows, never cleared: the read fills every word.
  size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (frame->pixels.size() != count) frame->pixels.resize(count);
  frame->width = width;
  frame->height = height;
  if (ReadFramePixels(renderer, width, height, frame->pixels.data(), &frame->layout)) return true;
  frame->Clear();
  return false;
}

void FinishFrame(SDL_Renderer* renderer) {
  Gl gl;
  if (ReadyGl(renderer, &gl)) gl.finish();
}

}  // namespace runner
