// Anti-aliased shape images from fill and border coverage: shadow, border
// and fill painted by the coverage kernels and merged into the alpha
// channel by the plane kernels.
#include <algorithm>

#include "gfx/kernels/gfx_blend.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_planes.h"
#include "quorvanta/error_codes.h"
#include "shapes/raster.h"

namespace {

// A coverage image placed at (x, y) in the image, clipped to it: the
// rectangle inside both, as the plane's first byte and the image position.
struct Placed {
  const uint8_t *coverage = nullptr;
  int32_t pitch = 0, dx = 0, dy = 0, width = 0, height = 0;
};

// A position in the whole image as a row of the band the image holds.
int32_t in_band(int32_t y, int32_t first_row) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{y} - first_row, INT32_MIN, INT32_MAX));
}

Placed place(const qvCoverage *plane, int32_t x, int32_t y, int32_t image_width, int32_t image_height) {
  Placed p;
  if (plane == nullptr || plane->bytes.empty()) return p;
  const int64_t sx = std::max<int64_t>(0, -int64_t{x}), sy = std::max<int64_t>(0, -int64_t{y});
  const int64_t dx = std::max<int64_t>(0, x), dy = std::max<int64_t>(0, y);
  const int64_t w = std::min<int64_t>(plane->width - sx, image_width - dx);
  const int64_t h = std::min<int64_t>(plane->height - sy, image_height - dy);
  if (w <= 0 || h <= 0) return p;
  p.coverage = plane->bytes.data() + sy * plane->width + sx;
  p.pitch = plane->width;
  p.dx = static_cast<int32_t>(dx), p.dy = static_cast<int32_t>(dy);
  p.width = static_cast<int32_t>(w), p.height = static_cast<int32_t>(h);
  return p;
}

struct Canvas {
  qvBitmapLock rgb{}, source{};
  bool has_rgb = false, has_source = false;
  uint8_t *alpha = nullptr;
  int alpha_pitch = 0;
  int32_t first_row = 0;

  // Paints the colour (or the fill source at the same position) through
  // the coverage. Without an alpha channel the destination-alpha mode
  // blends by coverage instead.
  void paint(const Placed &p, uint32_t colour, int mode, int intensity, bool use_source) const {
    if (!has_rgb || p.width == 0) return;
    if (mode == COVERAGE_DEST_ALPHA && alpha == nullptr) mode = COVERAGE_8BIT;
    qvCoverageJob job{};
    job.coverage = p.coverage, job.coverage_pitch = p.pitch;
    job.dst = rgb.pixels, job.dx = p.dx, job.dy = p.dy, job.dst_pitch = rgb.pitch;
    job.width = p.width, job.height = p.height;
    job.format = rgb.format;
    job.colour = gfx_argb_to_pixel(colour, rgb.format, false);
    job.mode = mode;
    job.intensity = intensity;
    job.dst_alpha = alpha, job.dst_alpha_pitch = alpha_pitch;
    if (use_source && has_source) {
      const int bytes = rgb.bytes_per_pixel;
      job.second = static_cast<const uint8_t *>(source.pixels) +
                   ((static_cast<ptrdiff_t>(p.dy) + first_row) * source.pitch + p.dx) * bytes;
      job.second_pitch = source.pitch;
    }
    if (rgb.bytes_per_pixel == 2) {
      gfx_coverage_color16(job);
    } else if (rgb.bytes_per_pixel == 4) {
      gfx_coverage_color32(job);
    }
  }

  void to_alpha(const Placed &p, int mode, uint32_t param) const {
    if (alpha == nullptr || p.width == 0) return;
    gfx_plane_combine(p.coverage, 0, 0, alpha, p.dx, p.dy, p.width, p.height, p.pitch, alpha_pitch, mode, param,
                      nullptr, 0);
  }

  // Copied when opaque, else scaled by the opacity.
  void opacity_to_alpha(const Placed &p, int opacity) const {
    to_alpha(p, opacity >= 255 ? PLANE_COPY_SET : PLANE_SCALE_SET, static_cast<uint32_t>(opacity));
  }

  ~Canvas() {
    bmp_unlock(&rgb);
    bmp_unlock(&source);
  }
};

}  // namespace

int32_t draw_composite_shape(const qvCompositeJob &j) {
  Canvas canvas;
  if (j.image.rgb != nullptr) {
    if (bmp_lock(j.image.rgb, 0, &canvas.rgb) == 0 || canvas.rgb.pixels == nullptr) return ERR_LOCKBMAP;
    canvas.has_rgb = true;
  }
  if (j.fill_source.rgb != nullptr && canvas.has_rgb) {
    if (bmp_lock(j.fill_source.rgb, BMP_LOCK_READ, &canvas.source) == 0 || canvas.source.pixels == nullptr)
      return ERR_LOCKBMAP;
    // Read at the image position: it must cover the image.
    canvas.has_source = canvas.source.format == canvas.rgb.format && j.first_row >= 0 &&
                        j.fill_source.rgb->width >= j.image.width &&
                        j.fill_source.rgb->height - j.first_row >= j.image.height;
  }
  qvScopedPlane alpha(j.image.alpha, true);
  if (j.image.alpha != nullptr && !alpha) return ERR_LOCKBMAP;
  canvas.alpha = alpha.data, canvas.alpha_pitch = alpha.row_bytes;
  canvas.first_row = j.first_row;

  auto opacity = [](int32_t transparency) { return 255 - std::clamp(transparency, 0, 255); };
  const int fill_opacity = opacity(j.fill_transparency), border_opacity = opacity(j.border_transparency);
  const int shadow_opacity = opacity(j.shadow_transparency);
  const Placed fill = place(j.fill, j.fill_x, in_band(j.fill_y, j.first_row), j.image.width, j.image.height);
  const Placed border =
      j.border_on ? place(j.border, j.border_x, in_band(j.border_y, j.first_row), j.image.width, j.image.height)
                  : Placed{};
  if (j.shadow_on) {
    // The shadow reuses the border's coverage, or the fill's.
    const Placed shadow = place(j.border_on ? j.border : j.fill, j.shadow_x, in_band(j.shadow_y, j.first_row),
                                j.image.width, j.image.height);
    canvas.paint(shadow, j.shadow_colour, COVERAGE_HARD, 0, false);
    canvas.opacity_to_alpha(shadow, shadow_opacity);
  }
  if (j.border_on) {
    if (j.shadow_on) {
      canvas.paint(border, j.border_colour, COVERAGE_DEST_ALPHA, border_opacity, false);
    } else {
      canvas.paint(border, j.border_colour, COVERAGE_HARD, 0, false);
      canvas.opacity_to_alpha(border, border_opacity);
    }
    if (fill_opacity == 255 && border_opacity == 255) {
      // The alpha keeps the border's values.
      canvas.paint(fill, j.fill_colour, COVERAGE_8BIT, 0, true);
    } else {
      // The fill replaces the border's alpha: a hole where it is invisible.
      canvas.to_alpha(fill, PLANE_INVERT_SET, 0);
      if (fill_opacity != 0) canvas.paint(fill, j.fill_colour, COVERAGE_DEST_ALPHA, fill_opacity, true);
    }
  } else if (j.shadow_on) {
    canvas.paint(fill, j.fill_colour, COVERAGE_DEST_ALPHA, fill_opacity, true);
  } else {
    canvas.opacity_to_alpha(fill, fill_opacity);
    canvas.paint(fill, j.fill_colour, COVERAGE_HARD, 0, true);
  }
  return 0;
}
