// The process table as /proc shows it, for tests of what a run leaves running: the processes of
// a process group, and whether a process is still there.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test {

struct ProcessEntry {
  pid_t pid = 0;
  char state = '?';  // R, S, D, T, Z (a zombie: ended, not yet reaped)...
  pid_t parent = 0;
  pid_t group = 0;
};

// The entry of one process from /proc/PID/stat; false when it is not there.
inline bool ReadProcess(pid_t pid, ProcessEntry* entry) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The command's name is in parentheses and may hold anything: the fields follow the last ')'.
  size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 1));
  entry->pid = pid;
  return static_cast<bool>(fields >> entry->state >> entry->parent >> entry->group);
}

// Every process of the group; zombies too when `zombies`.
inline std::vector<ProcessEntry> ProcessesInGroup(pid_t group, bool zombies) {
  std::vector<ProcessEntry> found;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return found;
  while (dirent* item = readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(item->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    ProcessEntry entry;
    if (!ReadProcess(static_cast<pid_t>(pid), &entry) || entry.group != group) continue;
    if (entry.state == 'Z' && !zombies) continue;
    found.push_back(entry);
  }
  closedir(dir);
  return found;
}

// "pid 123 (S, parent 1); ..." for a test's message.
inline std::string Describe(const std::vector<ProcessEntry>& entries) {
  std::string text;
  for (const ProcessEntry& e : entries)
    text += "pid " + std::to_string(e.pid) + " (" + e.state + ", parent " +
            std::to_string(e.parent) + "); ";
  return text;
}

}  // namespace test
