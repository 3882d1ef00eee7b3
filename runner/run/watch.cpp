// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
#include "runner/run/watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "runner/run/stopping.h"
#include "runner/run/waker.h"
#include "runner/sys/files.h"

namespace runner {
namespace {

// A file saved in place is written and closed; an editor that writes a new file and renames it
// over the old one moves it into the folder. Folders are watched rather than files, since a
// rename gives the name a new file that a watch of the old one would not see.
constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO;

// Process-wide: the process watches once at a time. The descriptor is read on the waker's
// thread.
std::mutex mutex;
int inotifyFd = -1;
std::string script;
// Watched folders by watch descriptor, with the names watched in each.
std::map<int, std::set<std::string>> folders;  // guarded by mutex
std::map<std::string, int> folderWatches;      // folder path to descriptor, guarded by mutex
std::atomic<bool> pending{false};
std::string changedPath;  // guarded by mutex

// Adds the file to what is watched; the caller holds the mutex.
void WatchLocked(const std::string& path) {
  if (inotifyFd < 0) return;
  auto [folder, name] = SplitPath(path);
  int wd = inotify_add_watch(inotifyFd, folder.c_str(), kFolderEvents);
  if (wd < 0) return;
  folderWatches[folder] = wd;
  folders[wd].insert(name);
}

void Notice(int wd, const char* name) {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = folders.find(wd);
  if (it == folders.end() || it->second.count(name) == 0) return;
  if (!pending.load()) {
    for (const auto& [folder, descriptor] : folderWatches)
      if (descriptor == wd) changedPath = JoinPath(folder, name);
  }
  pending.store(true);
}

// On the waker's thread, when inotify has events.
void ReadEvents(int descriptor) {
  alignas(inotify_event) char buffer[4096];
  ssize_t length;
  while ((length = read(descriptor, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0) Notice(event->wd, event->name);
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
    if (folders.empty()) *error = scriptPath + ": cannot watch its folder: " + std::strerror(errno);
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
  folders.clear();
  folderWatches.clear();
  pending.store(false);
}

bool Watching() {
  return inotifyFd >= 0;
}

void ForgetLoadedFiles() {
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& [wd, names] : folders) inotify_rm_watch(inotifyFd, wd);
  folders.clear();
  folderWatches.clear();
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
