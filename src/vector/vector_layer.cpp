// Path layers: their record, insertion and rendering again.
#include "vector/vector_layer.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "display/layers/layer_compose.h"
#include "display/layers/layer_content.h"
#include "display/window/display.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "shapes/shape_image.h"
#include "vector/vector_engine.h"
#include "vm/vm.h"
#include "vm/vm_services.h"

namespace {

// Gives path layers a private copy of their drawing job, so that the path can be rendered again
// under another transform instead of having its pixels stretched. vec_insert_path_layer makes that
// record and hands it to the layer code with the first images; the layer code then comes back
// through the functions vec_install_path_layers registers. A style change takes two steps:
// read_keys edits a copy of the record, and rebuild renders that copy before it replaces the old
// one, so a failure leaves the layer as it was. The address of kOps marks a record as a path's.
qvLayerContent *copy_content(const qvLayerContent *c);
void free_content(qvLayerContent *c);
// The functions below cast between the head and the whole record, so `head` has to stay the first
// member of qvVectorLayerContent.
const qvLayerContentOps kOps = {copy_content, free_content};

// A record holding a copy of the job with `stream` and the dash lengths
// its own.
qvVectorLayerContent *make_content(const qvVectorDraw &job, const uint8_t *stream, size_t size) {
  auto *c = new (std::nothrow) qvVectorLayerContent{};
  if (c == nullptr) return nullptr;
  c->head.ops = &kOps;
  c->job = job;
  // The assignment above also copied the caller's pointer. It is dropped here, and vec_copy_dash
  // below fills in an array of the record's own.
  c->job.style.dashes = nullptr;
  try {
    c->stream.assign(stream, stream + size);
  } catch (const std::bad_alloc &) {
    delete c;
    return nullptr;
  }
  // The job must point into the record's own vector, so this has to be repeated whenever `stream`
  // is assigned anew, as read_keys does.
  c->job.stream = c->stream.empty() ? nullptr : c->stream.data();
  c->job.capacity = static_cast<int32_t>(c->stream.size());
  // The dash count came with the assignment of the job; this copies the array alone. When it fails
  // there is no array yet, so a plain delete is enough.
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
  // The offsets are not part of the job, so make_content leaves them at zero.
  made->offset_x = c.offset_x;
  made->offset_y = c.offset_y;
  return &made->head;
}

void free_content(qvLayerContent *c) {
  auto *content = reinterpret_cast<qvVectorLayerContent *>(c);
  // The dash array comes from malloc and the record's destructor does not know it; it has to go
  // before the record does.
  vec_free_dash(&content->job.style);
  delete content;
}

const char *engine_name(const qvPluginBase *engine) {
  // A built-in engine is stored as a null pointer in the job (see read_keys), so both forms give
  // the same name.
  if (engine == nullptr || vec_is_builtin_engine(engine)) return "default";
  const auto *name = reinterpret_cast<const char *>(engine->w[QVPW_NAME]);
  return name != nullptr ? name : "";
}

// Expects the table to fill on top of the stack: after a key and a value are pushed it lies at -3.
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
  // Written from index 0 without gaps, the form read_dashes accepts. The pointer is tested too
  // because vec_free_dash clears it but leaves the count.
  for (int32_t i = 0; i < job.style.dashcount && job.style.dashes != nullptr; i++) {
    vm_push_number(L, job.style.dashes[i]);
    vm_raw_set_index(L, -2, i);
  }
  vm_set_table(L, -3);
}

// Owns a record until it is handed on. The default deleter would leave the malloc'ed dash array
// behind.
struct ContentFree {
  void operator()(qvVectorLayerContent *c) const { free_content(&c->head); }
};
using ContentPtr = std::unique_ptr<qvVectorLayerContent, ContentFree>;

// The "dashes" key: numbers from index 0 up to the first missing one; an
// empty table clears the dashes.
int32_t read_dashes(qvVmState *L, int idx, qvPathStyle *style, bool *given) {
  // `idx` must count from the bottom of the stack: the key is pushed before the table is looked
  // up, which would shift an index relative to the top.
  vm_push_string(L, "dashes");
  vm_get_table(L, idx);
  const int type = vm_type_of(L, -1);
  if (type == VM_TNIL) {
    vm_pop(L, 1);
    return 0;
  }
  *given = true;
  if (type != VM_TTABLE) {
    vm_pop(L, 1);
    vm_services.set_error_name("dashes");
    return ERR_NUMTABLEARG;
  }
  // The lengths are gathered here first, so that a bad element or a lack of memory leaves the
  // style's present dashes untouched.
  std::vector<double> lengths;
  for (int i = 0;; i++) {
    vm_raw_get_index(L, -1, i);
    const int t = vm_type_of(L, -1);
    // With 5 and 3 at indices 0 and 1, index 2 is nil and ends the loop with two lengths; a string
    // at index 1 would be an error instead. Either way both the element and the table are popped.
    if (t != VM_TNUMBER) {
      vm_pop(L, 2);
      if (t == VM_TNIL) break;
      vm_services.set_error_name("dashes");
      return ERR_NUMTABLEARG;
    }
    lengths.push_back(vm_to_number(L, -1));
    vm_pop(L, 1);
  }
  // It must be malloc, since vec_free_dash releases the array with free.
  auto *copy = lengths.empty() ? nullptr : static_cast<double *>(std::malloc(lengths.size() * sizeof(double)));
  if (!lengths.empty() && copy == nullptr) return ERR_MEM;
  if (copy != nullptr) std::copy(lengths.begin(), lengths.end(), copy);
  vec_free_dash(style);
  style->dashes = copy;
  style->dashcount = static_cast<int32_t>(lengths.size());
  return 0;
}

// SetLayerStyle's keys of a path layer, applied to a copy of its record.
int32_t read_keys(qvVmState *L, int idx, const qvLayer *, const qvLayerContent *content, qvLayerContent **out) {
  *out = nullptr;
  // All edits go to this copy, which ContentPtr frees on each early return; the layer's own record
  // stays as it is until rebuild.
  ContentPtr c(reinterpret_cast<qvVectorLayerContent *>(copy_content(content)));
  if (c == nullptr) return ERR_MEM;
  qvVectorDraw &job = c->job;
  int given = 0;
  qvObjectRef ref{};
  if (rt_get_option_object(L, idx, "id", &ref, &given) != 0) {
    qvPath *path = nullptr;
    if (int32_t rc = vec_get_path(ref, &path)) return rc;
    // The whole buffer is taken, unused tail included. Readers stop at the end mark that follows
    // the last item.
    const size_t size = path->stream != nullptr && path->capacity > 0 ? static_cast<size_t>(path->capacity) : 0;
    try {
      c->stream.assign(path->stream, path->stream + size);
    } catch (const std::bad_alloc &) {
      return ERR_MEM;
    }
    // The assignment may have moved the vector's buffer, so the job's pointer and size are set
    // again.
    job.stream = c->stream.empty() ? nullptr : c->stream.data();
    job.capacity = static_cast<int32_t>(c->stream.size());
  }
  rt_get_option_uint(L, idx, "color", &job.colour, &given);
  // The layer's own shadow and border are its style's; the path keeps the
  // other bits.
  constexpr uint32_t effects = FORM_SHADOW | FORM_BORDER;
  uint32_t bits = 0;
  // FORM_NORMAL replaces all the path's bits. Without it the given bits are added to those already
  // set, so taking one away needs "formstyleclear".
  if (rt_get_option_uint(L, idx, "formstyle", &bits, &given) != 0) {
    if ((bits & FORM_NORMAL) != 0) {
      job.drawstyle.form_style = FORM_NORMAL;
    } else {
      job.drawstyle.form_style |= bits & ~effects;
    }
  }
  // Read after "formstyle", so a bit named in both ends up cleared. Shadow and border bits are
  // masked out of the request and stay as they are.
  if (rt_get_option_uint(L, idx, "formstyleclear", &bits, &given) != 0) job.drawstyle.form_style &= ~(bits & ~effects);
  rt_get_option_int(L, idx, "fillstyle", &job.drawstyle.fill_style, &given);
  rt_get_option_int(L, idx, "linejoin", &job.style.join, &given);
  rt_get_option_int(L, idx, "linecap", &job.style.cap, &given);
  rt_get_option_int(L, idx, "fillrule", &job.style.fillrule, &given);
  rt_get_option_number(L, idx, "dashoffset", &job.style.dashoffset, &given);
  rt_get_option_number(L, idx, "miterlimit", &job.style.miterlimit, &given);
  char name[256] = "";
  if (rt_get_option_string(L, idx, "vectorengine", name, sizeof name, &given) != 0) {
    qvPluginBase *engine = vec_find_engine(name);
    if (engine == nullptr) {
      vm_services.set_error_name(name);
      return ERR_FINDPLUGIN;
    }
    job.engine = vec_is_builtin_engine(engine) ? nullptr : engine;
  }
  bool dashes = false;
  if (int32_t rc = read_dashes(L, idx, &job.style, &dashes)) return rc;
  // Without a single key, *out stays null and the copy is dropped, which tells the caller that
  // there is nothing to rebuild.
  if (given == 0 && !dashes) return 0;
  *out = &c.release()->head;
  return 0;
}

// The record's path rendered under the options into image parts.
int32_t render_record(qvVmState *L, const qvVectorLayerContent &c, const qvDisplayOptions &options,
                      qvVectorRender *out) {
  // vec_draw_path takes the job by pointer, so it gets a copy and the record's fields stay
  // unchanged. The copy owns nothing and must not be freed.
  qvVectorDraw job = c.job;  // shares the record's stream for this call
  qvVectorDrawArgs args;
  args.options = &options;
  args.render = out;
  args.flags = VEC_DRAW_RERENDER | VEC_DRAW_PLACE_ONLY;
  return vec_draw_path(L, 0, 0, &job, args);
}

// The layer's content rendered from the new record at its own size; the
// record and images become the layer's and its placements are made anew.
int32_t rebuild(qvVmState *L, qvLayer *layer, qvLayerContent *content) {
  // Takes the record over at once, so it is also freed when rendering fails.
  ContentPtr c(reinterpret_cast<qvVectorLayerContent *>(content));
  qvDisplayOptions identity = layer->options;
  // The record's offsets and the base size are those of the untransformed image, so the layer's
  // own matrix must not take part here.
  identity.matrix = qvTransform{1, 0, 0, 1};
  qvVectorRender r{};
  if (int32_t rc = render_record(L, *c, identity, &r)) return rc;
  qvLayerExtra *base = layer->base;
  const qvVectorLayerContent *old = vec_layer_content(base);
  // Keeps the drawing position in place when the image grows or shrinks around it. With an old
  // offset of -5 and a new one of -8, dx is -3 and all the positions below move 3 to the left.
  const int32_t dx = old != nullptr ? r.offset_x - old->offset_x : 0;
  const int32_t dy = old != nullptr ? r.offset_y - old->offset_y : 0;
  c->offset_x = r.offset_x;
  c->offset_y = r.offset_y;
  // The old images go only now that the new ones exist; from here on the base owns the rendered
  // planes.
  bmp_free_rgb(base->image.rgb);
  bmp_free_alpha(base->image.alpha);
  base->image.rgb = r.image.rgb;
  base->image.alpha = r.image.alpha;
  base->width = base->draw_width = r.image.width;
  base->height = base->draw_height = r.image.height;
  base->x += dx, base->y += dy;
  base->anchor_left += dx, base->anchor_top += dy;
  base->left += dx, base->top += dy;
  // `old` points into this content, so it must not be used after this line.
  if (base->content != nullptr) base->content->ops->free(base->content);
  base->content = &c.release()->head;
  return 0;
}

const qvLayerStyleKeyOps kKeyOps = {read_keys, rebuild};

// The border of a path layer: the path's outline grown by `size` (a
// filled path stroked twice the size wide with its filled shape inside; an
// unfilled one stroked that much wider), rendered under the placement's
// transformation about the content's own anchor, as full coverage that the
// layers colour and fade.
int32_t outline_layer(const qvLayer *layer, const qvLayerExtra *p, int32_t size, qvLayerOutline *out) {
  // Size, anchor and record come from the base placement, while `p` only tells where the border
  // has to lie.
  const qvLayerExtra *base = layer->base;
  const qvVectorLayerContent *c = vec_layer_content(base);
  if (c == nullptr) return ERR_WRONGUSAGE;
  qvVectorDraw job = c->job;  // shares the record's stream for this call
  job.colour = 0xFFFFFF;
  // The outline is itself the border's shape, so the path must not bring effects of its own into
  // it.
  job.drawstyle.form_style &= ~static_cast<uint32_t>(FORM_BORDER | FORM_SHADOW);
  qvVectorRender r{};
  // A stroke lies half on each side of the edge, hence twice the size. The clamp keeps the result
  // within 0 to 131072.
  const int32_t grow = 2 * std::clamp(size, 0, 1 << 16);
  if (job.drawstyle.fill_style == FILLNONE) {
    job.drawstyle.line_width =
        static_cast<int32_t>(std::min<int64_t>(int64_t{job.drawstyle.line_width} + grow, 1 << 17));
  } else if (grow > 0) {
    // For a border of 3 the edge is stroked 6 wide: 3 lie outside, and the fill pass covers the
    // inside. With size 0 this branch is skipped and the plain filled shape is the outline.
    r.fill_pass = true;
    job.drawstyle.fill_style = FILLNONE;
    job.drawstyle.line_width = grow;
  }
  qvDisplayOptions options = layer->options;
  const qvDisplay *d = disp_globals().current;
  // A shown placement that differs from the sized one is treated as carrying the display's scale,
  // so the border has to be rendered with it too. Scales of zero or less count as 1.
  if (p == layer->shown && layer->shown != layer->sized && d != nullptr) {
    const double fx = d->scale_x > 0 ? d->scale_x : 1.0, fy = d->scale_y > 0 ? d->scale_y : 1.0;
    options.matrix =
        qvTransform{options.matrix.sx * fx, options.matrix.rx * fy, options.matrix.ry * fx, options.matrix.sy * fy};
  }
  // Measured from the drawing position with the content's own size, because the image about to be
  // rendered is larger by the border. An offset of -5, a width of 40 and an anchor of 0.5 give -5
  // + 20 = 15.
  const double anchor[2] = {c->offset_x + options.anchorx * base->width, c->offset_y + options.anchory * base->height};
  qvVectorDrawArgs args;
  args.options = &options;
  args.render = &r;
  args.flags = VEC_DRAW_RERENDER | VEC_DRAW_PLACE_ONLY;
  args.anchor = anchor;
  if (int32_t rc = vec_draw_path(nullptr, 0, 0, &job, args)) return rc;
  // Where the placement's image starts relative to the drawing position.
  const int32_t image_x = p->left - base->anchor_left + c->offset_x, image_y = p->top - base->anchor_top + c->offset_y;
  // The coverage is the outline; the colour is the layers' to give.
  qvImage &image = r.image;
  *out =
      qvLayerOutline{img_of_planes(nullptr, nullptr, nullptr, image.alpha), image_x - r.offset_x, image_y - r.offset_y};
  out->image.width = image.width;
  out->image.height = image.height;
  // The alpha plane now belongs to *out; clearing the pointer keeps img_free from releasing it
  // with the rest.
  image.alpha = nullptr;
  img_free(&image);
  return 0;
}

}  // namespace

qvLayerContent *vec_make_layer_content(const qvVectorDraw &job, int32_t offset_x, int32_t offset_y) {
  // A missing stream or a capacity of zero or less makes a record without items.
  const size_t size = job.stream != nullptr && job.capacity > 0 ? static_cast<size_t>(job.capacity) : 0;
  qvVectorLayerContent *c = make_content(job, job.stream, size);
  if (c == nullptr) return nullptr;
  c->offset_x = offset_x;
  c->offset_y = offset_y;
  return &c->head;
}

const qvVectorLayerContent *vec_layer_content(const qvLayerExtra *p) {
  // Content with other operations belongs to another kind of layer and must not be cast; callers
  // turn the NULL into ERR_WRONGUSAGE.
  if (p == nullptr || p->content == nullptr || p->content->ops != &kOps) return nullptr;
  return reinterpret_cast<const qvVectorLayerContent *>(p->content);
}

int32_t vec_insert_path_layer(qvVmState *L, const qvVectorDraw &job, const qvDisplayOptions &options,
                              qvDisplayStyle *style, qvShapeImage *image, int32_t offset_x, int32_t offset_y,
                              bool no_draw) {
  // The layer's now, also on failure; the view shows it at once.
  qvImage view = image->image;
  // Emptied before anything can fail, so that the caller cannot free the planes a second time.
  image->image = qvImage{};
  // Zeroed memory, so the fields not set here start out as zero or null.
  auto *placement = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
  if (placement == nullptr || (placement->content = vec_make_layer_content(job, offset_x, offset_y)) == nullptr) {
    std::free(placement);
    img_free(&view);
    return ERR_MEM;
  }
  const qvObjectRef none{0, nullptr};
  const qvImage images = img_of_planes(view.rgb, nullptr, nullptr, view.alpha);
  qvLayer *layer = nullptr;
  if (int32_t rc = layer_new(L, LAYER_VECTORPATH, &none, job.x, job.y, job.width, job.height, &options, style, images,
                             placement, -1, LAYER_NEW_SCALED, 0, -1, &layer))
    return rc;
  const qvDisplay *display = disp_globals().current;
  const bool layer_scaled = display->scale_flags.layerscale != 0 && (display->scale_x != 1 || display->scale_y != 1);
  if (no_draw || layer->hidden != 0 || style->insertpos > 0 || layer_scaled) return 0;
  // `view` still points at the planes the layer now owns; it is only drawn from and not freed
  // here.
  view.width = job.width;
  view.height = job.height;
  draw_show_shape_image(L, view, image->colour, job.x, job.y);
  return 0;
}

int32_t vec_place_into_layer(qvVmState *L, qvLayer *layer, const qvVectorDraw &job, qvShapeImage *image) {
  const qvImage images = img_of_planes(image->image.rgb, nullptr, nullptr, image->image.alpha);
  image->image.rgb = image->image.alpha = nullptr;
  qvLayerOldRect old{};
  // The old bounds have to be read before the new content changes them; they tell
  // layer_place_content which area was covered so far.
  layer_get_bounds(L, layer, layer->shown, &old.x, &old.y, &old.width, &old.height);
  // The layers take the anchor point: the image's top-left is the job's.
  const int32_t x = job.x + static_cast<int32_t>(job.width * layer->anchorx);
  // At y 10 with a height of 50 and an anchor of 0.5 this gives 10 + 25 = 35; fractions are cut
  // off.
  const int32_t y = job.y + static_cast<int32_t>(job.height * layer->anchory);
  return layer_place_content(L, layer, old, x, y, job.width, job.height, &images, 0, -1, 0);
}

int32_t vec_draw_layer_path(qvVmState *L, qvLayer *layer, qvLayerExtra *p, const qvDisplayOptions &options,
                            int32_t flags) {
  (void)flags;
  const qvLayerExtra *base = layer->base;
  const qvVectorLayerContent *c = vec_layer_content(base);
  if (c == nullptr) return ERR_WRONGUSAGE;
  qvVectorRender r{};
  if (int32_t rc = render_record(L, *c, options, &r)) return rc;
  p->xf.rgb = r.image.rgb;
  p->xf.alpha = r.image.alpha;
  // The anchor less the record's offset is the drawing position, and the new offset is counted
  // from there: 100 + 5 - 12 = 93 for offsets of -5 and -12. outline_layer undoes this sum to find
  // the image's place.
  p->left = base->anchor_left + r.offset_x - c->offset_x;
  p->top = base->anchor_top + r.offset_y - c->offset_y;
  p->draw_width = r.image.width;
  p->draw_height = r.image.height;
  return 0;
}

void vec_install_path_layers(bool on) {
  qvLayerKindOps ops;
  if (on) {
    ops.render = vec_draw_layer_path;
    ops.style_fields = push_fields;
    ops.record_keys = kKeyOps;
    ops.outline = outline_layer;
  }
  // With `on` false the table goes in without the entries above, which takes the kind away.
  layer_register_kind(LAYER_VECTORPATH, ops);
}
