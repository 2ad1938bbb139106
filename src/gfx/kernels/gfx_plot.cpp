// The pixel plotter and the line and coverage plotting kernels.
#include "gfx/kernels/gfx_plot.h"

#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_planes.h"
#include "vm/vm_number.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

bool inside(const qvRasterTarget &t, int x, int y) { return x >= 0 && y >= 0 && x < t.width && y < t.height; }

int scaled(int opacity, int global_opacity) { return global_opacity == 255 ? opacity : opacity * global_opacity / 255; }

void plot(qvRasterTarget *target, int x, int y, int opacity) {
  target->opacity = opacity;
  target->fixed_alpha = static_cast<uint8_t>(opacity);
  gfx_plot_blended(target, x, y);
}

template <typename P>
void store(qvRasterTarget *t, int x, int y) {
  P *pixel = gfx_at(static_cast<P *>(t->pixels), x, y, t->pitch);
  P colour = static_cast<P>(t->pen);
  if (t->texture != nullptr) {
    colour = *gfx_at(static_cast<const P *>(t->texture), x, y, t->texture_pitch);
    qvRgb8 c = sizeof(P) == 2 ? gfx_split16(t->format, static_cast<uint16_t>(colour))
                              : gfx_split32(t->format, static_cast<uint32_t>(colour));
    t->texture_rgb[0] = static_cast<uint8_t>(c.r);
    t->texture_rgb[1] = static_cast<uint8_t>(c.g);
    t->texture_rgb[2] = static_cast<uint8_t>(c.b);
  }
  if (t->opacity >= 255 || t->alpha_out != nullptr) {
    *pixel = colour;
  } else if constexpr (sizeof(P) == 2) {
    *pixel =
        gfx_pack16(t->format, gfx_mix_rgb(gfx_split16(t->format, *pixel), gfx_split16(t->format, colour), t->opacity));
  } else {
    *pixel =
        gfx_pack32(t->format, gfx_mix_rgb(gfx_split32(t->format, *pixel), gfx_split32(t->format, colour), t->opacity));
  }
}

// One walk of the anti-aliased line along its major axis: `major` from a to
// b (a <= b), the minor position in 16.16 starting at `minor` and growing by
// `step` per pixel. Only the stretch of the major axis inside the picture is
// walked; the minor position there is what the whole walk would have.
void aa_walk(qvRasterTarget *t, bool steep, int a, int b, int minor, int64_t step) {
  const int extent = steep ? t->height : t->width;
  const int64_t from = std::max<int64_t>(a, 0), to = std::min<int64_t>(b, static_cast<int64_t>(extent) - 1);
  for (int64_t major = from; major <= to; ++major) {
    const int64_t pos = (static_cast<int64_t>(minor) << 16) + (major - a) * step;
    const int whole = static_cast<int>(pos >> 16);  // flooring
    const int f = static_cast<int>((pos >> 8) & 0xFF);
    const int near = scaled(255 - f, t->global_opacity), far = scaled(f, t->global_opacity);
    const int m = static_cast<int>(major);
    if (steep) {
      plot(t, whole, m, near);
      plot(t, whole + 1, m, far);
    } else {
      plot(t, m, whole, near);
      plot(t, m, whole + 1, far);
    }
  }
}

// Plots a run of n pixels from (x, y) along x (horizontal) or y; only the
// part inside the picture is walked, so no position overflows.
void run(qvRasterTarget *t, int64_t x, int64_t y, int n, bool horizontal) {
  const int64_t start = horizontal ? x : y, extent = horizontal ? t->width : t->height;
  const int64_t across = horizontal ? y : x, across_extent = horizontal ? t->height : t->width;
  if (across < 0 || across >= across_extent) return;
  const int64_t from = std::max<int64_t>(start, 0), to = std::min<int64_t>(start + n, extent);
  for (int64_t i = from; i < to; ++i) {
    gfx_plot_blended(t, static_cast<int>(horizontal ? i : across), static_cast<int>(horizontal ? across : i));
  }
}

// The thick line's walk along its major axis (y when steep, else x) from
// (major, minor): `steps` Bresenham steps with the error 2 x minor extent -
// major extent, the minor position moving by `dir`; at every position a run
// of n pixels across the line from minor + offset. The first run is plotted
// before the first step.
void bresenham_runs(qvRasterTarget *t, bool steep, int major, int minor, int64_t steps, int64_t minor_extent, int dir,
                    int n, int offset) {
  const int64_t major_extent = steps;
  int64_t d = 2 * minor_extent - major_extent;
  auto plot_run = [&] {
    const int64_t start = static_cast<int64_t>(minor) + offset;
    if (steep) {
      run(t, start, major, n, true);
    } else {
      run(t, major, start, n, false);
    }
  };
  plot_run();
  for (int64_t i = 0; i < steps; ++i) {
    ++major;
    if (d < 0) {
      d += 2 * minor_extent;
    } else {
      minor += dir;
      d += 2 * (minor_extent - major_extent);
    }
    plot_run();
  }
}

}  // namespace

void gfx_plot_blended(qvRasterTarget *target, int x, int y) {
  qvRasterTarget &t = *target;
  if (!inside(t, x, y)) return;
  if (t.clip) {
    const int cx = x - t.clip_x, cy = y - t.clip_y;
    if (cx < 0 || cy < 0 || cx >= t.clip_width || cy >= t.clip_height) return;
    if (t.clip_mask != nullptr && !gfx_mask_bit(gfx_at(t.clip_mask, 0, cy, t.clip_mask_row_bytes), cx)) return;
  }
  if (t.bytes_per_pixel == 2) {
    store<uint16_t>(target, x, y);
  } else if (t.bytes_per_pixel == 4) {
    store<uint32_t>(target, x, y);
  }
  if (t.mask_out != nullptr) {
    uint8_t *bits = gfx_at(t.mask_out, 0, y, t.mask_out_row_bytes);
    switch (t.mask_mode) {
      case MASKINVISIBLE:
        gfx_mask_clear(bits, x);
        break;
      case MASKXOR:
        gfx_mask_toggle(bits, x);
        break;
      case MASKAND:
        break;
      default:
        gfx_mask_set(bits, x);
        break;
    }
  }
  if (t.alpha_out != nullptr) {
    *gfx_at(t.alpha_out, x, y, t.alpha_out_pitch) =
        t.texture_alpha != nullptr ? *gfx_at(t.texture_alpha, x, y, t.texture_alpha_pitch) : t.fixed_alpha;
  }
}

void gfx_aa_line(qvRasterTarget *target, int x1, int y1, int x2, int y2) {
  const int64_t dx = static_cast<int64_t>(x2) - x1, dy = static_cast<int64_t>(y2) - y1;
  if (dx == 0 && dy == 0) {
    plot(target, x1, y1, target->global_opacity);
    return;
  }
  // One division per line; the step truncates toward zero.
  if (std::llabs(dy) < std::llabs(dx)) {
    if (dx < 0) std::swap(x1, x2), std::swap(y1, y2);
    const int64_t step = (static_cast<int64_t>(y2) - y1) * 65536 / std::llabs(dx);
    aa_walk(target, false, x1, x2, y1, step);
  } else {
    if (dy < 0) std::swap(x1, x2), std::swap(y1, y2);
    const int64_t step = (static_cast<int64_t>(x2) - x1) * 65536 / std::llabs(dy);
    aa_walk(target, true, y1, y2, x1, step);
  }
}

void gfx_thick_line(qvRasterTarget *target, int x1, int y1, int x2, int y2) {
  const int64_t ax = std::llabs(static_cast<int64_t>(x2) - x1), ay = std::llabs(static_cast<int64_t>(y2) - y1);
  const double thickness = target->thickness;
  const double angle = std::atan2(static_cast<double>(ay), static_cast<double>(ax));
  if (ax < ay) {
    // Steep: horizontal runs, walking down from the end with the smaller y.
    const int whole = vm_double_to_int32(thickness / std::sin(angle));
    if (y2 < y1) std::swap(x1, x2), std::swap(y1, y2);
    bresenham_runs(target, true, y1, x1, ay, ax, x2 < x1 ? -1 : 1, std::max(whole, 1), -(whole / 2));
    return;
  }
  // Shallow (a diagonal too): vertical runs, walking right from the left end.
  const int n = ax == 0 ? 1 : std::max(vm_double_to_int32(thickness / std::cos(angle)), 1);
  if (x2 < x1) std::swap(x1, x2), std::swap(y1, y2);
  bresenham_runs(target, false, x1, y1, ax, ay, y2 < y1 ? -1 : 1, n, -(n / 2));
}

void gfx_plot_coverage(const uint8_t *coverage, int x, int y, qvRasterTarget *target, int width, int height,
                       int coverage_pitch, bool plain) {
  qvRasterTarget &t = *target;
  for (int row = 0; row < height; ++row) {
    const uint8_t *in = gfx_at(coverage, 0, row, coverage_pitch);
    for (int column = 0; column < width; ++column) {
      const int c = in[column];
      if (c == 0) continue;
      const int px = x + column, py = y + row;
      if (plain) {
        gfx_plot_blended(target, px, py);
        continue;
      }
      int opacity = c;
      if (t.alpha_union && c != 255) {
        // The union reads the alpha output: only inside the picture.
        if (!inside(t, px, py)) continue;
        const int a = t.alpha_out != nullptr ? *gfx_at(t.alpha_out, px, py, t.alpha_out_pitch) : 0;
        opacity = std::min(255, (a * (255 - c) + 255 * c + 127) / 255);
      }
      plot(target, px, py, scaled(opacity, t.global_opacity));
    }
  }
}
