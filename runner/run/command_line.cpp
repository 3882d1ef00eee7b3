// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
#include "runner/run/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "runner/media/transform.h"
#include "runner/session/clock.h"
#include "runner/session/golden.h"
#include "runner/sys/messages.h"

namespace runner {
namespace {

// A number of at least 0, or a fraction A/B of two such numbers (B above 0), as 1/30.
bool ParseSeconds(const char* text, double* value) {
  char* end = nullptr;
  double parsed = std::strtod(text, &end);
  // A NaN fails every comparison, so the test is written as !(parsed >= 0), which refuses it along
  // with negative numbers; parsed < 0 would let it through. end == text means that no number was
  // read at all, as for an empty value.
  if (end == text || !(parsed >= 0)) return false;
  // For "1/60" the first strtod stops at the slash, the second reads 60 and moves end past it, and
  // the result is about 0.0167. "1/0" is refused because the denominator has to be above 0.
  if (*end == '/') {
    const char* below = end + 1;
    double denominator = std::strtod(below, &end);
    if (end == below || !(denominator > 0)) return false;
    parsed /= denominator;
  }
  // Looks at where the last strtod stopped, so "5s" and "1/30/2" are refused for what is left
  // over. The finite check comes after the division because it has to catch "inf" as well as a
  // quotient that overflows. *value is written only once everything has passed.
  if (*end != '\0' || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

// One option that takes a value: its name and what it does with the value, false with the
// message to print.
struct ValueOption {
  const char* name;
  // The reason put in *why is printed straight after the option's name, so it reads on from there:
  // "--frames needs a whole number...". ParseCommandLine stops at the first false, so a field that
  // was written before its range check failed is not used for a run.
  std::function<bool(CommandLine*, const char* value, std::string* why)> take;
  // For an option that names a file: what it is, and where the run keeps it.
  FileRole role = FileRole::kNone;
  // Extensions are written without the dot.
  std::vector<std::string> extensions = {};
  // Reads the file's name back out of the finished run options. It is a plain function pointer, so
  // the lambdas given for it can capture nothing; it stays null for an option that names no file.
  std::string (*path)(const RunnerOptions&) = nullptr;
};

bool FileName(std::string* into, const char* value, std::string* why) {
  // An empty value is refused because the checks after parsing take an empty path to mean that the
  // option was not given.
  if (value[0] == '\0') {
    *why = "needs a file name, not an empty value";
    return false;
  }
  *into = value;
  return true;
}

// The one table behind both ParseCommandLine and RunFileOptions: an option with a value that is
// added here is parsed, and listed as a file if it has a role, with no other change to the code.
// Its usage text is kept separately in PrintUsage.
const std::vector<ValueOption>& ValueOptions() {
  // Built on the first call and kept until the program ends, so pointers to its entries, such as
  // the one ParseCommandLine holds, stay valid.
  static const std::vector<ValueOption> options = {
      {"--plugin",
       [](CommandLine* c, const char* v, std::string* why) {
         // The value goes into the command line's own pluginPath, while the reader below takes the
         // field of that name in RunnerOptions, which this function does not set.
         return FileName(&c->pluginPath, v, why);
       },
       FileRole::kInput,
       {},
       [](const RunnerOptions& o) -> std::string { return o.pluginPath; }},
      {"--screenshot",
       [](CommandLine* c, const char* v, std::string* why) {
         return FileName(&c->run.screenshotPath, v, why);
       },
       FileRole::kOutputFile,
       {"png", "jpg", "jpeg"},
       [](const RunnerOptions& o) -> std::string { return o.screenshotPath; }},
      {"--wav",
       [](CommandLine* c, const char* v, std::string* why) {
         return FileName(&c->run.wavPath, v, why);
       },
       FileRole::kOutputFile,
       {"wav"},
       [](const RunnerOptions& o) -> std::string { return o.wavPath; }},
      {"--record",
       [](CommandLine* c, const char* v, std::string* why) {
         return FileName(&c->run.recordPath, v, why);
       },
       FileRole::kOutputFile,
       {},
       [](const RunnerOptions& o) -> std::string { return o.recordPath; }},
      {"--replay",
       [](CommandLine* c, const char* v, std::string* why) {
         return FileName(&c->run.replayPath, v, why);
       },
       FileRole::kInput,
       {},
       [](const RunnerOptions& o) -> std::string { return o.replayPath; }},
      {"--expect-screenshot",
       [](CommandLine* c, const char* v, std::string* why) {
         return FileName(&c->run.expectPath, v, why);
       },
       FileRole::kInput,
       {},
       [](const RunnerOptions& o) -> std::string { return o.expectPath; }},
      {"--frames",
       [](CommandLine* c, const char* v, std::string* why) {
         if (ParseCount(v, &c->run.frames)) return true;
         *why = std::string("needs a whole number of passes, 0 or more, not '") + v + "'";
         return false;
       }},
      {"--seconds",
       [](CommandLine* c, const char* v, std::string* why) {
         if (ParseSeconds(v, &c->run.seconds)) return true;
         *why = std::string("needs a number of seconds, 0 or more, not '") + v + "'";
         return false;
       }},
      {"--fixed-dt",
       [](CommandLine* c, const char* v, std::string* why) {
         double& dt = c->run.fixedDt;
         // ParseSeconds accepts 0, but a pass has to move time forward, so 0 is refused here. dt
         // is a reference into the run options, so a number outside the range has already been
         // stored when false is returned.
         if (ParseSeconds(v, &dt) && dt > 0 && dt <= kLongestDt) return true;
         *why = "needs a number of seconds above 0 (at most " +
                std::to_string(static_cast<int>(kLongestDt)) + "), not '" + v + "'";
         return false;
       }},
      {"--seed",
       [](CommandLine* c, const char* v, std::string* why) {
         char* end = nullptr;
         // strtoll sets errno on overflow but does not clear it on success, so an old error would
         // otherwise make a good seed look bad. Unlike ParseCount this takes negative numbers:
         // "--seed -5" is valid.
         errno = 0;
         c->run.seed = std::strtoll(v, &end, 10);
         // Tells a seed that was given apart from the field's default, since any value, 0
         // included, can be a real seed.
         c->run.seeded = true;
         if (end != v && *end == '\0' && errno == 0) return true;
         *why = std::string("needs a whole number, not '") + v + "'";
         return false;
       }},
      {"--movie",
       [](CommandLine* c, const char* v, std::string* why) {
         return FileName(&c->run.moviePath, v, why);
       },
       FileRole::kOutputFileOrFolder,
       {},
       [](const RunnerOptions& o) -> std::string { return o.moviePath; }},
      {"--movie-size",
       [](CommandLine* c, const char* v, std::string* why) {
         // Keeps the first movie setting on the line, so that the complaint about a missing
         // --movie names that one. The pointer is to a string literal and needs no owner.
         if (c->movieSettingGiven == nullptr) c->movieSettingGiven = "--movie-size";
         int64_t width = 0, height = 0;
         std::string text = v;
         size_t x = text.find('x');
         // "640x480" splits at the first x into 640 and 480. "x480" fails on its empty first half
         // and "640x480x2" on the x left in its second. The limits are checked while the numbers
         // are still 64 bits wide, so a huge value cannot shrink into range when it is cast to
         // int.
         if (x != std::string::npos && ParseCount(text.substr(0, x).c_str(), &width) &&
             ParseCount(text.substr(x + 1).c_str(), &height) && width >= 1 && height >= 1 &&
             width <= kMaxSide && height <= kMaxSide) {
           c->run.movieWidth = static_cast<int>(width);
           c->run.movieHeight = static_cast<int>(height);
           return true;
         }
         *why = "needs WIDTHxHEIGHT, each 1 to " + std::to_string(kMaxSide) + ", not '" + v + "'";
         return false;
       }},
      {"--movie-fps",
       [](CommandLine* c, const char* v, std::string* why) {
         if (c->movieSettingGiven == nullptr) c->movieSettingGiven = "--movie-fps";
         double& fps = c->run.movieFps;
         // Fractions work here too: "30000/1001" gives about 29.97 frames a second.
         if (ParseSeconds(v, &fps) && fps > 0 && fps <= 1000) return true;
         *why = std::string("needs frames a second above 0 (at most 1000), not '") + v + "'";
         return false;
       }},
      {"--movie-quality",
       [](CommandLine* c, const char* v, std::string* why) {
         if (c->movieSettingGiven == nullptr) c->movieSettingGiven = "--movie-quality";
         int64_t quality = 0;
         if (ParseCount(v, &quality) && quality >= 1 && quality <= 100) {
           c->run.movieQuality = static_cast<int>(quality);
           return true;
         }
         *why = std::string("needs a whole number 1 to 100, not '") + v + "'";
         return false;
       }},
      {"--case",
       [](CommandLine* c, const char* v, std::string* why) {
         // Stored twice: ParseCommandLine uses the first copy to tell whether there is something
         // to run, and the run's checks carry the second. Both have to stay the same.
         return FileName(&c->caseFile, v, why) && FileName(&c->run.checks.caseFile, v, why);
       },
       FileRole::kInput,
       {},
       [](const RunnerOptions& o) -> std::string { return o.checks.caseFile; }},
      {"--case-results",
       [](CommandLine* c, const char* v, std::string* why) {
         return FileName(&c->run.checks.results, v, why);
       },
       FileRole::kOutputFile,
       {},
       [](const RunnerOptions& o) -> std::string { return o.checks.results; }},
      {"--case-artefacts",
       [](CommandLine* c, const char* v, std::string* why) {
         return FileName(&c->run.checks.artefacts, v, why);
       },
       FileRole::kOutputFolder,
       {},
       [](const RunnerOptions& o) -> std::string { return o.checks.artefacts; }},
      {"--update",
       [](CommandLine* c, const char* v, std::string* why) {
         // Without this mark ParseCommandLine would replace the mode with the default one after
         // the loop.
         c->updateGiven = true;
         if (ParseUpdateMode(v, &c->run.checks.update)) return true;
         *why = std::string("needs missing, changed, all or none, not '") + v + "'";
         return false;
       }},
      {"--tolerance",
       [](CommandLine* c, const char* v, std::string* why) {
         int64_t tolerance = 0;
         // Noted separately because 0 is a valid tolerance, so the number alone cannot show
         // whether the option was given.
         c->toleranceGiven = true;
         if (ParseCount(v, &tolerance) && tolerance <= kLargestFrameTolerance) {
           c->run.tolerance = static_cast<int>(tolerance);
           return true;
         }
         // 255 would let every frame pass: a check that cannot fail is no check.
         *why = "needs a whole number 0 to " + std::to_string(kLargestFrameTolerance) +
                " (255 lets every frame pass), not '" + v + "'";
         return false;
       }},
  };
  return options;
}

}  // namespace

// Copies out the options that name files, in the table's order. Leaving out those without a role
// also means that each entry returned has a path function to call.
std::vector<FileOption> RunFileOptions() {
  std::vector<FileOption> files;
  for (const ValueOption& option : ValueOptions())
    if (option.role != FileRole::kNone)
      files.push_back({option.name, option.role, option.extensions, option.path});
  return files;
}

// Reads a whole decimal number of at least 0 that fills the entire text: "12" passes, while "",
// "12a", "-1" and a number too large for long long do not. On failure *value keeps what it held.
bool ParseCount(const char* text, int64_t* value) {
  char* end = nullptr;
  // Cleared first because overflow shows only in errno: strtoll then returns the largest or
  // smallest value, which could pass for a real number.
  errno = 0;
  long long parsed = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || parsed < 0) return false;
  *value = parsed;
  return true;
}

void PrintUsage(FILE* out) {
  // The text is itself the format string, so a percent sign in it has to be doubled. Limits such
  // as 0 to 254 and 1 to 100 are written out by hand and have to be changed together with the
  // checks in ValueOptions.
  std::fprintf(
      out,
      "usage: tarnwick-host [options] script.lua [script arguments]\n"
      "       tarnwick-host test [options] [PATH...]   (tarnwick-host test --help)\n"
      "       tarnwick-host new DIR                    (a new project: tarnwick-host new --help)\n"
      "       tarnwick-host [--plugin PATH] --info | --help-sdl | --version\n"
      "  --plugin PATH        the plug-in file (default: tarnwick.vmp beside this program,\n"
      "                       else ../lib/tarnwick/tarnwick.vmp from this program's folder)\n"
      "  --headless           no windows and no sound output (a GL renderer on SDL's offscreen\n"
      "                       driver when there is one, else SDL's software renderer)\n"
      "  --screenshot FILE    write the last frame shown on the first display (.png or .jpg)\n"
      "  --wav FILE           record everything the mixer plays as a WAV file (.wav; not heard)\n"
      "  --frames N           end the script's main loop after N iterations\n"
      "  --seconds S          end the script's main loop after S seconds\n"
      "  --fixed-dt S         every pass of the main loop advances time by S seconds (a number\n"
      "                       or a fraction, as 1/60): headless\n"
      "                       as fast as it goes, in a window at the pace of real time; the\n"
      "                       sound follows the same clock, so runs repeat exactly\n"
      "  --seed N             seed math.random with N\n"
      "  --record FILE        write every input event, pass by pass, to FILE (text)\n"
      "  --replay FILE        feed a recorded session's events and dts instead of live input\n"
      "  --expect-screenshot FILE  compare the last frame with FILE (.png) at the end; on a\n"
      "                       difference exit 1 and write the difference as NAME-diff.png\n"
      "  --tolerance N        channel difference (0 to 254) that still counts as equal\n"
      "  --update MODE        which goldens of tarnwick.expect_frame are written: missing (the\n"
      "                       default), changed, all or none (the default when CI is set)\n"
      "  --trace              check a hash of every pass against the golden trace\n"
      "  --case FILE          run a test case file (NAME.case.lua) as `test` does\n"
      "  --movie FILE         record every frame of the first display and the sound as a movie:\n"
      "                       .webm (VP8, Opus), .mp4 (H.264, AAC), .mkv (H.264, FLAC), .gif,\n"
      "                       or a folder (a name ending in /) of PNG frames and a WAV file\n"
      "  --movie-size WxH     scale the movie's frames to W x H pixels\n"
      "  --movie-fps F        frames a second of the movie (default: 1/dt with --fixed-dt,\n"
      "                       else each frame at its own time)\n"
      "  --movie-quality N    1 to 100 (default 75)\n"
      "  --watch              run the script again when it or a Lua file it loaded is saved\n"
      "  --info               load the plug-in, print its information and entry points\n"
      "  --help-sdl           print the usage line of every command of the sdl library\n"
      "  --version            print the versions of this program, SDL, Lua and the plug-in\n"
      "Without --headless the script's displays are real windows when a display server\n"
      "answers, else the run is headless. No output is ever written over an input of the same\n"
      "run. The script API is described in docs/scripting.md.\n");
}

// Reads the arguments from left to right, then checks the combinations that depend on more than
// one of them. When it returns false the reason has been printed, *status holds the exit code, and
// *line may be partly filled. If an option is repeated, its last value counts.
bool ParseCommandLine(int argc, char** argv, CommandLine* line, int* status) {
  *status = kExitBadCommand;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--info") {
      // Does not return, unlike --help and --version, so that options after it, such as --plugin,
      // are still read.
      line->action = CommandLine::Action::kInfo;
    } else if (arg == "--help-sdl") {
      line->action = CommandLine::Action::kHelpSdl;
    } else if (arg == "--help" || arg == "-h") {
      line->action = CommandLine::Action::kHelp;
      return true;
    } else if (arg == "--headless") {
      line->run.headless = true;
    } else if (arg == "--watch") {
      line->run.watch = true;
    } else if (arg == "--trace") {
      line->run.checks.trace = true;
    } else if (arg == "--version") {
      line->action = CommandLine::Action::kVersion;
      return true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // Flags without a value were matched above, so whatever else starts with a dash has to be in
      // the table. A lone "-" is not taken for an option but for the script's name.
      const ValueOption* option = nullptr;
      for (const ValueOption& known : ValueOptions())
        if (arg == known.name) option = &known;
      if (option == nullptr) {
        Report("unknown argument '%s'", arg.c_str());
        PrintUsage(stderr);
        return false;
      }
      if (i + 1 >= argc) {
        Report("%s needs a value", arg.c_str());
        return false;
      }
      std::string why;
      // The next argument is taken as the value whatever it looks like, which lets "--seed -5"
      // work; it also means that "--wav --headless" names a file "--headless".
      if (!option->take(line, argv[++i], &why)) {
        Report("%s %s", arg.c_str(), why.c_str());
        return false;
      }
    } else {
      // The script, then its own arguments.
      line->run.scriptPath = arg;
      // Uses up the rest of the line, which ends the outer loop too. Options for the runner
      // therefore have to come before the script: in "script.lua --headless" the flag goes to the
      // script.
      for (++i; i < argc; ++i) line->run.scriptArguments.push_back(argv[i]);
    }
  }
  if (!line->caseFile.empty() && !line->run.scriptPath.empty()) {
    Report("--case names the script to run; '%s' is one too many", line->run.scriptPath.c_str());
    return false;
  }
  // Only a run needs a script or a case file; --info and --help-sdl do without.
  if (line->action == CommandLine::Action::kRun && line->run.scriptPath.empty() &&
      line->caseFile.empty()) {
    PrintUsage(stderr);
    return false;
  }
  // The default is worked out only when --update was not given, so an explicit mode wins on CI as
  // well. updateFromCi records that the environment had a say in the mode.
  if (!line->updateGiven) {
    line->run.checks.update = DefaultUpdateMode();
    line->run.checks.updateFromCi = OnCi();
  }
  // These checks wait until the loop is over because options may come in any order: --tolerance
  // may stand before the --expect-screenshot it belongs to.
  if (line->toleranceGiven && line->run.expectPath.empty()) {
    Report("--tolerance goes with --expect-screenshot, which is not given");
    return false;
  }
  if (line->movieSettingGiven != nullptr && line->run.moviePath.empty()) {
    Report("%s goes with --movie, which is not given", line->movieSettingGiven);
    return false;
  }
  if (!line->run.moviePath.empty() && line->run.watch) {
    Report("--movie records one run; it does not go with --watch");
    return false;
  }
  *status = kExitOk;
  return true;
}

}  // namespace runner
