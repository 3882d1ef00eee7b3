// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
#include "runner/run/new_project.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "runner/sys/files.h"
#include "runner/sys/whole_file.h"

namespace runner {
namespace {

namespace fs = std::filesystem;

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: tarnwick-host new DIR\n"
               "Makes a project in DIR, a new or empty folder: main.lua (a display, drawing, a\n"
               "sound, keys and a game controller), tests/ with a case that replays a recorded\n"
               "session and checks a frame and the output, .luarc.json (the Lua language server's\n"
               "definitions of tarnwick and sdl), .luacheckrc, a CI workflow and a README.\n");
}

// Ends a command line that cannot be done, before anything is made. The format must hold exactly
// one %s, which takes `what`, so a percent sign in a folder's name is printed as it stands.
int Refuse(const char* format, const std::string& what) {
  std::fprintf(stderr, "tarnwick-host new: ");
  std::fprintf(stderr, format, what.c_str());
  std::fprintf(stderr, "\n");
  return 2;
}

// Ends a command that was well formed but could not be carried out, hence 1 and not Refuse's 2.
int Fail(const std::string& message) {
  std::fprintf(stderr, "tarnwick-host new: %s\n", message.c_str());
  return 1;
}

// The text as a JSON string, quotes included.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string LuarcJson(const std::string& definitions) {
  return "{\n"
         "  \"$schema\": \"https://raw.githubusercontent.com/LuaLS/vscode-lua/master/setting/"
         "schema.json\",\n"
         "  \"runtime.version\": \"Lua 5.4\",\n"
         "  \"workspace.library\": [" +
         JsonString(definitions) +
         "],\n"
         "  \"workspace.checkThirdParty\": false\n"
         "}\n";
}

// Copies every file of the template below `from` into `to`, folders made as needed.
bool CopyTemplate(const fs::path& from, const fs::path& to, std::vector<std::string>* made,
                  std::string* error) {
  std::error_code failure;
  std::vector<fs::path> files;
  // An error while walking ends the loop through `failure`, which is looked at before anything is
  // copied. Only regular files are listed, so an empty folder in the template is not made.
  for (fs::recursive_directory_iterator it(from, failure), end; !failure && it != end;
       it.increment(failure))
    if (it->is_regular_file()) files.push_back(it->path());
  // The order of a folder's entries is unspecified; sorting fixes the order of copying and of the
  // list printed at the end.
  std::sort(files.begin(), files.end());
  if (failure) {
    *error = from.string() + ": " + failure.message();
    return false;
  }
  for (const fs::path& file : files) {
    fs::path relative = file.lexically_relative(from);
    fs::path target = to / relative;
    if (!MakeFolders(target.parent_path().string(), error) ||
        !CopyFile(file.string(), target.string(), error))
      return false;
    made->push_back(relative.string());
  }
  return true;
}

}  // namespace

std::vector<std::string> ScripterFilePlaces() {
  std::string folder = SplitPath(ProgramPath()).folder;
  return {JoinPath(folder, "share/tarnwick"), JoinPath(folder, "../share/tarnwick")};
}

int RunNewCommand(int argc, char** argv) {
  std::string dir;
  // Arguments are judged from left to right: "a --help" prints the help, while "a b --help" is
  // refused at b.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    }
    if (argv[i][0] == '-') return Refuse("unknown option %s (tarnwick-host new --help)", argv[i]);
    if (!dir.empty()) return Refuse("one folder only, not also %s", argv[i]);
    dir = argv[i];
  }
  if (dir.empty()) {
    Usage(stderr);
    return 2;
  }
  std::error_code failure;
  if (Exists(dir)) {
    if (!IsDirectory(dir)) return Refuse("%s is a file, not a folder", dir);
    // is_empty answers false on an error too, so `failure` is looked at first; else a folder that
    // cannot be read would be reported as not empty.
    bool empty = fs::is_empty(dir, failure);
    if (failure) return Refuse("%s", dir + ": " + failure.message());
    if (!empty) return Refuse("%s is not empty; name a new or empty folder", dir);
  }

  std::string share;
  std::vector<std::string> places = ScripterFilePlaces();
  for (const std::string& place : places) {
    // A place counts only with both pieces there, so a partial one is passed over for the next.
    if (IsDirectory(place + "/template") && IsRegularFile(place + "/luacheckrc")) {
      share = place;
      break;
    }
  }
  if (share.empty())
    return Fail("the project template is not installed (looked in " + places[0] + " and " +
                places[1] + ")");
  // The path is written into .luarc.json, so the ../ of an installed program's place is resolved
  // first: /usr/bin/../share/tarnwick/lua becomes /usr/share/tarnwick/lua.
  fs::path definitions = fs::weakly_canonical(fs::path(share) / "lua", failure);
  if (failure) definitions = fs::path(share) / "lua";

  std::string error;
  std::vector<std::string> made;
  // Each step runs only if the one before it succeeded, and `error` is the failed one's. What was
  // made by then stays in DIR.
  if (!MakeFolders(dir, &error) ||
      !CopyTemplate(fs::path(share) / "template", dir, &made, &error) ||
      !CopyFile(share + "/luacheckrc", JoinPath(dir, ".luacheckrc"), &error) ||
      !WriteFileWhole(JoinPath(dir, ".luarc.json"), LuarcJson(definitions.string()), &error))
    return Fail(error);
  made.push_back(".luacheckrc");
  made.push_back(".luarc.json");
  std::printf("tarnwick-host new: made %s:", dir.c_str());
  for (const std::string& file : made) std::printf(" %s", file.c_str());
  std::printf("\nnext: cd %s && tarnwick-host test --update missing\n", dir.c_str());
  return 0;
}

}  // namespace runner
