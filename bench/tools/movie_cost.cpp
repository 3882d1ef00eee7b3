// What a movie costs per 1280x720 frame in each format: the writer's wall time (Open to Finish,
// with the caller handing frames over as fast as the writer takes them) and the process's
// processor time per frame, with everything on the writer's own thread (threads = 1) and with
// the encoders' threads (threads = 0: one a core). Frames are a scrolling gradient with moving
// blocks, made before the clock starts, with a tone as the sound.
//
//   tarnwick-movie-cost [frames] [folder]     (150 frames, in /tmp by default)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runner/media/movie.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kDistinctFrames = 30;
constexpr int kRate = 48000;

std::vector<uint32_t> Scene(int index) {
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint32_t r = static_cast<uint32_t>((x + index * 4) % kWidth) * 255 / kWidth;
      uint32_t g = static_cast<uint32_t>(y) * 255 / kHeight;
      uint32_t b = static_cast<uint32_t>((x ^ y) & 0x3F) + 96;
      pixels[static_cast<size_t>(y) * kWidth + x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
  for (int block = 0; block < 20; ++block) {
    int bx = (block * 137 + index * (3 + block % 5)) % (kWidth - 64);
    int by = (block * 71 + index * (2 + block % 3)) % (kHeight - 64);
    uint32_t colour = 0xFF000000u | static_cast<uint32_t>(block * 12) << 16 | 0xE0C0u;
    for (int y = by; y < by + 64; ++y)
      for (int x = bx; x < bx + 64; ++x) pixels[static_cast<size_t>(y) * kWidth + x] = colour;
  }
  return pixels;
}

double ProcessorSeconds() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 150;
  std::string folder = argc > 2 ? argv[2] : "/tmp";
  if (frames < 1) frames = 150;
  std::vector<std::vector<uint32_t>> scenes;
  for (int k = 0; k < kDistinctFrames; ++k) scenes.push_back(Scene(k));
  std::vector<int16_t> tone(static_cast<size_t>(kRate) / 30 * 2);
  for (size_t i = 0; i < tone.size() / 2; ++i)
    tone[2 * i] = tone[2 * i + 1] =
        static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979 * 440 * i / kRate));

  std::printf("%d frames of %dx%d at 30/1 with sound, on %ld cores\n", frames, kWidth, kHeight,
              sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%-8s %-8s %12s %12s %10s\n", "format", "threads", "wall ms/fr", "cpu ms/fr",
              "size KiB");
  const char* names[] = {"movie.webm", "movie.mp4", "movie.mkv", "movie.gif", "frames/"};
  for (const char* name : names) {
    for (int threads : {1, 0}) {
      std::string path = folder + "/tarnwick-movie-cost-" + name;
      std::system(("rm -rf '" + path + "'").c_str());
      runner::MovieOptions options;
      options.rateNumerator = 30;
      options.threads = threads;
      runner::MovieWriter writer;
      std::string error;
      auto started = std::chrono::steady_clock::now();
      double processor = ProcessorSeconds();
      if (!writer.Open(path, options, &error)) {
        std::printf("%s: %s\n", name, error.c_str());
        return 1;
      }
      for (int k = 0; k < frames; ++k) {
        writer.AddFrame(scenes[k % kDistinctFrames].data(), kWidth * 4, kWidth, kHeight,
                        runner::PixelLayout::kArgb8888Words, std::llround(k * 1e6 / 30));
        writer.AddSound(tone.data(), tone.size() / 2);
      }
      bool finished = writer.Finish(&error);
      double wall =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      processor = ProcessorSeconds() - processor;
      if (!finished) {
        std::printf("%s: %s\n", name, error.c_str());
        return 1;
      }
      std::string size = "du -sk '" + path + "' | cut -f1";
      FILE* du = popen(size.c_str(), "r");
      long kib = 0;
      if (du != nullptr) {
        if (std::fscanf(du, "%ld", &kib) != 1) kib = 0;
        pclose(du);
      }
      std::printf("%-8s %-8s %12.2f %12.2f %10ld\n", name, threads == 1 ? "1" : "cores",
                  wall * 1000 / frames, processor * 1000 / frames, kib);
      std::fflush(stdout);
      std::system(("rm -rf '" + path + "'").c_str());
    }
  }
  return 0;
}
