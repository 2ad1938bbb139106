// The effect commands: colour and convolution filters, displacements,
// flips and mixing, each handing one part set of the brush to one routine
// of the graphics core.
#include <algorithm>

#include "gfx/filters/colour_filters.h"
#include "gfx/filters/convolve.h"
#include "gfx/filters/convolve_filters.h"
#include "gfx/filters/displace.h"
#include "gfx/image/image_blend.h"
#include "gfx/image/image_transform.h"
#include "libs/brush/brush.h"
#include "libs/brush/brush_commands.h"
#include "libs/brush/brush_edit.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"
#include "vm/vm_number.h"

namespace {

// The brush at argument 1 for a change, and its colour image.
int32_t colour_image(qvVmState *L, qvImage *out) {
  qvBrush *b = nullptr;
  if (int32_t rc = brush_for_change(rt_arg_object_ref(L, 1), BRUSH_CHANGE, &b)) return rc;
  // For a palette brush the image is a view of the palette, so the effect recolours the entries in
  // place and nothing has to be stored back.
  return brush_colour_image(b, out);
}

// The RGB bitmap and alpha channel of an RGB brush at argument 1.
int32_t rgb_image(qvVmState *L, qvImage *out) {
  qvBrush *b = nullptr;
  // The flag refuses palette brushes, since these effects mix neighbouring pixels or need real
  // colours, which pen numbers cannot give.
  if (int32_t rc = brush_for_change(rt_arg_object_ref(L, 1), BRUSH_CHANGE_RGB, &b)) return rc;
  *out = qvImage{};
  // The planes are lent, not copied: the effect writes straight into the brush, and the image must
  // not be freed.
  out->rgb = b->image.rgb;
  out->alpha = b->image.alpha;
  out->width = b->image.width;
  out->height = b->image.height;
  return 0;
}

// The parts that have to move together when pixels change places. Palette brushes are allowed,
// because pens can be moved as they are without touching the palette.
int32_t geometry_set(qvVmState *L, qvImage *out) {
  qvBrush *b = nullptr;
  if (int32_t rc = brush_for_change(rt_arg_object_ref(L, 1), BRUSH_CHANGE, &b)) return rc;
  *out = brush_geometry_set(b);
  return 0;
}

// Shared body of sharpen, edge and emboss: an optional radius at argument 2, with sigma fixed by
// the caller.
int32_t convolve_command(qvVmState *L, int kind, double sigma) {
  rt_check_args(L, 1, 2);
  const double radius = vm_opt_number(L, 2, 0);
  // Refused before the lookup, so a negative radius is reported even if the brush does not exist.
  if (radius < 0) return ERR_WRONGUSAGE;
  qvImage im{};
  if (int32_t rc = rgb_image(L, &im)) return rc;
  // rgb_image never sets the pens, so the plane passed here is the alpha channel, or null if the
  // brush has none.
  return gfx_convolve(kind, im.rgb, brush_effect_plane(im), im.width, radius, sigma, im.height, nullptr);
}

}  // namespace

int32_t brush_cmd_gamma_brush(qvVmState *L) {
  rt_check_args(L, 4, 4);
  // Negative factors count as 0 instead of raising an error.
  const double r = std::max(vm_check_number(L, 2), 0.0), g = std::max(vm_check_number(L, 3), 0.0),
               b = std::max(vm_check_number(L, 4), 0.0);
  qvImage im{};
  if (int32_t rc = colour_image(L, &im)) return rc;
  return gfx_gamma(im.rgb, im.width, im.height, r, g, b);
}

int32_t brush_cmd_contrast_brush(qvVmState *L) {
  rt_check_args(L, 2, 3);
  const bool increase = vm_check_number(L, 2) != 0;
  // The count says how often the contrast step is applied. It defaults to one, and anything below
  // is refused.
  const int32_t count = rt_opt_int(L, 3, 1);
  if (count < 1) return ERR_WRONGUSAGE;
  qvImage im{};
  if (int32_t rc = colour_image(L, &im)) return rc;
  return gfx_contrast(im.rgb, im.width, im.height, increase, count, nullptr);
}

int32_t brush_cmd_modulate_brush(qvVmState *L) {
  rt_check_args(L, 4, 4);
  const double brightness = vm_check_number(L, 2), saturation = vm_check_number(L, 3), hue = vm_check_number(L, 4);
  // All three factors are checked before the brush is touched, so a bad one leaves the colours
  // alone.
  if (brightness < 0 || saturation < 0 || hue < 0) return ERR_WRONGUSAGE;
  qvImage im{};
  if (int32_t rc = colour_image(L, &im)) return rc;
  return gfx_modulate(im.rgb, im.width, im.height, brightness, saturation, hue);
}

int32_t brush_cmd_solarize_brush(qvVmState *L) {
  rt_check_args(L, 2, 2);
  // A percentage refers to 255, so "20%" becomes 51; a plain number is used as the level itself.
  const int32_t level = vm_double_to_int32(rt_arg_number_or_percent(L, 2, 255, 0, nullptr));
  qvImage im{};
  if (int32_t rc = colour_image(L, &im)) return rc;
  return gfx_solarize(im.rgb, im.width, im.height, level);
}

int32_t brush_cmd_brush_to_gray(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvImage im{};
  if (int32_t rc = colour_image(L, &im)) return rc;
  // A palette brush turns grey through its palette entries and stays a palette brush with the same
  // pens.
  return gfx_to_gray(im.rgb, im.width, im.height, false, nullptr);
}

int32_t brush_cmd_invert_brush(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvImage im{};
  if (int32_t rc = colour_image(L, &im)) return rc;
  // Works on colours only, so the alpha channel and the mask keep their values.
  return gfx_invert_colors(im.rgb, im.width, im.height, nullptr);
}

int32_t brush_cmd_tint_brush(qvVmState *L) {
  rt_check_args(L, 3, 3);
  // The value's top byte is dropped; the strength of the tint comes from argument 3 alone.
  const uint32_t colour = vm_double_to_bits32(vm_check_number(L, 2)) & 0xFFFFFFu;
  const int32_t level = rt_arg_level(L, 3);
  qvImage im{};
  if (int32_t rc = colour_image(L, &im)) return rc;
  // The tint is a filled rectangle over the whole colour image, blended in at the given level. On
  // a palette brush that rectangle is the one-row palette view, 2^depth entries wide.
  return gfx_fill_rect(im.rgb, 0, 0, im.width, im.height, colour, level);
}

int32_t brush_cmd_sepia_tone_brush(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const int32_t level = rt_arg_level(L, 2);
  qvImage im{};
  // Unlike tinting, this takes RGB brushes only; a palette brush gets the lookup's error.
  if (int32_t rc = rgb_image(L, &im)) return rc;
  return gfx_sepia_tone(im.rgb, im.width, im.height, level);
}

int32_t brush_cmd_charcoal_brush(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const double amount = vm_check_number(L, 2);
  if (amount < 0) return ERR_WRONGUSAGE;
  qvImage im{};
  if (int32_t rc = rgb_image(L, &im)) return rc;
  // The alpha channel goes along with the colours, or null if there is none.
  return gfx_charcoal(im.rgb, brush_effect_plane(im), im.width, im.height, amount, 1.0);
}

int32_t brush_cmd_oil_paint_brush(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const double radius = vm_check_number(L, 2);
  if (radius < 0) return ERR_WRONGUSAGE;
  qvImage im{};
  if (int32_t rc = rgb_image(L, &im)) return rc;
  return gfx_oil_paint(im.rgb, im.width, im.height, radius);
}

int32_t brush_cmd_brush_to_monochrome(qvVmState *L) {
  rt_check_args(L, 1, 2);
  // Dithering is on unless the script passes another value.
  const int32_t dither = rt_opt_int(L, 2, 1);
  qvImage im{};
  if (int32_t rc = rgb_image(L, &im)) return rc;
  return gfx_to_monochrome(im.rgb, im.width, im.height, dither);
}

// The argument check for these three commands is in convolve_command, which reads the radius as
// well.
int32_t brush_cmd_sharpen_brush(qvVmState *L) { return convolve_command(L, CONVOLVE_SHARPEN, 1.0); }
int32_t brush_cmd_edge_brush(qvVmState *L) { return convolve_command(L, CONVOLVE_EDGE, 0.0); }
int32_t brush_cmd_emboss_brush(qvVmState *L) { return convolve_command(L, CONVOLVE_EMBOSS, 1.0); }

// Separate from convolve_command because the script may choose sigma too.
int32_t brush_cmd_blur_brush(qvVmState *L) {
  rt_check_args(L, 1, 3);
  const double radius = vm_opt_number(L, 2, 0);
  // Without a third argument sigma follows the radius: a radius of 6 gives 2, and the default
  // radius of 0 gives 0.
  const double sigma = vm_opt_number(L, 3, radius / 3);
  if (radius < 0) return ERR_WRONGUSAGE;
  qvImage im{};
  if (int32_t rc = rgb_image(L, &im)) return rc;
  return gfx_convolve(CONVOLVE_BLUR, im.rgb, brush_effect_plane(im), im.width, radius, sigma, im.height, nullptr);
}

int32_t brush_cmd_pixelate_brush(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const int32_t block = rt_arg_int(L, 2);
  qvImage im{};
  if (int32_t rc = geometry_set(L, &im)) return rc;
  // The upper limit depends on the brush, so this check has to follow the lookup. A brush of 100
  // by 40 accepts blocks from 1 to 40.
  if (block < 1 || block > im.width || block > im.height) return ERR_WRONGUSAGE;
  // Blocks of one pixel would change nothing, so the brush is left alone.
  if (block == 1) return 0;
  return gfx_pixelate(im.rgb, im.mask, brush_effect_plane(im), im.width, im.height, block);
}

int32_t brush_cmd_swirl_brush(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const int32_t degrees = rt_arg_int(L, 2);
  qvImage im{};
  if (int32_t rc = geometry_set(L, &im)) return rc;
  // For a palette brush the bitmap and mask are null and the pens take the plane's place; for an
  // RGB brush bitmap, mask and alpha channel turn together and stay aligned.
  return gfx_swirl(im.rgb, im.mask, brush_effect_plane(im), im.width, im.height, degrees);
}

int32_t brush_cmd_water_ripple_brush(qvVmState *L) {
  rt_check_args(L, 1, 6);
  // A wavelength below 1 is raised to 1, which keeps zero and negative lengths away from the
  // ripple routine.
  const int32_t wavelength = std::max(rt_opt_int(L, 2, 32), 1);
  const int32_t amplitude = rt_opt_int(L, 3, 1), phase = rt_opt_int(L, 4, 0);
  // The centre is a fraction of the brush's size, 0.5 being the middle. Values outside 0 to 1 are
  // pulled to the nearest edge.
  const double cx = std::clamp(vm_opt_number(L, 5, 0.5), 0.0, 1.0), cy = std::clamp(vm_opt_number(L, 6, 0.5), 0.0, 1.0);
  qvImage im{};
  if (int32_t rc = geometry_set(L, &im)) return rc;
  return gfx_water_ripple(im.rgb, im.mask, brush_effect_plane(im), im.width, cx, cy, im.height, wavelength, amplitude,
                          phase);
}

int32_t brush_cmd_flip_brush(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const bool horizontal = vm_check_number(L, 2) != 0;
  qvImage im{};
  if (int32_t rc = geometry_set(L, &im)) return rc;
  // Flips in place and keeps the size, so no new set has to be stored.
  return gfx_flip_image(im.rgb, im.mask, brush_effect_plane(im), im.width, im.height, horizontal);
}

int32_t brush_cmd_mix_brush(qvVmState *L) {
  rt_check_args(L, 3, 3);
  const qvObjectRef source_ref = rt_arg_object_ref(L, 2);
  const int32_t level = rt_arg_level(L, 3);
  qvBrush *b = nullptr, *s = nullptr;
  // Only the destination goes through the check for the current drawing target; the source is
  // merely read and gets a plain lookup.
  if (int32_t rc = brush_for_change(rt_arg_object_ref(L, 1), BRUSH_CHANGE, &b)) return rc;
  if (int32_t rc = brush_get(source_ref, 0, &s)) return rc;
  // Pens of a palette source that match its transparent pen must not be mixed in. For RGB sources
  // -1 is passed.
  const int32_t pen =
      s->image.pixels != nullptr && s->transparent != BRUSH_NO_TRANSPARENT ? static_cast<int32_t>(s->transparent) : -1;
  // Only the common area from the top left corner is mixed: a destination of 100 by 80 and a
  // source of 60 by 120 share 60 by 80. The rest of the destination keeps its pixels.
  return gfx_blend_image(b->image, s->image, pen, 0, 0, 0, 0, std::min(b->image.width, s->image.width),
                         std::min(b->image.height, s->image.height), level, false, 0, 1);
}
