// What the anim tests share about files: the fixture folder, and how many
// descriptors the process holds open on a file.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

inline std::string anim_fixture(const std::string &name) { return std::string(QV_ANIM_FIXTURES) + "/" + name; }

inline int open_descriptors(const std::string &file) {
  char real[PATH_MAX];
  if (realpath(file.c_str(), real) == nullptr) return -1;
  int count = 0;
  DIR *dir = opendir("/proc/self/fd");
  for (dirent *e; dir != nullptr && (e = readdir(dir)) != nullptr;) {
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == real) ++count;
  }
  if (dir != nullptr) closedir(dir);
  return count;
}
