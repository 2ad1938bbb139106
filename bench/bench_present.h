// Shared by the benchmarks of presenting: a picture of noise and a
// satellite that keeps the block of the last present.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/window/display.h"
#include "display/window/display_present.h"
#include "gfx/store/bitmap.h"

// An RGB bitmap filled with a fixed noise.
inline qvBitmap *bench_filled_bitmap(int width, int height) {
  qvBitmap *b = bmp_alloc_rgb(width, height, 0, nullptr);
  qvScopedLock lock(b, 0);
  auto *pixels = static_cast<uint32_t *>(lock.lock.pixels);
  uint32_t x = 1;
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < width; ++i)
      pixels[static_cast<size_t>(y) * lock.lock.pitch + i] = (x = x * 1664525u + 1013904223u);
  return b;
}

// A listener's hook that keeps what a recording satellite keeps of a
// present: its block, in the qvSatellitePresent that `user` points to.
inline void bench_record_present(qvDisplayListener *, int32_t, const void *data, void *user) {
  *static_cast<qvSatellitePresent *>(user) = *static_cast<const qvSatellitePresent *>(data);
}
