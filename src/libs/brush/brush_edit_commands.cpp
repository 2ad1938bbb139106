// The commands that give a brush a new image set or edit its pixels:
// scaling, rotating and transforming, cropping and trimming, the
// distortions, flood fill and colour replacement, and rasterising a vector
// brush.
#include <cstdlib>
#include <vector>

#include "display/window/display.h"
#include "gfx/filters/colour_filters.h"
#include "gfx/filters/convolve_filters.h"
#include "gfx/filters/distort.h"
#include "gfx/image/image_scale.h"
#include "gfx/image/image_transform.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/kernels/seed_fill.h"
#include "gfx/store/gfx_formats.h"
#include "libs/brush/brush.h"
#include "libs/brush/brush_commands.h"
#include "libs/brush/brush_edit.h"
#include "media/pictures/picture_load.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"
#include "vm/vm_number.h"

namespace {

// A vector brush drawn anew by its source under the matrix (relative to
// its natural size) at the size given: an RGB bitmap and alpha channel.
int32_t render_vector(const qvBrush *b, const double (&matrix)[4], int32_t width, int32_t height, qvImage *made) {
  // The source hands back one ARGB buffer that this function has to free; both planes of the
  // result are cut from it.
  uint32_t *pixels = nullptr;
  int32_t pitch = 0, alpha = 0;
  if (int32_t rc = plugin_image_transform(b->source, matrix, width, height, &pixels, &pitch, &alpha, nullptr, nullptr))
    return rc;
  // The colours and the alpha channel come from the same buffer in two steps. The second runs only
  // if the first succeeded, so rc keeps the first error.
  int32_t rc = bmp_from_argb(pixels, -1, width, height, pitch, false, 0, nullptr, &made->rgb, nullptr, nullptr);
  if (rc == 0 && (made->alpha = bmp_alpha_from_argb(pixels, width, height, pitch)) == nullptr) rc = ERR_ALLOCALPHA;
  // Both planes have been built by now, so the buffer goes on success and on failure alike.
  std::free(pixels);
  // A set with a bitmap but no alpha channel is freed here, so callers can return the error
  // without cleaning up.
  if (rc != 0) img_free(made);
  return rc;
}

// Stores a fresh drawing like any other set, then marks the brush as drawn for a changed size or
// matrix. RasterizeBrush clears the mark again.
void store_vector(qvBrush *b, qvImage *made, int32_t width, int32_t height) {
  brush_store_set(b, made, width, height);
  b->scaled_vector = 1;
}

// The pen the pixel routines must treat as transparent, or -1 for none. An RGB brush gives -1 even
// when it has a transparent colour, because its field holds a colour or BRUSH_MASK_COLOR and not a
// pen number.
int32_t transparent_pen(const qvBrush *b) {
  return b->image.pixels != nullptr && b->transparent != BRUSH_NO_TRANSPARENT ? static_cast<int32_t>(b->transparent)
                                                                              : -1;
}

// The transform core of RotateBrush and TransformBrush.
int32_t transform_brush(qvObjectRef ref, const qvTransform &m, bool smooth) {
  // Looks the brush up, then takes one of two ways: a vector brush is drawn anew by its source,
  // anything else has its pixels transformed. Either way the brush changes only after the new set
  // is complete, so an error leaves it as it was.
  qvBrush *b = nullptr;
  if (int32_t rc = brush_for_change(ref, BRUSH_CHANGE_SCALE, &b)) return rc;
  qvImage made{};
  int32_t w = 0, h = 0;
  // A vector brush without a source cannot be drawn anew and goes through the pixel transform
  // below.
  if (b->image_type == IMAGETYPE_VECTOR && b->source != nullptr) {
    int32_t nw = 0, nh = 0;
    plugin_image_size(b->source, &nw, &nh);
    // The source's matrix is relative to its natural size, while m applies to the brush as it is
    // now. A natural width of 100 and a current width of 200 give fx = 2, so an m.sx of 1.5
    // becomes 3 in the matrix. An unknown natural size counts as factor 1.
    const double fx = nw > 0 ? static_cast<double>(b->image.width) / nw : 1.0;
    const double fy = nh > 0 ? static_cast<double>(b->image.height) / nh : 1.0;
    const double matrix[4] = {m.sx * fx, m.rx * fx, m.ry * fy, m.sy * fy};
    // The extent is measured with m alone, since the current width and height already contain fx
    // and fy.
    gfx_transformed_extent(m, b->image.width, b->image.height, &w, &h, nullptr, nullptr);
    // A strong reduction can round an extent down to nothing; the drawing keeps at least one pixel
    // each way.
    w = w < 1 ? 1 : w;
    h = h < 1 ? 1 : h;
    if (int32_t rc = render_vector(b, matrix, w, h, &made)) return rc;
    store_vector(b, &made, w, h);
    return 0;
  }
  if (int32_t rc = gfx_transform_image(b->image, 0, 0, b->image.width, b->image.height, m, smooth, transparent_pen(b),
                                       b->display, &made))
    return rc;
  // The transform settles the new size, so it is read from the result before brush_store_set
  // empties it.
  w = made.width;
  h = made.height;
  brush_store_set(b, &made, w, h);
  return 0;
}

// The pixel format's comparison mask of the 32-bit fills and replacements.
uint32_t compare_mask(int format) {
  // Leaves the byte without colour out of comparisons: the top byte for ARGB and ABGR, the lowest
  // one for the other 32-bit formats. In ARGB, 0x80FF0000 and 0x00FF0000 therefore count as the
  // same colour.
  return format == PIXFMT_ARGB32 || format == PIXFMT_ABGR32 ? 0xFFFFFFu : 0xFFFFFF00u;
}

// Shared body of the four distortion commands. The brush is argument 1, up to max_numbers numbers
// follow from argument 2, and the smooth flag sits right after the last possible number. The
// callers check the argument count first; max_numbers must not exceed the 16 entries of args.
int32_t distort_command(qvVmState *L, int method, int max_numbers) {
  double args[16] = {};
  int n = 0;
  const int top = vm_get_top(L);
  // Stops at the first argument that is not a number, so n tells the routine how many parameters
  // were really given.
  while (n < max_numbers && n + 2 <= top && vm_type_of(L, n + 2) == VM_TNUMBER) {
    args[n] = vm_to_number(L, n + 2);
    ++n;
  }
  // The flag's place is fixed, however few numbers came before it: with max_numbers 4 it is
  // argument 6, and it can only be given when arguments 2 to 5 are there too.
  const bool smooth = top >= max_numbers + 2 && vm_to_number(L, max_numbers + 2) != 0;
  qvBrush *b = nullptr;
  if (int32_t rc = brush_for_change(rt_arg_object_ref(L, 1), BRUSH_CHANGE, &b)) return rc;
  if (method == DISTORT_PERSPECTIVE) {
    // The brush's corners go to the four points in order.
    const double w = b->image.width, h = b->image.height;
    const double corners[8] = {0, 0, w, 0, w, h, 0, h};
    // The perspective routine takes groups of source x, source y, target x, target y. For a brush
    // 100 wide the second group is 100, 0, args[2], args[3]. The groups are built in an array of
    // their own because args is still being read.
    double groups[16];
    for (int k = 0; k < 4; ++k) {
      groups[4 * k] = corners[2 * k];
      groups[4 * k + 1] = corners[2 * k + 1];
      groups[4 * k + 2] = args[2 * k];
      groups[4 * k + 3] = args[2 * k + 1];
    }
    std::copy(groups, groups + 16, args);
    // The eight target numbers have become four groups of four.
    n = 16;
  }
  qvImage made{};
  int w = 0, h = 0;
  if (int32_t rc = gfx_distort_image(b->image, method, n, args, smooth, transparent_pen(b), &made)) return rc;
  w = made.width;
  h = made.height;
  brush_store_set(b, &made, w, h);
  return 0;
}

}  // namespace

// The brush is looked up before the sizes are read, because percentages refer to its current width
// and height.
int32_t brush_cmd_scale_brush(qvVmState *L) {
  rt_check_args(L, 3, 4);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  qvBrush *b = nullptr;
  if (int32_t rc = brush_for_change(ref, BRUSH_CHANGE_SCALE, &b)) return rc;
  int32_t width = vm_double_to_int32(rt_arg_number_or_percent(L, 2, b->image.width, 1, nullptr));
  int32_t height = vm_double_to_int32(rt_arg_number_or_percent(L, 3, b->image.height, 1, nullptr));
  const bool smooth = rt_opt_flag(L, 4, false);
  // This may rewrite width and height, so the test for an unchanged size has to come after it.
  if (int32_t rc = gfx_apply_keep_aspect(b->image.width, b->image.height, &width, &height)) return rc;
  // Nothing to do at the same size; leaving here also avoids resampling the pixels or drawing a
  // vector brush again.
  if (width == b->image.width && height == b->image.height) return 0;
  qvImage made{};
  if (b->image_type == IMAGETYPE_VECTOR && b->source != nullptr) {
    int32_t nw = 0, nh = 0;
    plugin_image_size(b->source, &nw, &nh);
    // Scales from the natural size straight to the requested one, without the current size:
    // natural width 50 and requested width 150 give 3, whatever the brush measures now.
    const double matrix[4] = {nw > 0 ? static_cast<double>(width) / nw : 1.0, 0, 0,
                              nh > 0 ? static_cast<double>(height) / nh : 1.0};
    if (int32_t rc = render_vector(b, matrix, width, height, &made)) return rc;
    store_vector(b, &made, width, height);
    return 0;
  }
  if (int32_t rc = gfx_scale_image(b->image, 0, 0, nullptr, b->image.width, b->image.height, width, height, smooth,
                                   b->display, &made))
    return rc;
  brush_store_set(b, &made, width, height);
  return 0;
}

int32_t brush_cmd_rotate_brush(qvVmState *L) {
  rt_check_args(L, 2, 5);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const double angle = vm_check_number(L, 2);
  const double sx = vm_opt_number(L, 3, 1), sy = vm_opt_number(L, 4, 1);
  const bool smooth = rt_opt_flag(L, 5, false);
  // A zero factor would collapse the image to a line or a point, so it is refused before the brush
  // is looked up.
  if (sx == 0 || sy == 0) return ERR_WRONGUSAGE;
  qvTransform m{};
  gfx_make_transform(&m, 0, 0, 0, sx, sy, angle, 0);
  return transform_brush(ref, m, smooth);
}

int32_t brush_cmd_transform_brush(qvVmState *L) {
  rt_check_args(L, 5, 6);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  // Arguments 2 to 5 fill the matrix in the order of its members, so reordering qvTransform would
  // change what scripts pass.
  const qvTransform m{vm_check_number(L, 2), vm_check_number(L, 3), vm_check_number(L, 4), vm_check_number(L, 5)};
  const bool smooth = rt_opt_flag(L, 6, false);
  if (m.sx == 0 || m.sy == 0) return ERR_WRONGUSAGE;
  return transform_brush(ref, m, smooth);
}

int32_t brush_cmd_crop_brush(qvVmState *L) {
  rt_check_args(L, 5, 5);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const int32_t x_arg = rt_arg_int(L, 2), y_arg = rt_arg_int(L, 3);
  int32_t width = rt_arg_int(L, 4), height = rt_arg_int(L, 5);
  // Tested here although brush_for_change tests it again, so that the drawing target reports
  // ERR_MODIFYABR even when the size is bad as well.
  if (brush_is_selected(ref)) return ERR_MODIFYABR;
  if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
  qvBrush *b = nullptr;
  if (int32_t rc = brush_for_change(ref, BRUSH_CHANGE, &b)) return rc;
  // The position is resolved with the size as requested; clipping to the brush comes afterwards.
  const int32_t x = gfx_resolve_x(x_arg, width, b->image.width, 0),
                y = gfx_resolve_y(y_arg, height, b->image.height, 0);
  if (x < 0 || y < 0) return ERR_NEGCOORDS;
  if (x >= b->image.width || y >= b->image.height) return ERR_COORDSRANGE;
  // The start lies inside the brush, so at least one pixel remains. On a brush 100 wide, x = 80
  // and width = 50 leave a width of 20.
  width = std::min(width, b->image.width - x);
  height = std::min(height, b->image.height - y);
  qvImage made{};
  // Only the planes go into the copy. The palette stays with the brush, and brush_store_set
  // carries it over.
  const qvImage planes = img_of_planes(b->image.rgb, b->image.pixels, b->image.mask, b->image.alpha);
  if (int32_t rc = gfx_copy_image(planes, x, y, width, height, false, false, nullptr, nullptr, &made)) return rc;
  brush_store_set(b, &made, width, height);
  return 0;
}

int32_t brush_cmd_trim_brush(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvBrush *b = nullptr;
  if (int32_t rc = brush_for_change(rt_arg_object_ref(L, 1), BRUSH_CHANGE, &b)) return rc;
  // The bounds start as the whole brush. A palette brush without a transparent pen keeps them, so
  // nothing is cut and the script gets 0, 0.
  int32_t x = 0, y = 0, w = b->image.width, h = b->image.height;
  bool visible = true;
  if (b->image.pixels != nullptr) {
    if (b->transparent != BRUSH_NO_TRANSPARENT) {
      // The pens other than the transparent one as a plane of their own:
      // 255 where visible, 1 elsewhere.
      qvBitmap *plane = gfx_plane_from_pen(b->image.pixels, static_cast<int32_t>(b->transparent), b->image.width,
                                           b->image.height, 255);
      if (plane == nullptr) return ERR_ALLOCALPHA;
      visible = gfx_find_opaque_bounds(nullptr, plane, b->image.width, b->image.height, 1, &x, &y, &w, &h);
      // The helper plane is only needed for the search and is freed before the result is judged.
      bmp_free_alpha(plane);
    }
  } else {
    visible =
        gfx_find_opaque_bounds(b->image.mask, b->image.alpha, b->image.width, b->image.height, -1, &x, &y, &w, &h);
  }
  // A wholly transparent brush would trim to nothing; it is reported as an error and stays
  // unchanged.
  if (!visible) return ERR_TRANSBRUSH;
  if (x != 0 || y != 0 || w != b->image.width || h != b->image.height) {
    qvImage made{};
    const qvImage planes = img_of_planes(b->image.rgb, b->image.pixels, b->image.mask, b->image.alpha);
    if (int32_t rc = gfx_copy_image(planes, x, y, w, h, false, false, nullptr, nullptr, &made)) return rc;
    brush_store_set(b, &made, w, h);
  }
  // The script gets the position of the kept area inside the old brush, so it can draw the trimmed
  // brush where the visible part used to be. The 2 returned is the number of results, not an error
  // code.
  vm_push_number(L, x);
  vm_push_number(L, y);
  return 2;
}

int32_t brush_cmd_flood_fill(qvVmState *L) {
  rt_check_args(L, 3, 6);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const int32_t x_arg = rt_arg_int(L, 2), y_arg = rt_arg_int(L, 3);
  // Read as 64-bit values so that the -1 for "no border" and out-of-range pens are still
  // recognisable in the checks below.
  const int64_t border = rt_opt_int64(L, 4, -1), fill = rt_opt_int64(L, 5, 0);
  int32_t to_alpha = 0, colour_source = 0;
  if (vm_get_top(L) >= 6 && vm_type_of(L, 6) == VM_TTABLE) {
    rt_get_option_int(L, 6, "alphachannel", &to_alpha);
    rt_get_option_int(L, 6, "colorsource", &colour_source);
  }
  qvBrush *b = nullptr;
  if (int32_t rc = brush_for_change(ref, BRUSH_CHANGE, &b)) return rc;
  const int32_t x = gfx_resolve_x(x_arg, 1, b->image.width, 0), y = gfx_resolve_y(y_arg, 1, b->image.height, 0);
  if (x < 0 || y < 0) return ERR_NEGCOORDS;
  if (x >= b->image.width || y >= b->image.height) return ERR_COORDSRANGE;
  // Colours can serve as the source only when the alpha channel is the target; otherwise the
  // option is ignored.
  colour_source = to_alpha != 0 ? colour_source : 0;
  // The 8-bit plane to be filled: the alpha channel if asked for, else the pens. It is null for a
  // colour fill of an RGB brush.
  qvBitmap *plane = to_alpha != 0 ? b->image.alpha : b->image.pixels;
  if (to_alpha != 0 && plane == nullptr) return ERR_WRONGUSAGE;
  if (plane != nullptr) {
    // Alpha values run from 0 to 255, pens up to 2^depth - 1: at depth 4, pen 15 passes and 16
    // gives ERR_PENRANGE. Colours of an RGB brush are not range checked.
    const int64_t range = to_alpha != 0 ? 256 : int64_t{1} << b->image.depth;
    if ((border != -1 && (border < 0 || border >= range)) || fill < 0 || fill >= range) return ERR_PENRANGE;
  }
  qvSeedFill job{};
  job.width = b->image.width;
  job.height = b->image.height;
  // Without a border colour the fill spreads over the area that shares the start pixel's colour;
  // with one it spreads until it meets the border.
  job.seed_fill = border == -1 ? 1 : 0;
  // Covers pens, and alpha fills that follow the alpha values themselves. Everything after this
  // block works on the RGB bitmap's colours.
  if (plane != nullptr && colour_source == 0) {
    qvScopedPlane p(plane, true);
    if (!p) return ERR_LOCKBMAP;
    job.pixels = p.data;
    job.pitch = p.row_bytes;
    job.bytes_per_pixel = 1;
    job.border_color = static_cast<uint32_t>(border);
    job.fill_color = static_cast<uint32_t>(fill);
    gfx_flood_fill8(job, x, y);
    return 0;
  }
  // When the colours only steer an alpha fill the bitmap is locked for reading; a colour fill
  // writes to it.
  qvScopedLock lock(b->image.rgb, colour_source != 0 ? BMP_LOCK_READ : 0);
  if (!lock) return ERR_LOCKBMAP;
  const int format = lock.lock.format;
  job.border_color = gfx_argb_to_pixel(static_cast<uint32_t>(border), format, false);
  job.fill_color = gfx_argb_to_pixel(static_cast<uint32_t>(fill), format, false);
  job.pitch = lock.lock.pitch;
  job.bytes_per_pixel = lock.lock.bytes_per_pixel;
  job.pixels = lock.lock.pixels;
  std::vector<uint8_t> copy;
  qvScopedPlane alpha(colour_source != 0 ? b->image.alpha : nullptr, true);
  if (colour_source != 0) {
    // The fill runs on a copy of the colours; only the alpha channel keeps
    // what it marks.
    if (!alpha) return ERR_LOCKBMAP;
    // The bitmap's pitch counts pixels, hence the factor for bytes per pixel: a pitch of 100 with
    // 4 bytes and 50 rows makes 20000 bytes. The plane's row_bytes is already in bytes.
    const size_t bytes = static_cast<size_t>(job.pitch) * job.bytes_per_pixel * static_cast<size_t>(b->image.height);
    try {
      copy.assign(static_cast<const uint8_t *>(job.pixels), static_cast<const uint8_t *>(job.pixels) + bytes);
    } catch (const std::bad_alloc &) {
      return ERR_MEM;
    }
    // From here the job writes its colours to the copy, which has to live until the fill is over.
    job.pixels = copy.data();
    job.plane = alpha.data;
    job.plane_row_bytes = alpha.row_bytes;
    // The range check above has held the value within 0 to 255, so the cast loses nothing.
    job.plane_value = static_cast<uint8_t>(fill);
    // The copy's fill colour must differ from the area's colours.
    job.fill_color = ~gfx_fill_get_pixel(job, x, y);
  }
  if (job.bytes_per_pixel == 4)
    gfx_flood_fill32(job, x, y, compare_mask(format));
  else if (job.bytes_per_pixel == 2)
    gfx_flood_fill16(job, x, y);
  return 0;
}

int32_t brush_cmd_replace_colors(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  if (vm_type_of(L, 2) != VM_TTABLE) return ERR_WRONGUSAGE;
  std::vector<uint32_t> pairs;
  // Pairs sit at indices 0 and 1, 2 and 3, and so on, counted from zero. The list ends at a
  // missing old colour or an old colour of -1.
  for (int i = 0;; i += 2) {
    vm_raw_get_index(L, 2, i);
    if (vm_type_of(L, -1) == VM_TNIL) {
      vm_pop(L, 1);
      break;
    }
    const double old_colour = vm_check_number_field(L, -1, "colortable");
    vm_pop(L, 1);
    if (old_colour == -1) break;
    vm_raw_get_index(L, 2, i + 1);
    // An old colour without its new one is an error, not the end of the list.
    if (vm_type_of(L, -1) == VM_TNIL) return ERR_WRONGUSAGE;
    const double new_colour = vm_check_number_field(L, -1, "colortable");
    vm_pop(L, 1);
    // Only the 24 colour bits are kept; a transparency byte in the script's value plays no part in
    // the match.
    pairs.push_back(vm_double_to_bits32(old_colour) & 0xFFFFFFu);
    pairs.push_back(vm_double_to_bits32(new_colour) & 0xFFFFFFu);
  }
  qvBrush *b = nullptr;
  if (int32_t rc = brush_for_change(ref, BRUSH_CHANGE_RGB, &b)) return rc;
  // An empty list is no error, but it is accepted only after the lookup, so a bad brush is still
  // reported.
  if (pairs.empty()) return 0;
  qvScopedLock lock(b->image.rgb, 0);
  if (!lock) return ERR_LOCKBMAP;
  const int format = lock.lock.format;
  // The colours are converted once into the bitmap's own format, so the routine can compare raw
  // pixels. The end mark must be added after this loop, or it would be converted too.
  for (uint32_t &value : pairs) value = gfx_argb_to_pixel(value, format, false);
  pairs.push_back(0xFFFFFFFFu);
  if (lock.lock.bytes_per_pixel == 4)
    gfx_replace_colors32(b->image.width, b->image.height, pairs.data(), static_cast<uint32_t *>(lock.lock.pixels),
                         lock.lock.pitch, compare_mask(format));
  else if (lock.lock.bytes_per_pixel == 2)
    gfx_replace_colors16(b->image.width, b->image.height, pairs.data(), static_cast<uint16_t *>(lock.lock.pixels),
                         lock.lock.pitch);
  return 0;
}

int32_t brush_cmd_rasterize_brush(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvBrush *b = nullptr;
  // Uses the plain modify flag, as BRUSH_CHANGE would refuse the vector brushes this command is
  // for.
  if (int32_t rc = brush_for_change(rt_arg_object_ref(L, 1), OBJGET_MODIFY, &b)) return rc;
  if (b->image_type != IMAGETYPE_VECTOR) return ERR_WRONGUSAGE;
  // The current pixels stay as they are; the brush merely stops being tied to its source. From
  // then on scaling and transforming resample those pixels.
  b->image_type = IMAGETYPE_RASTER;
  b->scaled_vector = 0;
  if (b->source != nullptr) plugin_image_release(b->source);
  // Cleared after the release so that no later command draws from the released source.
  b->source = nullptr;
  return 0;
}

int32_t brush_cmd_perspective_distort_brush(qvVmState *L) {
  // All eight target coordinates are required; argument 10 is the smooth flag.
  rt_check_args(L, 9, 10);
  return distort_command(L, DISTORT_PERSPECTIVE, 8);
}
int32_t brush_cmd_arc_distort_brush(qvVmState *L) {
  // One to four numbers may follow the brush, and the smooth flag is argument 6.
  rt_check_args(L, 2, 6);
  return distort_command(L, DISTORT_ARC, 4);
}
int32_t brush_cmd_polar_distort_brush(qvVmState *L) {
  // The brush alone is enough here, in which case the routine receives a parameter count of 0.
  rt_check_args(L, 1, 8);
  return distort_command(L, DISTORT_POLAR, 6);
}
int32_t brush_cmd_barrel_distort_brush(qvVmState *L) {
  // At least three numbers and at most ten, with the smooth flag as argument 12.
  rt_check_args(L, 4, 12);
  return distort_command(L, DISTORT_BARREL, 10);
}
