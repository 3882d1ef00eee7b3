#include "runner/run/watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "runner/run/stopping.h"

namespace runner {
namespace {

// A file saved in place is written and closed; an editor that writes a new file and renames it
// over the old one moves it into the folder. Folders are watched rather than files, since a
// rename gives the name a new file that a watch of the old one would not see.
constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO;

std::mutex mutex;
std::condition_variable changed;
int inotifyFd = -1;
int endPipe[2] = {-1, -1};
std::thread thread;
std::string script;
// Watched folders by watch descriptor, with the names watched in each.
std::map<int, std::set<std::string>> folders;  // guarded by mutex
std::map<std::string, int> folderWatches;      // folder path to descriptor, guarded by mutex
bool pending = false;                          // guarded by mutex
std::string changedPath;                       // guarded by mutex
int32_t (*wakeFunction)() = nullptr;           // guarded by mutex
// What the run's first display asked for, and the place its window had at the end of the run
// before.
struct WindowRequest {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowRequest&) const = default;
};
WindowRequest request;
bool requested = false;
WindowRequest kept;
bool placeKept = false;
int keptX = 0, keptY = 0;

char kReloadError;
// Registry keys of the library functions the tracking wrappers call.
char kDofileKey;
char kLoadfileKey;
char kSearcherKey;

void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  size_t slash = path.rfind('/');
  *folder = slash == std::string::npos ? std::string(".")
            : slash == 0               ? std::string("/")
                                       : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Adds the file to what is watched; the caller holds the mutex.
void WatchLocked(const std::string& path) {
  if (inotifyFd < 0) return;
  std::string folder, name;
  SplitPath(path, &folder, &name);
  int wd = inotify_add_watch(inotifyFd, folder.c_str(), kFolderEvents);
  if (wd < 0) return;
  folderWatches[folder] = wd;
  folders[wd].insert(name);
}

void Notice(int wd, const char* name) {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = folders.find(wd);
  if (it == folders.end() || it->second.count(name) == 0) return;
  if (!pending) {
    for (const auto& [folder, descriptor] : folderWatches)
      if (descriptor == wd) changedPath = folder == "." ? std::string(name) : folder + "/" + name;
  }
  pending = true;
  if (wakeFunction != nullptr) wakeFunction();
  changed.notify_all();
}

void Watch() {
  alignas(inotify_event) char buffer[4096];
  while (true) {
    pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {endPipe[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    ssize_t length = read(inotifyFd, buffer, sizeof buffer);
    if (length <= 0) continue;
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0) Notice(event->wd, event->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

void ReloadHook(lua_State* L, lua_Debug*) {
  lua_pushlightuserdata(L, &kReloadError);
  lua_error(L);
}

void WatchLoaded(const char* path) {
  if (path == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex);
  WatchLocked(path);
}

// dofile and loadfile as the library has them, with the file watched first.
int TrackedDofile(lua_State* L) {
  WatchLoaded(luaL_optstring(L, 1, nullptr));
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kDofileKey);
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

int TrackedLoadfile(lua_State* L) {
  WatchLoaded(luaL_optstring(L, 1, nullptr));
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kLoadfileKey);
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// require's searcher of Lua files, with the file it finds on package.path watched first: a
// file that fails to load is watched too, so saving it mended runs the script again.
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
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kSearcherKey);
  lua_insert(L, 1);
  lua_call(L, 1, LUA_MULTRET);
  return lua_gettop(L);
}

void Wrap(lua_State* L, const char* name, const void* key, lua_CFunction wrapper) {
  lua_getglobal(L, name);
  lua_rawsetp(L, LUA_REGISTRYINDEX, key);
  lua_pushcfunction(L, wrapper);
  lua_setglobal(L, name);
}

}  // namespace

bool StartWatching(const std::string& scriptPath, std::string* error) {
  inotifyFd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotifyFd < 0 || pipe2(endPipe, O_CLOEXEC) != 0) {
    *error = std::string("cannot watch files: ") + std::strerror(errno);
    StopWatching();
    return false;
  }
  script = scriptPath;
  {
    std::lock_guard<std::mutex> lock(mutex);
    WatchLocked(script);
    if (folders.empty()) {
      *error = scriptPath + ": cannot watch its folder: " + std::strerror(errno);
    }
  }
  if (!error->empty()) {
    StopWatching();
    return false;
  }
  thread = std::thread(&Watch);
  return true;
}

void StopWatching() {
  if (endPipe[1] >= 0) {
    ssize_t written = write(endPipe[1], "", 1);
    (void)written;
  }
  if (thread.joinable()) thread.join();
  for (int* fd : {&inotifyFd, &endPipe[0], &endPipe[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  std::lock_guard<std::mutex> lock(mutex);
  folders.clear();
  folderWatches.clear();
  pending = false;
  wakeFunction = nullptr;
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
  Wrap(L, "dofile", &kDofileKey, &TrackedDofile);
  Wrap(L, "loadfile", &kLoadfileKey, &TrackedLoadfile);
  // package.searchers[2] finds Lua files on package.path.
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "searchers");
  lua_rawgeti(L, -1, 2);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kSearcherKey);
  lua_pushcfunction(L, &TrackedSearcher);
  lua_rawseti(L, -2, 2);
  lua_pop(L, 2);
}

void SetWatchWakeFunction(int32_t (*wake)()) {
  std::lock_guard<std::mutex> lock(mutex);
  wakeFunction = wake;
}

bool ChangePending() {
  std::lock_guard<std::mutex> lock(mutex);
  return pending;
}

std::string TakeChange() {
  std::lock_guard<std::mutex> lock(mutex);
  pending = false;
  return changedPath;
}

bool WaitForChange() {
  std::unique_lock<std::mutex> lock(mutex);
  // A stop signal wakes no condition: it is looked at again every tenth of a second.
  while (!pending && !StopRequested()) changed.wait_for(lock, std::chrono::milliseconds(100));
  return pending;
}

void CheckReload(lua_State* L) {
  if (!Watching() || !ChangePending()) return;
  lua_sethook(L, &ReloadHook, LUA_MASKCOUNT, 1);
  ReloadHook(L, nullptr);
}

bool IsReloadError(lua_State* L, int index) {
  return lua_type(L, index) == LUA_TLIGHTUSERDATA && lua_touserdata(L, index) == &kReloadError;
}

void PlaceFirstWindow(int32_t width, int32_t height, int32_t* x, int32_t* y) {
  request = {*x, *y, width, height};
  requested = true;
  if (placeKept && request == kept) {
    *x = keptX;
    *y = keptY;
  }
}

void KeepFirstWindowPlace(SDL_Window* window) {
  placeKept = Watching() && window != nullptr && requested;
  if (placeKept) {
    kept = request;
    // SDL learns of a move from the window system's events, so those waiting are read first. A
    // window is placed by the outer corner of the frame a window manager puts round it, while
    // its position is that of its own area inside the frame.
    int top = 0, left = 0;
    SDL_PumpEvents();
    SDL_GetWindowPosition(window, &keptX, &keptY);
    if (SDL_GetWindowBordersSize(window, &top, &left, nullptr, nullptr) == 0) {
      keptX -= left;
      keptY -= top;
    }
  }
  requested = false;
}

}  // namespace runner
