// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
#include "runner/session/input_session.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace runner {

void Replay::Load(Session session) {
  session_ = std::move(session);
  active_ = true;
  nextEvent_ = nextDt_ = 0;
  dt_ = 0;
  dtSet_ = false;
  pushed_.clear();
}

double Replay::Dt(uint64_t pass, double fallback) {
  if (!active_) return fallback;
  while (nextDt_ < session_.dts.size() && session_.dts[nextDt_].pass <= pass) {
    dt_ = session_.dts[nextDt_++].dt;
    dtSet_ = true;
  }
  return dtSet_ ? dt_ : fallback;
}

void Replay::PushPass(uint64_t pass, const DisplayNumbers& numbers) {
  if (!active_) return;
  while (nextEvent_ < session_.events.size() && session_.events[nextEvent_].pass <= pass) {
    const SessionEvent& logged = session_.events[nextEvent_++];
    SDL_Event event = logged.event;
    if (logged.scancodeOfKey)
      event.key.keysym.scancode = SDL_GetScancodeFromKey(event.key.keysym.sym);
    uint32_t& window = WindowIdOf(event);
    if (!numbers.windowOfOrdinal(static_cast<int>(window), &window)) continue;  // closed
    if (SDL_PushEvent(&event) == 1) pushed_.push_back(event);
  }
}

bool Replay::TakesEvent(const SDL_Event& event) {
  for (size_t i = 0; i < pushed_.size(); ++i) {
    if (!SameEvent(pushed_[i], event)) continue;
    pushed_.erase(pushed_.begin(), pushed_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return true;
  }
  return false;
}

void InputRecorder::Start(const std::string& path) {
  active_ = true;
  path_ = path;
  text_ = std::string(kSessionHeader) + "\n";
  dt_ = -1;
}

void InputRecorder::NoteDt(uint64_t pass, double dt) {
  if (!active_ || dt == dt_) return;
  dt_ = dt;
  text_ += DtLine(pass, dt) + "\n";
}

void InputRecorder::NoteEvent(uint64_t pass, const SDL_Event& event, int display) {
  if (!active_) return;
  std::string line = EventLine(event, display);
  if (!line.empty()) text_ += std::to_string(pass) + " " + line + "\n";
}

bool InputRecorder::Finish(uint64_t passesDone, std::string* error) {
  if (!active_) return true;
  active_ = false;
  text_ += std::to_string(passesDone) + " end\n";
  FILE* file = std::fopen(path_.c_str(), "w");
  bool ok = file != nullptr && std::fwrite(text_.data(), 1, text_.size(), file) == text_.size();
  if (file != nullptr && std::fclose(file) != 0) ok = false;
  if (!ok) *error = path_ + ": " + std::strerror(errno);
  return ok;
}

}  // namespace runner
