// Files for fuzz targets whose readers take file names: a private working
// directory made once per process, and the input written into it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

// A new directory "/tmp/<prefix>.XXXXXX" with the given sub-directories;
// aborts when it cannot be made.
inline std::string fuzz_make_dir(const char *prefix, std::initializer_list<const char *> subdirectories) {
  std::string pattern = std::string("/tmp/") + prefix + ".XXXXXX";
  const char *made = mkdtemp(pattern.data());
  if (made == nullptr) std::abort();
  std::string dir = made;
  for (const char *sub : subdirectories) mkdir((dir + "/" + sub).c_str(), 0700);
  return dir;
}

inline void fuzz_write_file(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}
