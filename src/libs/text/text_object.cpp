#include "libs/text/text_object.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "display/layers/draw_tag_reader.h"
#include "display/layers/layer.h"
#include "display/layers/layer_content.h"
#include "display/window/display_object.h"
#include "display/window/draw_image.h"
#include "gfx/image/image_scale.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "text/fonts/font.h"
#include "text/render/text_layer.h"
#include "text/render/text_render.h"

namespace {

int32_t free_record(qvVmState *L, qvTextObject *object) {
  text_free_object_contents(L, object);
  std::free(object);
  return 0;
}

qvObjectListOf<qvTextObject, free_record> objects;

qvObjectRef ref_of(const qvTextObject *object) { return qvObjectRef{object->header.id, object->header.handle}; }

// Layers show objects by reference; retargeting them to the record itself
// keeps them pointing at it once the script's reference is gone.
bool shown_by_layers(qvTextObject *object) {
  return bgpic_layers_retarget_object(LAYER_TEXTOBJECT, ref_of(object), object);
}

int32_t copy_for_layers(qvVmState *L, void *object, qvObjectRef ref, int32_t, void **out) {
  qvTextObject *copy = nullptr;
  if (int32_t rc = text_copy_object(L, static_cast<const qvTextObject *>(object), &ref, &copy)) return rc;
  copy->detached = 1;
  *out = copy;
  return 0;
}

// The image planes of a render, owned until handed over.
struct qvOwnedImage {
  qvTextImage image{};
  ~qvOwnedImage() { img_free(&image.image); }
};

// The object's image is replaced. A text object's own rules: palette
// pixels are depth 8 and keep their transparent pen, anything else is
// depth 32 without one.
void install_image(qvTextObject *object, qvTextImage *made) {
  qvImage &image = made->image;
  image.depth = image.pixels != nullptr ? 8 : 32;
  if (image.pixels == nullptr) image.has_transparent_pen = false;
  img_move(&object->image, &image);
  *made = qvTextImage{};
}

// The object's text rendered at its base size from a scratch copy of its
// options (a replayed layout reads the stored wrap table and tab trace).
int32_t render_base(qvVmState *L, const qvTextObject *object, qvTextImage *out) {
  const qvTextOptions &stored = object->options->options;
  qvTextOptions o = stored;
  qvDisplayOptions display;
  qvDisplayStyle style;
  gfx_default_display_options(&display);
  gfx_default_display_style(&style);
  const int32_t rc = text_render(L, nullptr, &o, TEXT_MODE_OBJECT, object->palette_mode, &display, &style, 0, out);
  // Tables the render made where the stored options had none are its own.
  if (o.wraptable != stored.wraptable) std::free(o.wraptable);
  if (o.tabtrace != stored.tabtrace) std::free(o.tabtrace);
  return rc;
}

// A scalable font renders at a scale for the length of one render and is
// put back afterwards (it is shared by every text that uses it).
struct qvFontScaleScope {
  qvFont *font;
  double x, y;
  qvFontScaleScope(qvFont *f, double sx, double sy) : font(f), x(f->scale_x), y(f->scale_y) {
    font_set_scale(font, x * sx, y * sy);
  }
  ~qvFontScaleScope() { font_set_scale(font, x, y); }
  qvFontScaleScope(const qvFontScaleScope &) = delete;
  qvFontScaleScope &operator=(const qvFontScaleScope &) = delete;
};

// The text under the draw options. A scalable font renders the text again
// at the scale; other fonts' images are scaled to the size. A rotation
// turns the image. Offsets follow a scale and are 0 while rotated.
int32_t render_transformed(qvVmState *L, const qvTextObject *object, const qvDisplayOptions &draw, qvTextImage *out) {
  qvFont *font = object->options->options.style.font;
  const bool from_font = font != nullptr && font->scalable != 0 && (draw.scalex != 1 || draw.scaley != 1) &&
                         draw.scalex > 0 && draw.scaley > 0;
  qvOwnedImage base;
  if (from_font) {
    const qvFontScaleScope scope(font, draw.scalex, draw.scaley);
    if (int32_t rc = render_base(L, object, &base.image)) return rc;
  } else if (int32_t rc = render_base(L, object, &base.image)) {
    return rc;
  }
  const qvImage &b = base.image.image;
  int32_t width = draw.width > 0 && !from_font ? draw.width : b.width;
  int32_t height = draw.height > 0 && !from_font ? draw.height : b.height;
  const bool rotated = std::fmod(draw.rotate, 360.0) != 0;
  if (img_is_empty(b) || (!rotated && width == b.width && height == b.height)) {
    // The rendering is the image: it is handed over as it is.
    *out = base.image;
    base.image = qvTextImage{};
    return 0;
  }
  qvImage made{};
  int rc = 0;
  if (rotated) {
    // The turn alone when the font made the size.
    qvDisplayOptions turn = draw;
    if (from_font) gfx_make_transform(&turn.matrix, 0, 0, 0, 1, 1, draw.rotate, 0);
    int32_t x = 0, y = 0;
    rc = gfx_transform_copy(b, 0, 0, b.width, b.height, &x, &y, turn, &made, &width, &height);
  } else {
    rc = gfx_scale_image(b, 0, 0, nullptr, b.width, b.height, width, height, draw.smoothscale != 0, nullptr, &made);
  }
  // The new planes with the rendering's palette, depth and transparent pen.
  qvImage turned = b;
  turned.rgb = made.rgb, turned.pixels = made.pixels, turned.mask = made.mask, turned.alpha = made.alpha;
  turned.width = width;
  turned.height = height;
  turned.palette = nullptr;
  turned.owns_palette = false;
  if (rc == 0 && img_is_empty(turned)) rc = ERR_BITMAP;
  if (rc != 0) {
    img_free(&turned);
    return rc;
  }
  qvImage &rendered = base.image.image;
  std::swap(turned.palette, rendered.palette);
  std::swap(turned.owns_palette, rendered.owns_palette);
  *out = qvTextImage{turned, 0, 0};
  const qvTextImage &from = base.image;
  if (!rotated && from_font) {
    out->offset_x = from.offset_x;
    out->offset_y = from.offset_y;
  } else if (!rotated) {
    out->offset_x = static_cast<int32_t>(std::lround(from.offset_x * (static_cast<double>(width) / b.width)));
    out->offset_y = static_cast<int32_t>(std::lround(from.offset_y * (static_cast<double>(height) / b.height)));
  }
  return 0;
}

// A TEXTOBJECT layer under a scale, or under a scale turned by a whole
// angle (as the layers mark it in the options): text in a scalable font is
// rendered again at the layer's scale times the object's own, and then
// turned; any other matrix or font, and an object turned by itself,
// transform the object's image.
int32_t render_layer(qvVmState *L, qvLayer *layer, qvLayerExtra *p, const qvDisplayOptions &o, int32_t) {
  qvTextObject *t = nullptr;
  if (int32_t rc = text_get_object(L, layer->object, TEXTOBJ_DETACHED, &t)) return rc;
  const qvTransform &m = o.matrix;
  const qvFont *font = t->options->options.style.font;
  const bool pure_scale = m.rx == 0 && m.ry == 0 && m.sx > 0 && m.sy > 0;
  const bool turned = o.scaled_rotated != 0;
  if (!(pure_scale || turned) || font == nullptr || font->scalable == 0 || std::fmod(t->draw.rotate, 360.0) != 0)
    return layer_render_image(L, layer, p, o);
  qvDisplayOptions draw = t->draw;
  draw.width = draw.height = 0;
  draw.scalex *= turned ? o.scalex : m.sx;
  draw.scaley *= turned ? o.scaley : m.sy;
  draw.rotate = turned ? o.rotate : 0.0;
  draw.smoothscale = o.smoothscale;
  gfx_make_transform(&draw.matrix, 0, 0, t->base_width, draw.scalex, draw.scaley, draw.rotate, t->base_height);
  qvOwnedImage image;
  if (int32_t rc = render_transformed(L, t, draw, &image.image)) return rc;
  qvImage &made = image.image.image;
  const qvLayerExtra *base = layer->base;
  int32_t x = base->anchor_left, y = base->anchor_top;
  gfx_transform_bounds(x, y, base->width, base->height, o.anchorx, o.anchory, m, &x, &y, nullptr, nullptr);
  // The planes go to the placement, the palette only beside pens (else the
  // owned image frees it).
  qvImage planes = made;
  planes.owns_palette = made.pixels != nullptr && made.palette != nullptr;
  if (planes.owns_palette) {
    made.palette = nullptr;
    made.owns_palette = false;
  } else {
    planes.palette = nullptr;
  }
  img_move(&p->xf, &planes);
  p->left = x;
  p->top = y;
  p->draw_width = made.width;
  p->draw_height = made.height;
  made.rgb = made.mask = made.alpha = made.pixels = nullptr;
  return 0;
}

}  // namespace

qvTextObject **text_objects_head(void) { return objects.head(); }
qvTextObject *text_first_object(void) { return objects.first(); }
qvTextObject *text_next_object(const qvTextObject *object) { return decltype(objects)::next(object); }

namespace {

// What a lookup does with a text object its reference names: 0 to take
// it, kPassOver for a detached object the flags do not reach, or the error.
constexpr int32_t kPassOver = -1;
int32_t admit(qvVmState *L, qvTextObject *t, int32_t flags) {
  if ((flags & TEXTOBJ_DETACHED) == 0 && t->detached != 0) return kPassOver;
  if ((flags & TEXTOBJ_MODIFY) != 0) {
    if (t->header.lock_count != 0) return ERR_LOCKEDOBJ;
    if ((flags & TEXTOBJ_NO_COPY) == 0) {
      void *copy = nullptr;
      if (int32_t rc = bgpic_layers_copy_on_write_object(L, LAYER_TEXTOBJECT, ref_of(t), copy_for_layers, t, &copy))
        return rc;
    }
  }
  return 0;
}

}  // namespace

int32_t text_get_object(qvVmState *L, qvObjectRef ref, int32_t flags, qvTextObject **out) {
  *out = nullptr;
  int32_t rc = 0;
  qvTextObject *found = objects.find_if(ref, [&](qvTextObject &t) {
    rc = admit(L, &t, flags);
    return rc != kPassOver;
  });
  if (found != nullptr) {
    if (rc != 0) return rc;
    *out = found;
    return 0;
  }
  if (ref.handle != nullptr) return ERR_FINDARRAY;
  rt_set_error_arg(ref.id);
  return ERR_FINDTEXTOBJECT;
}

int32_t text_get_from(qvVmState *L, qvTextObject *first, int32_t flags, qvTextObject **out) {
  *out = nullptr;
  const int32_t rc = admit(L, first, flags);
  if (rc == kPassOver) return text_get_object(L, ref_of(first), flags, out);
  if (rc != 0) return rc;
  *out = first;
  return 0;
}

int32_t text_free_object(qvVmState *L, qvObjectRef ref, bool report) {
  qvTextObject *t = nullptr;
  if (int32_t rc = text_get_object(L, ref, TEXTOBJ_MODIFY | TEXTOBJ_NO_COPY, &t))
    return report || rc == ERR_LOCKEDOBJ ? rc : 0;
  if (shown_by_layers(t)) {
    // The layers keep showing it; the script can no longer reach it.
    objects.rename(t, qvObjectRef{0, t});
    t->detached = 1;
    return 0;
  }
  objects.free(L, t);
  return 0;
}

int32_t text_free_object_by_ref(qvVmState *L, qvObjectRef ref) {
  qvTextObject *t = nullptr;
  if (int32_t rc = text_get_object(L, ref, TEXTOBJ_DETACHED, &t)) return rc;
  objects.free(L, t);
  return 0;
}

void text_free_object_contents(qvVmState *L, qvTextObject *object) {
  img_free(&object->image);
  layer_free_text_record(object->options);
  object->options = nullptr;
  if (L != nullptr) rt_free_object_data(L, &object->header.data);
}

int32_t text_copy_object(qvVmState *L, const qvTextObject *source, qvObjectRef *ref, qvTextObject **out) {
  // The copy's own planes and palette; a text of blanks keeps its size
  // and depth.
  const qvImage &from = source->image;
  qvImage parts{};
  if (!img_is_empty(from)) {
    if (int32_t rc = img_crop(from, 0, 0, from.width, from.height, &parts)) return rc;
  } else {
    parts.width = from.width;
    parts.height = from.height;
    parts.depth = from.depth;
  }
  auto *copy = static_cast<qvTextObject *>(std::calloc(1, sizeof(qvTextObject)));
  if (copy != nullptr) copy->options = layer_copy_text_record(source->options->options);
  if (copy == nullptr || copy->options == nullptr ||
      (L != nullptr && rt_copy_object_data(L, source->header.data, &copy->header.data) != 0)) {
    if (copy != nullptr) layer_free_text_record(copy->options);
    std::free(copy);
    img_free(&parts);
    return ERR_MEM;
  }
  const bool automatic = ref->handle != nullptr;
  rt_list_init(&copy->header, TEXTOBJECT_TYPE, automatic ? 0 : ref->id, automatic);
  if (automatic) {
    copy->header.handle = copy;
    *ref = qvObjectRef{0, copy};
  }
  copy->image = parts;
  copy->offset_x = source->offset_x;
  copy->offset_y = source->offset_y;
  // The scale and rotation the copied image shows stay with it, so that
  // a later scale of the copy measures against the same text.
  copy->base_width = source->base_width;
  copy->base_height = source->base_height;
  copy->palette_mode = source->palette_mode;
  copy->draw = source->draw;
  objects.append(copy);
  if (out != nullptr) *out = copy;
  return 0;
}

void text_collect_detached(qvVmState *L) {
  for (qvTextObject *t = text_first_object(); t != nullptr;) {
    qvTextObject *next = text_next_object(t);
    if (t->detached != 0 && !bgpic_layers_find_object(LAYER_TEXTOBJECT, ref_of(t), nullptr, nullptr, nullptr))
      objects.free(L, t);
    t = next;
  }
}

void text_free_all_objects(qvVmState *L) { objects.free_all(L); }

int32_t text_create_object(qvVmState *L, qvObjectRef *ref, qvTextOptions *options, qvTextObject **out) {
  const bool automatic = ref->handle != nullptr;
  if (!automatic)
    if (int32_t rc = text_free_object(L, *ref, false)) return rc;
  qvDisplayOptions display;
  qvDisplayStyle style;
  gfx_default_display_options(&display);
  gfx_default_display_style(&style);
  const int32_t palette_mode = gfx_draw_palette_mode();
  qvOwnedImage image;
  if (int32_t rc = text_render(L, nullptr, options, TEXT_MODE_OBJECT, palette_mode, &display, &style, 0, &image.image))
    return rc;
  auto *t = static_cast<qvTextObject *>(std::calloc(1, sizeof(qvTextObject)));
  if (t != nullptr) t->options = layer_copy_text_record(*options);
  if (t == nullptr || t->options == nullptr) {
    std::free(t);
    return ERR_MEM;
  }
  rt_list_init(&t->header, TEXTOBJECT_TYPE, automatic ? 0 : ref->id, automatic);
  if (automatic) {
    t->header.handle = t;
    *ref = qvObjectRef{0, t};
  }
  t->offset_x = image.image.offset_x;
  t->offset_y = image.image.offset_y;
  install_image(t, &image.image);
  t->base_width = t->image.width;
  t->base_height = t->image.height;
  t->palette_mode = palette_mode;
  t->draw = display;
  objects.append(t);
  if (out != nullptr) *out = t;
  return 0;
}

int32_t text_transform_object(qvVmState *L, qvObjectRef ref, const qvTextTransform &change) {
  qvTextObject *t = nullptr;
  if (int32_t rc = text_get_object(L, ref, TEXTOBJ_MODIFY, &t)) return rc;
  // The new options go in only together with the image rendered from them.
  qvDisplayOptions draw = t->draw;
  if (change.rotate) {
    draw.rotate = std::fmod(change.angle, 360.0);
  } else {
    draw.width = change.width;
    draw.height = change.height;
    draw.scalex = t->base_width != 0 ? static_cast<double>(change.width) / t->base_width : 1.0;
    draw.scaley = t->base_height != 0 ? static_cast<double>(change.height) / t->base_height : 1.0;
  }
  draw.smoothscale = change.smooth;
  gfx_make_transform(&draw.matrix, draw.width, draw.height, t->base_width, draw.scalex, draw.scaley, draw.rotate,
                     t->base_height);
  draw.scaled_rotated = draw.rotate != 0 && (draw.scalex != 1 || draw.scaley != 1) ? 1 : 0;
  qvOwnedImage image;
  if (int32_t rc = render_transformed(L, t, draw, &image.image)) return rc;
  t->offset_x = image.image.offset_x;
  t->offset_y = image.image.offset_y;
  install_image(t, &image.image);
  t->draw = draw;
  return 0;
}

int32_t text_display_object(qvVmState *L, qvObjectRef ref, int32_t x, int32_t y, int32_t tags_arg) {
  qvTextObject *t = nullptr;
  if (int32_t rc = text_get_object(L, ref, 0, &t)) return rc;
  const qvImage &image = t->image;
  if (img_is_empty(image)) return 0;  // a text of blanks only
  qvDisplayOptions options;
  qvDisplayStyle style;
  const int32_t smooth = t->options != nullptr && (t->options->options.style.style & TEXT_STYLE_ANTIALIAS) != 0;
  if (int32_t rc = disp_read_display_options(L, tags_arg, image.width, image.height, image.width, image.height, smooth,
                                             &options, &style, DRAWTAGS_DEFAULTS))
    return rc;
  // Special coordinates place the image; the text's own offsets follow.
  qvDisplayObject args{};
  args.kind = DISPOBJ_TEXTOBJECT;
  args.ref = ref;
  args.x = gfx_resolve_x(x, image.width, 0, options.anchorx) + t->offset_x;
  args.y = gfx_resolve_y(y, image.height, 0, options.anchory) + t->offset_y;
  args.options = &options;
  args.style = &style;
  return gfx_display_object(args);
}

int32_t text_object_count(void) {
  int32_t n = 0;
  for (const qvTextObject *t = text_first_object(); t != nullptr; t = text_next_object(t)) ++n;
  return n;
}

int32_t text_object_image(qvObjectHeader *object, int32_t flags, int32_t, qvShownImage *out) {
  qvTextObject *t = nullptr;
  // A copy made for the layers takes the object's user data, which lives in
  // the script's state; slots run on the main thread, whose state that is.
  if (int32_t rc = text_get_from(rt_main_state(), reinterpret_cast<qvTextObject *>(object),
                                 flags & (TEXTOBJ_MODIFY | TEXTOBJ_DETACHED | TEXTOBJ_NO_COPY), &t))
    return rc;
  out->object = t;
  out->image = t->image;
  out->image.owns_palette = false;
  out->offset_x = t->offset_x;
  out->offset_y = t->offset_y;
  out->own = &t->image;
  return 0;
}

void text_object_install_seams(bool on) {
  layer_set_collector(LAYER_COLLECT_TEXTS, on ? text_collect_detached : nullptr);
  qvLayerKindOps ops;
  if (on) ops.render = render_layer;
  layer_register_kind(LAYER_TEXTOBJECT, ops);
}
