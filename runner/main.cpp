// tarnwick-host: the stand-in host. Runs a script against the plug-in, or reports on the plug-in.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/loader.h"
#include "host/services.h"
#include "library/script_args.h"
#include "runner/run/runner.h"

namespace {

constexpr int32_t kHostVersion = 8;

// The plug-in beside this program, as in the build tree; else where an installation puts it,
// lib/tarnwick/ beside the program's bin/.
std::string DefaultPluginPath() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "tarnwick.vmp";
  exe[n] = '\0';
  std::string path(exe);
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  std::string beside = dir + "/tarnwick.vmp";
  std::string installed = dir + "/../lib/tarnwick/tarnwick.vmp";
  if (access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) return installed;
  return beside;
}

void PrintUsage(FILE* out) {
  std::fprintf(
      out,
      "usage: tarnwick-host [options] script.lua [script arguments]\n"
      "       tarnwick-host [--plugin PATH] --info | --help-sdl\n"
      "  --plugin PATH        the plug-in file (default: tarnwick.vmp beside this program,\n"
      "                       else ../lib/tarnwick/tarnwick.vmp from this program's folder)\n"
      "  --headless           no windows and no sound output (a GL renderer on SDL's offscreen\n"
      "                       driver when there is one, else SDL's software renderer)\n"
      "  --screenshot FILE    write the last frame shown on the first display (.png or .jpg)\n"
      "  --wav FILE           record everything the mixer plays as a WAV file (not heard)\n"
      "  --frames N           end the script's main loop after N iterations\n"
      "  --seconds S          end the script's main loop after S seconds\n"
      "  --fixed-dt S         every pass of the main loop advances time by S seconds: headless\n"
      "                       as fast as it goes, in a window at the pace of real time; the\n"
      "                       sound follows the same clock, so runs repeat exactly\n"
      "  --seed N             seed math.random with N\n"
      "  --record FILE        write every input event, pass by pass, to FILE (text)\n"
      "  --replay FILE        feed a recorded session's events and dts instead of live input\n"
      "  --expect-screenshot FILE  compare the last frame with FILE (.png) at the end; on a\n"
      "                       difference exit 1 and write the difference as NAME-diff.png\n"
      "  --tolerance N        channel difference (0 to 255) that still counts as equal\n"
      "  --watch              run the script again when it or a Lua file it loaded is saved\n"
      "  --info               load the plug-in, print its information and entry points\n"
      "  --help-sdl           print the usage line of every command of the sdl library\n"
      "Without --headless the script's displays are real windows when a display server\n"
      "answers, else the run is headless. The script API is described in docs/scripting.md.\n");
}

// Reads a whole number or a number of seconds; false for anything else.
bool ParseCount(const char* text, int64_t* value) {
  char* end = nullptr;
  long long parsed = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || parsed < 0) return false;
  *value = parsed;
  return true;
}

bool ParseSeconds(const char* text, double* value) {
  char* end = nullptr;
  double parsed = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(parsed >= 0)) return false;
  *value = parsed;
  return true;
}

const char* Text(const char* s) {
  return s != nullptr ? s : "(null)";
}

int PrintInfo(host::LoadedPlugin& plugin) {
  PluginInfo info = {};
  info.hostVersion = kHostVersion;
  if (plugin.entries.InitPlugin == nullptr || plugin.entries.InitPlugin(&info, host::Api()) != 1) {
    std::fprintf(stderr, "%s: InitPlugin failed\n", plugin.path.c_str());
    return 1;
  }
  std::printf("capabilities  0x%05X\n", info.capabilities);
  std::printf("version       %d\n", info.version);
  std::printf("revision      %d\n", info.revision);
  std::printf("hostVersion   %d\n", info.hostVersion);
  std::printf("hostRevision  %d\n", info.hostRevision);
  std::printf("name          %s\n", Text(info.name));
  std::printf("moduleName    %s\n", Text(info.moduleName));
  std::printf("author        %s\n", Text(info.author));
  std::printf("description   %s\n", Text(info.description));
  std::printf("legalNotice   %s\n", Text(info.legalNotice));
  std::printf("url           %s\n", Text(info.url));
  std::printf("date          %s\n", Text(info.date));
  std::printf("reserved      %u\n", info.reserved);
  std::printf("helpFile      %s\n", Text(info.helpFile));
  if (info.name != nullptr)
    std::printf("versionString %s\n", info.name + std::strlen(info.name) + 1);
  if (plugin.entries.GetExtensions != nullptr)
    std::printf("extensions    %d\n", plugin.entries.GetExtensions(2));

  size_t provided = 0;
  for (size_t i = 0; i < kEntryPointCount; ++i) {
    std::printf("%-24s %s\n", host::kEntryPointNames[i],
                plugin.provided[i] ? "provided" : "missing");
    if (plugin.provided[i]) ++provided;
  }
  std::printf("entry points: %zu of %zu\n", provided, kEntryPointCount);

  if (plugin.entries.ClosePlugin != nullptr) plugin.entries.ClosePlugin();
  return 0;
}

// One usage line per command, in table order; the host pairs help entry i with command i.
int PrintScriptHelp(host::LoadedPlugin& plugin) {
  if (plugin.entries.GetCommands == nullptr || plugin.entries.GetHelpStrings == nullptr) {
    std::fprintf(stderr, "%s: the plug-in has no script library\n", plugin.path.c_str());
    return 1;
  }
  const CommandEntry* commands = plugin.entries.GetCommands();
  const HelpStringEntry* help = plugin.entries.GetHelpStrings();
  for (size_t i = 0; commands[i].name != nullptr; ++i) std::printf("%s\n", Text(help[i].text));
  return 0;
}

// Character types come from the environment, so that Xlib converts window titles to the X
// server's encodings; a C or POSIX environment gets C.UTF-8, since scripts are UTF-8. Numbers keep
// the C locale: Lua reads and prints them with a point.
void SetCharacterLocale() {
  const char* locale = std::setlocale(LC_CTYPE, "");
  if (locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0)
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

int main(int argc, char** argv) {
  SetCharacterLocale();
  std::string pluginPath = DefaultPluginPath();
  bool info = false;
  bool helpSdl = false;
  runner::RunnerOptions run;
  auto value = [&](int* i, const std::string& arg) -> const char* {
    if (*i + 1 >= argc) {
      std::fprintf(stderr, "tarnwick-host: %s needs a value\n", arg.c_str());
      return nullptr;
    }
    return argv[++*i];
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const char* v = nullptr;
    if (arg == "--plugin") {
      if ((v = value(&i, arg)) == nullptr) return 2;
      pluginPath = v;
    } else if (arg == "--info") {
      info = true;
    } else if (arg == "--help-sdl") {
      helpSdl = true;
    } else if (arg == "--headless") {
      run.headless = true;
    } else if (arg == "--watch") {
      run.watch = true;
    } else if (arg == "--screenshot" || arg == "--wav") {
      if ((v = value(&i, arg)) == nullptr) return 2;
      (arg == "--wav" ? run.wavPath : run.screenshotPath) = v;
    } else if (arg == "--frames") {
      if ((v = value(&i, arg)) == nullptr) return 2;
      if (!ParseCount(v, &run.frames)) {
        std::fprintf(stderr, "tarnwick-host: --frames needs a whole number, not '%s'\n", v);
        return 2;
      }
    } else if (arg == "--seconds") {
      if ((v = value(&i, arg)) == nullptr) return 2;
      if (!ParseSeconds(v, &run.seconds)) {
        std::fprintf(stderr, "tarnwick-host: --seconds needs a number of seconds, not '%s'\n", v);
        return 2;
      }
    } else if (arg == "--fixed-dt") {
      if ((v = value(&i, arg)) == nullptr) return 2;
      if (!ParseSeconds(v, &run.fixedDt) || !(run.fixedDt > 0 && run.fixedDt <= 3600)) {
        std::fprintf(stderr,
                     "tarnwick-host: --fixed-dt needs a number of seconds above 0 (at most 3600), "
                     "not '%s'\n",
                     v);
        return 2;
      }
    } else if (arg == "--seed") {
      if ((v = value(&i, arg)) == nullptr) return 2;
      char* end = nullptr;
      errno = 0;
      run.seed = std::strtoll(v, &end, 10);
      if (end == v || *end != '\0' || errno != 0) {
        std::fprintf(stderr, "tarnwick-host: --seed needs a whole number, not '%s'\n", v);
        return 2;
      }
      run.seeded = true;
    } else if (arg == "--record" || arg == "--replay" || arg == "--expect-screenshot") {
      if ((v = value(&i, arg)) == nullptr) return 2;
      (arg == "--record"   ? run.recordPath
       : arg == "--replay" ? run.replayPath
                           : run.expectPath) = v;
    } else if (arg == "--tolerance") {
      if ((v = value(&i, arg)) == nullptr) return 2;
      int64_t tolerance = 0;
      if (!ParseCount(v, &tolerance) || tolerance > 255) {
        std::fprintf(stderr, "tarnwick-host: --tolerance needs a whole number 0 to 255, not '%s'\n",
                     v);
        return 2;
      }
      run.tolerance = static_cast<int>(tolerance);
    } else if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return 0;
    } else if (arg.size() > 1 && arg[0] == '-' && run.scriptPath.empty()) {
      std::fprintf(stderr, "tarnwick-host: unknown argument '%s'\n", arg.c_str());
      PrintUsage(stderr);
      return 2;
    } else {
      // The script, then its own arguments.
      run.scriptPath = arg;
      for (++i; i < argc; ++i) run.scriptArguments.push_back(argv[i]);
    }
  }
  if (!info && !helpSdl && run.scriptPath.empty()) {
    PrintUsage(stderr);
    return 2;
  }

  if (!info && !helpSdl) {
    run.pluginPath = pluginPath;
    return runner::RunScript(run);
  }

  host::LoadedPlugin plugin;
  std::string error = host::LoadPlugin(pluginPath, &plugin);
  if (error.empty() == false) {
    std::fprintf(stderr, "tarnwick-host: %s\n", error.c_str());
    return 1;
  }
  int status = helpSdl ? PrintScriptHelp(plugin) : PrintInfo(plugin);
  host::UnloadPlugin(&plugin);
  return status;
}
