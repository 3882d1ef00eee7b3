// sys/: what the runner needs of the system and of SDL's linking: messages, files, libX11.
#include "runner/sys/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace runner {
namespace {

constexpr char kPrefix[] = "tarnwick-host: ";

// Process-wide: standard error as the program found it, and the silencers under way.
std::mutex quietMutex;
int quietCount = 0;      // guarded by quietMutex
int silencedError = -1;  // standard error while silenced, guarded by quietMutex

// The descriptor messages go to: a copy of standard error taken once, before any silencing.
int MessageDescriptor() {
  static const int descriptor = [] {
    int copy = fcntl(2, F_DUPFD_CLOEXEC, 3);
    return copy >= 0 ? copy : 2;
  }();
  return descriptor;
}

}  // namespace

void ReportV(const char* format, va_list args) {
  char line[4096];
  int length = std::snprintf(line, sizeof line, "%s", kPrefix);
  int body = std::vsnprintf(line + length, sizeof line - static_cast<size_t>(length), format, args);
  if (body > 0) length += std::min(body, static_cast<int>(sizeof line) - length - 2);
  line[length++] = '\n';
  std::fflush(stderr);
  for (int written = 0; written < length;) {
    ssize_t n = write(MessageDescriptor(), line + written, static_cast<size_t>(length - written));
    if (n <= 0) break;
    written += static_cast<int>(n);
  }
}

void Report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ReportV(format, args);
  va_end(args);
}

QuietStandardError::QuietStandardError() {
  MessageDescriptor();
  std::lock_guard<std::mutex> lock(quietMutex);
  if (quietCount++ > 0) return;
  std::fflush(stderr);
  silencedError = fcntl(2, F_DUPFD_CLOEXEC, 3);
  int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (silencedError >= 0 && nothing >= 0) dup2(nothing, 2);
  if (nothing >= 0) close(nothing);
}

QuietStandardError::~QuietStandardError() {
  std::lock_guard<std::mutex> lock(quietMutex);
  if (--quietCount > 0) return;
  std::fflush(stderr);
  if (silencedError >= 0) {
    dup2(silencedError, 2);
    close(silencedError);
  }
  silencedError = -1;
}

}  // namespace runner
