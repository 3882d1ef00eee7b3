// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
#include "runner/run/watch.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "runner/run/stopping.h"
#include "runner/run/waker.h"
#include "runner/sys/files.h"
#include "runner/sys/messages.h"

namespace runner {
namespace {

// A file saved in place is written and closed; an editor that writes a new file and renames it
// over the old one moves it into the folder. Folders are watched rather than files, since a
// rename gives the name a new file that a watch of the old one would not see; a folder's own
// removal ends its watch (IN_IGNORED follows).
constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR;
// A folder that went away is waited for in the nearest folder above it that is still there.
constexpr uint32_t kReturnEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

// Process-wide: the process watches once at a time. The descriptor is read on the waker's
// thread.
std::mutex mutex;
int inotifyFd = -1;
std::string script;
// What is watched: the names wanted in each folder (guarded by mutex) ...
std::map<std::string, std::set<std::string>> wanted;
// ... the watches of the folders there, and of the folders above those that went away.
std::map<int, std::string> watches;       // guarded by mutex
std::map<int, std::string> aboveWatches;  // guarded by mutex
std::set<std::string> missing;            // wanted folders that went away, guarded by mutex
std::atomic<bool> pending{false};
std::string changedPath;  // guarded by mutex

// Notes a change of `path` (the first one until it is taken) and ends the running version at its
// next instruction, so that one stuck in an endless loop gives way to the saved one.
void NoteChange(const std::string& path) {
  if (!pending.load()) changedPath = path;
  pending.store(true);
  InterruptForReload();
}

// The nearest folder above `folder` that is there.
std::string ExistingAbove(std::string folder) {
  while (true) {
    PathParts parts = SplitPath(folder);
    if (parts.folder == folder) return folder;
    folder = parts.folder;
    if (IsDirectory(folder)) return folder;
  }
}

// Watches the folder, or when it is not there, waits for it to come back; the caller holds the
// mutex. True when the folder itself is watched.
bool WatchFolderLocked(const std::string& folder) {
  for (const auto& [wd, watched] : watches)
    if (watched == folder) return true;
  int wd = inotify_add_watch(inotifyFd, folder.c_str(), kFolderEvents);
  if (wd >= 0) {
    watches[wd] = folder;
    missing.erase(folder);
    return true;
  }
  if (missing.insert(folder).second) {
    std::string above = ExistingAbove(folder);
    int aboveWd = inotify_add_watch(inotifyFd, above.c_str(), kReturnEvents);
    if (aboveWd >= 0) aboveWatches[aboveWd] = above;
    Report("--watch: the folder %s is gone; its files are watched again when it is back",
           folder.c_str());
  }
  return false;
}

// A folder by its real path, so that one folder is one entry however it is named; as it is
// written when it cannot be resolved.
std::string RealFolder(const std::string& folder) {
  char real[PATH_MAX];
  return realpath(folder.c_str(), real) != nullptr ? std::string(real) : folder;
}

// Adds the file to what is watched, and the file a link names (its own folder may be elsewhere);
// the caller holds the mutex.
void WatchLocked(const std::string& path) {
  if (inotifyFd < 0) return;
  std::vector<PathParts> files = {SplitPath(path)};
  char target[PATH_MAX];
  if (realpath(path.c_str(), target) != nullptr) files.push_back(SplitPath(target));
  for (PathParts& file : files) {
    file.folder = RealFolder(file.folder);
    wanted[file.folder].insert(file.name);
    WatchFolderLocked(file.folder);
  }
}

// Folders that came back are watched again; a wanted file found in one counts as saved.
void LookForMissingLocked() {
  std::set<std::string> back;
  for (const std::string& folder : missing)
    if (IsDirectory(folder)) back.insert(folder);
  for (const std::string& folder : back) {
    if (!WatchFolderLocked(folder)) continue;
    for (const std::string& name : wanted[folder])
      if (Exists(JoinPath(folder, name))) NoteChange(JoinPath(folder, name));
  }
}

void Notice(const inotify_event& event) {
  std::lock_guard<std::mutex> lock(mutex);
  if ((event.mask & IN_IGNORED) != 0) {
    // The folder went away (or was moved): it is waited for until it is back.
    auto it = watches.find(event.wd);
    if (it != watches.end()) {
      std::string folder = it->second;
      watches.erase(it);
      if (wanted.count(folder) != 0) WatchFolderLocked(folder);
    }
    aboveWatches.erase(event.wd);
    return;
  }
  if (aboveWatches.count(event.wd) != 0) {
    LookForMissingLocked();
    return;
  }
  auto it = watches.find(event.wd);
  if (it == watches.end() || event.len == 0) return;
  const std::string& folder = it->second;
  if (wanted[folder].count(event.name) != 0) NoteChange(JoinPath(folder, event.name));
}

// On the waker's thread, when inotify has events.
void ReadEvents(int descriptor) {
  alignas(inotify_event) char buffer[4096];
  ssize_t length;
  while ((length = read(descriptor, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      Notice(*event);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

bool ChangeOrStop() {
  return pending.load() || StopRequested();
}

void WatchLoaded(const char* path) {
  if (path == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex);
  WatchLocked(path);
}

// dofile and loadfile as the library has them (upvalue 1), with the file watched first.
int TrackedLoader(lua_State* L) {
  WatchLoaded(luaL_optstring(L, 1, nullptr));
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// require's searcher of Lua files (upvalue 1), with the file it finds on package.path watched
// first: a file that fails to load is watched too, so saving it mended runs the script again.
int TrackedSearcher(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING && lua_getglobal(L, "package") == LUA_TTABLE) {
    int package = lua_gettop(L);
    if (lua_getfield(L, package, "searchpath") == LUA_TFUNCTION) {
      lua_pushvalue(L, 1);
      lua_getfield(L, package, "path");
      if (lua_pcall(L, 2, 1, 0) == LUA_OK && lua_type(L, -1) == LUA_TSTRING)
        WatchLoaded(lua_tostring(L, -1));
    }
  }
  lua_settop(L, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, 1, LUA_MULTRET);
  return lua_gettop(L);
}

// Replaces the global function `name` with `wrapper`, which keeps it as its upvalue.
void Wrap(lua_State* L, const char* name) {
  lua_getglobal(L, name);
  lua_pushcclosure(L, &TrackedLoader, 1);
  lua_setglobal(L, name);
}

}  // namespace

bool StartWatching(const std::string& scriptPath, std::string* error) {
  inotifyFd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotifyFd < 0) {
    *error = std::string("cannot watch files: ") + std::strerror(errno);
    return false;
  }
  script = scriptPath;
  {
    std::lock_guard<std::mutex> lock(mutex);
    WatchLocked(script);
    if (watches.empty()) *error = scriptPath + ": cannot watch its folder: " + std::strerror(errno);
  }
  if (!error->empty()) {
    StopWatching();
    return false;
  }
  WatchDescriptor(inotifyFd, &ReadEvents);
  return true;
}

void StopWatching() {
  WatchDescriptor(-1, nullptr);
  if (inotifyFd >= 0) close(inotifyFd);
  inotifyFd = -1;
  std::lock_guard<std::mutex> lock(mutex);
  wanted.clear();
  watches.clear();
  aboveWatches.clear();
  missing.clear();
  pending.store(false);
}

bool Watching() {
  return inotifyFd >= 0;
}

void ForgetLoadedFiles() {
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& [wd, folder] : watches) inotify_rm_watch(inotifyFd, wd);
  for (const auto& [wd, folder] : aboveWatches) inotify_rm_watch(inotifyFd, wd);
  wanted.clear();
  watches.clear();
  aboveWatches.clear();
  missing.clear();
  WatchLocked(script);
}

void TrackLoadedFiles(lua_State* L) {
  if (!Watching()) return;
  Wrap(L, "dofile");
  Wrap(L, "loadfile");
  // package.searchers[2] finds Lua files on package.path.
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "searchers");
  lua_rawgeti(L, -1, 2);
  lua_pushcclosure(L, &TrackedSearcher, 1);
  lua_rawseti(L, -2, 2);
  lua_pop(L, 2);
}

bool ChangePending() {
  return pending.load();
}

std::string TakeChange() {
  std::lock_guard<std::mutex> lock(mutex);
  pending.store(false);
  return changedPath;
}

bool WaitForChange() {
  WaitUntil(&ChangeOrStop);
  return pending.load();
}

}  // namespace runner
