// What the AVI tests share: the RIFF tree of a file, little-endian fields,
// test patterns, and the picture difference in decibels.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct qvRiffChunk {
  std::string code;
  int64_t pos;  // of the chunk's code
  uint32_t size;
  std::string type;  // of a RIFF or LIST
  int depth;
};

inline uint32_t avi_u32(const std::string &bytes, int64_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[static_cast<size_t>(at) + i]);
  return v;
}

inline uint32_t avi_u16(const std::string &bytes, int64_t at) {
  return static_cast<uint8_t>(bytes[static_cast<size_t>(at)]) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[static_cast<size_t>(at) + 1])) << 8;
}

// Every chunk of [start, end) in file order, lists entered.
inline void avi_walk(const std::string &bytes, int64_t start, int64_t end, int depth, std::vector<qvRiffChunk> *out) {
  while (start + 8 <= end) {
    qvRiffChunk c{bytes.substr(static_cast<size_t>(start), 4), start, avi_u32(bytes, start + 4), "", depth};
    const bool list = c.code == "RIFF" || c.code == "LIST";
    if (list) c.type = bytes.substr(static_cast<size_t>(start) + 8, 4);
    out->push_back(c);
    const int64_t stop = start + 8 + c.size < end ? start + 8 + c.size : end;
    // Unfinished files hold lists of size 0: their chunks are walked to the end.
    if (list) avi_walk(bytes, start + 12, c.size == 0 ? end : stop, depth + 1, out);
    if (list && c.size == 0) return;
    start += 8 + c.size + (c.size & 1);
  }
}

inline std::vector<qvRiffChunk> avi_chunks(const std::string &bytes) {
  std::vector<qvRiffChunk> out;
  avi_walk(bytes, 0, static_cast<int64_t>(bytes.size()), 0, &out);
  return out;
}

// A smooth pattern that moves with the frame number (ARGB words); no
// channel wraps below frame 10.
inline std::vector<uint32_t> avi_smooth_frame(int width, int height, int frame) {
  std::vector<uint32_t> px(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t r = static_cast<uint32_t>((x * 200) / (width - 1) + frame * 5) & 0xFF;
      const uint32_t g = static_cast<uint32_t>((y * 255) / (height - 1)) & 0xFF;
      const uint32_t b = static_cast<uint32_t>(128 + 100 * std::sin((x + y + frame) / 9.0)) & 0xFF;
      px[static_cast<size_t>(y) * width + x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  return px;
}

// Pseudo-random pixels: frames of varying compressed sizes.
inline std::vector<uint32_t> avi_noise_frame(int width, int height, uint32_t seed) {
  std::vector<uint32_t> px(static_cast<size_t>(width) * height);
  for (uint32_t &p : px) {
    seed = seed * 1664525u + 1013904223u;
    p = seed >> 8;
  }
  return px;
}

// Peak signal to noise over the R, G and B bytes of two word arrays.
inline double avi_psnr(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
  if (a.size() != b.size() || a.empty()) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int shift = 0; shift <= 16; shift += 8) {
      const double d = static_cast<double>((a[i] >> shift) & 0xFF) - static_cast<double>((b[i] >> shift) & 0xFF);
      sum += d * d;
    }
  const double mse = sum / (a.size() * 3.0);
  return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Packed R, G, B bytes (rgb24, or a P6 picture's samples) as words.
inline std::vector<uint32_t> avi_words_of_rgb(const std::string &rgb, size_t offset, size_t count) {
  std::vector<uint32_t> out(count);
  for (size_t i = 0; i < count; ++i) {
    const auto *p = reinterpret_cast<const uint8_t *>(rgb.data()) + offset + i * 3;
    out[i] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  return out;
}
