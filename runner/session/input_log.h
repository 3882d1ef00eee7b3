// Input sessions as text: --record writes every input event the plug-in takes from SDL's queue
// (keys, text, mouse motion and buttons, the wheel, window events), with the pass of the main
// loop in which it took it and each pass's dt; --replay reads such a file and pushes its events
// to SDL's queue at the same passes, so that they go through the plug-in's event translation as
// live ones do, with the recorded dts as the clock. docs/scripting.md describes the format.
#pragma once

#include <cstdint>
#include <string>

namespace runner {

// Reads a session for replay; false with "<file>:<line>: <reason>" for the first line that does
// not parse.
bool LoadReplay(const std::string& path, std::string* error);
bool Replaying();
// The dt of pass `pass` (from 1) in the replay: the last dt line at or before it, else
// `fallback`. Without a replay, `fallback`.
double ReplayDt(uint64_t pass, double fallback);
// Whether the replay's last pass is behind: `passesDone` passes have run.
bool ReplayEnded(uint64_t passesDone);
// Pushes the replayed events of pass `pass` to SDL's queue, for the displays open now.
void PushReplayedEvents(uint64_t pass);

// Starts recording into `path` (written when the run ends).
void StartRecording(const std::string& path);
bool RecordingInput();
// Notes the dt of a pass in the recording (a line when it differs from the last one noted).
void RecordPassDt(uint64_t pass, double dt);
// Writes the recording with its last pass; false with a message.
bool FinishRecording(uint64_t passesDone, std::string* error);

// The pass whose HandleEvents is taking events from SDL's queue (0: none): the recording notes
// the events taken then, and a replay hands over its own events then in place of live input.
void SetEventPass(uint64_t pass);

}  // namespace runner
