/*
 * Keeps printed text as layers that can be rendered again at any time. text_insert_layer copies
 * the layout options into a record, hangs it on a placement and passes that with the finished
 * image to layer_new. Once text_install_layers has registered the two kinds, the layer code can
 * call back for a new rendering or a border shape, both made from what the placement holds. Each
 * record owns its text and tables, and its ops pointer both finds the copy and free functions and
 * marks it as a text record.
 */
#include "text/render/text_layer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "display/layers/layer_compose.h"
#include "display/layers/layer_content.h"
#include "display/window/display.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "text/layout/text_state.h"
#include "text/render/text_border_image.h"
#include "text/render/text_render.h"

namespace {

qvLayerContent *copy_content(const qvLayerContent *c);
void free_content(qvLayerContent *c);
// The address of this table doubles as the type mark: text_layer_content accepts a record only if
// its ops point here, which is what makes the cast to qvTextLayerContent valid.
const qvLayerContentOps kOps = {copy_content, free_content};

qvLayerContent *copy_content(const qvLayerContent *c) {
  qvTextLayerContent *made = layer_copy_text_record(reinterpret_cast<const qvTextLayerContent *>(c)->options);
  return made != nullptr ? &made->head : nullptr;
}

void free_content(qvLayerContent *c) { layer_free_text_record(reinterpret_cast<qvTextLayerContent *>(c)); }

// Returns null when memory runs out. The result comes from calloc, so std::free releases it.
template <class T>
T *copy_words(const T *from, size_t count) {
  auto *to = static_cast<T *>(std::calloc(count, sizeof(T)));
  if (to != nullptr && from != nullptr) std::memcpy(to, from, count * sizeof(T));
  return to;
}

// A TEXTOUT or PRINT layer rendered again from its record, with the
// layer's draw pen, at the options' matrix: a scalable font is rendered at
// the scaled size (a layer-scaled display shows text drawn for its size,
// not an enlarged image).
int32_t render_layer(qvVmState *L, qvLayer *layer, qvLayerExtra *p, const qvDisplayOptions &options, int32_t) {
  const qvTextLayerContent *c = text_layer_content(layer->base);
  if (c == nullptr) return ERR_WRONGUSAGE;
  qvTextOptions o = c->options;  // shares the record's text and tables, which a replay only reads
  o.style.pen = layer->drawpen;
  qvTextImage image{};
  const int32_t code = text_render(L, layer->base, &o, static_cast<int32_t>(layer->type), layer->palettemode, &options,
                                   nullptr, TEXT_RENDER_INTO_LAYER | TEXT_RENDER_NO_PLACE, &image);
  // The rendering may have put new tables into the local options. Only pointers that differ from
  // the record's are freed, and before the error check, so a failed rendering does not leak them.
  if (o.wraptable != c->options.wraptable) std::free(o.wraptable);
  if (o.tabtrace != c->options.tabtrace) std::free(o.tabtrace);
  if (code != 0) return code;
  // The placement's planes and palette are replaced by the new image's.
  img_move(&p->image, &image.image);
  p->image.owns_palette = p->image.palette != nullptr;
  const qvImage &made = p->image;
  p->width = p->draw_width = made.width;
  p->height = p->draw_height = made.height;
  // The image's offsets become the placement's left and top, along with the size taken from the
  // new image above.
  p->left = image.offset_x;
  p->top = image.offset_y;
  return 0;
}

// The border of a text layer up to size 7: its rendered shape grown by the
// border size, as full coverage (the layers colour and fade it).
int32_t outline_layer(const qvLayer *layer, const qvLayerExtra *p, int32_t size, qvLayerOutline *out) {
  qvLayerImageSet img{};
  if (int32_t rc = layer_get_images(nullptr, const_cast<qvLayer *>(layer), const_cast<qvLayerExtra *>(p), -1,
                                    LAYER_IMAGES_FILTERED | LAYER_IMAGES_TRANSFORMED, &img))
    return rc;
  // A shallow copy that shares its planes with the layer's images, so it is not freed here.
  // Dropping the RGB leaves the other planes to describe the shape.
  qvImage source = img.image;  // read only
  source.rgb = nullptr;
  source.depth = 0;
  source.width = p->draw_width;
  source.height = p->draw_height;
  qvTextBorderImage border{};
  // Below full opacity every shape is stamped into an alpha channel.
  if (int32_t rc = text_layer_border_image(source, 0xFFFFFF, 1, 254, size, layer->palettemode, &border)) return rc;
  *out = qvLayerOutline{img_of_planes(nullptr, nullptr, nullptr, border.image.alpha), border.size, border.size};
  out->image.width = border.image.width;
  out->image.height = border.image.height;
  // The alpha plane now belongs to the outline. Without this line img_free would release it
  // together with the rest of the border image.
  border.image.alpha = nullptr;
  img_free(&border.image);
  return 0;
}

}  // namespace

// Gives null for a missing placement, one without content, or content of another kind, so callers
// need only one test.
const qvTextLayerContent *text_layer_content(const qvLayerExtra *placement) {
  if (placement == nullptr || placement->content == nullptr || placement->content->ops != &kOps) return nullptr;
  return reinterpret_cast<const qvTextLayerContent *>(placement->content);
}

void text_install_layers(bool on) {
  qvLayerKindOps ops;
  if (on) {
    ops.render = render_layer;
    ops.outline = outline_layer;
    text_layer_style_ops(&ops);
  }
  for (uint32_t kind : {LAYER_TEXTOUT, LAYER_PRINT}) layer_register_kind(kind, ops);
}

qvTextLayerContent *layer_copy_text_record(const qvTextOptions &options) {
  auto *r = static_cast<qvTextLayerContent *>(std::calloc(1, sizeof(qvTextLayerContent)));
  if (r == nullptr) return nullptr;
  r->head.ops = &kOps;
  r->options = options;
  r->options.head.layercache = qvLayerExtra{};
  // The assignment above copied the caller's pointers. They are cleared before the first
  // allocation, as the failure path frees whatever the record holds and would otherwise free the
  // caller's buffers.
  r->options.text = nullptr;
  r->options.wraptable = nullptr;
  r->options.tabtrace = nullptr;
  const char *text = options.text != nullptr ? options.text : "";
  char *text_copy = static_cast<char *>(std::malloc(std::strlen(text) + 1));
  if (text_copy != nullptr) std::strcpy(text_copy, text);
  r->options.text = text_copy;
  bool ok = text_copy != nullptr;
  // Every wrap table holds wrapcount + 1 words.
  if (ok && options.wraptable != nullptr)
    ok = (r->options.wraptable = copy_words(options.wraptable, options.wrapcount + 1)) != nullptr;
  // An empty trace stays null in the copy, since calloc may return null for a count of 0 and that
  // would look like a failure.
  if (ok && options.tabtrace != nullptr && options.tabtracecount > 0)
    ok = (r->options.tabtrace = copy_words(options.tabtrace, options.tabtracecount)) != nullptr;
  if (!ok) {
    layer_free_text_record(r);
    return nullptr;
  }
  return r;
}

void layer_free_text_record(qvTextLayerContent *record) {
  if (record == nullptr) return;
  std::free(const_cast<char *>(record->options.text));
  std::free(record->options.wraptable);
  std::free(record->options.tabtrace);
  std::free(record);
}

// Each effect's bit is cleared once its values are moved, so that the text rendering does not draw
// what the layer draws as well. The style's groups are left untouched for an effect that is not
// set.
void text_move_effects_to_style(qvTextOptions *options, qvDisplayStyle *style) {
  qvTextStyle &s = options->style;
  if ((s.style & TEXT_STYLE_BORDER) != 0) {
    style->border.border = 1;
    style->border.bordercolor = s.bordercolor;
    style->border.borderpen = s.borderpen;
    style->border.bordersize = s.bordersize;
    s.style &= ~uint32_t{TEXT_STYLE_BORDER};
  }
  if ((s.style & TEXT_STYLE_SHADOW) != 0) {
    style->shadow.shadow = 1;
    style->shadow.shadowcolor = s.shadowcolor;
    style->shadow.shadowpen = s.shadowpen;
    style->shadow.shadowsize = s.shadowsize;
    style->shadow.shadowdir = s.shadowdir;
    s.style &= ~uint32_t{TEXT_STYLE_SHADOW};
  }
  // For 0x80FF0000 the style gets transparency 128 and the text keeps 0xFF0000. A top byte of 0
  // leaves the style's own transparency as it is.
  if ((s.color >> 24) != 0) {
    style->transparency = static_cast<int32_t>(s.color >> 24);
    s.color &= 0xFFFFFF;
  }
}

int32_t text_insert_layer(qvVmState *L, int32_t mode, const qvTextOptions &options, const qvDisplayOptions *display,
                          qvDisplayStyle *style, const qvImage &image, int32_t x, int32_t y, bool *draw_now) {
  *draw_now = false;
  const int32_t width = image.width, height = image.height;
  auto *placement = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
  qvTextLayerContent *record = layer_copy_text_record(options);
  // Either allocation may have failed, and freeing a null one does nothing. The image was handed
  // over by the caller, so it has to be released on this path too.
  if (placement == nullptr || record == nullptr) {
    std::free(placement);
    layer_free_text_record(record);
    qvImage owned = image;
    img_free(&owned);
    return ERR_MEM;
  }
  record->options.head.x = x;
  record->options.head.y = y;
  record->options.head.width = width;
  record->options.head.height = height;
  // From here the record hangs on the placement, and both go to layer_new. An error from it
  // returns without freeing anything here.
  placement->content = &record->head;
  const qvObjectRef none{0, nullptr};
  qvLayer *layer = nullptr;
  const int32_t transparent_pen = image.has_transparent_pen ? image.transparent_pen : -1;
  if (int32_t code = layer_new(L, static_cast<uint32_t>(mode), &none, x, y, width, height, display, style, image,
                               placement, -1, LAYER_NEW_SCALED, image.depth, transparent_pen, &layer))
    return code;
  qvDisplay *d = disp_globals().current;
  // Layer scaling counts only if it changes the size: factors of 1 and 1 still allow drawing at
  // once, 2 and 1 do not.
  const bool scaled = d->scale_flags.layerscale != 0 && (d->scale_x != 1 || d->scale_y != 1);
  // A style may forbid drawing the new layer's image at once (its last
  // word): the layer is then shown by a refresh, the caller's or its own.
  *draw_now = layer->hidden == 0 && style->insertpos <= 0 && style->special == 0 && !scaled;
  return 0;
}
