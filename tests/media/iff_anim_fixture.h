// What the IFF ANIM tests share: the generator script (tests/tools/mkanim.py)
// run on a JSON description, the reader opened on a file with its frames as
// pens or ARGB words, ffmpeg's decode, and the chunk walk of a written file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/iff_anim.h"
#include "runtime/vfs/vfs_file.h"
#include "support/generated_output.h"
#include "support/run_process.h"

using qvFrames = std::vector<std::vector<uint8_t>>;

// A JSON array of numbers.
template <typename T>
std::string anim_json_list(const std::vector<T> &values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + std::to_string(values[i]);
  return out + "]";
}

inline std::string anim_json_frames(const qvFrames &frames) {
  std::string out = "[";
  for (size_t i = 0; i < frames.size(); ++i) out += (i ? "," : "") + anim_json_list(frames[i]);
  return out + "]";
}

// Runs the generator: the anim goes to `file`, its standard output (JSON)
// is returned.
inline std::string anim_generate(const std::string &file, const std::string &description) {
  const qvProcessResult r =
      qv_run_process({"python3", qv_source_root() + "/tests/tools/mkanim.py", file}, qv_input(description));
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Pens that change in part from frame to frame: runs of equal bytes, runs
// of copies and untouched stretches for every delta form.
inline qvFrames anim_pattern(int width, int height, int planes, int count, uint32_t seed) {
  qvFrames frames(static_cast<size_t>(count), std::vector<uint8_t>(static_cast<size_t>(width) * height));
  const uint32_t mask = (1u << planes) - 1;
  for (int n = 0; n < count; ++n) {
    for (size_t i = 0; i < frames[n].size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t pick = seed >> 24;
      if (n > 0 && pick < 150)
        frames[n][i] = frames[n - 1][i];
      else if (n > 0 && pick < 190 && i > 0)
        frames[n][i] = frames[n][i - 1];
      else
        frames[n][i] = static_cast<uint8_t>((seed >> 8) & mask);
    }
  }
  return frames;
}

// The reader on a file, frames as vectors.
struct qvAnimRead {
  qvIffAnimReader *reader = nullptr;
  int32_t width = 0, height = 0, frames = 0;
  int32_t depth = 0, pen = 0;
  std::vector<uint32_t> palette;  // of the last pens() read

  qvAnimRead(const std::string &file, bool deinterlace = false, bool load_palette = true,
             bool load_transparency = false) {
    qvVfsFile *f = vfs_open(file.c_str(), VFS_OPEN_READ, nullptr);
    EXPECT_NE(f, nullptr) << file;
    if (f != nullptr)
      reader = codec_iff_anim_open(f, deinterlace, load_palette, load_transparency, &width, &height, &frames);
  }
  ~qvAnimRead() { codec_iff_anim_close(reader); }
  qvAnimRead(const qvAnimRead &) = delete;
  qvAnimRead &operator=(const qvAnimRead &) = delete;

  // Empty when the frame gives none. Opened with load_palette.
  std::vector<uint8_t> pens(int32_t n) {
    uint32_t *colours = nullptr;
    void *px = codec_iff_anim_read_frame(reader, n, &colours, &depth, &pen);
    palette.clear();
    if (px == nullptr) return {};
    const auto *bytes = static_cast<const uint8_t *>(px);
    std::vector<uint8_t> out(bytes, bytes + static_cast<size_t>(width) * height);
    if (colours != nullptr) palette.assign(colours, colours + 256);
    std::free(px);
    std::free(colours);
    return out;
  }
  // Opened without load_palette.
  std::vector<uint32_t> argb(int32_t n) {
    uint32_t *colours = nullptr;
    void *px = codec_iff_anim_read_frame(reader, n, &colours, &depth, &pen);
    EXPECT_EQ(colours, nullptr);
    if (px == nullptr) return {};
    const auto *words = static_cast<const uint32_t *>(px);
    std::vector<uint32_t> out(words, words + static_cast<size_t>(width) * height);
    std::free(px);
    return out;
  }
};

// ffmpeg's frames as 0x00RRGGBB words, one vector per frame.
inline std::vector<std::vector<uint32_t>> anim_ffmpeg(const std::string &file, int width, int height) {
  const qvProcessResult r = qv_run_process({"ffmpeg", "-v", "error", "-f", "iff", "-i", file, "-fps_mode",
                                            "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t frame = static_cast<size_t>(width) * height * 3;
  std::vector<std::vector<uint32_t>> out;
  for (size_t at = 0; frame > 0 && at + frame <= r.out.size(); at += frame) {
    std::vector<uint32_t> words(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < words.size(); ++i) {
      const auto *p = reinterpret_cast<const uint8_t *>(r.out.data()) + at + i * 3;
      words[i] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
    out.push_back(words);
  }
  return out;
}

inline std::vector<uint32_t> anim_colours(const std::vector<uint8_t> &pens, const std::vector<uint32_t> &palette) {
  std::vector<uint32_t> out(pens.size());
  for (size_t i = 0; i < pens.size(); ++i) out[i] = palette[pens[i]] & 0xFFFFFF;
  return out;
}

inline uint32_t iff_u32(const std::string &b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

inline uint32_t iff_u16(const std::string &b, size_t at) {
  return uint32_t{static_cast<uint8_t>(b[at])} << 8 | static_cast<uint8_t>(b[at + 1]);
}

struct qvIffChunk {
  std::string tag;
  size_t data;  // where its bytes begin
  uint32_t size;
  int frame;  // the FORM ILBM it lies in, from 0
};

// The chunks inside the FORM ILBMs of an ANIM, in file order.
inline std::vector<qvIffChunk> iff_anim_chunks(const std::string &b) {
  std::vector<qvIffChunk> out;
  size_t at = 12;
  int frame = 0;
  while (at + 12 <= b.size() && b.compare(at, 4, "FORM") == 0) {
    const uint32_t size = iff_u32(b, at + 4);
    const size_t end = at + 8 + size;
    for (size_t c = at + 12; c + 8 <= end && end <= b.size();) {
      const uint32_t n = iff_u32(b, c + 4);
      out.push_back({b.substr(c, 4), c + 8, n, frame});
      c += 8 + n + (n & 1);
    }
    ++frame;
    at = end + (size & 1);
  }
  return out;
}
