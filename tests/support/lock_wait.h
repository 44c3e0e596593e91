// Test support: two writers made to overlap for certain. One side holds a lock until the other
// is seen waiting for it: a process blocked in flock() on a file shows in /proc/locks as a line
// "-> FLOCK ... <pid> <major>:<minor>:<inode> ...".
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace pamu::test {

// True once process `pid` is seen waiting for a lock on the file `path` names (within 10 s).
inline bool seen_waiting_for_lock(pid_t pid, const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return false;
  const std::string ino = ":" + std::to_string(st.st_ino) + " ";
  const std::string who = " " + std::to_string(pid) + " ";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line))
      if (line.find("->") != std::string::npos && line.find(who) != std::string::npos &&
          line.find(ino) != std::string::npos)
        return true;
    ::poll(nullptr, 0, 2);
  }
  return false;
}

}  // namespace pamu::test
