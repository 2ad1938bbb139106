// Path layers: their record, insertion and rendering again.
#include "objects/vectorgraphics/vector_layer.h"

#include <cstdlib>
#include <new>

#include "display/display.h"
#include "display/layer_content.h"
#include "gfx/bitmap.h"
#include "objects/draw/shape_image.h"
#include "objects/vectorgraphics/vector_engine.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Keeps the drawing job of a path on its layer, so that the layer can be reported to scripts and
// rendered again. vec_insert_path_layer stores the job in a new placement, creates the layer and
// may show the image at once; vec_draw_layer_path later draws from the stored job. make_content
// gives each record its own stream and dashes, independent of the path it came from. The address
// of kOps identifies such records, and vec_install_path_layers registers the callbacks.
qvLayerContent *copy_content(const qvLayerContent *c);
void free_content(qvLayerContent *c);
const qvLayerContentOps kOps = {copy_content, free_content};

// A record holding a copy of the job with `stream` and the dash lengths
// its own.
qvVectorLayerContent *make_content(const qvVectorDraw &job, const uint8_t *stream, size_t size) {
  auto *c = new (std::nothrow) qvVectorLayerContent{};
  if (c == nullptr) return nullptr;
  c->head.ops = &kOps;
  c->job = job;
  // The assignment above copied the caller's dash pointer. It is cleared so that the record does
  // not refer to an array it does not own before vec_copy_dash makes its own.
  c->job.style.dashes = nullptr;
  try {
    c->stream.assign(stream, stream + size);
  } catch (const std::bad_alloc &) {
    delete c;
    return nullptr;
  }
  // The job must point into this record's own vector. A plain member copy would leave it pointing
  // into the old record, which is why copy_content goes through make_content.
  c->job.stream = c->stream.empty() ? nullptr : c->stream.data();
  c->job.capacity = static_cast<int32_t>(c->stream.size());
  if (vec_copy_dash(&job.style, &c->job.style) == 0) {
    delete c;
    return nullptr;
  }
  return c;
}

qvLayerContent *copy_content(const qvLayerContent *from) {
  const auto &c = *reinterpret_cast<const qvVectorLayerContent *>(from);
  qvVectorLayerContent *made = make_content(c.job, c.stream.data(), c.stream.size());
  if (made == nullptr) return nullptr;
  made->offset_x = c.offset_x;
  made->offset_y = c.offset_y;
  return &made->head;
}

void free_content(qvLayerContent *c) {
  auto *content = reinterpret_cast<qvVectorLayerContent *>(c);
  // The dashes are not released by the record's destructor, so they go first, while the style that
  // holds them still exists.
  vec_free_dash(&content->job.style);
  delete content;
}

const char *engine_name(const qvPluginBase *engine) {
  // A job without an engine is drawn by the built-in one, so both cases report the same name.
  if (engine == nullptr || vec_is_builtin_engine(engine)) return "default";
  const auto *name = reinterpret_cast<const char *>(engine->w[QVPW_NAME]);
  return name != nullptr ? name : "";
}

void push_fields(qvVmState *L, const qvLayer *, const qvLayerContent *content) {
  const qvVectorDraw &job = reinterpret_cast<const qvVectorLayerContent *>(content)->job;
  rt_set_field_uint(L, "color", job.colour);
  rt_set_field_uint(L, "formstyle", job.drawstyle.form_style);
  rt_set_field_int(L, "fillstyle", job.drawstyle.fill_style);
  rt_set_field_int(L, "linejoin", job.style.join);
  rt_set_field_int(L, "linecap", job.style.cap);
  rt_set_field_int(L, "fillrule", job.style.fillrule);
  rt_set_field_number(L, "dashoffset", job.style.dashoffset);
  rt_set_field_number(L, "miterlimit", job.style.miterlimit);
  vm_push_string(L, "vectorengine");
  vm_push_string(L, engine_name(job.engine));
  vm_set_table(L, -3);
  vm_push_string(L, "dashes");
  vm_new_table(L);
  // Undashed paths give an empty table rather than a missing field; entries count from 0.
  for (int32_t i = 0; i < job.style.dashcount && job.style.dashes != nullptr; i++) {
    vm_push_number(L, job.style.dashes[i]);
    vm_raw_set_index(L, -2, i);
  }
  vm_set_table(L, -3);
}

}  // namespace

qvLayerContent *vec_make_layer_content(const qvVectorDraw &job, int32_t offset_x, int32_t offset_y) {
  // A null stream or a capacity of zero or less becomes an empty record, whose job has a null
  // stream.
  const size_t size = job.stream != nullptr && job.capacity > 0 ? static_cast<size_t>(job.capacity) : 0;
  qvVectorLayerContent *c = make_content(job, job.stream, size);
  if (c == nullptr) return nullptr;
  c->offset_x = offset_x;
  c->offset_y = offset_y;
  return &c->head;
}

const qvVectorLayerContent *vec_layer_content(const qvLayerExtra *p) {
  // Contents of other layer kinds have a different ops table and give null, which makes the cast
  // below valid.
  if (p == nullptr || p->content == nullptr || p->content->ops != &kOps) return nullptr;
  return reinterpret_cast<const qvVectorLayerContent *>(p->content);
}

int32_t vec_insert_path_layer(qvVmState *L, const qvVectorDraw &job, const qvDisplayOptions &options,
                              qvDisplayStyle *style, qvShapeImage *image, int32_t offset_x, int32_t offset_y,
                              bool no_draw) {
  qvBitmap *rgb = image->rgb, *alpha = image->alpha;
  image->rgb = image->alpha = nullptr;  // the layer's now, also on failure
  auto *placement = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
  // The placement is zeroed by calloc, so its unset pointers are null. On failure there is no
  // content to free, and freeing a null placement does nothing; the two bitmaps are already
  // detached from the image and must be freed here.
  if (placement == nullptr || (placement->content = vec_make_layer_content(job, offset_x, offset_y)) == nullptr) {
    std::free(placement);
    bmp_free_rgb(rgb);
    bmp_free_alpha(alpha);
    return ERR_MEM;
  }
  const qvObjectRef none{0, nullptr};
  const qvLayerImages images{rgb, nullptr, alpha, nullptr, nullptr};
  qvLayer *layer = nullptr;
  if (int32_t rc = layer_new(L, LAYER_VECTORPATH, &none, job.x, job.y, job.width, job.height, &options, style, images,
                             placement, -1, LAYER_NEW_SCALED, 0, -1, &layer))
    return rc;
  const qvDisplay *display = disp_globals().current;
  // On a display that scales its layers, the image at its original size would not match the layer,
  // so it is not drawn directly.
  const bool layer_scaled = display->scale_flags.layerscale != 0 && (display->scale_x != 1 || display->scale_y != 1);
  if (no_draw || layer->hidden != 0 || style->insertpos > 0 || layer_scaled) return 0;
  // Borrows the layer's planes for one drawing call. They are set to null again afterwards,
  // because the destructor would otherwise free bitmaps that the layer still uses.
  qvShapeImage view;
  view.rgb = rgb, view.alpha = alpha, view.width = job.width, view.height = job.height;
  draw_show_shape_image(L, view, job.x, job.y);
  view.rgb = view.alpha = nullptr;
  return 0;
}

int32_t vec_draw_layer_path(qvVmState *L, qvLayer *layer, qvLayerExtra *p, const qvDisplayOptions &options,
                            int32_t flags) {
  (void)flags;
  const qvLayerExtra *base = layer->base;
  // The record sits on the base placement, not on p, which just receives the result.
  const qvVectorLayerContent *c = vec_layer_content(base);
  if (c == nullptr) return ERR_WRONGUSAGE;
  qvVectorDraw job = c->job;  // shares the record's stream for this call
  qvVectorRender r{};
  qvVectorDrawArgs args;
  args.options = &options;
  args.render = &r;
  args.flags = VEC_DRAW_RERENDER | VEC_DRAW_PLACE_ONLY;
  if (int32_t rc = vec_draw_path(L, 0, 0, &job, args)) return rc;
  p->xf_rgb = r.rgb;
  p->xf_alpha = r.alpha;
  // Moves the layer by the change in offset since it was recorded: with an anchor of 50, a
  // recorded offset of 3 and a new one of 1, left is 48. An unchanged offset puts it exactly on
  // the anchor.
  p->left = base->anchor_left + r.offset_x - c->offset_x;
  p->top = base->anchor_top + r.offset_y - c->offset_y;
  p->draw_width = r.width;
  p->draw_height = r.height;
  return 0;
}

// Passing false registers null for both callbacks, which vec_lib_cleanup relies on to detach path
// layers from this library.
void vec_install_path_layers(bool on) {
  layer_set_renderer(LAYER_VECTORPATH, on ? vec_draw_layer_path : nullptr);
  layer_set_style_fields(LAYER_VECTORPATH, on ? push_fields : nullptr);
}
