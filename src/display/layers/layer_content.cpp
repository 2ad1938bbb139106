#include "display/layers/layer_content.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "display/layer_services.h"
#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_index.h"
#include "display/layers/layer_position.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_display.h"
#include "display/window/display.h"
#include "display/window/display_geometry.h"
#include "display/window/display_object.h"
#include "display/window/display_refresh.h"
#include "gfx/image/image_scale.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/clip_transform.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"
#include "vm/vm_number.h"

namespace {

// The kinds' records, by type; an unused slot holds every member NULL.
struct qvKindSlot {
  uint32_t type;
  bool used;
  qvLayerKindOps ops;
};
qvKindSlot kinds[32] = {};
const qvLayerKindOps kNoOps{};

// The traits and rows of the kinds numbered below LAYER_KIND_SLOTS, by
// number, so that the compositor's checks of every layer read one word.
struct qvKindTable {
  uint32_t traits[LAYER_KIND_SLOTS];
  int8_t row[LAYER_KIND_SLOTS];  // index in kLayerKinds, -1 none
};
constexpr qvKindTable system_kinds() {
  qvKindTable t{};
  for (uint32_t i = 0; i < LAYER_KIND_SLOTS; ++i) t.row[i] = -1;
  for (size_t i = 0; i < std::size(kLayerKinds); ++i) {
    t.traits[kLayerKinds[i].type] = kLayerKinds[i].traits;
    t.row[kLayerKinds[i].type] = static_cast<int8_t>(i);
  }
  return t;
}
constexpr qvKindTable kSystemKinds = system_kinds();
// The system's traits with those the registered records add.
qvKindTable kind_table = kSystemKinds;

bool is_empty(const qvLayerKindOps &o) {
  return o.render == nullptr && o.copy_object == nullptr && o.style_fields == nullptr && o.style_keys == nullptr &&
         o.outline == nullptr && o.convert == nullptr && o.record_keys.read == nullptr &&
         o.record_keys.rebuild == nullptr && o.attribute == nullptr && o.traits == 0;
}

void set_record_traits(uint32_t type, uint32_t traits) {
  if (type < LAYER_KIND_SLOTS) kind_table.traits[type] = kSystemKinds.traits[type] | traits;
}

const qvLayerKindOps &ops_of(uint32_t type) {
  for (const qvKindSlot &k : kinds)
    if (k.used && k.type == type) return k.ops;
  return kNoOps;
}

qvLayerRenderFn renderer_of(uint32_t type) { return ops_of(type).render; }

// An image as it is drawn into: another holder's planes, with the palette,
// depth and size the drawing goes by.
qvImage drawn(const qvImage &planes, const uint32_t *palette, int32_t depth, int32_t width, int32_t height) {
  qvImage image = planes;
  image.palette = const_cast<uint32_t *>(palette);
  image.owns_palette = false;
  image.depth = depth;
  image.width = width;
  image.height = height;
  return image;
}

// A copy of one of a placement's images at the size of its planes (an
// effect image has no content size of its own); an empty image stays
// empty.
int32_t copy_image(const qvImage &from, qvImage *to) {
  const qvBitmap *first = from.rgb != nullptr      ? from.rgb
                          : from.pixels != nullptr ? from.pixels
                          : from.alpha != nullptr  ? from.alpha
                                                   : from.mask;
  *to = qvImage{};
  if (first == nullptr) return 0;
  return img_crop(from, 0, 0, first->width, first->height, to);
}

void clear_images(qvLayerExtra *p) {
  for (qvImage *image : {&p->image, &p->xf, &p->flt, &p->border, &p->shadow}) *image = qvImage{};
}

int32_t copy_images(const qvLayerExtra *from, qvLayerExtra *to) {
  if (int32_t rc = copy_image(from->image, &to->image)) return rc;
  if (int32_t rc = copy_image(from->xf, &to->xf)) return rc;
  if (int32_t rc = copy_image(from->flt, &to->flt)) return rc;
  if (int32_t rc = copy_image(from->border, &to->border)) return rc;
  if (int32_t rc = copy_image(from->shadow, &to->shadow)) return rc;
  if (from->clipregion != nullptr && from->clipregion->transformed != 0) {
    const qvClipRegion *r = from->clipregion;
    to->clipregion = gfx_clip_region_transform(r, qvTransform{1, 0, 0, 1}, 0, 0, 1, 1);
    if (to->clipregion == nullptr) return ERR_MEM;
  }
  return 0;
}

double det_of(const qvTransform &m) { return m.sx * m.sy - m.rx * m.ry; }

// The content of an image kind (its own images, or the object's) under
// the options' matrix into the placement's transformed images.
int32_t render_image_kind(qvVmState *L, qvLayer *layer, qvLayerExtra *p, const qvDisplayOptions &o) {
  qvLayerImageSet img{};
  if (int32_t rc = layer_get_images(L, layer, layer->base, -1, 0, &img)) return rc;
  const qvLayerExtra *base = layer->base;
  const bool part = layer_kind_has(layer->type, LAYER_TRAIT_PART_OFFSET);
  const int32_t sx = part ? base->partx : 0;
  const int32_t sy = part ? base->party : 0;
  int32_t x = base->anchor_left, y = base->anchor_top, tw = 0, th = 0;
  qvImage out{};
  const qvImage &from = img.image;
  // A vector anim's frame is drawn anew by its picture source at the
  // layer's size, unless the layer holds images of its own.
  qvShownImage shown{};
  if (layer->type == LAYER_ANIM && img_is_empty(base->image) &&
      gfx_lookup_image(DISPOBJ_ANIM, layer->object, OBJGET_DETACHED | OBJGET_HARDWARE, base->partx, &shown) != 0)
    shown = qvShownImage{};
  qvImageSource *source = shown.vector != 0 && shown.image.rgb == from.rgb ? shown.source : nullptr;
  if (int32_t rc = gfx_transform_copy(source, from, sx, sy, base->width, base->height, &x, &y, o, &out, &tw, &th))
    return rc;
  if (from.pixels != nullptr && from.palette != nullptr) {
    out.palette = static_cast<uint32_t *>(std::malloc(256 * sizeof(uint32_t)));
    if (out.palette == nullptr) {
      img_free(&out);
      return ERR_MEM;
    }
    std::memcpy(out.palette, from.palette, 256 * sizeof(uint32_t));
    out.owns_palette = true;
  }
  img_move(&p->xf, &out);
  p->left = x;
  p->top = y;
  p->draw_width = tw;
  p->draw_height = th;
  return 0;
}

int32_t render_content(qvVmState *L, qvLayer *layer, qvLayerExtra *p, const qvDisplayOptions &o, int32_t flags) {
  // A matrix without an inverse collapses the content: nothing shows.
  if (!std::isfinite(det_of(o.matrix)) || det_of(o.matrix) == 0) {
    p->draw_width = p->draw_height = 0;
    return 0;
  }
  if (qvLayerRenderFn render = renderer_of(layer->type)) return render(L, layer, p, o, flags);
  // Content a layer holds as images (of any kind without a renderer of
  // its own) is transformed as an image.
  const qvLayerExtra *b = layer->base;
  if (layer_kind_has(layer->type, LAYER_TRAIT_SHOWS_IMAGE) || !img_is_empty(b->image) || b->image.alpha != nullptr)
    return render_image_kind(L, layer, p, o);
  return ERR_WRONGUSAGE;
}

void free_unused(qvLayer *layer, qvLayerExtra *old_sized, qvLayerExtra *old_shown) {
  auto used = [&](const qvLayerExtra *p) { return p == layer->base || p == layer->sized || p == layer->shown; };
  if (old_shown != nullptr && !used(old_shown)) layer_free_content(old_shown);
  if (old_sized != nullptr && old_sized != old_shown && !used(old_sized)) layer_free_content(old_sized);
}

double scale_x_of(const qvDisplay *d) { return d != nullptr && d->scale_x > 0 ? d->scale_x : 1.0; }
double scale_y_of(const qvDisplay *d) { return d != nullptr && d->scale_y > 0 ? d->scale_y : 1.0; }

constexpr double kDegree = 0.017453292519943295;

// The sines and cosines of the whole angles 0..360, exact where they are
// 0 or 1 in magnitude.
struct WholeAngles {
  double sine[361], cosine[361];
  WholeAngles() {
    for (int i = 0; i <= 360; i++) {
      sine[i] = i % 180 == 0 ? 0.0 : i % 90 == 0 ? (i == 90 ? 1.0 : -1.0) : std::sin(i * kDegree);
      cosine[i] = i % 180 == 90 ? 0.0 : i % 180 == 0 ? (i % 360 == 0 ? 1.0 : -1.0) : std::cos(i * kDegree);
    }
  }
};

bool near(double a, double b) { return std::fabs(a - b) <= 1e-4; }

}  // namespace

bool layer_text_native_rotation(const qvTransform &m, double *scalex, double *scaley, double *rotate) {
  static const WholeAngles angles;
  if (m.rx == 0 && m.ry == 0) return false;
  for (int i = 0; i <= 360; i++) {
    const double s = angles.sine[i], c = angles.cosine[i];
    if (s == 0) continue;  // no rotation terms at 0 and 180 degrees
    const double o = m.rx / s, u = -m.ry / s;
    if (!(o > 0 && u > 0)) continue;  // a mirror is turned as an image
    if (c != 0 ? !(near(m.sx / c, o) && near(m.sy / c, u)) : !(near(m.sx, 0) && near(m.sy, 0))) continue;
    // A turn without a scale is the image's turn.
    if (near(o, 1) && near(u, 1)) return false;
    *scalex = o;
    *scaley = u;
    // The matrix turns by -i in the transform's own sense of angles.
    *rotate = i == 360 ? 0 : 360 - i;
    return true;
  }
  return false;
}

int32_t layer_is_shape_type(uint32_t type) { return layer_kind_has(type, LAYER_TRAIT_SHAPE) ? 1 : 0; }

qvLayerExtra *layer_copy_content(uint32_t type, const qvLayerExtra *record, bool clear_part, bool with_images) {
  auto *copy = static_cast<qvLayerExtra *>(std::malloc(sizeof(qvLayerExtra)));
  if (copy == nullptr) return nullptr;
  *copy = *record;
  clear_images(copy);
  copy->content = nullptr;
  copy->image_source = nullptr;
  copy->border_width = copy->border_height = copy->border_dx = copy->border_dy = 0;
  // A transformed clip region belongs to its placement.
  if (copy->clipregion != nullptr && copy->clipregion->transformed != 0) copy->clipregion = nullptr;
  if (clear_part && layer_kind_has(type, LAYER_TRAIT_PART_FIELDS)) copy->partx = copy->party = 0;
  if (record->content != nullptr && (copy->content = record->content->ops->copy(record->content)) == nullptr) {
    std::free(copy);
    return nullptr;
  }
  if (with_images) {
    copy->border_width = record->border_width;
    copy->border_height = record->border_height;
    copy->border_dx = record->border_dx;
    copy->border_dy = record->border_dy;
    copy->image_source = record->image_source;
    if (copy_images(record, copy) != 0) {
      layer_free_content(copy);
      return nullptr;
    }
  }
  return copy;
}

void layer_free_content(qvLayerExtra *record) { layer_free_extra(record); }

void layer_scale_rect(int32_t x, int32_t y, int32_t width, int32_t height, double fx, double fy, int32_t *out_x,
                      int32_t *out_y, int32_t *out_width, int32_t *out_height) {
  const int32_t nx = vm_double_to_int32(std::round(x * fx)), ny = vm_double_to_int32(std::round(y * fy));
  *out_x = nx;
  *out_y = ny;
  *out_width = vm_double_to_int32(std::round((x + width - 1) * fx)) - nx + 1;
  *out_height = vm_double_to_int32(std::round((y + height - 1) * fy)) - ny + 1;
}

bool layer_display_scales(const qvLayer *) {
  const qvDisplay *d = disp_globals().current;
  if (d == nullptr || d->scale_flags.layerscale == 0 || d->scale_width <= 0 || d->scale_height <= 0) return false;
  if (disp_globals().output != d->bgpic) return false;
  return scale_x_of(d) != 1.0 || scale_y_of(d) != 1.0;
}

int32_t layer_transform(qvVmState *L, qvLayer *layer, int32_t flags) {
  const bool shown = (flags & LAYER_XF_SHOWN) != 0;
  const qvDisplay *d = disp_globals().current;
  qvDisplayOptions o = layer->options;
  const double fx = shown ? scale_x_of(d) : 1.0, fy = shown ? scale_y_of(d) : 1.0;
  if (shown) {
    o.matrix.sx *= fx;
    o.matrix.ry *= fx;
    o.matrix.rx *= fy;
    o.matrix.sy *= fy;
    if (d != nullptr) o.smoothscale = d->x11.smooth_scale;
  }
  // Turned and scaled text (printed or a text object's) is drawn by its
  // renderer from the font at the scale and turned afterwards; any other
  // turn is the image's.
  if (layer_kind_has(layer->type, LAYER_TRAIT_TEXT)) {
    double tx = 1, ty = 1, angle = 0;
    o.scaled_rotated = 0;
    if (layer_text_native_rotation(layer->options.matrix, &tx, &ty, &angle)) {
      o.scaled_rotated = 1;
      o.scalex = tx * fx;
      o.scaley = ty * fy;
      o.rotate = angle;
    }
  }
  qvLayerExtra *const old_sized = layer->sized, *const old_shown = layer->shown;
  qvLayerExtra *base = layer->base;
  const qvTransform &m = layer->options.matrix;
  // The anchor point stays where it is under the layer's own matrix.
  const double ox = base->anchor_left + base->width * layer->anchorx;
  const double oy = base->anchor_top + base->height * layer->anchory;
  qvLayerExtra *made = nullptr;
  if (shown || !gfx_matrix_is_identity(o.matrix)) {
    made = layer_copy_content(layer->type, base, false, false);
    if (made == nullptr) return ERR_MEM;
    if (int32_t rc = render_content(L, layer, made, o, flags)) {
      layer_free_content(made);
      return rc;
    }
    if (shown) {
      // Where sized lies, at the display's scale.
      const qvLayerExtra *s = layer->sized;
      made->x = static_cast<int32_t>(s->x * fx);
      made->y = static_cast<int32_t>(s->y * fy);
      made->anchor_left = static_cast<int32_t>(s->anchor_left * fx);
      made->anchor_top = static_cast<int32_t>(s->anchor_top * fy);
      made->left = static_cast<int32_t>(s->left * fx);
      made->top = static_cast<int32_t>(s->top * fy);
    }
    if (base->clipregion != nullptr) {
      const bool keep = layer->nocliptransform != 0;
      made->clipregion = keep && !shown ? base->clipregion
                                        : gfx_clip_region_transform(base->clipregion,
                                                                    keep ? qvTransform{1, 0, 0, 1} : m, ox, oy, fx, fy);
      if (made->clipregion == nullptr) {
        layer_free_content(made);
        return ERR_MEM;
      }
    }
  }
  if (shown) {
    layer->shown = made;
    free_unused(layer, nullptr, old_shown);
    layer_index_update(layer);
    return 0;
  }
  layer->sized = made != nullptr ? made : base;
  layer->shown = layer->sized;
  if (layer_display_scales(layer)) {
    if (int32_t rc = layer_transform(L, layer, flags | LAYER_XF_SHOWN)) {
      if (made != nullptr) layer_free_content(made);
      layer->sized = old_sized;
      layer->shown = old_shown;
      return rc;
    }
  }
  free_unused(layer, old_sized, old_shown);
  layer_index_update(layer);
  return 0;
}

int32_t layer_retransform(qvVmState *L, qvLayer *layer) { return layer_transform(L, layer, LAYER_XF_IMAGES); }

void layer_sync_shown_position(qvLayer *layer) {
  if (layer->shown == layer->sized) return;
  const qvDisplay *d = disp_globals().current;
  const double fx = scale_x_of(d), fy = scale_y_of(d);
  qvLayerExtra *s = layer->sized, *p = layer->shown;
  // The shown record keeps its own size; only its place follows.
  const int32_t left = static_cast<int32_t>(s->left * fx), top = static_cast<int32_t>(s->top * fy);
  p->x = static_cast<int32_t>(s->x * fx);
  p->y = static_cast<int32_t>(s->y * fy);
  p->anchor_left = static_cast<int32_t>(s->anchor_left * fx);
  p->anchor_top = static_cast<int32_t>(s->anchor_top * fy);
  p->left = left;
  p->top = top;
}

int32_t layer_render_image(qvVmState *L, qvLayer *layer, qvLayerExtra *placement, const qvDisplayOptions &options) {
  return render_image_kind(L, layer, placement, options);
}

int32_t layer_render_base(qvVmState *L, qvLayer *layer) {
  qvLayerRenderFn render = renderer_of(layer->type);
  if (render == nullptr) return ERR_WRONGUSAGE;
  qvDisplayOptions o = layer->options;
  o.matrix = qvTransform{1, 0, 0, 1};
  qvLayerExtra *b = layer->base;
  if (int32_t rc = render(L, layer, b, o, 0)) return rc;
  b->anchor_left = b->left;
  b->anchor_top = b->top;
  return 0;
}

int32_t layer_retransform_all(qvDisplay *display) {
  qvDisplay *const saved = disp_globals().current;
  qvBGPic *const saved_output = disp_globals().output;
  disp_globals().current = display;
  disp_globals().output = display->bgpic;
  layer_index_invalidate();
  int32_t rc = 0;
  for (qvLayer &l : layer_walk(display->bgpic)) {
    if (l.type != LAYER_NOOBJECT) rc = layer_transform(nullptr, &l, LAYER_XF_IMAGES);
    if (rc != 0) break;
  }
  disp_globals().current = saved;
  disp_globals().output = saved_output;
  return rc;
}

namespace {

bool has_transformed_images(const qvLayerExtra *p) {
  return p->xf.rgb != nullptr || p->xf.mask != nullptr || p->xf.alpha != nullptr || p->xf.pixels != nullptr;
}

// A new empty bitmap of the kind of `like` (NULL for none).
bool alloc_like(const qvBitmap *like, int32_t width, int32_t height, qvBitmap **out) {
  *out = nullptr;
  if (like == nullptr) return true;
  switch (like->kind) {
    case BMP_KIND_RGB:
      *out = bmp_alloc_rgb(width, height, 0, nullptr);
      break;
    case BMP_KIND_MASK:
      *out = bmp_alloc_mask(nullptr, width, height, 1, nullptr, 0);
      break;
    case BMP_KIND_ALPHA:
      *out = bmp_alloc_alpha(width, height, 1, nullptr, 0);
      break;
    default:
      *out = bmp_alloc_palette(width, height, 1);
      break;
  }
  return *out != nullptr;
}

// New empty planes of the kinds `like` has, at the size, into the planes
// of `out` (which holds none); false and nothing made when memory runs
// out.
bool planes_like(const qvImage &like, int32_t width, int32_t height, qvImage *out) {
  qvImage made{};
  if (!alloc_like(like.rgb, width, height, &made.rgb) || !alloc_like(like.mask, width, height, &made.mask) ||
      !alloc_like(like.alpha, width, height, &made.alpha) || !alloc_like(like.pixels, width, height, &made.pixels)) {
    img_free(&made);
    return false;
  }
  made.width = width;
  made.height = height;
  img_take_planes(out, made);
  return true;
}

// The transformed buffers a display-scaled placement had, made anew for
// `sized` at its own drawn size (a job drawing into the layer is told
// instead: it makes its own).
int32_t give_sized_buffers(qvLayer *layer, const qvLayerExtra *own) {
  qvLayerExtra *s = layer->sized;
  if (s == layer->base || !has_transformed_images(own) || has_transformed_images(s)) return 0;
  if (layer_async_drawn(layer)) {
    layer_notify_async(1, layer);
    return 0;
  }
  const int32_t w = s->draw_width > 0 ? s->draw_width : 1, h = s->draw_height > 0 ? s->draw_height : 1;
  return planes_like(own->xf, w, h, &s->xf) ? 0 : ERR_MEM;
}

}  // namespace

int32_t layer_unscale_bgpic(qvDisplay *display) {
  qvBGPic *pic = display->bgpic;
  if (pic == nullptr) return 0;
  if (pic->shown != pic->sized) {
    bgpic_replace_shown(pic, pic->sized);
    // The display's background copies follow the picture's new shown size.
    if (display->pic.rgb != nullptr || display->pic.pixels != nullptr)
      if (int32_t rc = bgpic_set_display_background(display, pic)) return rc;
  }
  int32_t rc = 0;
  for (qvLayer &l : layer_walk(pic)) {
    if (l.shown == l.sized || l.shown == l.base) continue;
    qvLayerExtra *own = l.shown;
    l.shown = l.sized;
    if (rc == 0) rc = give_sized_buffers(&l, own);
    layer_free_content(own);
  }
  return rc;
}

namespace {

// Content rendered from a record (text, shapes, paths) is drawn into as
// the image it was rendered to, untransformed: the layer keeps that image
// as a brush layer holding its own images, and its record goes. Without
// an image the layer gets an empty one of its size.
int32_t become_brush_layer(qvVmState *L, qvLayer *layer) {
  qvLayerExtra *b = layer->base;
  if (img_is_empty(b->image)) {
    const int32_t w = b->width > 0 ? b->width : 1, h = b->height > 0 ? b->height : 1;
    b->image.rgb = bmp_alloc_rgb(w, h, 0, nullptr);
    if (b->image.rgb == nullptr) return ERR_BITMAP;
    bmp_fill_rect(b->image.rgb, 0, 0, w, h, 0);
    b->width = b->draw_width = b->image.width = w;
    b->height = b->draw_height = b->image.height = h;
  }
  b->content->ops->free(b->content);
  b->content = nullptr;
  img_free(&b->xf);
  img_free(&b->flt);
  b->partx = b->party = 0;
  layer->type = LAYER_BRUSH;
  layer->object = layer->source = qvObjectRef{};
  if (b->image.pixels == nullptr) layer->transparentpen = -1;
  // The transformed placements are made again from the image.
  return layer_transform(L, layer, LAYER_XF_IMAGES);
}

// The private copy of a picture a layer draws into: detached (the layer's
// alone), entered under a handle of its own.
int32_t copy_bgpic_for_layer(qvVmState *L, void *object, qvObjectRef, int32_t, void **out) {
  qvBGPic *copy = nullptr;
  if (int32_t rc = bgpic_copy(static_cast<const qvBGPic *>(object), &copy)) return rc;
  if (int32_t rc = bgpic_insert(L, copy, 0, true)) {
    bgpic_free_record(copy);
    return rc;
  }
  copy->detached = 1;
  *out = copy;
  return 0;
}

// A part of a picture without images of its own is drawn into the layer's
// copy of the picture, at its own size: the copy is no longer rendered
// from a fill or a source.
int32_t open_bgpic_part(qvVmState *L, qvLayer *layer, qvLayerDrawImage *out) {
  qvBGPic *pic = nullptr;
  const bool script_owns = bgpic_get(layer->object, 0, &pic) == 0;
  if (!script_owns)
    if (int32_t rc = bgpic_get(layer->object, BGPIC_GET_DETACHED, &pic)) return rc;
  if (int32_t rc = layer_detach_object(L, layer, LAYER_BGPICPART, pic, script_owns ? 0 : 1, copy_bgpic_for_layer))
    return rc;
  if (int32_t rc = bgpic_get(layer->object, BGPIC_GET_DETACHED, &pic)) return rc;
  pic->vector = 0;
  if (pic->image_source != nullptr) {
    plugin_image_release(pic->image_source);
    pic->image_source = nullptr;
  }
  if (pic->sized != pic->base) bgpic_replace_sized(pic, pic->base);
  qvImage *b = pic->base;
  *out = qvLayerDrawImage{drawn(*b, pic->palette, pic->depth, b->width, b->height), b};
  return 0;
}

}  // namespace

int32_t layer_open_for_drawing(qvVmState *L, qvLayer *layer, int32_t, qvLayerDrawImage *out) {
  *out = qvLayerDrawImage{};
  // A job drawing into the layer holds its images.
  if (layer_async_drawn(layer)) return ERR_RENDERADLAYER;
  if (layer_kind_has(layer->type, LAYER_TRAIT_PLAYED)) return ERR_VIDEOLAYER;
  if (layer->base->content != nullptr && renderer_of(layer->type) != nullptr)
    if (int32_t rc = become_brush_layer(L, layer)) return rc;
  qvLayerExtra *b = layer->base;
  if (!img_is_empty(b->image)) {
    // Content the layer holds itself is its own to draw into.
    *out = qvLayerDrawImage{drawn(b->image, b->image.palette, layer->palettedepth, b->width, b->height), &b->image};
    return 0;
  }
  if (layer->type == LAYER_BGPICPART) return open_bgpic_part(L, layer, out);
  if (layer->type != LAYER_BRUSH && layer->type != LAYER_BRUSHPART) return ERR_WRONGUSAGE;
  qvShownImage img{};
  const bool script_owns = gfx_lookup_image(DISPOBJ_BRUSH, layer->object, 0, -1, &img) == 0;
  if (!script_owns)
    if (int32_t rc = gfx_lookup_image(DISPOBJ_BRUSH, layer->object, OBJGET_DETACHED, -1, &img)) return rc;
  qvLayerObjectCopyFn copy = ops_of(LAYER_BRUSH).copy_object;
  if (copy == nullptr) return ERR_WRONGUSAGE;
  if (int32_t rc = layer_detach_object(L, layer, LAYER_BRUSH, img.object, script_owns ? 0 : 1, copy)) return rc;
  if (int32_t rc = gfx_lookup_image(DISPOBJ_BRUSH, layer->object, OBJGET_DETACHED, -1, &img)) return rc;
  const qvImage &shown = img.image;
  *out = qvLayerDrawImage{drawn(img_of_planes(shown.rgb, shown.pixels, shown.mask, shown.alpha), shown.palette,
                                shown.depth, shown.width, shown.height),
                          img.own};
  return 0;
}

namespace {

// The image's planes made anew, empty, at the size; its palette stays.
// False (and the image as it was) when memory runs out.
bool remake(qvImage *image, int32_t width, int32_t height) {
  qvImage made{};
  if (!planes_like(*image, width, height, &made)) return false;
  made.palette = image->palette;
  made.owns_palette = image->owns_palette;
  made.depth = image->depth;
  made.has_transparent_pen = image->has_transparent_pen;
  made.transparent_pen = image->transparent_pen;
  image->palette = nullptr;
  image->owns_palette = false;
  img_move(image, &made);
  return true;
}

}  // namespace

int32_t layer_place_content(qvVmState *L, qvLayer *layer, const qvLayerOldRect &old, int32_t x, int32_t y,
                            int32_t width, int32_t height, const qvImage *images, int32_t palette_depth,
                            int32_t transparent_pen, int32_t flags) {
  qvLayerExtra *p = layer->shown;
  layer->transparentpen = transparent_pen;
  layer->palettedepth = palette_depth;
  p->draw_width = width;
  p->draw_height = height;
  if (layer->type != LAYER_LINE) {
    p->left = x - static_cast<int32_t>(width * layer->anchorx);
    p->top = y - static_cast<int32_t>(height * layer->anchory);
  } else if ((flags & LAYER_PLACE_KEEP_LINE_CORNER) == 0) {
    p->left = x;
    p->top = y;
  }
  if (images != nullptr) {
    img_free(&p->image);
    p->image = *images;
    p->image.owns_palette = images->palette != nullptr;
    p->width = p->image.width = width;
    p->height = p->image.height = height;
  } else if (layer_async_drawn(layer)) {
    // The job drawing into the layer makes its buffers itself.
    layer_notify_async(1, layer);
  } else {
    if (!remake(&p->xf, width, height)) return ERR_MEM;
  }
  img_free(&p->flt);
  img_free(&p->border);
  img_free(&p->shadow);
  if (layer->hidden != 0 || layer->deferred != 0 || old.no_refresh != 0) return 0;
  int32_t rx = 0, ry = 0, rw = 0, rh = 0;
  layer_get_bounds(L, layer, p, &rx, &ry, &rw, &rh);
  if (old.width >= 0) layer_rect_union(&rx, &ry, &rw, &rh, old.x, old.y, old.width, old.height);
  return layer_refresh_rect(L, rx, ry, rw, rh);
}

void layer_register_kind(uint32_t type, const qvLayerKindOps &ops) {
  set_record_traits(type, ops.traits);
  for (qvKindSlot &k : kinds)
    if (k.used && k.type == type) {
      k = is_empty(ops) ? qvKindSlot{} : qvKindSlot{type, true, ops};
      return;
    }
  if (is_empty(ops)) return;
  for (qvKindSlot &k : kinds)
    if (!k.used) {
      k = qvKindSlot{type, true, ops};
      return;
    }
  // More kinds than slots is a fault of the program's making, found by the
  // first test that registers them.
  std::abort();
}

const qvLayerKindOps &layer_kind_ops(uint32_t type) { return ops_of(type); }

bool layer_kind_has(uint32_t type, uint32_t traits) {
  const uint32_t own = type < LAYER_KIND_SLOTS ? kind_table.traits[type] : ops_of(type).traits;
  return (own & traits) == traits;
}

const qvLayerKindFacts *layer_kind_facts(uint32_t type) {
  if (type >= LAYER_KIND_SLOTS || kSystemKinds.row[type] < 0) return nullptr;
  return &kLayerKinds[kSystemKinds.row[type]];
}

qvLayerStyleFieldsFn layer_style_fields(uint32_t type) { return ops_of(type).style_fields; }

qvLayerStyleKeysFn layer_style_keys(uint32_t type) { return ops_of(type).style_keys; }

qvLayerOutlineFn layer_outline_maker(uint32_t type) {
  if (qvLayerOutlineFn own = ops_of(type).outline) return own;
  if (!layer_kind_has(type, LAYER_TRAIT_IMAGE)) return nullptr;
  qvLayerOutlineFn shared = layer_services().image_outline;
  return shared != layer_no_outline ? shared : nullptr;
}

const qvLayerStyleKeyOps *layer_record_key_ops(uint32_t type) {
  const qvLayerKindOps &o = ops_of(type);
  return o.record_keys.read != nullptr && o.record_keys.rebuild != nullptr ? &o.record_keys : nullptr;
}

qvLayerAttributeFn layer_attribute_reader(uint32_t type) { return ops_of(type).attribute; }

qvLayerConvertFn layer_converter(uint32_t type) { return ops_of(type).convert; }
