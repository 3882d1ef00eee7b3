// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
//
// The movie writer's side in the program: loads the movie module once, on the first movie, and
// hands every call on to its encoder.
#include "runner/media/movie.h"

#include <dlfcn.h>

#include <mutex>

#include "runner/media/movie_encoder.h"
#include "runner/sys/files.h"

namespace runner {
namespace {

using CheckPathFn = void (*)(const std::string* path, std::string* why);
using NewEncoderFn = MovieEncoder* (*)();

struct MovieModule {
  CheckPathFn checkPath = nullptr;
  NewEncoderFn newEncoder = nullptr;
  std::string error;  // why the module cannot be used
};

// The module beside the program (the build tree), where an installation puts it
// (../lib/tarnwick/ from the program's folder), or, for programs in a folder of the build tree,
// in the folder above. It stays loaded for the process's life.
const MovieModule& Module() {
  static MovieModule module;
  static std::once_flag loaded;
  std::call_once(loaded, [] {
    std::vector<std::string> places = ShippedFilePlaces(kMovieModuleName);
    places.push_back(JoinPath(SplitPath(ProgramPath()).folder, "../") + kMovieModuleName);
    std::string tried;
    void* handle = nullptr;
    for (const std::string& path : places) {
      if (!Exists(path)) continue;
      handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle != nullptr) break;
      const char* why = dlerror();
      tried = why != nullptr ? why : path + ": cannot be loaded";
    }
    if (handle == nullptr) {
      module.error = "movies need " + std::string(kMovieModuleName) +
                     (tried.empty() ? " beside the program or in ../lib/tarnwick/" : ": " + tried);
      return;
    }
    module.checkPath = reinterpret_cast<CheckPathFn>(dlsym(handle, "TarnwickCheckMoviePath"));
    module.newEncoder = reinterpret_cast<NewEncoderFn>(dlsym(handle, "TarnwickNewMovieEncoder"));
    if (module.checkPath == nullptr || module.newEncoder == nullptr)
      module.error = std::string(kMovieModuleName) + " is not this program's movie module";
  });
  return module;
}

}  // namespace

std::string WhyMovieRefused(const std::string& path) {
  const MovieModule& module = Module();
  if (!module.error.empty()) return module.error;
  std::string why;
  module.checkPath(&path, &why);
  return why;
}

MovieWriter::MovieWriter() = default;

// The encoder finishes the movie as it goes, when Finish was not called.
MovieWriter::~MovieWriter() = default;

bool MovieWriter::Open(const std::string& path, const MovieOptions& options, std::string* error) {
  if (encoder_ != nullptr) {
    *error = "the movie is open already";
    return false;
  }
  const MovieModule& module = Module();
  if (!module.error.empty()) {
    *error = module.error;
    return false;
  }
  std::unique_ptr<MovieEncoder> encoder(module.newEncoder());
  if (!encoder->Open(path, options, error)) return false;
  encoder_ = std::move(encoder);
  return true;
}

MovieFrame* MovieWriter::AcquireFrame(int width, int height, PixelLayout layout) {
  return encoder_ != nullptr ? encoder_->AcquireFrame(width, height, layout) : nullptr;
}

void MovieWriter::SubmitFrame(Frame* frame, int64_t microseconds) {
  if (encoder_ != nullptr) encoder_->SubmitFrame(frame, microseconds);
}

void MovieWriter::ReturnFrame(Frame* frame) {
  if (encoder_ != nullptr) encoder_->ReturnFrame(frame);
}

void MovieWriter::AddFrame(const void* pixels, ptrdiff_t stride, int width, int height,
                           PixelLayout layout, int64_t microseconds) {
  if (encoder_ != nullptr) encoder_->AddFrame(pixels, stride, width, height, layout, microseconds);
}

void MovieWriter::AddSound(const int16_t* interleaved, size_t frames) {
  if (encoder_ != nullptr) encoder_->AddSound(interleaved, frames);
}

bool MovieWriter::Finish(std::string* error) {
  if (encoder_ == nullptr) {
    *error = "the movie is not open";
    return false;
  }
  return encoder_->Finish(error);
}

}  // namespace runner
