// The IFF ANIM of the anim benchmarks: 100 frames of 640x480 written by our
// writer (operation-5 deltas): pens in tiles, a band of colours that cycles
// and a ball that moves.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "gfx/image/image.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/pixel_store.h"
#include "media/iff_anim.h"

constexpr int kBenchIffWidth = 640, kBenchIffHeight = 480, kBenchIffFrames = 100;

inline bool bench_write_iff_anim(const std::string &name) {
  std::vector<uint32_t> palette(256);
  for (uint32_t i = 0; i < 256; ++i) palette[i] = (i * 0x010203u + 0x203040u) & 0xFFFFFF;
  qvIffAnimWriter *writer = nullptr;
  if (codec_iff_anim_begin(name.c_str(), kBenchIffWidth, kBenchIffHeight, &writer) != 0) return false;
  qvImage image{};
  image.pixels = bmp_alloc_palette(kBenchIffWidth, kBenchIffHeight, 1);
  image.width = kBenchIffWidth;
  image.height = kBenchIffHeight;
  image.depth = 8;
  image.palette = palette.data();
  bool ok = image.pixels != nullptr;
  for (int n = 0; ok && n < kBenchIffFrames; ++n) {
    {
      qvScopedPlane plane(image.pixels, true);
      const double cx = 80 + n * 4.5, cy = 240 + 150 * std::sin(n / 15.0);
      for (int y = 0; y < kBenchIffHeight; ++y)
        for (int x = 0; x < kBenchIffWidth; ++x) {
          uint8_t pen = static_cast<uint8_t>((x / 20 + y / 16) * 7 % 128);
          if (y >= 400 && y < 432) pen = static_cast<uint8_t>(128 + (x + n * 3) % 64);
          const double dx = x - cx, dy = y - cy;
          if (dx * dx + dy * dy < 3600) pen = static_cast<uint8_t>(200 + (x + y) % 40);
          plane.data[static_cast<size_t>(y) * plane.row_bytes + x] = pen;
        }
    }
    ok = codec_iff_anim_write_frame(writer, image, 40) == 0;
  }
  bmp_free_palette(image.pixels);
  return codec_iff_anim_finish(writer) == 0 && ok;
}

// The file, written once a process; the bare temporary name when the
// writing failed (no ".anim" file to open).
inline const std::string &bench_iff_anim_file() {
  static const BenchTempName temp(".anim");
  static const bool made = bench_write_iff_anim(temp.path);
  return made ? temp.path : temp.base;
}
