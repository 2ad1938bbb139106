// Lines and polygons into target planes, through the line kernels or a
// coverage image drawn by the OpenCV module.
#include "shapes/raster.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "gfx/kernels/gfx_plot.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "quorvanta/error_codes.h"
#include "shapes/raster_opencv.h"
#include "vm/vm_number.h"

namespace {

constexpr double kFull[4] = {255, 0, 0, 0};

qvDrawCvPoint fixed_point(const qvPointD &p) {
  return {vm_double_to_int32(std::floor(p.x + 0.5)), vm_double_to_int32(std::floor(p.y + 0.5))};
}

// A zeroed image of the size; false when it cannot be made.
bool make_coverage(int32_t width, int32_t height, qvCoverage *out) {
  if (width <= 0 || height <= 0 || !bmp_size_fits(width, height, 1)) return false;
  try {
    out->bytes.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc &) {
    return false;
  }
  out->width = width;
  out->height = height;
  return true;
}

// Runs one drawing function of the module on the coverage image. A refusal
// clears the image: nothing is drawn. 0, ERR_MEM when OpenCV ran out of
// memory, or ERR_OPENLIB without the module.
template <typename Draw>
int32_t opencv_draw(qvCoverage *coverage, Draw draw) {
  const qvDrawCvTable *cv = nullptr;
  if (int32_t rc = draw_opencv(&cv)) return rc;
  const qvDrawCvImage image{coverage->bytes.data(), coverage->width, coverage->height, coverage->width, DRAW_CV_GREY8};
  const int32_t result = draw(*cv, &image);
  if (result == DRAW_CV_DONE) return 0;
  coverage->bytes.assign(coverage->bytes.size(), 0);
  return result == DRAW_CV_NO_MEMORY ? ERR_MEM : 0;
}

std::vector<qvDrawCvPoint> polygon_of(const qvPointD *points, int32_t count) {
  std::vector<qvDrawCvPoint> polygon;
  polygon.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) polygon.push_back(fixed_point(points[i]));
  return polygon;
}

// Everything the job needs locked, locked here unless the caller did.
struct Locks {
  qvBitmapLock rgb{}, source{};
  intptr_t mask = 0, alpha = 0, source_alpha = 0;
  ~Locks() {
    bmp_unlock(&rgb);
    bmp_unlock(&source);
    if (mask != 0) bmp_unlock_plane(mask);
    if (alpha != 0) bmp_unlock_plane(alpha);
    if (source_alpha != 0) bmp_unlock_plane(source_alpha);
  }
};

// Fills the raster target from the job; false when a lock fails.
bool fill_target(const qvRasterJob &job, Locks *locks, qvRasterTarget *t) {
  *t = qvRasterTarget{};
  const qvRasterLocked *pre = job.locked;
  if (pre != nullptr) t->width = pre->width, t->height = pre->height;
  if (pre != nullptr && pre->pixels != nullptr) {
    t->pixels = pre->pixels, t->pitch = pre->pitch, t->format = pre->format;
    t->bytes_per_pixel = pre->bytes_per_pixel;
  } else if (job.target.rgb != nullptr) {
    if (bmp_lock(job.target.rgb, 0, &locks->rgb) == 0 || locks->rgb.pixels == nullptr) return false;
    t->pixels = locks->rgb.pixels, t->pitch = locks->rgb.pitch, t->format = locks->rgb.format;
    t->bytes_per_pixel = locks->rgb.bytes_per_pixel, t->width = job.target.rgb->width,
    t->height = job.target.rgb->height;
  }
  auto plane = [&](qvBitmap *bitmap, uint8_t *given, int32_t given_pitch, intptr_t *handle, uint8_t **data,
                   int *pitch) {
    if (given != nullptr) {
      *data = given, *pitch = given_pitch;
      return true;
    }
    if (bitmap == nullptr) return true;
    *handle = bmp_lock_plane(bitmap, data, pitch, true);
    if (*handle == 0 || *data == nullptr) return false;
    if (t->width == 0) t->width = bitmap->width, t->height = bitmap->height;
    return true;
  };
  qvBitmap *alpha_bitmap = job.target.alpha != nullptr ? job.target.alpha : job.target.pixels;
  if (!plane(job.target.mask, pre != nullptr ? pre->mask : nullptr, pre != nullptr ? pre->mask_row_bytes : 0,
             &locks->mask, &t->mask_out, &t->mask_out_row_bytes) ||
      !plane(alpha_bitmap, pre != nullptr ? pre->alpha : nullptr, pre != nullptr ? pre->alpha_pitch : 0, &locks->alpha,
             &t->alpha_out, &t->alpha_out_pitch))
    return false;
  if (job.fill_source.rgb != nullptr) {
    if (bmp_lock(job.fill_source.rgb, BMP_LOCK_READ, &locks->source) == 0 || locks->source.pixels == nullptr)
      return false;
    t->texture = locks->source.pixels, t->texture_pitch = locks->source.pitch;
  }
  if (job.fill_source.pixels != nullptr) {
    uint8_t *data = nullptr;
    int pitch = 0;
    locks->source_alpha = bmp_lock_plane(job.fill_source.pixels, &data, &pitch, false);
    if (locks->source_alpha == 0 || data == nullptr) return false;
    t->texture_alpha = data, t->texture_alpha_pitch = pitch;
  }
  if (t->bytes_per_pixel != 0) t->pen = gfx_argb_to_pixel(job.colour, t->format, false);
  const int opacity = 255 - std::clamp(job.transparency, 0, 255);
  t->opacity = t->global_opacity = opacity;
  t->fixed_alpha = static_cast<uint8_t>(opacity);
  t->thickness = job.thickness;
  t->mask_mode = job.mask_mode;
  if (job.clip != nullptr) {
    t->clip = true;
    t->clip_x = job.clip->x, t->clip_y = job.clip->y;
    t->clip_width = job.clip->width, t->clip_height = job.clip->height;
    t->clip_mask = job.clip->mask, t->clip_mask_row_bytes = job.clip->mask_row_bytes;
  }
  return true;
}

// A filled polygon whose coverage would be plotted plainly (every covered
// pixel stored with the same colour and alpha byte) and whose coverage
// rectangle lies inside the target and its clip rectangle is filled by
// OpenCV straight into that rectangle of the target's planes: the very
// pixels of the coverage image, without the image and a second pass. Not
// for a texture (or texture alpha), a clip mask or a mask output, nor where the plotter would
// blend. True when done.
bool fill_direct(const qvRasterJob &job, const qvRasterTarget &t) {
  if (!job.filled || t.texture != nullptr || t.texture_alpha != nullptr || t.clip_mask != nullptr ||
      t.mask_out != nullptr)
    return false;
  const bool pixels = t.bytes_per_pixel == 2 || t.bytes_per_pixel == 4;
  if (pixels && t.opacity < 255 && t.alpha_out == nullptr) return false;
  const int64_t x0 = job.x, y0 = job.y, x1 = x0 + job.width, y1 = y0 + job.height;
  if (job.width <= 0 || job.height <= 0 || x0 < 0 || y0 < 0 || x1 > t.width || y1 > t.height) return false;
  if (t.clip && (x0 < t.clip_x || y0 < t.clip_y || x1 > int64_t{t.clip_x} + t.clip_width ||
                 y1 > int64_t{t.clip_y} + t.clip_height))
    return false;
  const qvDrawCvTable *cv = nullptr;
  if (draw_opencv(&cv) != 0) return false;  // the coverage route reports it
  const auto polygon = polygon_of(job.points, job.point_count);
  auto fill = [&](void *base, ptrdiff_t pitch_bytes, int bytes, int32_t kind, const double(&value)[4]) {
    const qvDrawCvImage rect{static_cast<uint8_t *>(base) + y0 * pitch_bytes + x0 * bytes, job.width, job.height,
                             pitch_bytes, kind};
    return cv->fill_poly(&rect, polygon.data(), job.point_count, value, 0);
  };
  // A refusal comes before anything is written: nothing is drawn.
  int32_t result = DRAW_CV_DONE;
  if (pixels) {
    const ptrdiff_t pitch = static_cast<ptrdiff_t>(t.pitch) * t.bytes_per_pixel;
    const uint32_t p = t.pen;
    if (t.bytes_per_pixel == 2) {
      result = fill(t.pixels, pitch, 2, DRAW_CV_GREY16, {static_cast<double>(p), 0, 0, 0});
    } else {
      result = fill(t.pixels, pitch, 4, DRAW_CV_BGRA8,
                    {static_cast<double>(p & 0xFF), static_cast<double>((p >> 8) & 0xFF),
                     static_cast<double>((p >> 16) & 0xFF), static_cast<double>(p >> 24)});
    }
  }
  if (result == DRAW_CV_NO_MEMORY) return false;  // the coverage route reports it
  if (result == DRAW_CV_DONE && t.alpha_out != nullptr)
    result = fill(t.alpha_out, t.alpha_out_pitch, 1, DRAW_CV_GREY8, {static_cast<double>(t.fixed_alpha), 0, 0, 0});
  return result != DRAW_CV_NO_MEMORY;
}

}  // namespace

int32_t draw_fill_coverage(const qvPointD *points, int32_t count, int32_t width, int32_t height, bool antialias,
                           qvCoverage *out) {
  if (!make_coverage(width, height, out)) return ERR_MEM;
  if (count <= 0) return 0;
  const auto polygon = polygon_of(points, count);
  return opencv_draw(out, [&](const qvDrawCvTable &cv, const qvDrawCvImage *image) {
    return cv.fill_poly(image, polygon.data(), count, kFull, antialias);
  });
}

int32_t draw_rasterize(const qvRasterJob &job) {
  const bool line = job.points == nullptr;
  if (line ? job.thickness >= DRAW_MAX_THICKNESS : job.outline_width >= DRAW_MAX_THICKNESS) return 0;
  if (!line && job.point_count <= 0) return 0;
  Locks locks;
  qvRasterTarget target;
  if (!fill_target(job, &locks, &target)) return ERR_LOCKBMAP;
  if (line && job.thickness <= 1) {
    target.thickness = 1;
    if (job.antialias) {
      gfx_aa_line(&target, job.x1, job.y1, job.x2, job.y2);
    } else {
      gfx_thick_line(&target, job.x1, job.y1, job.x2, job.y2);
    }
    return 0;
  }
  if (!line && fill_direct(job, target)) return 0;
  qvCoverage coverage;
  if (!make_coverage(job.width, job.height, &coverage)) return ERR_MEM;
  int32_t rc = 0;
  if (line) {
    auto relative = [](int32_t v, int32_t origin) {
      return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} - origin, INT32_MIN, INT32_MAX));
    };
    rc = opencv_draw(&coverage, [&](const qvDrawCvTable &cv, const qvDrawCvImage *image) {
      return cv.line(image, relative(job.x1, job.x), relative(job.y1, job.y), relative(job.x2, job.x),
                     relative(job.y2, job.y), kFull, job.thickness, job.antialias);
    });
  } else {
    const auto polygon = polygon_of(job.points, job.point_count);
    rc = opencv_draw(&coverage, [&](const qvDrawCvTable &cv, const qvDrawCvImage *image) {
      if (job.filled) return cv.fill_poly(image, polygon.data(), job.point_count, kFull, 0);
      if (job.outline_width == 0) return cv.fill_poly(image, polygon.data(), job.point_count, kFull, job.antialias);
      return cv.polylines(image, polygon.data(), job.point_count, kFull, job.outline_width, job.antialias);
    });
  }
  if (rc != 0) return rc;
  gfx_plot_coverage(coverage.bytes.data(), job.x, job.y, &target, coverage.width, coverage.height, coverage.width,
                    !job.antialias);
  return 0;
}
