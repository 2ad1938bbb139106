#include "libs/layers/layer_effects.h"

#include <algorithm>
#include <cmath>

#include "display/layers/draw_tag_reader.h"
#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_content.h"
#include "display/layers/layer_filters.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "gfx/filters/convolve_filters.h"
#include "gfx/kernels/palette_blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"
#include "vm/vm_number.h"

namespace {

// The placement's matrix as shown: the layer's times the display's scale.
qvTransform shown_matrix(const qvLayer &layer) {
  qvTransform m = layer.options.matrix;
  const qvDisplay *display = disp_globals().current;
  const double fx = display != nullptr && display->scale_x > 0 ? display->scale_x : 1.0;
  const double fy = display != nullptr && display->scale_y > 0 ? display->scale_y : 1.0;
  return qvTransform{m.sx * fx, m.rx * fx, m.ry * fy, m.sy * fy};
}

bool is_identity(const qvTransform &m) { return m.sx == 1 && m.rx == 0 && m.ry == 0 && m.sy == 1; }

// The border's colour and opacity: a palette entry drawn opaque when the
// layer draws with pens into a palette picture, else the colour whose top
// byte is its transparency.
void border_colour(const qvLayer &layer, uint32_t *colour, int32_t *opacity) {
  const qvBGPic *pic = disp_globals().output;
  if (pic != nullptr && pic->palette != nullptr && layer.palettemode == PALETTEMODE_PEN) {
    *colour = pic->palette[layer.border.borderpen & 0xFF] & 0xFFFFFF;
    *opacity = 255;
    return;
  }
  *colour = layer.border.bordercolor & 0xFFFFFF;
  *opacity = 255 - static_cast<int32_t>(layer.border.bordercolor >> 24);
}

// Fades and filters a border mask (the image's alpha plane, at its size)
// and gives it to the placement.
void store_border(qvLayer *layer, qvLayerExtra *p, qvImage *border, int32_t dx, int32_t dy) {
  uint32_t colour = 0;
  int32_t opacity = 255;
  border_colour(*layer, &colour, &opacity);
  const int32_t width = border->width, height = border->height;
  if (opacity < 255) bmp_scale_alpha(border->alpha, border->alpha, height, opacity);
  layer_apply_filters(layer->filters, *border, width, height, true);
  img_move(&p->border, border);
  p->border_color = colour;
  p->border_dx = dx;
  p->border_dy = dy;
  p->border_width = width;
  p->border_height = height;
}

// Content drawn from a shape takes its border from the shape's outline,
// which stays sharp at any transformation.
int32_t border_from_outline(qvLayer *layer, qvLayerExtra *p, qvLayerOutlineFn outline) {
  qvLayerOutline o{};
  if (int32_t rc = outline(layer, p, std::max(layer->border.bordersize, 0), &o)) return rc;
  store_border(layer, p, &o.image, o.dx, o.dy);
  return 0;
}

// Content without mask, alpha channel or transparent pen.
bool opaque_content(qvVmState *L, qvLayer *layer) {
  qvLayerImageSet img{};
  if (layer_get_images(L, layer, layer->base, -1, 0, &img) != 0) return false;
  const qvImage &s = img.image;
  return s.mask == nullptr && s.alpha == nullptr && !(s.pixels != nullptr && s.has_transparent_pen);
}

}  // namespace

int32_t layer_calc_margin(const qvDisplayOptions &options, int32_t, int32_t, int32_t size) {
  // x' = sx x + ry y: the bounding box of a w x h rectangle transformed
  // about its centre is |sx| w + |ry| h wide; growing both sides by size
  // widens it by 2 size (|sx| + |ry|), half of which falls on the left.
  const qvTransform &m = options.matrix;
  return vm_double_to_int32(std::round(size * (std::fabs(m.sx) + std::fabs(m.ry))));
}

int32_t layer_make_border(qvVmState *L, qvLayer *layer, qvLayerExtra *p) {
  qvLayerImageSet img{};
  if (layer_get_images(L, layer, p, -1, LAYER_IMAGES_FILTERED | LAYER_IMAGES_TRANSFORMED, &img) != 0) return 0;
  const int32_t w = p->draw_width, h = p->draw_height;
  if (w <= 0 || h <= 0) return 0;
  int32_t t = std::max(layer->border.bordersize, 0);
  const qvTransform m = shown_matrix(*layer);
  if (!is_identity(m)) {
    qvDisplayOptions shown = layer->options;
    shown.matrix = m;
    t = layer_calc_margin(shown, w, h, t);
  }
  // Text borders up to size 7 are the text's own outline image, whatever
  // the placement holds; larger ones take the image method.
  const bool text_kind = layer_kind_has(layer->type, LAYER_TRAIT_TEXT);
  const bool image_kind = layer_kind_has(layer->type, LAYER_TRAIT_IMAGE);
  if (text_kind && layer->border.bordersize <= 7)
    if (qvLayerOutlineFn outline = layer_outline_maker(layer->type)) return border_from_outline(layer, p, outline);
  const bool native = (img_is_empty(p->xf) && !img.filtered) || layer->fx_native_border != 0;
  if (!text_kind && native && !image_kind)
    if (qvLayerOutlineFn outline = layer_outline_maker(layer->type)) return border_from_outline(layer, p, outline);
  // A turned opaque rectangle keeps straight, turned edges: the outline of
  // a box of its size.
  if (!text_kind && image_kind && (m.rx != 0 || m.ry != 0) && opaque_content(L, layer))
    if (qvLayerOutlineFn outline = layer_outline_maker(layer->type)) return border_from_outline(layer, p, outline);
  int32_t sx = 0, sy = 0;
  if (layer_kind_has(layer->type, LAYER_TRAIT_PART_OFFSET) && !img.filtered && img_is_empty(p->xf)) {
    sx = p->partx;
    sy = p->party;
  }
  const qvImage &s = img.image;
  const bool shaped = s.mask != nullptr || s.alpha != nullptr || (s.pixels != nullptr && s.has_transparent_pen);
  qvImage border{};
  if (!shaped) {
    border.alpha = bmp_alloc_alpha(w + 2 * t, h + 2 * t, 0, nullptr, 0);
    if (border.alpha != nullptr) bmp_fill_plane_rect(border.alpha, 0, 0, w + 2 * t, h + 2 * t, 255);
  } else {
    border.alpha = gfx_make_shadow_mask(s.alpha, s.mask, s.pixels, layer_image_pen(s), t, t / 3.0, sx, sy, w, h, 255,
                                        true, layer->border.bordersize > 3);
  }
  if (border.alpha == nullptr) return ERR_MEM;
  border.width = w + 2 * t;
  border.height = h + 2 * t;
  store_border(layer, p, &border, t, t);
  return 0;
}

qvBitmap *layer_make_shadow_mask(qvBitmap *shape, int32_t width, int32_t height, double radius, double sigma,
                                 int32_t opacity) {
  const int32_t kind = shape != nullptr ? shape->kind : BMP_KIND_RGB;
  qvBitmap *alpha = kind == BMP_KIND_ALPHA ? shape : nullptr;
  qvBitmap *mask = kind == BMP_KIND_MASK ? shape : nullptr;
  const auto value = static_cast<uint8_t>(std::clamp(opacity, 0, 255));
  return gfx_make_shadow_mask(alpha, mask, nullptr, -1, radius, sigma, 0, 0, width, height, value, false, false);
}

int32_t layer_make_filtered(qvVmState *L, qvLayer *layer, qvLayerExtra *p) {
  return layer_prepare_filtered(L, layer, p, true);
}
