// Shape images: made, written and shown.
#include "shapes/shape_image.h"

#include <algorithm>
#include <cstring>

#include "display/layers/layer_dirty.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/draw_image.h"
#include "gfx/kernels/gfx_blend.h"
#include "gfx/kernels/gfx_copy.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "quorvanta/error_codes.h"
#include "shapes/draw_output.h"
#include "shapes/raster.h"
#include "shapes/shape_geometry.h"

qvShapeImage::~qvShapeImage() {
  img_free(&image);
  img_free(&fill_source);
}

int32_t draw_make_shape_image(int32_t width, int32_t height, bool with_rgb, qvShapeImage *shape) {
  qvImage *out = &shape->image;
  if (width <= 0 || height <= 0 || width > DRAW_MAX_IMAGE_SIDE || height > DRAW_MAX_IMAGE_SIDE ||
      !bmp_size_fits(width, height, 4))
    return ERR_BITMAP;
  if (with_rgb) {
    out->rgb = bmp_alloc_rgb(width, height, 0, nullptr);
    if (out->rgb == nullptr) return ERR_BITMAP;
  }
  out->alpha = bmp_alloc_alpha(width, height, 1, nullptr, 0);
  if (out->alpha == nullptr) return ERR_ALLOCALPHA;
  out->width = width;
  out->height = height;
  return 0;
}

int32_t draw_write_outline(const qvImage &image, const std::vector<qvPointD> &points, uint32_t colour,
                           int32_t transparency, bool antialias, bool fill, int32_t outline_width,
                           const qvImage &fill_source) {
  if (points.empty()) return 0;
  qvRasterJob job{};
  job.width = image.width;
  job.height = image.height;
  job.target = image;
  job.points = points.data();
  job.point_count = static_cast<int32_t>(points.size());
  job.colour = colour;
  job.transparency = transparency;
  if (image.rgb != nullptr) job.fill_source = img_of_planes(fill_source.rgb, nullptr, nullptr, nullptr);
  // Anti-aliased filling goes through the outline route with width 0.
  job.filled = fill && !antialias;
  job.antialias = antialias;
  job.outline_width = fill ? 0 : std::max(1, outline_width);
  return draw_rasterize(job);
}

namespace {

// Where the run of `value` bytes that starts at i ends (eight at a time).
int32_t run_end(const uint8_t *c, int32_t i, int32_t n, uint8_t value) {
  const uint64_t all = value * 0x0101010101010101ull;
  for (uint64_t word = 0; i + 8 <= n; i += 8) {
    std::memcpy(&word, c + i, 8);
    if (word != all) break;
  }
  while (i < n && c[i] == value) ++i;
  return i;
}

// The rows (x0, y0)-(x1, y1) of the target; the image's corner at (x, y).
bool paint_runs(const qvImage &image, uint32_t colour, int32_t x, int32_t y, qvBitmap *target, int32_t x0, int32_t y0,
                int32_t x1, int32_t y1) {
  qvScopedLock pixels(target, 0);
  if (!pixels || pixels.lock.bytes_per_pixel != 4) return false;
  qvScopedPlane coverage(image.alpha, false);
  if (!coverage) return false;
  const uint32_t pixel = gfx_argb_to_pixel(colour & 0xFFFFFF, pixels.lock.format, false);
  qvCoverageJob job{};
  job.coverage_pitch = coverage.row_bytes;
  job.dst = pixels.lock.pixels;
  job.dst_pitch = pixels.lock.pitch;
  job.format = pixels.lock.format;
  job.colour = pixel;
  job.mode = COVERAGE_8BIT;
  job.height = 1;
  const int32_t columns = x1 - x0;
  // The edges of a row are read before they are blended: the next row's
  // are fetched early where this row's lay.
  int32_t first = 0, last = columns - 1;
  for (int32_t row = y0; row < y1; ++row) {
    const uint8_t *c = coverage.data + static_cast<ptrdiff_t>(row - y) * coverage.row_bytes + (x0 - x);
    uint32_t *line = static_cast<uint32_t *>(pixels.lock.pixels) + static_cast<ptrdiff_t>(row) * pixels.lock.pitch + x0;
    if (row + 1 < y1) {
      __builtin_prefetch(line + pixels.lock.pitch + first, 1);
      __builtin_prefetch(line + pixels.lock.pitch + last, 1);
    }
    first = columns, last = 0;
    for (int32_t i = 0; i < columns;) {
      int32_t j = i;
      if (c[i] == 255) {
        j = run_end(c, i, columns, 255);
        gfx_fill_rect32(line, 0, i, 0, j - i, 1, pixel);
      } else if (c[i] == 0) {
        j = run_end(c, i, columns, 0);
      } else {
        while (j < columns && c[j] != 0 && c[j] != 255) ++j;
        job.coverage = c;
        job.sx = i;
        job.sy = 0;
        job.dx = x0 + i;
        job.dy = row;
        job.width = j - i;
        gfx_coverage_color32(job);
        first = std::min(first, i), last = std::max(last, j - 1);
      }
      i = j;
    }
  }
  return true;
}

// A colour painted through coverage onto a plain true-colour display (no
// layers, clip region, sprites, double buffer or palette): the fully
// covered runs of each row are stored as the colour at once and only the
// other pixels go through the coverage kernel, which gives what the
// draw-picture routine's colour-through-coverage draw gives. False when the
// display is not that plain; the caller then draws the usual way.
bool paint_coverage_runs(const qvImage &image, uint32_t colour, int32_t x, int32_t y) {
  qvDisplay *d = disp_globals().current;
  qvBGPic *out = disp_globals().output;
  if (image.rgb != nullptr || image.alpha == nullptr || image.pixels != nullptr || d == nullptr || out == nullptr ||
      d->target_type != TARGET_DISPLAY || d->layers_on != 0 || d->dbuf_on != 0 || d->hard_dbuf != 0 ||
      out != d->bgpic || out->clip != nullptr || out->sprites != nullptr || d->pic.rgb == nullptr ||
      d->pic.pixels != nullptr || d->pic2.pixels != nullptr)
    return false;
  qvDrawOutput o;
  if (!draw_find_output(&o) || o.image.rgb != d->pic.rgb) return false;
  int32_t width = d->pic.rgb->width, height = d->pic.rgb->height;
  if (out->sized != nullptr) width = std::min(width, out->sized->width), height = std::min(height, out->sized->height);
  const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(int64_t{x} + image.width, width));
  const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(int64_t{y} + image.height, height));
  if (x0 >= x1 || y0 >= y1) return true;
  if (!paint_runs(image, colour, x, y, d->pic.rgb, x0, y0, x1, y1)) return false;
  draw_show_display_rect(o, x0, y0, x1 - x0, y1 - y0);
  return true;
}

}  // namespace

void draw_show_shape_image(qvVmState *, const qvImage &image, uint32_t colour, int32_t x, int32_t y) {
  if (paint_coverage_runs(image, colour, x, y)) return;
  qvDisplay *display = disp_globals().current;
  if (display == nullptr || display->target_type == TARGET_PICTURE) return;
  qvBGPic *out = disp_globals().output;
  qvDrawImage draw{};
  draw.src.rgb = image.rgb;
  draw.src.alpha = image.alpha;
  draw.x = x;
  draw.y = y;
  draw.width = draw.src.width = image.width;
  draw.height = draw.src.height = image.height;
  // A selected target's planes and pens are the routine's own business.
  if (display->target_type != TARGET_DISPLAY) draw.dst.rgb = display->target.rgb;
  draw.dst.width = out != nullptr && out->sized != nullptr ? out->sized->width : 0;
  draw.dst.height = out != nullptr && out->sized != nullptr ? out->sized->height : 0;
  if (out != nullptr && out == display->target_wrapper && out->base != nullptr) {
    draw.dst.width = out->base->width;
    draw.dst.height = out->base->height;
  }
  draw.flags = DRAWF_BACKGROUND | DRAWF_COMPOSELAYERS | DRAWF_DIRECT;
  draw.transparent_pen = image.rgb != nullptr ? -1 : static_cast<int32_t>(colour & 0xFFFFFF);
  if (image.pixels != nullptr) {
    draw.src.pixels = image.pixels;
    draw.src.palette = image.palette;
    draw.transparent_pen = image.has_transparent_pen ? image.transparent_pen : -1;
  }
  draw.palette_mode = draw.pen = draw.dither_mode = -1;
  draw.clip = out != nullptr ? out->clip : nullptr;
  if (display->dbuf_on != 0 && display->hard_dbuf == 0) disp_add_dirty_rect(x, y, image.width, image.height);
  disp_draw_image(draw);
  if (out != nullptr && out == display->target_wrapper) out->modified = 1;
}
