// Path brushes through the brush library's picture-source brushes.
#include "libs/vectorgraphics/vector_brush.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/image/draw_tags.h"
#include "gfx/image/object_image.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/bitmap.h"
#include "libs/brush/brush_api.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "shapes/shape_geometry.h"
#include "vector/vector_draw.h"
#include "vector/vector_engine.h"
#include "vector/vector_path.h"
#include "vm/vm.h"
#include "vm/vm_number.h"

namespace {

struct Shape {
  int32_t x = 0, y = 0;  // as given (special coordinates allowed), then resolved
  uint32_t colour = 0;
  std::vector<uint8_t> stream;  // the path's items and the zero word
  qvPathSnapshot *style = nullptr;
  qvPluginBase *engine = nullptr;
  int32_t width = 0, height = 0;
  // The point of the brush a transform turns the shape's corner about.
  double base_x = 0, base_y = 0;
};

// The shapes of one brush, owned by its picture source.
struct Shapes {
  std::vector<Shape> list;
  int32_t width = 0, height = 0;  // the natural size
  bool *freed = nullptr;          // set while a maker waits to know who frees
  ~Shapes() {
    for (Shape &s : list) vec_free_style(s.style);
  }
};

// The rendered image parts of one shape, freed with it.
struct Parts {
  qvVectorRender r{};
  ~Parts() { img_free(&r.image); }
};

qvDisplayOptions options_of(const double *t) {
  qvDisplayOptions o{};
  o.matrix = t != nullptr ? qvTransform{t[0], t[1], t[2], t[3]} : qvTransform{1, 0, 0, 1};
  o.transform = o.matrix;
  o.scalex = o.scaley = 1;
  return o;
}

// The shape's own stream: its text items are re-bound to its engine.
int32_t render_shape(Shape &s, const double *transform, Parts *out) {
  qvVectorDraw job{};
  job.stream = s.stream.data();
  job.capacity = static_cast<int32_t>(s.stream.size());
  job.style = s.style->path;
  job.drawstyle = s.style->draw;
  job.colour = s.colour;
  job.engine = s.engine;
  const qvDisplayOptions options = options_of(transform);
  qvVectorDrawArgs args;
  args.options = &options;
  args.render = &out->r;
  return vec_draw_path(nullptr, 0, 0, &job, args);
}

// The shape's parts laid over the ARGB pixels at (x, y): colours blended
// by the shape's alpha, alphas composited (out = src + dst (255 - src) /
// 255).
int32_t lay(const Parts &p, int32_t x, int32_t y, uint32_t *pixels, int32_t width, int32_t height) {
  qvScopedPlane alpha(p.r.image.alpha, false);
  if (!alpha) return ERR_LOCKBMAP;
  for (int32_t row = 0; row < p.r.image.height; row++) {
    const int64_t ty = int64_t{y} + row;
    if (ty < 0 || ty >= height) continue;
    const uint8_t *a = alpha.data + static_cast<ptrdiff_t>(row) * alpha.row_bytes;
    for (int32_t col = 0; col < p.r.image.width; col++) {
      const int64_t tx = int64_t{x} + col;
      if (tx < 0 || tx >= width || a[col] == 0) continue;
      const uint32_t sa = a[col];
      const uint32_t src = bmp_read_pixel(p.r.image.rgb, col, row, false) & 0xFFFFFF;
      uint32_t &dst = pixels[ty * width + tx];
      const uint32_t da = dst >> 24;
      uint32_t rgb = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        rgb |= ((s * sa + d * (255 - sa) + 127) / 255) << shift;
      }
      const uint32_t out_alpha = sa + (da * (255 - sa) + 127) / 255;
      dst = (out_alpha << 24) | rgb;
    }
  }
  return 0;
}

bool special(int32_t v) { return gfx_resolve_x(v, 0, 1, 0) != v; }

// The shapes at their natural size: sizes and positions found, and the
// pixels (ARGB, width x height) made.
int32_t render_natural(Shapes *shapes, std::vector<uint32_t> *pixels) {
  std::vector<Parts> parts(shapes->list.size());
  int64_t width = 0, height = 0;
  for (size_t i = 0; i < shapes->list.size(); i++) {
    Shape &s = shapes->list[i];
    if (int32_t rc = render_shape(s, nullptr, &parts[i])) return rc;
    s.width = parts[i].r.image.width;
    s.height = parts[i].r.image.height;
    width = std::max(width, (special(s.x) ? 0 : int64_t{s.x}) + s.width);
    height = std::max(height, (special(s.y) ? 0 : int64_t{s.y}) + s.height);
  }
  if (width < 1 || height < 1 || width > DRAW_MAX_IMAGE_SIDE || height > DRAW_MAX_IMAGE_SIDE) return ERR_BITMAP;
  shapes->width = static_cast<int32_t>(width);
  shapes->height = static_cast<int32_t>(height);
  pixels->assign(static_cast<size_t>(width * height), 0);
  for (size_t i = 0; i < shapes->list.size(); i++) {
    Shape &s = shapes->list[i];
    s.x = gfx_resolve_x(s.x, s.width, shapes->width, 0);
    s.y = gfx_resolve_y(s.y, s.height, shapes->height, 0);
    // A point p of the path lies at (x, y) - offset + p in the brush; the
    // transform turns the path about its untransformed corner.
    s.base_x = s.x - parts[i].r.offset_x + parts[i].r.anchor_x;
    s.base_y = s.y - parts[i].r.offset_y + parts[i].r.anchor_y;
    if (int32_t rc = lay(parts[i], s.x, s.y, pixels->data(), shapes->width, shapes->height)) return rc;
  }
  return 0;
}

// The picture source's renderer: the whole drawing mapped by the transform
// into width x height ARGB pixels (malloc'ed, the caller's).
int32_t render_transformed(void *user, const double *t, int32_t width, int32_t height, uint32_t **out_pixels,
                           int32_t *out_pitch, int32_t *out_alpha) {
  auto *shapes = static_cast<Shapes *>(user);
  if (width < 1 || height < 1 || !bmp_size_fits(width, height, 4)) return ERR_BITMAP;
  auto *pixels = static_cast<uint32_t *>(std::calloc(static_cast<size_t>(width) * static_cast<size_t>(height), 4));
  if (pixels == nullptr) return ERR_MEM;
  const double identity[4] = {1, 0, 0, 1};
  if (t == nullptr) t = identity;
  double min_x = 0, min_y = 0;
  vec_transformed_bounds(t, &min_x, &min_y, nullptr, 0, 0, shapes->width, shapes->height, 0, 0, nullptr);
  for (Shape &s : shapes->list) {
    Parts p;
    int32_t rc = render_shape(s, t, &p);
    if (rc == 0) {
      const double x = t[0] * s.base_x + t[2] * s.base_y - min_x + p.r.offset_x - p.r.anchor_x;
      const double y = t[1] * s.base_x + t[3] * s.base_y - min_y + p.r.offset_y - p.r.anchor_y;
      rc = lay(p, vm_double_to_int32(std::floor(x)), vm_double_to_int32(std::floor(y)), pixels, width, height);
    }
    if (rc != 0) {
      std::free(pixels);
      return rc;
    }
  }
  *out_pixels = pixels;
  *out_pitch = width;
  *out_alpha = 1;
  return 0;
}

void free_shapes(void *user, qvImageSource *) {
  auto *shapes = static_cast<Shapes *>(user);
  if (shapes->freed != nullptr) *shapes->freed = true;
  delete shapes;
}

// One item of the table (on the stack top): its shape with copies of the
// path's stream and style.
int32_t read_item(qvVmState *L, int item, Shape *s) {
  rt_get_option_int(L, item, "x", &s->x);
  rt_get_option_int(L, item, "y", &s->y);
  rt_get_option_uint(L, item, "color", &s->colour);
  qvObjectRef ref{};
  int given = 0;
  rt_get_option_object(L, item, "id", &ref, &given);
  if (given == 0) {
    vm_services.set_error_name("id");
    return ERR_MISSINGFIELD;
  }
  qvPath *path = nullptr;
  if (int32_t rc = vec_get_path(ref, &path)) return rc;
  if (path->stream != nullptr) s->stream.assign(path->stream, path->stream + path->used + 4);
  if (path->style != nullptr) {
    s->style = vec_copy_style(path->style);
  } else {
    qvPathSnapshot now{vec_lib_state().style, draw_state().style};
    s->style = vec_copy_style(&now);
  }
  if (s->style == nullptr) return ERR_MEM;
  s->engine = vec_current_engine();
  return 0;
}

int32_t read_items(qvVmState *L, int table, Shapes *shapes) {
  if (vm_type_of(L, table) != VM_TTABLE) {
    vm_services.set_error_arg(table);
    return ERR_TABEXPECTED;
  }
  for (int i = 0;; i++) {
    vm_raw_get_index(L, table, i);
    const int type = vm_type_of(L, -1);
    if (type == VM_TNIL) {
      vm_pop(L, 1);
      break;
    }
    if (type != VM_TTABLE) {
      vm_pop(L, 1);
      return ERR_TABEXPECTED3;
    }
    shapes->list.emplace_back();
    const int32_t rc = read_item(L, vm_get_top(L), &shapes->list.back());
    vm_pop(L, 1);
    if (rc != 0) return rc;
  }
  return shapes->list.empty() ? ERR_EMPTYTABLE : 0;
}

}  // namespace

int32_t vec_path_image(qvObjectHeader *object, int32_t, int32_t, qvShownImage *out) {
  qvVectorDraw job = vec_make_job(reinterpret_cast<const qvPath *>(object), 0);
  const qvDisplayOptions options = options_of(nullptr);
  qvVectorRender render{};
  qvVectorDrawArgs args;
  args.options = &options;
  args.render = &render;
  if (int32_t rc = vec_draw_path(nullptr, 0, 0, &job, args)) return rc;
  out->object = object;
  out->image = render.image;
  out->made = true;
  return 0;
}

int32_t vec_path_brush(qvVmState *L, qvObjectRef *ref, int table_arg) {
  auto *shapes = new Shapes;
  std::vector<uint32_t> pixels;
  int32_t rc = read_items(L, table_arg, shapes);
  if (rc == 0) rc = render_natural(shapes, &pixels);
  if (rc != 0) {
    delete shapes;
    return rc;
  }
  qvBrushImageDesc desc{};
  desc.pixels = pixels.data();
  desc.pitch = static_cast<intptr_t>(shapes->width) * 4;
  desc.flags = BRUSHDESC_ALPHA | BRUSHDESC_VECTOR;
  desc.render = render_transformed;
  desc.user = shapes;
  desc.free = free_shapes;
  desc.natural_width = shapes->width;
  desc.natural_height = shapes->height;
  // The source frees the shapes once it exists, also when the brush fails.
  bool freed = false;
  shapes->freed = &freed;
  rc = brush_from_image_desc(L, ref, desc, shapes->width, shapes->height);
  if (freed) return rc;
  shapes->freed = nullptr;
  if (rc != 0) delete shapes;
  return rc;
}
