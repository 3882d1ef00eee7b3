// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
//
// Input sessions of a run: --record writes every input event the plug-in takes from SDL's queue
// (keys, text, mouse motion and buttons, the wheel, window events), with the pass of the main
// loop in which it took it and each pass's dt; --replay reads such a file and hands its events to
// the plug-in in the same passes, in place of SDL's live input, so that they go through the
// plug-in's event translation as live ones do, with the recorded dts as the clock.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>

#include "runner/session/session_format.h"

namespace runner {

// How the run's displays are numbered in a session: a window's display ordinal (-1 for a window
// that is no display's, 0 for no window) and the window of an open display's ordinal; and how a
// window is given the size a replayed window event says it has.
struct DisplayNumbers {
  std::function<int(uint32_t windowId)> ordinalOfWindow;
  std::function<bool(int ordinal, uint32_t* windowId)> windowOfOrdinal;
  std::function<bool(uint32_t windowId, int width, int height)> resizeWindow;
};

class Replay {
 public:
  void Load(Session session);
  bool Active() const { return active_; }
  // The dt of pass `pass` (from 1): the last dt line at or before it, else `fallback`. Passes
  // are asked for in order.
  double Dt(uint64_t pass, double fallback);
  // Whether the replay's last pass is behind: `passesDone` passes have run.
  bool Ended(uint64_t passesDone) const { return active_ && passesDone >= session_.end; }
  // Pass `pass` begins: its events are due.
  void BeginPass(uint64_t pass) { pass_ = pass; }
  // The next due event, for a display open now (events of closed displays are passed over), its
  // window's size given to the window first when it says the window has a new one; false when no
  // event is due. Events the plug-in did not take in their pass stay due, as in SDL's queue.
  bool NextEvent(const DisplayNumbers& numbers, SDL_Event* event);
  // Whether the session's dts were measured on the real clock: the loop catches up after a stall
  // as it did then.
  bool RealClock() const { return active_ && session_.realClock; }

 private:
  Session session_;
  bool active_ = false;
  size_t nextEvent_ = 0;
  size_t nextDt_ = 0;
  double dt_ = 0;
  bool dtSet_ = false;
  uint64_t pass_ = 0;
};

// The recording is written as it grows: the lines of a pass in one write at its end, on the disk
// before the next pass begins, so that a crash, a kill or a power cut loses at most the pass under
// way, and a pass's lines are never half written.
class InputRecorder {
 public:
  InputRecorder() = default;
  ~InputRecorder();
  InputRecorder(const InputRecorder&) = delete;
  InputRecorder& operator=(const InputRecorder&) = delete;

  // Starts recording into `path`, the header written; `realClock` when the dts are measured on
  // the real clock (said in the file). False with "<path>: <reason>".
  bool Start(const std::string& path, bool realClock, std::string* error);
  bool Active() const { return file_ >= 0; }
  // Notes the dt of a pass (a line when it differs from the last one noted).
  void NoteDt(uint64_t pass, double dt);
  // Notes an event the plug-in took in pass `pass` from display `display`.
  void NoteEvent(uint64_t pass, const SDL_Event& event, int display);
  // Writes the lines of the pass that ended; false with a message when the file takes them not.
  bool EndPass(std::string* error);
  // Writes the end line with the last pass and closes the file; false with a message.
  bool Finish(uint64_t passesDone, std::string* error);

 private:
  bool Write(const std::string& text, std::string* error);

  int file_ = -1;
  std::string path_;
  std::string pending_;  // the lines of the pass under way
  double dt_ = -1;
  bool failed_ = false;
};

}  // namespace runner
