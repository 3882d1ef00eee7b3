// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
#include "runner/session/input_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runner/sys/whole_file.h"

namespace runner {

void Replay::Load(Session session) {
  session_ = std::move(session);
  active_ = true;
  nextEvent_ = nextDt_ = 0;
  dt_ = 0;
  dtSet_ = false;
  pass_ = 0;
}

double Replay::Dt(uint64_t pass, double fallback) {
  if (!active_) return fallback;
  // The cursor only moves forward. With dt lines at passes 1 and 5, pass 3 gets the first and pass
  // 7 the second; asking for pass 3 after that would still give the second.
  while (nextDt_ < session_.dts.size() && session_.dts[nextDt_].pass <= pass) {
    dt_ = session_.dts[nextDt_++].dt;
    dtSet_ = true;
  }
  return dtSet_ ? dt_ : fallback;
}

bool Replay::NextEvent(const DisplayNumbers& numbers, SDL_Event* event) {
  while (active_ && nextEvent_ < session_.events.size() &&
         session_.events[nextEvent_].pass <= pass_) {
    const SessionEvent& logged = session_.events[nextEvent_++];
    *event = logged.event;
    if (logged.scancodeOfKey)
      event->key.keysym.scancode = SDL_GetScancodeFromKey(event->key.keysym.sym);
    // The logged field holds a display ordinal. It is overwritten through the reference with the
    // window's id in this run, in the copy only.
    uint32_t& window = WindowIdOf(*event);
    if (!numbers.windowOfOrdinal(static_cast<int>(window), &window)) continue;  // closed
    if (event->type == SDL_WINDOWEVENT && (event->window.event == SDL_WINDOWEVENT_RESIZED ||
                                           event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
      numbers.resizeWindow(window, event->window.data1, event->window.data2);
    // SDL's ticks count from its start in this process, so the event is stamped with the present
    // time.
    event->common.timestamp = SDL_GetTicks();
    return true;
  }
  return false;
}

InputRecorder::~InputRecorder() {
  // Closes only; pending lines and the end line are written by Finish.
  if (file_ >= 0) close(file_);
}

bool InputRecorder::Start(const std::string& path, bool realClock, std::string* error) {
  path_ = path;
  // No dt of zero or more equals -1, so the first one noted gets a line.
  dt_ = -1;
  pending_.clear();
  failed_ = false;
  // A descriptor's file is written on where the descriptor stands, as a redirection writes.
  int descriptor = NamedDescriptor(path);
  // A duplicate is used so that closing file_ leaves the caller's descriptor open; both share one
  // file offset.
  file_ = descriptor >= 0 ? fcntl(descriptor, F_DUPFD_CLOEXEC, 0)
                          : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file_ < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  std::string header = std::string(kSessionHeader) + "\n";
  if (realClock) header += ClockLine() + "\n";
  return Write(header, error);
}

void InputRecorder::NoteDt(uint64_t pass, double dt) {
  if (!Active() || dt == dt_) return;
  dt_ = dt;
  pending_ += DtLine(pass, dt) + "\n";
}

void InputRecorder::NoteEvent(uint64_t pass, const SDL_Event& event, int display) {
  if (!Active()) return;
  std::string line = EventLine(event, display);
  if (!line.empty()) pending_ += std::to_string(pass) + " " + line + "\n";
}

bool InputRecorder::Write(const std::string& text, std::string* error) {
  // The call that failed gave the message; later ones return false without setting `error`.
  if (failed_) return false;
  for (size_t written = 0; written < text.size();) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    ssize_t n = write(file_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      *error = path_ + ": " + std::strerror(errno);
      return false;
    }
    written += static_cast<size_t>(n);
  }
  // EINVAL means that the target, such as a pipe, cannot be synced, which is no failed write.
  if (fdatasync(file_) != 0 && errno != EINVAL) {
    failed_ = true;
    *error = path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool InputRecorder::EndPass(std::string* error) {
  // With nothing to write, an earlier failure is still reported.
  if (!Active() || pending_.empty()) return !failed_;
  bool ok = Write(pending_, error);
  pending_.clear();
  return ok;
}

bool InputRecorder::Finish(uint64_t passesDone, std::string* error) {
  if (!Active()) return !failed_;
  // Goes through the pending text, so the end line shares one write with the last pass's lines.
  pending_ += std::to_string(passesDone) + " end\n";
  bool ok = EndPass(error);
  // A close error is reported only if the write succeeded, which keeps the first message.
  if (close(file_) != 0 && ok) {
    *error = path_ + ": " + std::strerror(errno);
    ok = false;
  }
  // Cleared even after a failure, so the destructor does not close the same number again.
  file_ = -1;
  return ok;
}

}  // namespace runner
