// sys/: what the runner needs of the system and of SDL's linking: messages, files, libX11.
//
// The runner's messages, and libraries that talk on standard error.
#pragma once

#include <cstdarg>

namespace runner {

// Prints "tarnwick-host: <message>" and a newline, in one write, on standard error as it was
// when the program started: a library silenced meanwhile (QuietStandardError) never hides it.
void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportV(const char* format, va_list args);

// While one of these lives, standard error goes nowhere: sound and GL libraries that report in
// many lines of their own (no sound card, no GL device, a file that is not MPEG audio after all)
// are quiet while the runner calls them, and the runner says what matters in one line. Silencers
// on several threads are counted, so the last one to end gives standard error back.
class QuietStandardError {
 public:
  QuietStandardError();
  ~QuietStandardError();
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;
};

// Runs `call` with standard error silenced, returning what it returns.
template <typename Call>
auto Quietly(Call call) {
  QuietStandardError quiet;
  return call();
}

}  // namespace runner
