// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
#include "runner/model/case_checks.h"

#include <algorithm>
#include <functional>
#include <span>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "runner/media/sound.h"
#include "runner/media/sound_reader.h"
#include "runner/media/waveform.h"
#include "runner/model/frames.h"
#include "runner/model/run.h"
#include "runner/session/sound_check.h"
#include "runner/sys/files.h"
#include "runner/sys/messages.h"
#include "runner/sys/whole_file.h"

namespace runner {
namespace {

constexpr char kTraceFile[] = "trace.txt";

const RunChecks& Spec(const Run& run) {
  return run.options.checks;
}

// The goldens' folder: the case's, or SCRIPT.goldens beside the script.
std::string GoldensFolder(const Run& run) {
  if (!Spec(run).goldens.empty()) return Spec(run).goldens;
  return Stem(run.options.scriptPath) + ".goldens";
}

std::string ArtefactsFolder(const Run& run) {
  return Spec(run).artefacts.empty() ? GoldensFolder(run) : Spec(run).artefacts;
}

// A file of a failed check in the artefacts' folder, the folder made first; empty when it cannot
// be made (the check's message says so).
std::string ArtefactPath(const Run& run, const std::string& name, std::string* problem) {
  std::string error;
  if (!MakeFolders(ArtefactsFolder(run), &error)) {
    *problem = "; " + error;
    return "";
  }
  return JoinPath(ArtefactsFolder(run), name);
}

// A golden a check will write: how, and whether there was one.
struct GoldenWrite {
  bool wanted = false;
  bool existed = false;
  std::function<bool(std::string*)> write;
  std::function<void(CheckResult*)> blocked;  // when it is not written after all; may be empty
};

std::string Size(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

void Append(std::string* message, const std::string& more) {
  *message = message->empty() ? more : *message + "; " + more;
}

// The message of a check whose golden is missing and is not written.
std::string NoGolden(const Run& run, const std::string& golden) {
  if (Spec(run).update == UpdateMode::kNone)
    return "no golden " + golden + " (--update none" +
           (Spec(run).updateFromCi ? ", the default where CI is set," : "") +
           " writes none; --update missing writes it)";
  return "no golden " + golden + " (--update " + std::string(UpdateModeName(Spec(run).update)) +
         " writes none)";
}

// What a check against a golden ends with when the golden is to be written (as the update mode
// says) or is missing and not written: true when `result` is then decided (`write` says how the
// golden is written at the run's end); false when the golden stands and the comparison decides.
bool GoldenDecides(const Run& run, bool exists, bool matched, const std::string& golden,
                   std::function<bool(std::string*)> make, CheckResult* result,
                   GoldenWrite* write) {
  if (WritesGolden(Spec(run).update, exists, matched)) {
    *write = GoldenWrite{true, exists, std::move(make), {}};
    result->passed = true;  // until the run's end says whether it is written
    return true;
  }
  if (exists) return false;
  result->message = NoGolden(run, golden);
  return true;
}

// The pictures of a frame that differs from its golden, in the artefacts' folder: the golden, the
// frame and their difference.
void KeepFramePictures(const Run& run, const std::string& name, const std::string& golden,
                       const Image& frame, const FrameComparison& comparison, CheckResult* result) {
  CheckPictures pictures = CheckPicturePaths(ArtefactsFolder(run), name);
  std::string problem, error;
  std::string folder = ArtefactPath(run, "", &problem);
  if (folder.empty()) {
    result->message += problem;
    return;
  }
  if (CopyFile(golden, pictures.expected, &error)) result->expected = pictures.expected;
  if (SaveImage(frame, pictures.actual, &error)) result->actual = pictures.actual;
  if (comparison.sameSize && SaveImage(comparison.difference, pictures.diff, &error))
    result->diff = pictures.diff;
  if (!result->diff.empty()) result->message += "; the difference is in " + result->diff;
  if (!error.empty()) result->message += "; " + error;
}

// Compares `frame` with the golden picture `name`; `where` says which frame it is ("at pass 60").
CheckResult JudgeFrame(Run& run, const std::string& name, const Image* frame,
                       const FrameCheckOptions& options, const std::string& where,
                       const std::string& who, GoldenWrite* write) {
  CheckResult result;
  result.kind = "frame";
  result.name = name;
  const std::string golden = JoinPath(GoldensFolder(run), name + ".png");
  result.golden = golden;
  // One golden, one check: two would write one file and leave one difference picture.
  auto [first, added] = run.checks.named.emplace(golden, who + " " + where);
  if (!added) {
    result.message = "golden " + golden + " is checked already in this run, by " + first->second +
                     "; give each check a golden of its own";
    return result;
  }
  if (frame == nullptr || frame->Empty()) {
    result.message = "no frame was shown " + where;
    return result;
  }
  const bool exists = IsRegularFile(golden);
  Image expected;
  bool hasAlpha = false;
  std::string error;
  if (exists && !LoadImageFile(golden, &expected, &hasAlpha, &error)) {
    result.message = error;
    return result;
  }
  FrameComparison comparison;
  bool matched = false;
  if (exists) {
    MakeOpaque(&expected);
    comparison = CompareFrames(*frame, expected, options);
    matched = Matches(comparison, options);
  } else if (!options.masks.empty() && CompareFrames(*frame, *frame, options).compared == 0) {
    // A golden of a frame its masks cover whole could never be compared with: none is written.
    result.message = "the frame " + where + ": its masks cover all of it (" +
                     Size(frame->width, frame->height) + "), so nothing would be compared with " +
                     golden + "; it is not written";
    return result;
  }
  if (!comparison.sameSize && exists) {
    result.message = "the frame " + where + " is " + Size(frame->width, frame->height) +
                     ", the golden " + golden + " is " + Size(expected.width, expected.height);
  } else if (exists && comparison.compared == 0) {
    result.message = "the frame " + where + ": its masks cover all of it (" +
                     Size(frame->width, frame->height) + "), so nothing was compared";
  } else if (exists && !matched) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "%zu of %zu pixels differ from %s (largest channel difference %d, tolerance %d",
                  comparison.differing, comparison.compared, golden.c_str(), comparison.largest,
                  options.tolerance);
    result.message = "the frame " + where + ": " + line;
    if (options.maxDiffPixels > 0 || options.maxDiffRatio > 0) {
      std::snprintf(line, sizeof line, ", allowed %" PRId64 " pixels or %g of them",
                    options.maxDiffPixels, options.maxDiffRatio);
      result.message += line;
    }
    result.message += ")";
  }
  if (GoldenDecides(
          run, exists, matched, golden,
          [picture = *frame, golden](std::string* e) { return SaveImage(picture, golden, e); },
          &result, write)) {
    // Should the golden not be written after all, the check fails with its pictures.
    if (write->wanted && exists && !matched)
      write->blocked = [&run, name, golden, picture = *frame, comparison](CheckResult* failed) {
        KeepFramePictures(run, name, golden, picture, comparison, failed);
      };
    return result;
  }
  CheckPictures pictures = CheckPicturePaths(ArtefactsFolder(run), name);
  if (matched) {
    // What an earlier failure left goes: the folder holds this run's verdict.
    for (const std::string& stale : {pictures.expected, pictures.actual, pictures.diff})
      if (IsRegularFile(stale)) std::remove(stale.c_str());
    result.passed = true;
    return result;
  }
  KeepFramePictures(run, name, golden, *frame, comparison, &result);
  return result;
}

// The name under which a frame of the run is kept: "pass-137".
std::string PassName(uint64_t pass) {
  char name[48];
  std::snprintf(name, sizeof name, "pass-%" PRIu64, pass);
  return name;
}

void RecordResult(Run& run, CheckResult result, GoldenWrite write = {}) {
  if (!result.passed)
    Report("check %s failed: %s", CheckTitle(result).c_str(), result.message.c_str());
  if (write.wanted)
    run.checks.pending.push_back({run.checks.results.size(), write.existed, std::move(write.write),
                                  std::move(write.blocked)});
  run.checks.results.push_back(std::move(result));
}

// The goldens the checks asked to write, written now that every check is known: only when every
// other check passed and the run ended cleanly, since a golden made from a run that went wrong
// would pass the next run that goes wrong the same way.
void WritePendingGoldens(Run& run) {
  CheckState& state = run.checks;
  std::vector<bool> pending(state.results.size(), false);
  for (const PendingGolden& one : state.pending) pending[one.result] = true;
  std::string blocker = state.runFailed ? "the run failed" : "";
  for (size_t i = 0; i < state.results.size() && blocker.empty(); ++i)
    if (!pending[i] && !state.results[i].passed)
      blocker = "the check " + CheckTitle(state.results[i]) + " failed";
  for (PendingGolden& one : state.pending) {
    CheckResult& result = state.results[one.result];
    std::string error;
    if (!blocker.empty()) {
      result.passed = false;
      Append(&result.message, (one.existed ? "golden " : "new golden ") + result.golden +
                                  " not written: " + blocker);
      if (one.blocked) one.blocked(&result);
    } else if (!MakeFolders(GoldensFolder(run), &error) || !one.write(&error)) {
      result.passed = false;
      Append(&result.message, error);
    } else {
      result.written = one.existed ? "updated" : "new";
      Append(&result.message, one.existed ? "golden " + result.golden + " written anew"
                                          : "new golden " + result.golden + " written");
      Report("%s", result.message.c_str());
    }
    if (!result.passed)
      Report("check %s failed: %s", CheckTitle(result).c_str(), result.message.c_str());
  }
  state.pending.clear();
}

// Saves a frame of the run for a divergence's report; the path, or empty.
std::string KeepFrame(Run& run, const FrameBuffer& frame, const std::string& name) {
  std::string problem, error;
  std::string path = ArtefactPath(run, name + ".png", &problem);
  if (path.empty() || frame.Empty() || !SaveImage(frame.ToImage(), path, &error)) return "";
  return path;
}

// The trace line of the pass that ended, compared with the golden's as it is made: the first
// pass that differs keeps its frame and the one before. Until then the frame of each pass is
// kept as it was read, to be written only should the next pass be the first to differ.
void TracePass(Run& run, uint64_t pass, const FrameBuffer* frame) {
  CheckState& state = run.checks;
  PassHashes hashes;
  hashes.frame = frame != nullptr ? frame->Hash() : 0;
  hashes.sound = state.passSound.Value();
  hashes.lines = state.passLines.Value();
  state.passSound = StreamHash{};
  state.passLines = StreamHash{};
  state.actual.passes.push_back(hashes);
  if (!state.hasGolden || state.divergence.pass != 0) return;
  if (pass > state.golden.passes.size() || !(state.golden.passes[pass - 1] == hashes)) {
    state.divergence = FirstDivergence(state.golden, state.actual);
    if (pass > 1) state.frameBeforePath = KeepFrame(run, state.frameBefore, PassName(pass - 1));
    if (frame != nullptr) state.frameAtPath = KeepFrame(run, *frame, PassName(pass));
    state.frameBefore = FrameBuffer{};
  } else if (frame != nullptr) {
    state.frameBefore = *frame;  // the buffer's memory is kept from pass to pass
  } else {
    state.frameBefore.Clear();
  }
}

bool ContainsInOrder(const std::vector<std::string>& printed, const std::vector<std::string>& lines,
                     std::string* missing) {
  size_t at = 0;
  for (const std::string& line : lines) {
    while (at < printed.size() && printed[at] != line) ++at;
    if (at == printed.size()) {
      *missing = line;
      return false;
    }
    ++at;
  }
  return true;
}

CheckResult JudgeOutput(Run& run) {
  CheckState& state = run.checks;
  if (!state.partialLine.empty()) {
    state.printed.push_back(state.partialLine);
    state.partialLine.clear();
  }
  CheckResult result;
  result.kind = "output";
  std::string missing;
  result.passed = ContainsInOrder(state.printed, Spec(run).output, &missing);
  if (!result.passed)
    result.message = "the script did not write the line \"" + missing +
                     "\" to its standard output" +
                     (Spec(run).output.size() > 1 ? " (after the lines before it)" : "");
  return result;
}

// The files of a sound that differs from its golden, in the artefacts' folder: the run's sound,
// the golden's copy, and both waveforms around the first difference.
void KeepSoundFiles(const Run& run, const std::string& golden, std::span<const int16_t> wanted,
                    const SoundComparison& comparison, CheckResult* result) {
  const std::string& name = Spec(run).sound;
  const std::vector<uint8_t>& bytes = run.sound.soundCapture.Frames();
  std::span<const int16_t> actual(reinterpret_cast<const int16_t*>(bytes.data()),
                                  bytes.size() / sizeof(int16_t));
  std::string problem, error;
  std::string wav = ArtefactPath(run, name + "-actual.wav", &problem);
  if (!wav.empty() && WriteWav(bytes, wav, &error)) result->more.push_back({"actual sound", wav});
  std::string copy = ArtefactPath(run, name + "-expected.wav", &problem);
  if (!copy.empty() && CopyFile(golden, copy, &error))
    result->more.push_back({"expected sound", copy});
  std::string picture = ArtefactPath(run, name + "-waveform.png", &problem);
  if (!picture.empty() && comparison.firstFrame >= 0 &&
      SaveImage(DrawWaveform(wanted, actual, comparison.firstFrame), picture, &error))
    result->waveform = picture;
  if (!error.empty()) result->message += "; " + error;
}

CheckResult JudgeSound(Run& run, GoldenWrite* write) {
  const RunChecks& spec = Spec(run);
  CheckResult result;
  result.kind = "sound";
  result.name = spec.sound;
  const std::string golden = JoinPath(GoldensFolder(run), spec.sound + ".wav");
  result.golden = golden;
  const std::vector<uint8_t>& bytes = run.sound.soundCapture.Frames();
  std::span<const int16_t> actual(reinterpret_cast<const int16_t*>(bytes.data()),
                                  bytes.size() / sizeof(int16_t));
  const bool exists = IsRegularFile(golden);
  SoundData expected;
  std::string error;
  SoundComparison comparison;
  bool matched = false;
  if (exists) {
    if (!LoadSoundFile(golden, FormatNamed("s16_stereo"), &expected, &error, true)) {
      result.message = error;
      return result;
    }
    if (expected.rate != kMixRate) {
      result.message = golden + " is " + std::to_string(expected.rate) +
                       " frames a second; the mixer makes " + std::to_string(kMixRate);
      return result;
    }
    std::span<const int16_t> wanted(reinterpret_cast<const int16_t*>(expected.bytes.data()),
                                    expected.bytes.size() / sizeof(int16_t));
    comparison = CompareSounds(wanted, actual, spec.soundTolerance);
    matched = comparison.same;
    if (!matched) {
      result.message =
          "the sound differs from " + golden + ": " + DescribeSoundComparison(comparison);
      result.firstDifferenceSeconds = comparison.firstSeconds;
    }
    if (!matched && !WritesGolden(spec.update, exists, matched)) {
      KeepSoundFiles(run, golden, wanted, comparison, &result);
      return result;
    }
  }
  if (bytes.empty() && WritesGolden(spec.update, exists, matched)) {
    // A golden of no sound would pass every run that plays nothing.
    Append(&result.message,
           "the run made no sound (the script never opened the audio device "
           "or played for no time): no golden " +
               golden + " is written of it");
    return result;
  }
  if (GoldenDecides(
          run, exists, matched, golden,
          [&run, golden](std::string* e) {
            return WriteWav(run.sound.soundCapture.Frames(), golden, e);
          },
          &result, write)) {
    // Should the golden not be written after all, the check fails with its files.
    if (write->wanted && exists && !matched)
      write->blocked = [&run, golden, expected = std::move(expected),
                        comparison](CheckResult* failed) {
        std::span<const int16_t> wanted(reinterpret_cast<const int16_t*>(expected.bytes.data()),
                                        expected.bytes.size() / sizeof(int16_t));
        KeepSoundFiles(run, golden, wanted, comparison, failed);
      };
    return result;
  }
  result.passed = true;
  return result;
}

CheckResult JudgeTrace(Run& run, GoldenWrite* write) {
  CheckState& state = run.checks;
  CheckResult result;
  result.kind = "trace";
  const std::string golden = JoinPath(GoldensFolder(run), kTraceFile);
  result.golden = golden;
  if (!state.goldenProblem.empty()) {
    // Kept as it is: a damaged golden is not a missing one.
    result.message = state.goldenProblem + "; the golden is kept (remove it to write a new one)";
    return result;
  }
  const bool exists = state.hasGolden;
  Divergence divergence = exists ? FirstDivergence(state.golden, state.actual) : Divergence{};
  const bool matched = exists && divergence.pass == 0;
  if (exists && !matched) {
    result.message = "the run parts from its golden trace " + golden + " at " +
                     DescribeDivergence(divergence, state.golden, state.actual);
    result.firstDivergentPass = divergence.pass;
    result.frameBefore = state.frameBeforePath;
    result.frameAt = state.frameAtPath;
  }
  if (GoldenDecides(
          run, exists, matched, golden,
          [&state, golden](std::string* e) { return WriteTrace(golden, state.actual, e); }, &result,
          write))
    return result;
  result.passed = matched;
  return result;
}

}  // namespace

bool HasChecks(const Run& run) {
  return Spec(run).caseRun || !run.checks.results.empty();
}

void StartChecks(Run& run) {
  run.checks = CheckState{};
  if (!Spec(run).trace) return;
  const std::string golden = JoinPath(GoldensFolder(run), kTraceFile);
  std::string error;
  if (IsRegularFile(golden) && !ReadTrace(golden, &run.checks.golden, &error))
    run.checks.goldenProblem = error.empty() ? golden + " does not read" : error;
  else
    run.checks.hasGolden = IsRegularFile(golden);
}

void RunPassChecks(Run& run) {
  CheckState& state = run.checks;
  const RunChecks& spec = Spec(run);
  const uint64_t pass = run.loop.framesDone;
  if (!spec.caseRun || pass == 0 || pass == state.passChecked) return;
  state.passChecked = pass;
  const bool checkpoint = state.nextCheckpoint < spec.frames.size() &&
                          spec.frames[state.nextCheckpoint].pass <= static_cast<int64_t>(pass);
  if (!checkpoint && !spec.trace) return;
  const FrameBuffer* frame = ShownFrame(run);
  if (checkpoint) {
    Image picture = frame != nullptr ? frame->ToImage() : Image{};
    while (state.nextCheckpoint < spec.frames.size() &&
           spec.frames[state.nextCheckpoint].pass <= static_cast<int64_t>(pass)) {
      const FrameCheckpoint& at = spec.frames[state.nextCheckpoint++];
      GoldenWrite write;
      CheckResult result =
          JudgeFrame(run, at.name, &picture, at.options,
                     "at the end of pass " + std::to_string(at.pass), "the checkpoint", &write);
      RecordResult(run, std::move(result), std::move(write));
    }
  }
  if (spec.trace) TracePass(run, pass, frame);
}

void NotePrinted(Run& run, std::string_view text) {
  CheckState& state = run.checks;
  if (Spec(run).trace) state.passLines.Add(text.data(), text.size());
  for (char c : text) {
    if (c == '\n') {
      state.printed.push_back(std::move(state.partialLine));
      state.partialLine.clear();
    } else {
      state.partialLine += c;
    }
  }
}

void NoteSound(Run& run, const uint8_t* frames, size_t count) {
  if (Spec(run).trace) run.checks.passSound.Add(frames, count * kMixFrameBytes);
}

bool ExpectFrame(Run& run, const std::string& name, const FrameCheckOptions& options,
                 std::string* message) {
  // From now on a window's frames are read as they are flipped, so that the next call finds
  // the frame the window shows.
  run.checks.framesWanted = true;
  const FrameBuffer* frame = ShownFrame(run);
  Image picture = frame != nullptr ? frame->ToImage() : Image{};
  GoldenWrite write;
  CheckResult result =
      JudgeFrame(run, name, &picture, options,
                 run.loop.framesDone == 0 ? "before the first pass"
                                          : "in pass " + std::to_string(run.loop.framesDone),
                 "tarnwick.expect_frame", &write);
  // A golden to be written passes for now: it is written, or the check fails, at the run's end.
  bool passed = result.passed;
  *message = result.message;
  RecordResult(run, std::move(result), std::move(write));
  return passed;
}

bool FinishChecks(Run& run, const std::string& failure) {
  CheckState& state = run.checks;
  const RunChecks& spec = Spec(run);
  state.runFailed = !failure.empty();
  if (spec.caseRun) {
    if (!failure.empty()) {
      CheckResult result;
      result.kind = "run";
      result.message = failure;
      run.checks.results.push_back(std::move(result));
    }
    RunPassChecks(run);
    for (; state.nextCheckpoint < spec.frames.size(); ++state.nextCheckpoint) {
      const FrameCheckpoint& at = spec.frames[state.nextCheckpoint];
      CheckResult result;
      result.kind = "frame";
      result.name = at.name;
      result.message = "pass " + std::to_string(at.pass) + " was never reached: the run ended " +
                       "after pass " + std::to_string(run.loop.framesDone);
      RecordResult(run, std::move(result));
    }
    GoldenWrite write;
    if (!spec.sound.empty()) {
      CheckResult result = JudgeSound(run, &write);
      RecordResult(run, std::move(result), std::move(write));
    }
    if (!spec.output.empty()) RecordResult(run, JudgeOutput(run));
    if (spec.trace) {
      write = GoldenWrite{};
      CheckResult result = JudgeTrace(run, &write);
      RecordResult(run, std::move(result), std::move(write));
    }
  }
  WritePendingGoldens(run);
  bool passed = true;
  for (const CheckResult& result : state.results) passed = passed && result.passed;
  std::string error;
  if (!spec.results.empty() && !WriteCheckResults(spec.results, state.results, &error)) {
    Report("%s", error.c_str());
    passed = false;
  }
  return passed;
}

}  // namespace runner
