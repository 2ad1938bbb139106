// Files for fuzz targets: the input as a ":::memory" file for readers that
// take an open file, or, for readers that take file names, a private working
// directory made once per process and the input written into it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "media/picture_codecs.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_names.h"

// Opens the bytes as a ":::memory" file; `name` is the memory name, which
// must live as long as the file. Null when the file system refuses it.
inline qvVfsFile *fuzz_open_memory(qvMemoryDescriptor *name, const uint8_t *data, size_t size) {
  vfs_init_memory_name(name, data, static_cast<uint32_t>(size));
  return vfs_open(reinterpret_cast<const char *>(name), VFS_OPEN_READ, nullptr);
}

// The order prefix of the targets that read a file in an order of their
// input's choosing: up to eight bytes from `start`, ended early by a byte
// 0xFF (skipped). *order_end is where the order stops; the result is where
// the file begins.
inline size_t fuzz_order_prefix(const uint8_t *data, size_t size, size_t start, size_t *order_end) {
  size_t at = start;
  while (at < size && at < start + 8 && data[at] != 0xFF) ++at;
  *order_end = at;
  if (at < size && data[at] == 0xFF) ++at;
  return at;
}

// Pictures and frames of up to 64 MiB: larger ones only repeat the same
// paths, and their freed buffers held by the sanitizer would pass the memory
// limit. For the picture targets' LLVMFuzzerInitialize.
inline int fuzz_limit_picture_memory() {
  codec_set_max_bytes(uint64_t{64} << 20);
  return 0;
}

// A picture target's input as a ":::memory" file: the first byte picks the
// request flags, the rest is the file. No file for an empty input.
struct qvFuzzPictureInput {
  qvMemoryDescriptor name;
  uint32_t flags = 0;
  qvVfsFile *file = nullptr;

  qvFuzzPictureInput(const uint8_t *data, size_t size) {
    static const uint32_t kFlags[] = {
        0,
        PICREQ_PEN,
        PICREQ_PALETTE | CODEC_WANT_PALETTE,
        CODEC_PALETTE_ONLY,
        PICREQ_READER_SWITCH,
        PICREQ_COLOUR_VALID,
    };
    if (size < 1) return;
    flags = kFlags[data[0] % 6];
    file = fuzz_open_memory(&name, data + 1, size - 1);
  }
};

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
