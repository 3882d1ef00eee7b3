// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
#include "runner/suite/case_chunk.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

// The child's answer on the pipe: 'V' and the value, or 'E' and the message. A value is a tag
// and its data: 'n' nil, 'f' false, 't' true, 'i' an integer (8 bytes), 'd' a float (8 bytes),
// 's' a string (its length in 8 bytes, then its bytes), 'T' a table (its keys and values in
// turn, then 'e'), 'x' a value of another kind (its Lua type in one byte).
constexpr char kValue = 'V';
constexpr char kError = 'E';

// ---- In the child -------------------------------------------------------------------------------

struct Budget {
  size_t used = 0;
};

void* CappedAllocate(void* data, void* block, size_t oldSize, size_t newSize) {
  auto* budget = static_cast<Budget*>(data);
  const size_t old = block == nullptr ? 0 : oldSize;
  if (newSize == 0) {
    std::free(block);
    budget->used -= old;
    return nullptr;
  }
  if (newSize > old && budget->used + (newSize - old) > kCaseFileMemory) return nullptr;
  void* grown = std::realloc(block, newSize);
  if (grown != nullptr) budget->used = budget->used - old + newSize;
  return grown;
}

Clock::time_point gDeadline;

// Every few hundred instructions: past the deadline, an error at the line running.
void StopPastDeadline(lua_State* L, lua_Debug*) {
  if (Clock::now() < gDeadline) return;
  luaL_where(L, 0);
  lua_pushfstring(L, "the case file ran over %d seconds (an endless loop?)",
                  static_cast<int>(kCaseFileSeconds));
  lua_concat(L, 2);
  lua_error(L);
}

void PutNumber(std::string* out, uint64_t bits) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>(bits >> (8 * i)));
}

// The value at `index` onto `out`; false with why when it is too deep or too large.
bool PutValue(lua_State* L, int index, int depth, std::string* out, std::string* why) {
  if (out->size() > kCaseValueBytes) {
    *why = "the returned table is over " + std::to_string(kCaseValueBytes >> 20) + " MiB";
    return false;
  }
  index = lua_absindex(L, index);
  switch (lua_type(L, index)) {
    case LUA_TNIL:
      out->push_back('n');
      return true;
    case LUA_TBOOLEAN:
      out->push_back(lua_toboolean(L, index) ? 't' : 'f');
      return true;
    case LUA_TNUMBER:
      if (lua_isinteger(L, index)) {
        out->push_back('i');
        PutNumber(out, static_cast<uint64_t>(lua_tointeger(L, index)));
      } else {
        double number = lua_tonumber(L, index);
        uint64_t bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        out->push_back('d');
        PutNumber(out, bits);
      }
      return true;
    case LUA_TSTRING: {
      size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      out->push_back('s');
      PutNumber(out, length);
      out->append(text, length);
      return true;
    }
    case LUA_TTABLE:
      if (depth >= kCaseValueDepth || !lua_checkstack(L, 4)) {
        *why = "the returned table nests more than " + std::to_string(kCaseValueDepth) +
               " tables deep (does a table hold itself?)";
        return false;
      }
      out->push_back('T');
      lua_pushnil(L);
      while (lua_next(L, index) != 0) {
        if (!PutValue(L, -2, depth + 1, out, why) || !PutValue(L, -1, depth + 1, out, why))
          return false;
        lua_pop(L, 1);
      }
      out->push_back('e');
      return true;
    default:
      out->push_back('x');
      out->push_back(static_cast<char>(lua_type(L, index)));
      return true;
  }
}

void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t wrote = write(fd, data.data() + done, data.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

// The child's whole work: run the chunk, write the answer.
std::string RunInChild(const std::string& path, const std::string& text) {
  Budget budget;
  lua_State* L = lua_newstate(&CappedAllocate, &budget);
  if (L == nullptr) return kError + path + ": out of memory";
  // Lua's basic functions and its string, math and table libraries: nothing that reaches files.
  luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
  luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
  luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
  luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
  lua_settop(L, 0);
  for (const char* name :
       {"dofile", "loadfile", "load", "print", "collectgarbage", "setmetatable", "getmetatable"}) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  lua_sethook(L, &StopPastDeadline, LUA_MASKCOUNT, 256);
  int status = luaL_loadbufferx(L, text.data(), text.size(), ("@" + path).c_str(), "t");
  if (status == LUA_OK) status = lua_pcall(L, 0, 1, 0);
  lua_sethook(L, nullptr, 0, 0);
  if (status == LUA_ERRMEM)
    return kError + path + ": the case file needs more than " +
           std::to_string(kCaseFileMemory >> 20) +
           " MiB of memory (a string or a table that grows without end?)";
  if (status != LUA_OK) {
    // The file's own error, cut to a line's length: it could be any string the file made.
    constexpr size_t kLongestMessage = 1000;
    const char* message = lua_tostring(L, -1);
    std::string text = message != nullptr ? std::string(message) : path + ": does not run";
    if (text.size() > kLongestMessage) text = text.substr(0, kLongestMessage) + "...";
    return kError + text;
  }
  std::string out(1, kValue);
  std::string why;
  if (!PutValue(L, -1, 0, &out, &why)) return kError + path + ": " + why;
  // The state is left to the process's end: freeing it would only take time.
  return out;
}

// ---- In the parent ------------------------------------------------------------------------------

int NoFunction(lua_State*) {
  return 0;
}

// Pushes the values of the child's answer back onto a state.
class ValueReader {
 public:
  ValueReader(const std::string& data, size_t at) : data_(data), at_(at) {}

  bool Push(lua_State* L, int depth) {
    if (at_ >= data_.size() || depth > kCaseValueDepth || !lua_checkstack(L, 4)) return false;
    switch (data_[at_++]) {
      case 'n':
        lua_pushnil(L);
        return true;
      case 'f':
      case 't':
        lua_pushboolean(L, data_[at_ - 1] == 't');
        return true;
      case 'i': {
        uint64_t bits = 0;
        if (!Number(&bits)) return false;
        lua_pushinteger(L, static_cast<lua_Integer>(bits));
        return true;
      }
      case 'd': {
        uint64_t bits = 0;
        if (!Number(&bits)) return false;
        double number = 0;
        std::memcpy(&number, &bits, sizeof number);
        lua_pushnumber(L, number);
        return true;
      }
      case 's': {
        uint64_t length = 0;
        if (!Number(&length) || length > data_.size() - at_) return false;
        lua_pushlstring(L, data_.data() + at_, static_cast<size_t>(length));
        at_ += static_cast<size_t>(length);
        return true;
      }
      case 'T':
        lua_newtable(L);
        while (at_ < data_.size() && data_[at_] != 'e') {
          if (!Push(L, depth + 1)) return false;
          if (!Push(L, depth + 1) || lua_isnil(L, -2)) return false;
          lua_rawset(L, -3);
        }
        return at_++ < data_.size();
      case 'x':
        if (at_ >= data_.size()) return false;
        switch (data_[at_++]) {
          case LUA_TFUNCTION:
            lua_pushcfunction(L, &NoFunction);
            break;
          case LUA_TTHREAD:
            lua_newthread(L);
            break;
          default:
            lua_newuserdatauv(L, 0, 0);
            break;
        }
        return true;
      default:
        return false;
    }
  }

 private:
  bool Number(uint64_t* value) {
    if (data_.size() - at_ < 8) return false;
    *value = 0;
    for (int i = 0; i < 8; ++i)
      *value |= static_cast<uint64_t>(static_cast<unsigned char>(data_[at_ + i])) << (8 * i);
    at_ += 8;
    return true;
  }

  const std::string& data_;
  size_t at_;
};

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

bool RunCaseChunk(lua_State* L, const std::string& path, const std::string& text,
                  std::string* error) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    *error = path + ": cannot be read (" + std::strerror(errno) + ")";
    return false;
  }
  Descriptor reading{ends[0]}, writing{ends[1]};
  const pid_t parent = getpid();
  gDeadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(kCaseFileSeconds));
  const pid_t child = fork();
  if (child < 0) {
    *error = path + ": cannot be read (" + std::strerror(errno) + ")";
    return false;
  }
  if (child == 0) {
    // Ends with the reader, and writes nothing but its answer; a stop signal ends it as it would
    // end any program, whatever the reader does with such signals.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    for (int stop : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) signal(stop, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    close(ends[0]);
    WriteAll(ends[1], RunInChild(path, text));
    _exit(0);
  }
  close(writing.fd);
  writing.fd = -1;

  // The answer, read until the child closes its end; the child is stopped two seconds after the
  // deadline it keeps itself, for time spent where its own check does not run (a C function).
  const Clock::time_point stop = gDeadline + std::chrono::seconds(2);
  std::string answer;
  bool late = false, tooLarge = false;
  char buffer[65536];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stop - Clock::now());
    if (left.count() <= 0) {
      late = true;
      break;
    }
    pollfd wait{reading.fd, POLLIN, 0};
    int ready = poll(&wait, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t got = read(reading.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(buffer, static_cast<size_t>(got));
    if (answer.size() > kCaseValueBytes + (size_t{1} << 20)) {
      tooLarge = true;
      break;
    }
  }
  if (late || tooLarge) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (late) {
    *error =
        path + ": the case file ran over " + std::to_string(static_cast<int>(kCaseFileSeconds)) +
        " seconds and was stopped (an endless loop, or a string function given too much to do?)";
    return false;
  }
  if (tooLarge) {
    *error =
        path + ": the returned table is over " + std::to_string(kCaseValueBytes >> 20) + " MiB";
    return false;
  }
  if (answer.empty() || (answer[0] != kValue && answer[0] != kError)) {
    *error = path + ": reading the case file failed" +
             (WIFSIGNALED(status) ? " (ended by signal " + std::to_string(WTERMSIG(status)) + ")"
                                  : std::string());
    return false;
  }
  if (answer[0] == kError) {
    *error = answer.substr(1);
    return false;
  }
  const int top = lua_gettop(L);
  ValueReader values(answer, 1);
  if (!values.Push(L, 0)) {
    lua_settop(L, top);
    *error = path + ": reading the case file failed (its value came back damaged)";
    return false;
  }
  return true;
}

}  // namespace runner
