// Shared pieces of the video tests: the CDXL files of the set-up step,
// ffmpeg's decoding of them, a reader of chunks for building expected
// frames, and reading a stream packet by packet.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quorvanta/plugin.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace video_test {

inline std::string fixture(const std::string &name) { return std::string(QV_VIDEO_FIXTURES) + "/" + name; }

// ffmpeg's frames of a CDXL file as rgb24, one string per frame.
inline std::vector<std::string> ffmpeg_frames(const std::string &path, int32_t width, int32_t height) {
  qvProcessResult r =
      qv_run_process({"ffmpeg", "-v", "error", "-f", "cdxl", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> frames;
  const size_t size = static_cast<size_t>(width) * height * 3;
  for (size_t at = 0; at + size <= r.out.size(); at += size) frames.push_back(r.out.substr(at, size));
  return frames;
}

inline uint32_t be(const std::string &bytes, size_t at, int count) {
  uint32_t v = 0;
  for (int i = 0; i < count; i++) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

// One chunk of a file as the test reads it, independently of the driver.
struct Chunk {
  int32_t width, height, planes, palette_bytes, sound_bytes;
  bool ham;
  std::vector<uint32_t> palette;  // 256 entries 0x00RRGGBB
  std::string image, sound;
};

inline std::vector<Chunk> chunks_of(const std::string &path) {
  const std::string bytes = qv_read_file(path);
  std::vector<Chunk> out;
  const uint32_t size = be(bytes, 2, 4);
  for (size_t at = 0; size > 0 && at + size <= bytes.size(); at += size) {
    Chunk c;
    c.ham = (bytes[at + 1] & 0xF) == 1;
    c.width = static_cast<int32_t>(be(bytes, at + 14, 2));
    c.height = static_cast<int32_t>(be(bytes, at + 16, 2));
    c.planes = static_cast<uint8_t>(bytes[at + 19]);
    c.palette_bytes = static_cast<int32_t>(be(bytes, at + 20, 2));
    c.sound_bytes = static_cast<int32_t>(be(bytes, at + 22, 2));
    c.palette.assign(256, 0);
    for (int32_t i = 0; i < c.palette_bytes / 2; i++) {
      const uint32_t w = be(bytes, at + 32 + 2 * i, 2);
      c.palette[i] = ((w >> 8) & 15) * 17 << 16 | ((w >> 4) & 15) * 17 << 8 | (w & 15) * 17;
    }
    const size_t image = static_cast<size_t>(c.planes) * ((c.width + 15) / 16 * 2) * c.height;
    c.image = bytes.substr(at + 32 + c.palette_bytes, image);
    c.sound = bytes.substr(at + 32 + c.palette_bytes + image, c.sound_bytes);
    out.push_back(c);
  }
  return out;
}

// A frame of bytes 0, RR, GG, BB per pixel as rgb24.
inline std::string rgb24_of(const std::vector<uint8_t> &frame) {
  std::string out;
  for (size_t i = 0; i + 4 <= frame.size(); i += 4) out.append(reinterpret_cast<const char *>(&frame[i + 1]), 3);
  return out;
}

}  // namespace video_test
