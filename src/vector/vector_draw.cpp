// Path drawing onto the current output target, or into image parts.
#include "vector/vector_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "display/layers/draw_tag_reader.h"
#include "display/pictures/fill_style.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "gfx/image/draw_tags.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/kernels/gradient.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "shapes/pen_image.h"
#include "shapes/raster.h"
#include "shapes/shape_fill.h"
#include "shapes/shape_geometry.h"
#include "shapes/shape_image.h"
#include "vector/vector_engine.h"
#include "vector/vector_layer.h"
#include "vm/vm_number.h"

namespace {

// One side of the image, from doubles a script supplied.
int32_t side_of(double low, double high, int32_t *out) {
  if (!std::isfinite(low) || !std::isfinite(high)) return ERR_WRONGUSAGE;
  const double side = std::ceil(high) - std::floor(low);
  if (side <= 0) return ERR_EMPTYPATH;
  if (side > DRAW_MAX_IMAGE_SIDE) return ERR_BITMAP;
  *out = static_cast<int32_t>(side);
  return 0;
}

// Where an item's doubles start and how many it has.
struct qvItemDoubles {
  size_t offset;
  int count;
};

qvItemDoubles doubles_of(int32_t code) {
  switch (code) {
    case VEC_ITEM_MOVETO:
    case VEC_ITEM_LINETO:
      return {8, 2};
    case VEC_ITEM_CURVETO:
      return {8, 6};
    case VEC_ITEM_ARC:
      return {4, 6};
    case VEC_ITEM_BOX:
      return {4, 4};
    default:
      return {0, 0};
  }
}

// One rendering of the path: the filled shape (or its stroke when it is not
// filled), or the outline a border is drawn from. Its extents and image
// size come from the engine, under the transform when there is one.
struct Pass {
  int fill_only;
  int32_t line_width;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int32_t width = 0, height = 0;
};

struct Engine {
  qvPluginBase *engine;
  const qvVectorDraw *job;
  int antialias;
  const double *transform;  // NULL: none

  int32_t measure(Pass *p, bool at_least_one) const {
    p->x1 = p->y1 = p->x2 = p->y2 = 0;
    vec_engine_extents(engine, job->stream, job->style, antialias, 0, 0, p->fill_only, p->line_width, transform, &p->x1,
                       &p->y1, &p->x2, &p->y2);
    int32_t rc = vec_extents_size(p->x1, p->y1, p->x2, p->y2, &p->width, &p->height);
    // A turned line may lose one side to rounding; it still draws.
    if (rc == ERR_EMPTYPATH && at_least_one && std::isfinite(p->x1 + p->x2 + p->y1 + p->y2)) {
      p->width = std::max<int32_t>(1, static_cast<int32_t>(std::ceil(p->x2) - std::floor(p->x1)));
      p->height = std::max<int32_t>(1, static_cast<int32_t>(std::ceil(p->y2) - std::floor(p->y1)));
      rc = 0;
    }
    return rc;
  }

  // Coverage of the pass into a zeroed plane of its size.
  int32_t render(const Pass &p, qvCoverage *out) const {
    out->width = p.width;
    out->height = p.height;
    out->bytes.assign(static_cast<size_t>(p.width) * static_cast<size_t>(p.height), 0);
    return render_into(p, out->bytes.data(), p.width);
  }

  int32_t render_into(const Pass &p, uint8_t *plane, int32_t pitch) const {
    const qvVectorState state = vec_make_state(job->style, antialias);
    qvVectorDrawRequest request{};
    request.stream = job->stream;
    request.state = &state;
    request.fillonly = p.fill_only;
    request.linewidth = p.line_width;
    request.buffer = plane;
    request.pitch = pitch;
    request.width = p.width;
    request.height = p.height;
    request.ax = request.bx = -std::floor(p.x1);
    request.ay = request.by = -std::floor(p.y1);
    request.transform = transform;
    return vec_engine_draw(engine, &request) != 0 ? 0 : ERR_DRAWPATH;
  }
};

// Where a pass's plane lies in the image whose top-left is at the main
// pass's rounded-down corner, moved by (dx, dy).
void place(const Pass &p, const Pass &main, int32_t dx, int32_t dy, int32_t *x, int32_t *y) {
  *x = vm_double_to_int32(std::floor(p.x1) - std::floor(main.x1) + dx);
  *y = vm_double_to_int32(std::floor(p.y1) - std::floor(main.y1) + dy);
}

// The border is the outline's ring with the shape inside it: the shape's
// coverage placed at (dx, dy) joins the ring's.
void join_coverage(qvCoverage *ring, const qvCoverage &shape, int32_t dx, int32_t dy) {
  // The columns of the shape that land inside the ring, the same in every row.
  const int64_t first = std::max<int64_t>(0, -int64_t{dx});
  const int64_t last = std::min<int64_t>(shape.width, int64_t{ring->width} - dx);
  if (first >= last) return;
  for (int32_t row = 0; row < shape.height; row++) {
    const int64_t y = int64_t{row} + dy;
    if (y < 0 || y >= ring->height) continue;
    uint8_t *to = ring->bytes.data() + y * ring->width + dx;
    const uint8_t *from = shape.bytes.data() + static_cast<ptrdiff_t>(row) * shape.width;
    int64_t col = first;
#if defined(__SSE2__)
    for (; col + 16 <= last; col += 16) {
      auto *t = reinterpret_cast<__m128i *>(to + col);
      _mm_storeu_si128(
          t, _mm_max_epu8(_mm_loadu_si128(t), _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + col))));
    }
#endif
    for (; col < last; col++) to[col] = std::max(to[col], from[col]);
  }
}

// The shape's and border's planes, kept between draws: a large path's
// planes made afresh at every draw cost more in first touches of new pages
// than in their drawing. A draw that starts while they are in use (one
// started from the display's own drawing) makes its own.
struct Planes {
  qvCoverage fill, border;
  bool busy = false;
};
// Kept no larger than this once a draw ends.
constexpr size_t kKeptPlaneBytes = size_t{8} << 20;

struct PlanesInUse {
  Planes own, *kept;
  Planes *planes;
  PlanesInUse() {
    static Planes shared;
    kept = shared.busy ? nullptr : &shared;
    planes = kept != nullptr ? kept : &own;
    planes->busy = true;
  }
  ~PlanesInUse() {
    if (kept == nullptr) return;
    kept->busy = false;
    for (qvCoverage *c : {&kept->fill, &kept->border})
      if (c->bytes.capacity() > kKeptPlaneBytes) *c = qvCoverage{};
  }
  PlanesInUse(const PlanesInUse &) = delete;
  PlanesInUse &operator=(const PlanesInUse &) = delete;
};

// Rows of a band of the composed image: its RGB pixels and alpha stay
// below the size the pixel store maps afresh, so a band's memory is the
// heap's, warm from the band before.
int32_t band_rows(int32_t width) { return std::max<int32_t>(1, (192 * 1024) / (5 * std::max<int32_t>(1, width))); }

int32_t scale_plane(qvBitmap *alpha, int32_t width, int32_t height, uint32_t opacity) {
  qvScopedPlane plane(alpha, true);
  if (!plane) return ERR_LOCKBMAP;
  for (int32_t row = 0; row < height; row++) {
    uint8_t *line = plane.data + static_cast<ptrdiff_t>(row) * plane.row_bytes;
    for (int32_t col = 0; col < width; col++) line[col] = static_cast<uint8_t>((line[col] * opacity + 127) / 255);
  }
  return 0;
}

// Palette targets: the planes written as pens into the draw library's pen
// image (the shadow's, the border's, then the shape's pen where a plane
// covers a pixel). *drawn false: no pen image fits and the caller draws in
// colour.
int32_t draw_with_pens(qvVmState *L, const qvVectorDraw &job, const qvCompositeJob &c, int32_t palette_mode,
                       bool *drawn) {
  const qvDrawStyle &ds = job.drawstyle;
  const qvDisplayGlobals &g = disp_globals();
  qvPenImageJob pj{};
  pj.display = g.current;
  pj.output = g.output;
  pj.width = job.width;
  pj.height = job.height;
  pj.palette_mode = palette_mode;
  pj.colour = job.colour;
  pj.shadow_colour = ds.shadow_color;
  pj.border_colour = ds.border_color;
  pj.draw_pen = ds.draw_pen;
  pj.shadow_pen = ds.shadow_pen;
  pj.border_pen = ds.border_pen;
  pj.shadow_on = c.shadow_on;
  pj.border_on = c.border_on;
  pj.fill_type = ds.fill_style;
  pj.texture = ds.texture;
  pj.fill_value = static_cast<int32_t>(job.colour >> 24);
  pj.shadow_value = static_cast<int32_t>(ds.shadow_color >> 24);
  pj.border_value = static_cast<int32_t>(ds.border_color >> 24);
  qvShapeImage image;
  bool made = false;
  if (int32_t rc = draw_prepare_pen_image(&pj, &image.image, &made)) return rc;
  if (!made) return 0;
  {
    qvScopedPlane plane(image.image.pixels, true);
    if (!plane) return ERR_LOCKBMAP;
    auto write = [&](const qvCoverage &cover, int32_t x, int32_t y, int32_t value) {
      const auto pen = static_cast<uint8_t>(255 - value);
      for (int32_t row = 0; row < cover.height; row++) {
        const int64_t ty = int64_t{y} + row;
        if (ty < 0 || ty >= job.height) continue;
        for (int32_t col = 0; col < cover.width; col++) {
          const int64_t tx = int64_t{x} + col;
          if (tx < 0 || tx >= job.width) continue;
          if (cover.bytes[static_cast<size_t>(row) * static_cast<size_t>(cover.width) + col] >= 128)
            plane.data[ty * plane.row_bytes + tx] = pen;
        }
      }
    };
    const qvCoverage &outer = c.border_on ? *c.border : *c.fill;
    if (c.shadow_on) write(outer, c.shadow_x, c.shadow_y, pj.shadow_value);
    if (c.border_on) write(*c.border, c.border_x, c.border_y, pj.border_value);
    write(*c.fill, c.fill_x, c.fill_y, pj.fill_value);
  }
  draw_show_shape_image(L, image.image, image.colour, job.x, job.y);
  *drawn = true;
  return 0;
}

bool pen_in_palette(const qvBGPic *output, int64_t pen) {
  const int32_t depth = output != nullptr && output->depth > 0 && output->depth <= 8 ? output->depth : 8;
  return pen >= 0 && pen < (int64_t{1} << depth);
}

// A layer draws the border and shadow as effects of its style; the shape
// it keeps has neither.
int32_t move_effects_to_layer(qvDrawStyle *s, bool pens, const qvBGPic *output, qvDisplayStyle *effects) {
  const bool border = (s->form_style & FORM_BORDER) != 0, shadow = (s->form_style & FORM_SHADOW) != 0;
  if (pens &&
      ((border && !pen_in_palette(output, s->border_pen)) || (shadow && !pen_in_palette(output, s->shadow_pen))))
    return ERR_PENRANGE;
  if (border) {
    effects->border.border = 1;
    effects->border.bordercolor = s->border_color;
    effects->border.bordersize = s->border_size;
    effects->border.borderpen = static_cast<int32_t>(s->border_pen);
  }
  if (shadow) {
    effects->shadow.shadow = 1;
    effects->shadow.shadowcolor = s->shadow_color;
    effects->shadow.shadowpen = static_cast<int32_t>(s->shadow_pen);
    effects->shadow.shadowsize = s->shadow_size;
    effects->shadow.shadowdir = static_cast<int32_t>(s->shadow_dir);
  }
  s->form_style &= ~static_cast<uint32_t>(FORM_BORDER | FORM_SHADOW);
  return 0;
}

}  // namespace

int32_t vec_extents_size(double x1, double y1, double x2, double y2, int32_t *width, int32_t *height) {
  if (int32_t rc = side_of(x1, x2, width)) return rc;
  return side_of(y1, y2, height);
}

bool vec_stream_finite(const uint8_t *stream, size_t limit) {
  size_t at = 0;
  while (size_t size = vec_item_size(stream + at, limit - at)) {
    const qvItemDoubles d = doubles_of(vec_read_int(stream + at));
    for (int i = 0; i < d.count; i++)
      if (!std::isfinite(vec_read_double(stream + at + d.offset + 8 * static_cast<size_t>(i)))) return false;
    at += size;
  }
  return true;
}

void vec_transformed_bounds(const double *t, double *out_x, double *out_y, double *out_width, double x, double y,
                            double w, double h, double anchor_x, double anchor_y, double *out_height) {
  const double ax = anchor_x * w, ay = anchor_y * h;
  const double corners[4][2] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  for (int i = 0; i < 4; i++) {
    const double u = corners[i][0] - ax, v = corners[i][1] - ay;
    const double tx = t[0] * u + t[2] * v + ax, ty = t[1] * u + t[3] * v + ay;
    if (i == 0 || tx < min_x) min_x = tx;
    if (i == 0 || tx > max_x) max_x = tx;
    if (i == 0 || ty < min_y) min_y = ty;
    if (i == 0 || ty > max_y) max_y = ty;
  }
  if (out_x != nullptr) *out_x = x + min_x;
  if (out_y != nullptr) *out_y = y + min_y;
  if (out_width != nullptr) *out_width = max_x - min_x + 1;
  if (out_height != nullptr) *out_height = max_y - min_y + 1;
}

int32_t vec_fill_pattern(const qvVectorDraw &job, qvBitmap *rgb, int32_t x, int32_t y, int32_t width, int32_t height,
                         const qvTransform &matrix) {
  const qvDrawStyle &s = job.drawstyle;
  if (s.fill_style == FILLGRADIENT) return bmp_fill_gradient(rgb, x, y, width, height, &s.gradient);
  if (s.fill_style == FILLTEXTURE) return draw_fill_texture(rgb, x, y, width, height, s, matrix);
  bmp_fill_rect(rgb, x, y, width, height, job.colour & 0xFFFFFF);
  return 0;
}

int32_t vec_rebind_text(uint8_t *stream, size_t limit, qvPluginBase *engine) {
  for (size_t at = 0; size_t size = vec_item_size(stream + at, limit - at); at += size) {
    uint8_t *item = stream + at;
    if (vec_read_int(item) != VEC_ITEM_TEXT) continue;
    const auto key = static_cast<uint32_t>(vec_read_int(item + 4));
    qvVectorFontSource font{};
    if (text_vector_font_by_key(key, &font) != 0) return ERR_VFONT;
    qvVectorFontNode *node = nullptr;
    if (int32_t rc = vec_font_handle(font.handles, font.face, engine, &node)) return rc;
    if (node->key != key) std::memcpy(item + 4, &node->key, sizeof node->key);
  }
  return 0;
}

int32_t vec_draw_path(qvVmState *L, int32_t x, int32_t y, qvVectorDraw *job, const qvVectorDrawArgs &args) {
  if (job->stream == nullptr) return ERR_EMPTYPATH;
  const auto limit = static_cast<size_t>(job->capacity);
  // The engines turn coordinates into fixed point, where NaN has no value.
  if (!vec_stream_finite(job->stream, limit)) return ERR_WRONGUSAGE;
  qvPluginBase *engine = job->engine != nullptr ? job->engine : vec_builtin_engine();
  if (int32_t rc = vec_rebind_text(job->stream, limit, engine)) return rc;
  qvVectorRender *render = args.render;
  // A selected mask or alpha channel gets its plane before anything is
  // drawn; image parts handed back or placed into a layer go to no target.
  if (render == nullptr && ((args.flags & VEC_DRAW_PLACE_ONLY) == 0 || args.layer == nullptr))
    if (int32_t rc = gfx_prepare_target()) return rc;
  // Pens carry no partial coverage: palette targets get hard edges.
  const qvDisplayGlobals &g = disp_globals();
  const int32_t palette_mode = draw_palette_settings().palette_mode;
  const bool pens = render == nullptr && draw_target_uses_pens(g.current, g.output, palette_mode);
  if (pens) job->drawstyle.form_style &= ~static_cast<uint32_t>(FORM_ANTIALIAS);
  const bool to_layer = render == nullptr && g.current != nullptr && g.current->layers_on != 0 &&
                        (args.flags & (VEC_DRAW_RERENDER | VEC_DRAW_PLACE_ONLY)) == 0;
  qvDisplayStyle effects{};
  if (to_layer)
    if (int32_t rc = move_effects_to_layer(&job->drawstyle, pens, g.output, &effects)) return rc;
  const qvDrawStyle &ds = job->drawstyle;
  const bool fills = ds.fill_style != FILLNONE;
  // An unfilled shape has no border: its stroke is the shape.
  const bool border = fills && (ds.form_style & FORM_BORDER) != 0;
  const bool shadow = (ds.form_style & FORM_SHADOW) != 0;
  Engine e{engine, job, (ds.form_style & FORM_ANTIALIAS) != 0 ? 1 : 0, nullptr};

  // Measuring: the border's outline when there is one, else the shape.
  Pass shape{fills ? 1 : 0, fills ? 1 : ds.line_width};
  Pass outline{0, 2 * std::clamp(ds.border_size, 0, 1 << 16)};
  Pass &main = border ? outline : shape;
  if (int32_t rc = e.measure(&main, false)) return rc;
  const int32_t width = main.width, height = main.height;
  const double left = std::floor(main.x1), top = std::floor(main.y1);

  qvDisplayOptions options{};
  qvDisplayStyle style{};
  if (args.options != nullptr) {
    options = *args.options;
    gfx_default_display_style(&style);
  } else if (args.options_arg > 0) {
    if (int32_t rc = disp_read_display_options(L, args.options_arg, width, height, width, height, 0, &options, &style,
                                               DRAWTAGS_DEFAULTS))
      return rc;
  } else {
    gfx_init_display_options(&options, &style, 0, 0, 0, 0);
  }
  if (args.style != nullptr) style = *args.style;
  if (to_layer) {
    if (effects.border.border != 0) style.border = effects.border;
    if (effects.shadow.shadow != 0) style.shadow = effects.shadow;
  }
  // A layer turns the path itself: its image is drawn untransformed.
  const qvTransform m = to_layer ? qvTransform{1, 0, 0, 1} : options.matrix;
  const double matrix[4] = {m.sx, m.rx, m.ry, m.sy};
  const bool identity = m.sx == 1 && m.rx == 0 && m.ry == 0 && m.sy == 1;

  // The point transforms turn about, and where the path's own origin maps
  // to: a point p lands at anchor + T(p - anchor).
  const double anchor_x = args.anchor != nullptr ? args.anchor[0] : left + options.anchorx * width;
  const double anchor_y = args.anchor != nullptr ? args.anchor[1] : top + options.anchory * height;
  double shift_x = 0, shift_y = 0;
  if (!identity) {
    e.transform = matrix;
    if (int32_t rc = e.measure(&main, true)) return rc;
    shift_x = anchor_x - (matrix[0] * anchor_x + matrix[2] * anchor_y);
    shift_y = anchor_y - (matrix[1] * anchor_x + matrix[3] * anchor_y);
  }
  if (border)
    if (int32_t rc = e.measure(&shape, true)) return rc;
  // The filled shape inside a stroked outline.
  const bool fill_pass = render != nullptr && render->fill_pass && !fills;
  Pass filled{1, 1};
  if (fill_pass)
    if (int32_t rc = e.measure(&filled, true)) return rc;

  // Placement: the untransformed image's top-left from the position and
  // the anchor; the drawn image from the transformed box.
  int64_t base_x = int64_t{gfx_resolve_x(x, width, 0, options.anchorx)} - vm_double_to_int32(width * options.anchorx);
  int64_t base_y = int64_t{gfx_resolve_y(y, height, 0, options.anchory)} - vm_double_to_int32(height * options.anchory);
  // Into a placement the display scales: the position scales with it (the
  // image is drawn at the options' own matrix).
  if ((args.flags & VEC_DRAW_SCALE_POSITION) != 0 && g.current != nullptr) {
    if (g.current->scale_x > 0) base_x = std::llround(static_cast<double>(base_x) * g.current->scale_x);
    if (g.current->scale_y > 0) base_y = std::llround(static_cast<double>(base_y) * g.current->scale_y);
  }
  int32_t sl = 0, st = 0, sr = 0, sb = 0;
  if (shadow) draw_shadow_margins(std::clamp(ds.shadow_size, 0, 1 << 16), ds.shadow_dir, &sl, &st, &sr, &sb);
  const int64_t image_w = int64_t{main.width} + sl + sr, image_h = int64_t{main.height} + st + sb;
  if (image_w > DRAW_MAX_IMAGE_SIDE || image_h > DRAW_MAX_IMAGE_SIDE) return ERR_BITMAP;
  const double corner_x = std::floor(shift_x + main.x1), corner_y = std::floor(shift_y + main.y1);
  if (!std::isfinite(corner_x) || !std::isfinite(corner_y) || std::fabs(corner_x) > (1 << 30) ||
      std::fabs(corner_y) > (1 << 30))
    return ERR_BITMAP;
  const int32_t offset_x = static_cast<int32_t>(corner_x) - sl, offset_y = static_cast<int32_t>(corner_y) - st;
  // Far outside every target: kept there, with room for the clipping's
  // arithmetic.
  constexpr int64_t far = int64_t{1} << 30;
  job->x = static_cast<int32_t>(std::clamp<int64_t>(base_x + offset_x, -far, far));
  job->y = static_cast<int32_t>(std::clamp<int64_t>(base_y + offset_y, -far, far));
  job->width = static_cast<int32_t>(image_w);
  job->height = static_cast<int32_t>(image_h);

  const bool pattern = ds.fill_style == FILLGRADIENT || ds.fill_style == FILLTEXTURE;
  qvShapeImage image;
  // The images become the content of the given layer.
  qvLayer *into = render == nullptr && (args.flags & VEC_DRAW_PLACE_ONLY) != 0 ? args.layer : nullptr;
  if (render == nullptr && !to_layer && into == nullptr && !pens && !border && !shadow && !pattern) {
    // A plain colour: the coverage is the alpha channel through which the
    // colour is painted, lowered by the transparency byte.
    if (int32_t rc = draw_make_shape_image(job->width, job->height, false, &image)) return rc;
    {
      qvScopedPlane plane(image.image.alpha, true);
      if (!plane) return ERR_LOCKBMAP;
      if (int32_t rc = e.render_into(main, plane.data, plane.row_bytes)) return rc;
    }
    const uint32_t opacity = 255 - (job->colour >> 24);
    if (opacity != 255)
      if (int32_t rc = scale_plane(image.image.alpha, job->width, job->height, opacity)) return rc;
    image.colour = job->colour & 0xFFFFFF;
    draw_show_shape_image(L, image.image, image.colour, job->x, job->y);
    return 0;
  }

  // Shape, border and shadow planes.
  PlanesInUse planes;
  qvCoverage &fill_plane = planes.planes->fill, &border_plane = planes.planes->border;
  if (int32_t rc = e.render(shape, &fill_plane)) return rc;
  if (border) {
    if (int32_t rc = e.render(outline, &border_plane)) return rc;
  } else {
    border_plane.bytes.clear();
    border_plane.width = border_plane.height = 0;
  }
  qvCompositeJob c{};
  c.fill = &fill_plane;
  c.border = &border_plane;
  c.shadow_on = shadow;
  c.border_on = border;
  place(shape, main, sl, st, &c.fill_x, &c.fill_y);
  place(outline, main, sl, st, &c.border_x, &c.border_y);
  if (fill_pass) {
    qvCoverage inside;
    if (int32_t rc = e.render(filled, &inside)) return rc;
    int32_t fx = 0, fy = 0;
    place(filled, main, sl, st, &fx, &fy);
    join_coverage(&fill_plane, inside, fx - c.fill_x, fy - c.fill_y);
  }
  if (border) join_coverage(&border_plane, fill_plane, c.fill_x - c.border_x, c.fill_y - c.border_y);
  c.shadow_x = (border ? c.border_x : c.fill_x) + sr - sl;
  c.shadow_y = (border ? c.border_y : c.fill_y) + sb - st;
  if (pens && !to_layer && into == nullptr) {
    bool drawn = false;
    if (int32_t rc = draw_with_pens(L, *job, c, palette_mode, &drawn)) return rc;
    if (drawn) return 0;
  }
  c.fill_colour = job->colour & 0xFFFFFF;
  c.border_colour = ds.border_color & 0xFFFFFF;
  c.shadow_colour = ds.shadow_color & 0xFFFFFF;
  c.fill_transparency = static_cast<int32_t>(job->colour >> 24);
  c.border_transparency = static_cast<int32_t>(ds.border_color >> 24);
  c.shadow_transparency = static_cast<int32_t>(ds.shadow_color >> 24);
  struct SourceHolder {
    qvBitmap *bitmap = nullptr;
    ~SourceHolder() { bmp_free_rgb(bitmap); }
  } source;
  if (pattern) {
    source.bitmap = bmp_alloc_rgb(job->width, job->height, 0, nullptr);
    if (source.bitmap == nullptr) return ERR_BITMAP;
    if (int32_t rc = vec_fill_pattern(*job, source.bitmap, c.fill_x, c.fill_y, shape.width, shape.height, m)) return rc;
    c.fill_source = img_of_planes(source.bitmap, nullptr, nullptr, nullptr);
  }
  // Onto a true-colour target the image is composed and shown a band of
  // rows at a time: each pixel is composed and blended on its own, so the
  // bands give what the whole image gives.
  if (render == nullptr && into == nullptr && !to_layer && g.output != nullptr && g.output->depth > 8) {
    const int32_t rows = band_rows(job->width);
    for (int32_t first = 0; first < job->height; first += rows) {
      qvShapeImage band;
      if (int32_t rc = draw_make_shape_image(job->width, std::min(rows, job->height - first), true, &band)) return rc;
      c.image = band.image;
      c.first_row = first;
      if (int32_t rc = draw_composite_shape(c)) return rc;
      draw_show_shape_image(L, band.image, band.colour, job->x, job->y + first);
    }
    return 0;
  }
  // Composed into an RGB image with alpha.
  if (int32_t rc = draw_make_shape_image(job->width, job->height, true, &image)) return rc;
  c.image = image.image;
  if (int32_t rc = draw_composite_shape(c)) return rc;

  if (render != nullptr) {
    img_move(&render->image, &image.image);
    render->offset_x = offset_x;
    render->offset_y = offset_y;
    render->anchor_x = anchor_x;
    render->anchor_y = anchor_y;
    render->origin_x = main.x1;
    render->origin_y = main.y1;
    return 0;
  }
  if (into != nullptr) return vec_place_into_layer(L, into, *job, &image);
  if (to_layer)
    return vec_insert_path_layer(L, *job, options, &style, &image, offset_x, offset_y,
                                 (args.flags & (VEC_DRAW_NO_SHOW | VEC_DRAW_RERENDER)) != 0);
  draw_show_shape_image(L, image.image, image.colour, job->x, job->y);
  return 0;
}

qvVectorDraw vec_make_job(const qvPath *path, uint32_t colour) {
  qvVectorDraw job{};
  job.stream = path->stream;
  job.capacity = path->capacity;
  job.style = vec_lib_state().style;
  job.drawstyle = draw_state().style;
  job.colour = colour;
  job.engine = vec_current_engine();
  return job;
}

int32_t vec_draw_path_ref(qvVmState *L, const qvPath *path, int32_t x, int32_t y, uint32_t colour, int options_arg) {
  qvVectorDraw job = vec_make_job(path, colour);
  qvVectorDrawArgs args;
  args.options_arg = options_arg;
  return vec_draw_path(L, x, y, &job, args);
}
