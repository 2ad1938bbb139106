/*
 * Makes off-screen images that match the output's format and copies clipped rectangles between
 * images. The format comes from the first picture found among the old image, the explicit target
 * and the current display.
 */
#include "fx/effects/work_image.h"

#include <algorithm>

#include "display/window/display.h"
#include "fx/fx_alloc.h"
#include "fx/transition.h"

namespace {

// The picture frames are drawn into: the old picture stands for it when
// there is one.
const qvImage *output_format(const qvTransition *t) {
  if (!img_is_empty(t->old_image)) return &t->old_image;
  if (t->target_bitmap != nullptr) return t->target_bitmap;
  const qvDisplay *display = disp_globals().current;
  return display != nullptr ? &display->pic : nullptr;
}

}  // namespace

bool fx_palette_output(const qvTransition *t) {
  const qvImage *format = output_format(t);
  // With no picture to go by the answer is false, so work images become RGB.
  return format != nullptr && img_is_palette(*format);
}

int32_t fx_new_work_image(const qvTransition *t, int32_t width, int32_t height, qvImage *out) {
  *out = qvImage{};
  const bool palette = fx_palette_output(t);
  qvBitmap *plane = nullptr;
  if (int32_t rc = fx_alloc_rgb_or_palette(width, height, palette, &plane)) return rc;
  (palette ? out->pixels : out->rgb) = plane;
  out->width = width;
  out->height = height;
  const qvImage *format = output_format(t);
  // The format is read only for palette output, which fx_palette_output reports only when there is
  // one.
  out->depth = palette ? format->depth : 24;
  out->palette = palette ? format->palette : nullptr;
  return 0;
}

void fx_copy_clipped(const qvImage &from, int32_t sx, int32_t sy, const qvImage &to, int32_t dx, int32_t dy,
                     int32_t width, int32_t height) {
  if (img_is_empty(from) || img_is_empty(to) || img_is_palette(from) != img_is_palette(to)) return;
  bmp_shift_inside(sx, dx, width);
  bmp_shift_inside(sy, dy, height);
  // The same cut with the roles swapped, for a negative destination corner.
  bmp_shift_inside(dx, sx, width);
  bmp_shift_inside(dy, sy, height);
  // Limits the far edges: from a source 100 wide, a width of 20 at column 90 becomes 10.
  width = std::min({width, from.width - sx, to.width - dx});
  height = std::min({height, from.height - sy, to.height - dy});
  if (width <= 0 || height <= 0) return;
  img_blit_colour(from, sx, sy, to, dx, dy, width, height);
}
