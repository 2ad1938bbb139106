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

// An anim target's frame order: the bytes from `start` up to `limit` of
// them, ended by 0xFF. *order_end gets where the order ends; the file
// starts after it (and after the 0xFF).
inline size_t fuzz_frame_order(const uint8_t *data, size_t size, size_t start, size_t limit, size_t *order_end) {
  size_t at = start;
  while (at < size && at < start + limit && data[at] != 0xFF) ++at;
  *order_end = at;
  if (at < size && data[at] == 0xFF) ++at;
  return at;
}

// The frame number an order byte asks for: numbers one past either end of
// the first 250 frames are asked for too.
inline int32_t fuzz_pick_frame(uint8_t byte, int32_t frames) {
  const int32_t span = frames < 250 ? frames : 250;
  return static_cast<int32_t>(byte % (span + 2)) - 1;
}

// Touches the first and last byte of a frame of `count` pixels (pens when
// `pens`, else words) and the last palette entry, so that a short array
// shows under the sanitizer.
inline void fuzz_touch_frame(const void *frame, size_t count, bool pens, const uint32_t *palette) {
  if (frame != nullptr && count > 0) {
    const auto *bytes = static_cast<const uint8_t *>(frame);
    volatile uint8_t ends = bytes[0] ^ bytes[pens ? count - 1 : count * 4 - 1];
    (void)ends;
  }
  if (palette != nullptr) {
    volatile uint32_t top = palette[255];
    (void)top;
  }
}

// Writes a seed of a writer's own making: the input's leading bytes, then
// the bytes of `file`, which goes. Aborts when it cannot.
inline void fuzz_write_seed(const char *seed, std::initializer_list<uint8_t> head, const std::string &file) {
  FILE *in = std::fopen(file.c_str(), "rb");
  FILE *out = std::fopen(seed, "wb");
  if (in == nullptr || out == nullptr) std::abort();
  for (const uint8_t byte : head) std::fputc(byte, out);
  for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) std::fputc(c, out);
  std::fclose(in);
  if (std::fclose(out) != 0) std::abort();
  std::remove(file.c_str());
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
