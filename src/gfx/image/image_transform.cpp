/*
 * Turns, shears or scales the planes of an image by a matrix and hands back new planes sized to
 * the result. A transform is offered to the display adapter first, then compared with the cached
 * preset matrices: the identity and the half turn become copies with flips, quarter turns and
 * other matrices go through a kernel job. New planes are gathered in a local image, so the
 * caller's output changes only after success.
 */
#include "gfx/image/image_transform.h"

#include "gfx/image/image_scale.h"
#include "gfx/kernels/transform_kernel.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"
#include "vm/vm_number.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Below this a matrix has no usable inverse: the kernel would divide by it.
constexpr double kSingular = 1e-12;

// The built flag makes the first match fill the table; later ones reuse it. There is no locking
// around it.
struct qvRotationPresets {
  qvTransform matrices[7];
  bool built;
};
qvRotationPresets rotation_presets;

// The two tables run in parallel, so an entry added to one needs its partner in the other.
// Opposite angles share a kind: 270 and -90 degrees are the same turn, and 360 is the identity.
constexpr double kPresetAngles[7] = {90, 180, 270, 360, -90, -180, -270};
constexpr int kPresetKinds[7] = {PRESET_QUARTER_1, PRESET_HALF_TURN, PRESET_QUARTER_2, PRESET_IDENTITY,
                                 PRESET_QUARTER_2, PRESET_HALF_TURN, PRESET_QUARTER_1};

// The adapter transforms a video source itself when it grants bitmap flag
// 0x10: 1 done, 0 go on in software, or an error code.
int transform_on_adapter(qvBitmap *src, int width, int height, const qvTransform &matrix, bool smooth,
                         qvDisplay *display, int out_w, int out_h, qvImage &made) {
  // A source that is not a video bitmap, or an adapter that does not grant the flag, sends the
  // work to the software path.
  if (src == nullptr || !bmp_get_attr(src, 13) || !(plugin_adapter_bitmap_flags(0x10) & 0x10)) return 0;
  const double block[4] = {matrix.sx, matrix.rx, matrix.ry, matrix.sy};
  qvVideoBitmapRequest request{};
  request.source = src;
  request.values[0] = width;
  request.values[1] = height;
  request.values[2] = smooth ? 1 : 0;
  request.transform = block;
  request.transform_flag = 1;
  request.display = display;
  made.rgb = bmp_alloc_rgb(out_w, out_h, BMP_ALLOC_VIDEO, &request);
  if (made.rgb != nullptr) return 1;
  // No bitmap came back: with an adapter that lacks the upload fallback this is an error,
  // otherwise the caller goes on in software.
  return gfx_adapter() != nullptr && !gfx_adapter_has(QV_ADAPTER_UPLOAD_FALLBACK) ? ERR_BITMAP : 0;
}

// The identity and the half turn: a copy, turned by two flips.
int copy_preset(qvBitmap *src, qvBitmap *src_mask, qvBitmap *src_alpha, qvBitmap *src_pixels, int x, int y, int width,
                int height, bool half_turn, qvImage &made) {
  int error = gfx_copy_image(img_of_planes(src, src_pixels, src_mask, src_alpha), x, y, width, height, false, false,
                             nullptr, nullptr, &made);
  if (error != 0 || !half_turn) return error;
  // The flip takes one byte plane, so palette pixels go before the alpha channel.
  qvBitmap *plane = made.pixels != nullptr ? made.pixels : made.alpha;
  // Two mirrorings make a half turn: the pixel at (x, y) moves to (x, height - 1 - y) and then to
  // (width - 1 - x, height - 1 - y).
  error = gfx_flip_image(made.rgb, made.mask, plane, width, height, false);
  if (error == 0) error = gfx_flip_image(made.rgb, made.mask, plane, width, height, true);
  return error;
}

// The kernel paths: locks everything and runs the general or quarter-turn
// kernel. 0 or ERR_LOCKBMAP.
int run_transform_job(qvTransformJob &job, qvBitmap *source, qvBitmap *target, qvBitmap *src_mask, qvBitmap *dst_mask,
                      qvBitmap *src_plane, qvBitmap *dst_plane, int x, int y) {
  // The locks belong to this scope, so they hold while the kernel runs and are released on every
  // return. A part without a source leaves its job pointer null.
  qvScopedLock in(source, BMP_LOCK_READ), out(target, 0);
  if (source != nullptr && !gfx_job_pixels(job, in, out, x, y)) return ERR_LOCKBMAP;
  qvScopedPlane in_mask(src_mask, false), out_mask(dst_mask, true);
  if ((src_mask != nullptr && !in_mask) || (dst_mask != nullptr && !out_mask)) return ERR_LOCKBMAP;
  if (src_mask != nullptr) {
    // The mask pointer moves down by whole rows only, because x may fall inside a byte; the job
    // carries src_x for that. The byte plane further down has one byte per pixel, so its pointer
    // takes x as well.
    job.src_mask = in_mask.data + static_cast<ptrdiff_t>(y) * in_mask.row_bytes;
    job.src_mask_row_bytes = in_mask.row_bytes;
  }
  job.dst_mask = out_mask.data;
  job.dst_mask_row_bytes = out_mask.row_bytes;
  qvScopedPlane in_plane(src_plane, false), out_plane(dst_plane, true);
  if ((src_plane != nullptr && !in_plane) || (dst_plane != nullptr && !out_plane)) return ERR_LOCKBMAP;
  if (src_plane != nullptr) {
    job.src_plane = in_plane.data + static_cast<ptrdiff_t>(y) * in_plane.row_bytes + x;
    job.src_plane_row_bytes = in_plane.row_bytes;
  }
  job.dst_plane = out_plane.data;
  job.dst_plane_row_bytes = out_plane.row_bytes;
  if (job.quarter != 0)
    gfx_rotate_quarter(job, job.quarter);
  else
    gfx_transform_kernel(job);
  return 0;
}

}  // namespace

void gfx_init_rotation_presets(void) {
  for (int i = 0; i < 7; ++i) gfx_make_transform(&rotation_presets.matrices[i], 0, 0, 0, 1.0, 1.0, kPresetAngles[i], 0);
  rotation_presets.built = true;
}

int gfx_match_rotation_preset(const qvTransform &matrix) {
  // Built at the first transform, not at start-up: a run that turns nothing
  // never calls the maths library for them.
  if (!rotation_presets.built) gfx_init_rotation_presets();
  for (int i = 0; i < 7; ++i) {
    // The comparison is bytewise, so even 0.0 and -0.0 differ. A matrix that is off in its last
    // bit is no preset and takes the general path.
    if (std::memcmp(&matrix, &rotation_presets.matrices[i], sizeof matrix) == 0) return kPresetKinds[i];
  }
  return PRESET_NONE;
}

// Maps the four corners and takes the smallest and largest coordinates. The size is the span less
// a half, rounded up, which absorbs small rounding errors: a span of 20.4 gives 20, 20.5 gives 20
// and 20.6 gives 21. The result can be 0, which the caller must raise to 1.
void gfx_transformed_extent(const qvTransform &m, int width, int height, int *out_width, int *out_height,
                            double *out_min_x, double *out_min_y) {
  const double corners[4][2] = {{0, 0}, {double(width), 0}, {double(width), double(height)}, {0, double(height)}};
  double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  for (int i = 0; i < 4; ++i) {
    const double x = m.sx * corners[i][0] + m.ry * corners[i][1];
    const double y = m.rx * corners[i][0] + m.sy * corners[i][1];
    if (i == 0 || x < min_x) min_x = x;
    if (i == 0 || x > max_x) max_x = x;
    if (i == 0 || y < min_y) min_y = y;
    if (i == 0 || y > max_y) max_y = y;
  }
  *out_width = vm_double_to_int32(std::ceil(max_x - min_x - 0.5));
  *out_height = vm_double_to_int32(std::ceil(max_y - min_y - 0.5));
  if (out_min_x != nullptr) *out_min_x = min_x;
  if (out_min_y != nullptr) *out_min_y = min_y;
}

namespace {

int transform_planes(qvBitmap *src, qvBitmap *src_mask, qvBitmap *src_alpha, qvBitmap *src_pixels, int x, int y,
                     int width, int height, const qvTransform &matrix, bool smooth, int fill, qvDisplay *display,
                     qvBitmap **out_rgb, qvBitmap **out_mask, qvBitmap **out_alpha, qvBitmap **out_pixels,
                     int *out_width, int *out_height) {
  // Palette pixels are indexes; a mean of two of them would name an unrelated colour.
  if (src_pixels != nullptr) smooth = false;
  int out_w, out_h;
  double min_x, min_y;
  gfx_transformed_extent(matrix, width, height, &out_w, &out_h, &min_x, &min_y);
  if (out_w < 1) out_w = 1;
  if (out_h < 1) out_h = 1;
  qvImage made{}, temporary{};
  int error = transform_on_adapter(src, width, height, matrix, smooth, display, out_w, out_h, made);
  if (error == 1) {
    gfx_hand_out(made, out_rgb, out_mask, out_alpha, out_pixels);
    if (out_width != nullptr) *out_width = out_w;
    if (out_height != nullptr) *out_height = out_h;
    return 0;
  }
  if (error != 0) return error;

  const int preset = gfx_match_rotation_preset(matrix);
  // These presets keep the source's exact size instead of the computed extent.
  if (preset == PRESET_IDENTITY || preset == PRESET_HALF_TURN) {
    out_w = width, out_h = height;
    error = copy_preset(src, src_mask, src_alpha, src_pixels, x, y, width, height, preset == PRESET_HALF_TURN, made);
  } else {
    const bool quarter = preset == PRESET_QUARTER_1 || preset == PRESET_QUARTER_2;
    if (quarter) out_w = height, out_h = width;
    qvBitmap *source = src, *alpha = src_alpha;
    // The kernels need pixels in memory, so the whole bitmap is read back, not just the rectangle;
    // x and y therefore stay valid. An alpha channel that comes with it takes the place of the one
    // passed in.
    if (gfx_adapter_holds(src)) {
      temporary.rgb = bmp_alloc_rgb(src->width, src->height, 0, nullptr);
      error = temporary.rgb == nullptr
                  ? ERR_BITMAP
                  : plugin_adapter_read_pixels(src, temporary.rgb, src->width, src->height, &temporary.alpha);
      source = temporary.rgb;
      alpha = temporary.alpha;
    }
    // Uncovered corners keep the plane's start value or a clear mask bit.
    const bool clear = fill == 0 || fill == -1 || (alpha != nullptr && source == nullptr);
    // Each allocation runs only while error is still 0, so a failure falls through to the single
    // clean-up below.
    if (error == 0 && source != nullptr && (made.rgb = bmp_alloc_rgb(out_w, out_h, 0, nullptr)) == nullptr)
      error = ERR_BITMAP;
    if (error == 0 && alpha != nullptr && (made.alpha = bmp_alloc_alpha(out_w, out_h, clear, nullptr, 0)) == nullptr)
      error = ERR_ALLOCALPHA;
    if (error == 0 && alpha == nullptr && src_pixels != nullptr &&
        (made.pixels = bmp_alloc_palette(out_w, out_h, clear)) == nullptr)
      error = ERR_ALLOCCHUNKY;
    qvBitmap *plane = made.alpha != nullptr ? made.alpha : made.pixels;
    // A quarter turn covers its whole target, so the fill value would not show there.
    if (error == 0 && plane != nullptr && !clear && !quarter)
      bmp_fill_plane_rect(plane, 0, 0, out_w, out_h, static_cast<uint8_t>(fill));
    // A general transform makes a mask even for a source without one, to mark the covered area; a
    // quarter turn needs one only if the source had it.
    if (error == 0 && alpha == nullptr && src_pixels == nullptr && (!quarter || src_mask != nullptr) &&
        (made.mask = bmp_alloc_mask(made.rgb, out_w, out_h, 1, nullptr, 0)) == nullptr)
      error = ERR_ALLOCMASK;
    // The last two values shift the box to start at (0, 0): corners reaching from x = -20 to 0
    // give a shift of 20.
    const double block[6] = {matrix.sx, matrix.rx, matrix.ry, matrix.sy, -min_x, -min_y};
    const double det = matrix.sx * matrix.sy - matrix.ry * matrix.rx;
    // A singular matrix maps nothing: the parts stay as allocated.
    if (error == 0 && (quarter || std::fabs(det) >= kSingular)) {
      qvTransformJob job{};
      job.src_x = x;
      job.src_y = y;
      job.src_width = width;
      job.src_height = height;
      job.dst_width = out_w;
      job.dst_height = out_h;
      job.matrix = block;
      job.smooth = smooth ? 1 : 0;
      job.quarter = preset == PRESET_QUARTER_1 ? 1 : preset == PRESET_QUARTER_2 ? 2 : 0;
      error = run_transform_job(job, source, made.rgb, made.mask != nullptr ? src_mask : nullptr, made.mask,
                                alpha != nullptr ? alpha : src_pixels, plane, x, y);
    }
  }
  // Freed on success too: it holds just the pixels read back from the adapter.
  img_free(&temporary);
  if (error != 0) {
    img_free(&made);
    return error;
  }
  gfx_hand_out(made, out_rgb, out_mask, out_alpha, out_pixels);
  if (out_width != nullptr) *out_width = out_w;
  if (out_height != nullptr) *out_height = out_h;
  return 0;
}

}  // namespace

int gfx_transform_image(const qvImage &src, int x, int y, int width, int height, const qvTransform &matrix, bool smooth,
                        int fill, qvDisplay *display, qvImage *out) {
  qvImage made{};
  if (int error =
          transform_planes(src.rgb, src.mask, src.alpha, src.pixels, x, y, width, height, matrix, smooth, fill, display,
                           &made.rgb, &made.mask, &made.alpha, &made.pixels, &made.width, &made.height))
    return error;
  img_take_planes(out, made);
  return 0;
}
