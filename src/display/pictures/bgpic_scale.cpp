/*
 * Builds a picture at a new size, rendering vector pictures through the display services and
 * scaling others from their base image, so repeated resizing does not pile up losses.
 */
#include "display/pictures/bgpic_scale.h"

#include "display/display_services.h"
#include "display/pictures/bgpic.h"
#include "gfx/image/image_scale.h"
#include "quorvanta/error_codes.h"

int32_t bgpic_build_scaled(const qvBGPic *pic, int32_t width, int32_t height, bool smooth, qvImage **out) {
  qvImage *set = bgpic_new_version(nullptr, nullptr, width, height);
  if (set == nullptr) return ERR_MEM;
  const int32_t rc = pic->vector != 0 ? disp_services()->build_vector(pic, width, height, smooth, set)
                                      : bgpic_scale_base(pic, width, height, smooth, set);
  if (rc != 0) {
    // The new set is freed with whatever the builder put in it, and the output pointer stays
    // untouched.
    bgpic_free_version(set);
    return rc;
  }
  *out = set;
  return 0;
}

int32_t bgpic_scale_base(const qvBGPic *pic, int32_t width, int32_t height, bool smooth, qvImage *out) {
  const qvImage *base = pic->base;
  return gfx_scale_image(*base, 0, 0, nullptr, base->width, base->height, width, height, smooth, nullptr, out);
}
