// What the anim tests share: the fixture folder, how many descriptors the
// process holds open on a file, an image's colours, and the builder's request
// of an anim file.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "anim/anim_build.h"
#include "anim/anim_reader.h"
#include "gfx/image/image.h"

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

// Every pixel's colour (0xRRGGBB), row by row.
inline std::vector<uint32_t> anim_rgb_of(const qvImage &image) {
  uint32_t *values = nullptr;
  EXPECT_EQ(img_read_argb(image, 0, 0, image.width, image.height, nullptr, &values), 0);
  if (values == nullptr) return {};
  std::vector<uint32_t> out(values, values + static_cast<size_t>(image.width) * image.height);
  std::free(values);
  for (uint32_t &v : out) v &= 0xFFFFFFu;
  return out;
}

// The builder's request of anim `id` of an anim file (which must outlive it),
// in memory or disk-based, its reader open.
inline qvAnimBuildSpec anim_file_spec(int32_t id, const char *file, bool disk) {
  qvAnimBuildSpec spec{};
  spec.target = {id, nullptr};
  spec.source_kind = ANIM_SOURCE_ANIM;
  spec.target_type = ANIM_TARGET_ANIM;
  spec.arg_mode = ANIM_ARGS_WHOLE;
  spec.transparent = -1;
  spec.disk = disk ? 1 : 0;
  spec.file_name = file;
  EXPECT_EQ(anim_reader_open(file, nullptr, nullptr, false, false, false, &spec.reader, &spec.pic_width,
                             &spec.pic_height, &spec.frame_count, nullptr, &spec.reader_vector, &spec.loader),
            0);
  return spec;
}

inline std::string fixture(const std::string &name) { return anim_fixture(name); }
