// Pictures made from a gradient or a texture fill.
#include "display/pictures/bgpic_fill.h"

#include <cstdlib>
#include <cstring>

#include "display/pictures/fill_style.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"

namespace {

// Enters a new vector picture made from `fill` (which it now owns); the
// record goes on failure.
int32_t insert_filled(qvVmState *L, qvBGPic *pic, const qvFillStyle &fill, int32_t id, bool nil, qvBGPic **out) {
  // The struct assignment hands over the texture copy's pointers along with the colours, so a
  // caller must not free its own fill once it has called this. Both callers return straight away
  // and leave the failure path here to clean up.
  pic->fill = fill;
  pic->fill.fill_defined = 1;
  // This flag sends bgpic_build_scaled to the vector builder instead of scaling the base image.
  pic->vector = 1;
  pic->transparent_pen = -1;
  if (int32_t rc = bgpic_insert(L, pic, id, nil)) {
    bgpic_free_record(pic);
    return rc;
  }
  *out = pic;
  return 0;
}

}  // namespace

// With no pixels passed in, nothing is laid over the fill: the mask and alpha come back null, and
// the result is palette pixels for a palette texture, otherwise RGB.
int32_t bgpic_build_from_fill(const qvBGPic *pic, int32_t width, int32_t height, bool, qvImage *out) {
  // The renderer reads the fill only; its textures stay the picture's.
  auto *fill = const_cast<qvFillStyle *>(&pic->fill);
  return bgpic_render_fill(nullptr, fill, pic->transparent_pen, width, height, width, &out->rgb, &out->mask,
                           &out->alpha, &out->pixels);
}

int32_t bgpic_create_gradient(qvVmState *L, int32_t id, bool nil, int32_t width, int32_t height,
                              const qvGradient &gradient, qvBGPic **out) {
  // The old picture of this id goes before anything is rendered, so a refusal stops the command
  // early, but a later failure leaves the id empty.
  if (!nil)
    if (int32_t rc = bgpic_free_by_id(L, qvObjectRef{id, nullptr}, false)) return rc;
  qvFillStyle fill{};
  fill.fill_type = FILLGRADIENT;
  fill.gradient = gradient;
  return bgpic_create_filled(L, id, nil, width, height, fill, out);
}

int32_t bgpic_create_filled(qvVmState *L, int32_t id, bool nil, int32_t width, int32_t height, const qvFillStyle &given,
                            qvBGPic **out) {
  // Painting takes a mutable fill, so it works on a local copy and the caller's style stays
  // unchanged.
  qvFillStyle fill = given;
  qvBitmap *rgb = bmp_alloc_rgb(width, height, 0, nullptr);
  if (rgb == nullptr) return ERR_BITMAP;
  qvBGPic *pic = nullptr;
  int32_t rc = disp_fill_picture(&fill, rgb, nullptr, nullptr, width, height, true);
  if (rc == 0) rc = bgpic_new(rgb, nullptr, width, height, &pic);
  // Until bgpic_new succeeds the bitmap still belongs to this function; afterwards the picture
  // owns it.
  if (rc != 0) {
    bmp_free_rgb(rgb);
    return rc;
  }
  return insert_filled(L, pic, fill, id, nil, out);
}

int32_t bgpic_create_textured(qvVmState *L, int32_t id, bool nil, qvObjectRef brush, int32_t width, int32_t height,
                              int32_t x, int32_t y, qvBGPic **out) {
  if (!nil)
    if (int32_t rc = bgpic_free_by_id(L, qvObjectRef{id, nullptr}, false)) return rc;
  qvImage image{};
  if (int32_t rc = bgpic_brush_image(brush, &image)) return rc;
  qvFillStyle fill{};
  fill.fill_type = FILLTEXTURE;
  fill.texture_x = x;
  fill.texture_y = y;
  // The fill's brush reference is never set here, so the copies must be taken before painting:
  // with an empty texture image, painting would look up a brush that was not named.
  if (int32_t rc = bgpic_fill_take_texture(&fill, image)) return rc;
  const bool pens = image.pixels != nullptr;
  qvImage filled{};
  if (pens)
    filled.pixels = bmp_alloc_palette(width, height, 0);
  else
    filled.rgb = bmp_alloc_rgb(width, height, 0, nullptr);
  // Allocated before the picture exists, so that once bgpic_new succeeds only the insertion can
  // still fail.
  uint32_t *palette = pens ? static_cast<uint32_t *>(std::malloc(256 * sizeof(uint32_t))) : nullptr;
  int32_t rc = 0;
  if (img_is_empty(filled)) rc = pens ? ERR_ALLOCCHUNKY : ERR_BITMAP;
  if (rc == 0 && pens && palette == nullptr) rc = ERR_MEM;
  if (rc == 0) rc = disp_fill_picture(&fill, filled.rgb, filled.pixels, nullptr, width, height, true);
  qvBGPic *pic = nullptr;
  if (rc == 0) rc = bgpic_new(filled.rgb, filled.pixels, width, height, &pic);
  if (rc != 0) {
    img_free(&filled);
    std::free(palette);
    bgpic_fill_free(&fill);
    return rc;
  }
  if (pens) {
    // The palette is copied because the one in the image belongs to the brush.
    std::memcpy(palette, image.palette, 256 * sizeof(uint32_t));
    pic->palette = palette;
  }
  pic->depth = image.depth > 0 ? image.depth : pic->depth;
  return insert_filled(L, pic, fill, id, nil, out);
}

// Does not go through insert_filled, which would reset the transparent pen to -1 and mark the
// picture as vector.
int32_t bgpic_create_pens(qvVmState *L, int32_t id, bool nil, int32_t width, int32_t height, int32_t pen,
                          const uint32_t *colors, int32_t depth, int32_t transparent_pen, qvBGPic **out) {
  qvFillStyle fill{};
  fill.fill_type = FILLCOLOR;
  fill.color = static_cast<uint32_t>(pen);
  fill.fill_defined = 1;
  qvBitmap *pixels = bmp_alloc_palette(width, height, 0);
  if (pixels == nullptr) return ERR_ALLOCCHUNKY;
  auto *palette = static_cast<uint32_t *>(std::malloc(256 * sizeof(uint32_t)));
  // Painting is skipped when the palette allocation failed, so one block below cleans up after
  // either error.
  int32_t rc = palette == nullptr ? ERR_MEM : disp_fill_picture(&fill, nullptr, pixels, nullptr, width, height, true);
  qvBGPic *pic = nullptr;
  if (rc == 0) rc = bgpic_new(nullptr, pixels, width, height, &pic);
  if (rc != 0) {
    std::free(palette);
    bmp_free_palette(pixels);
    return rc;
  }
  // Reads 256 entries whatever the depth, so the caller's array must be that long.
  std::memcpy(palette, colors, 256 * sizeof(uint32_t));
  pic->palette = palette;
  pic->depth = depth;
  pic->transparent_pen = transparent_pen;
  pic->fill = fill;
  if (int32_t error = bgpic_insert(L, pic, id, nil)) {
    bgpic_free_record(pic);
    return error;
  }
  *out = pic;
  return 0;
}
