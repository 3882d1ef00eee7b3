// tarnwick-host: the stand-in host. Runs a script against the plug-in, or reports on the plug-in.

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include <SDL.h>
#include <lua.hpp>

#include "host/loader.h"
#include "host/services.h"
#include "library/script_args.h"
#include "runner/run/command_line.h"
#include "runner/run/new_project.h"
#include "runner/run/runner.h"
#include "runner/suite/run_case.h"
#include "runner/suite/test_command.h"
#include "runner/sys/files.h"

namespace {

// The plug-in beside this program, as in the build tree; else where an installation puts it,
// lib/tarnwick/ beside the program's bin/.
std::string DefaultPluginPath() {
  std::vector<std::string> places = runner::ShippedFilePlaces("tarnwick.vmp");
  // The first place wins whenever it exists, and also when neither does, so the caller gets a path
  // in every case and a missing plug-in shows up only when it is loaded. Both places must be in
  // the list, since they are indexed without a size check.
  if (!runner::Exists(places[0]) && runner::Exists(places[1])) return places[1];
  return places[0];
}

// Passing a null pointer to %s is undefined behaviour, and a zeroed PluginInfo keeps null in each
// string the plug-in leaves unset.
const char* Text(const char* s) {
  return s != nullptr ? s : "(null)";
}

// Expects a loaded plug-in and leaves unloading to the caller; initialising and closing happen in
// here. The result is the process's exit status.
int PrintInfo(host::LoadedPlugin& plugin) {
  PluginInfo info = {};
  info.hostVersion = host::kHostVersion;
  // A missing InitPlugin is reported like a refused one, and any result but 1 counts as failure.
  // ClosePlugin is not called on this path.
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
  // The version string is read from just behind the name's terminating NUL: with a name of 3
  // characters it starts at offset 4. The plug-in must therefore lay out both strings back to
  // back, and without a name there is nothing to step over.
  if (info.name != nullptr)
    std::printf("versionString %s\n", info.name + std::strlen(info.name) + 1);
  if (plugin.entries.GetExtensions != nullptr)
    std::printf("extensions    %d\n", plugin.entries.GetExtensions(2));

  size_t provided = 0;
  // Names and flags are paired by index, so both arrays must keep the same order of entry points.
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
  // Unlike PrintInfo, this reads the tables without calling InitPlugin, so there is nothing to
  // close either.
  if (plugin.entries.GetCommands == nullptr || plugin.entries.GetHelpStrings == nullptr) {
    std::fprintf(stderr, "%s: the plug-in has no script library\n", plugin.path.c_str());
    return 1;
  }
  const CommandEntry* commands = plugin.entries.GetCommands();
  const HelpStringEntry* help = plugin.entries.GetHelpStrings();
  // Only the command table's null name ends the loop, so the help table needs at least as many
  // entries. A null help text still prints a line.
  for (size_t i = 0; commands[i].name != nullptr; ++i) std::printf("%s\n", Text(help[i].text));
  return 0;
}

// Character types come from the environment, so that Xlib converts window titles to the X
// server's encodings; a C or POSIX environment gets C.UTF-8, since scripts are UTF-8. Numbers keep
// the C locale: Lua reads and prints them with a point.
void SetCharacterLocale() {
  // Null means the environment names a locale the system lacks; it gets the same fallback as C and
  // POSIX.
  const char* locale = std::setlocale(LC_CTYPE, "");
  if (locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0)
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

// The host, SDL and Lua lines come before the load, so they appear even when the plug-in cannot be
// loaded; the status is then 1.
int PrintVersion(const std::string& pluginPath) {
  SDL_version sdl;
  SDL_GetVersion(&sdl);
  std::printf("tarnwick-host %s\n", TARNWICK_VERSION);
  std::printf("SDL           %d.%d.%d\n", sdl.major, sdl.minor, sdl.patch);
  std::printf("Lua           %s\n", &LUA_RELEASE[4]);  // the release without "Lua "
  host::LoadedPlugin plugin;
  std::string error = host::LoadPlugin(pluginPath, &plugin);
  if (!error.empty()) {
    std::printf("plug-in       not loaded: %s\n", error.c_str());
    return 1;
  }
  PluginInfo info = {};
  info.hostVersion = host::kHostVersion;
  int status = 0;
  if (plugin.entries.InitPlugin != nullptr && plugin.entries.InitPlugin(&info, host::Api()) == 1) {
    std::printf("plug-in       %s %d.%d (%s)\n", Text(info.name), info.version, info.revision,
                plugin.path.c_str());
    if (plugin.entries.ClosePlugin != nullptr) plugin.entries.ClosePlugin();
  } else {
    std::printf("plug-in       %s: InitPlugin failed\n", plugin.path.c_str());
    status = 1;
  }
  // Reached whether or not InitPlugin succeeded, and only after the name, which may lie in the
  // plug-in's memory, was printed.
  host::UnloadPlugin(&plugin);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  SetCharacterLocale();
  if (argc > 1 && std::strcmp(argv[1], "test") == 0) {
    runner::TestCommand command;
    int status = 0;
    // Dropping the program's name puts "test" in the place of argv[0]: with 3 arguments in all,
    // the parser sees 2. When parsing returns false, status holds the exit code.
    if (!runner::ParseTestCommand(argc - 1, argv + 1, &command, &status)) return status;
    if (command.pluginPath.empty()) command.pluginPath = DefaultPluginPath();
    return runner::RunTestCommand(command);
  }
  if (argc > 1 && std::strcmp(argv[1], "new") == 0)
    return runner::RunNewCommand(argc - 1, argv + 1);
  runner::CommandLine line;
  int status = 0;
  if (!runner::ParseCommandLine(argc, argv, &line, &status)) return status;
  std::string pluginPath = line.pluginPath.empty() ? DefaultPluginPath() : line.pluginPath;
  // Help needs no plug-in, while version and run take just the path; the remaining actions fall
  // through to the load below.
  switch (line.action) {
    case runner::CommandLine::Action::kHelp:
      runner::PrintUsage(stdout);
      return 0;
    case runner::CommandLine::Action::kVersion:
      return PrintVersion(pluginPath);
    case runner::CommandLine::Action::kRun:
      line.run.pluginPath = pluginPath;
      // A case file takes precedence over a plain script run.
      if (!line.caseFile.empty()) return runner::RunCase(line.caseFile, line.run);
      return runner::RunScript(line.run);
    default:
      break;
  }
  host::LoadedPlugin plugin;
  std::string error = host::LoadPlugin(pluginPath, &plugin);
  if (!error.empty()) {
    std::fprintf(stderr, "tarnwick-host: %s\n", error.c_str());
    return 1;
  }
  // Each action without its own case above ends up here, and all but kHelpSdl print the plug-in's
  // info, so a new action needs its own branch.
  status = line.action == runner::CommandLine::Action::kHelpSdl ? PrintScriptHelp(plugin)
                                                                : PrintInfo(plugin);
  host::UnloadPlugin(&plugin);
  return status;
}
