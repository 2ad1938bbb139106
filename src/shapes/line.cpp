// Lines and arrowheads: thin and thick lines into an image of their box,
// thin arrowheads filled in the line colour, thick arrow lines as one
// polygon.
#include "shapes/line.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "display/display_services.h"
#include "display/layers/layer_dirty.h"
#include "display/pictures/bgpic.h"
#include "display/pictures/screen_sprite.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "display/window/display_present.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/clip_region.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/gfx_state.h"
#include "quorvanta/error_codes.h"
#include "shapes/draw_output.h"
#include "shapes/pen_image.h"
#include "shapes/raster.h"
#include "shapes/shape_geometry.h"
#include "shapes/shape_image.h"
#include "shapes/shape_render.h"
#include "vm/vm_number.h"

namespace {

constexpr double THIN_OPENING = 0.5, THICK_OPENING = 0.6;
constexpr int32_t MAX_THICKNESS = 64;

int32_t round_int(double v) { return vm_double_to_int32(std::floor(v + 0.5)); }

// Where the line from a to b crosses the segment from c to d; false when
// the crossing lies outside either segment.
bool intersect(qvPointD a, qvPointD b, qvPointD c, qvPointD d, qvPointD *out) {
  const double r_x = b.x - a.x, r_y = b.y - a.y, s_x = d.x - c.x, s_y = d.y - c.y;
  const double denominator = r_x * s_y - r_y * s_x;
  if (denominator == 0) return false;
  const double t = ((c.x - a.x) * s_y - (c.y - a.y) * s_x) / denominator;
  const double u = ((c.x - a.x) * r_y - (c.y - a.y) * r_x) / denominator;
  if (t < 0 || t > 1 || u < 0 || u > 1) return false;
  *out = {a.x + t * r_x, a.y + t * r_y};
  return true;
}

}  // namespace

void draw_arrow_points(const qvLineRequest &line, std::vector<qvPointD> *out, int32_t *x, int32_t *y, int32_t *width,
                       int32_t *height) {
  const double t = line.thickness;
  qvPointD start{static_cast<double>(line.x1), static_cast<double>(line.y1)};
  qvPointD end{static_cast<double>(line.x2), static_cast<double>(line.y2)};
  qvPointD head_end[3], head_start[3];
  draw_arrowhead_points(start.x, start.y, end.x, end.y, THICK_OPENING, 0, head_end, t);
  qvPointD cut;
  if (intersect(start, end, head_end[0], head_end[2], &cut)) end = cut;
  const bool both = line.arrowhead == ARROWHEAD_DOUBLE;
  if (both) {
    draw_arrowhead_points(line.x2, line.y2, line.x1, line.y1, THICK_OPENING, 0, head_start, t);
    if (intersect(end, start, head_start[0], head_start[2], &cut)) start = cut;
  }
  double dx = line.x2 - line.x1, dy = line.y2 - line.y1;
  draw_normalize_vector(&dx, &dy);
  // The shaft is 2 t wide: twice the same line without arrowheads.
  const double ox = std::trunc(t * dy), oy = std::trunc(-t * dx);
  std::vector<qvPointD> &p = *out;
  p.clear();
  if (both) p.insert(p.end(), head_start, head_start + 3);
  p.push_back({start.x + ox, start.y + oy});
  p.push_back({end.x + ox, end.y + oy});
  p.insert(p.end(), head_end, head_end + 3);
  p.push_back({end.x - ox, end.y - oy});
  p.push_back({start.x - ox, start.y - oy});
  p.push_back(p.front());
  double min_x = p[0].x, min_y = p[0].y, max_x = min_x, max_y = min_y;
  for (const qvPointD &q : p) {
    min_x = std::min(min_x, q.x), min_y = std::min(min_y, q.y);
    max_x = std::max(max_x, q.x), max_y = std::max(max_y, q.y);
  }
  for (qvPointD &q : p) q.x -= min_x, q.y -= min_y;
  *x = round_int(min_x);
  *y = round_int(min_y);
  *width = round_int(max_x - min_x) + 1;
  *height = round_int(max_y - min_y) + 1;
}

namespace {

// A thick line with arrowheads as one closed polygon of kind LINE.
int32_t draw_arrow_polygon(qvVmState *L, qvDrawStyle *style, const qvLineRequest &line) {
  std::vector<qvPointD> p;
  int32_t x = 0, y = 0, width = 0, height = 0;
  draw_arrow_points(line, &p, &x, &y, &width, &height);
  // The current style itself: later shapes are filled too.
  style->fill_style = FILLCOLOR;
  qvShapeArgs a{};
  a.style = style;
  a.x = x;
  a.y = y;
  a.colour = line.colour;
  a.palette_mode = line.palette_mode;
  a.options = &line.options;
  a.display_style = &line.style;
  a.flags = line.flags;
  const int32_t ends[6] = {line.x1, line.y1, line.x2, line.y2, line.thickness, line.arrowhead};
  a.line = ends;
  return draw_polygon(L, a, SHAPE_LINE, width, height, p.data(), static_cast<int32_t>(p.size()));
}

// A filled arrowhead of a thin line, relative to the image corner. It goes
// through the closed-outline route with outline width 0, which fills and
// is anti-aliased on request, not through the filled-polygon route that
// never anti-aliases.
int32_t fill_arrowhead(const qvShapeImage &image, const qvPointD head[3], int32_t ox, int32_t oy, uint32_t colour,
                       int32_t transparency, bool antialias) {
  std::vector<qvPointD> points;
  for (int i = 0; i < 3; ++i) points.push_back({(head[i].x - ox) * 65536.0, (head[i].y - oy) * 65536.0});
  points.push_back(points.front());
  return draw_write_outline(image.image, points, colour, transparency, antialias, true, 0);
}

// Thin lines straight into the display's picture buffer (then shown in
// the window) or into the planes of a selected output, without an image.
// False when the line is not for this path; *rc the drawing's code.
bool draw_thin_line_direct(const qvDrawStyle &style, const qvLineRequest &line, int32_t *rc) {
  *rc = 0;
  qvDisplay *d = disp_globals().current;
  if (line.thickness != 1 || line.arrowhead != ARROWHEAD_NONE || d == nullptr || d->layers_on != 0 ||
      d->hard_dbuf != 0 || (line.flags & (int32_t{DRAWF_NO_DIRECT} | SHAPEF_RERENDER | SHAPEF_INTO_LAYER)) != 0 ||
      line.style.transparency != 0 || gfx_filters_enabled(line.style.filters))
    return false;
  qvDrawOutput o;
  if (!draw_find_output(&o)) return false;
  const bool pens = draw_target_uses_pens(d, o.picture, line.palette_mode);
  // Pens are opaque and not anti-aliased.
  bool antialias = (style.form_style & FORM_ANTIALIAS) != 0 && !pens;
  const int32_t transparency = pens ? 0 : static_cast<int32_t>(line.colour >> 24);
  const uint32_t colour = line.colour & 0xFFFFFF;
  int32_t x1 = line.x1, y1 = line.y1, x2 = line.x2, y2 = line.y2;
  if (o.on_display) {
    const qvImage *shown = o.picture->shown;
    if (o.shaped != nullptr || antialias || transparency != 0 || (shown != nullptr && shown->alpha != nullptr))
      return false;
    // Videos playing straight on the display keep their part of the
    // window: the image route draws around them.
    if (disp_services()->media.videos_busy(d, true, false)) return false;
    // Cut to the output, first in x, then in y.
    if (o.clip_width <= 0 || o.clip_height <= 0 ||
        !draw_clip_segment_x(&x1, &y1, &x2, &y2, o.clip_x, o.clip_x + o.clip_width - 1) ||
        !draw_clip_segment_x(&y1, &x1, &y2, &x2, o.clip_y, o.clip_y + o.clip_height - 1))
      return true;
    const int32_t left = std::min(x1, x2), top = std::min(y1, y2);
    const int32_t right = std::max(x1, x2), bottom = std::max(y1, y2);
    for (const qvScreenSprite *s = o.picture->sprites; s != nullptr; s = s->next)
      if (left < int64_t{s->x} + s->width && s->x <= right && top < int64_t{s->y} + s->height && s->y <= bottom)
        return false;
  } else if (o.hardware) {
    if (antialias || transparency != 0 || o.shaped != nullptr || o.image.rgb == nullptr) return false;
    bmp_draw_line(o.image.rgb, x1, y1, x2, y2, colour);
    return true;
  } else if (o.image.pixels != nullptr && (transparency != 0 || antialias)) {
    return false;
  }
  qvRasterJob job{};
  job.target = o.image;
  job.colour = colour;
  job.transparency = transparency;
  job.mask_mode = o.image.rgb != nullptr ? MASKVISIBLE : gfx_state().mask_mode;
  if (o.image.rgb == nullptr && o.image.pixels != nullptr && o.image.alpha == nullptr) {
    job.transparency = 255 - draw_output_pen(o, line.palette_mode, style.draw_pen, colour);
    antialias = false;
  } else if (o.image.rgb == nullptr && o.image.alpha != nullptr) {
    // The alpha intensity alone: VANILLACOPY keeps the anti-aliasing.
    const int32_t intensity = gfx_state().alpha_intensity;
    job.transparency = intensity == VANILLACOPY ? transparency : 255 - intensity;
    antialias = antialias && intensity == VANILLACOPY;
  }
  job.x1 = x1, job.y1 = y1, job.x2 = x2, job.y2 = y2;
  job.thickness = 1;
  job.antialias = antialias;
  qvRasterClip clip{o.clip_x, o.clip_y, o.clip_width, o.clip_height, nullptr, 0};
  qvScopedPlane shape(o.shaped != nullptr ? o.shaped->mask : nullptr, false);
  if (o.shaped != nullptr) {
    if (!shape) {
      *rc = ERR_LOCKBMAP;
      return true;
    }
    // The region's rectangle with its mask; the kernel cuts to the picture.
    clip = {o.shaped->x, o.shaped->y, o.shaped->mask->width, o.shaped->mask->height, shape.data, shape.row_bytes};
  }
  job.clip = &clip;
  if ((*rc = draw_rasterize(job)) != 0) return true;
  const int32_t left = std::min(x1, x2), top = std::min(y1, y2);
  const int32_t width = std::abs(x2 - x1) + 1, height = std::abs(y2 - y1) + 1;
  if (d->dbuf_on != 0) {
    disp_add_dirty_rect(left, top, width, height);
  } else if (o.on_display) {
    draw_show_display_rect(o, left, top, width, height);
  }
  if (!o.on_display && o.picture == d->target_wrapper) o.picture->modified = 1;
  return true;
}

}  // namespace

void draw_arrowhead_points(double x1, double y1, double x2, double y2, double opening, int index, qvPointD *points,
                           double thickness) {
  const double a = std::atan2(y2 - y1, x2 - x1);
  const double h = thickness * 6 * 0.5 / std::sin(opening / 2);
  points[index] = {std::trunc(x2 - std::cos(a + opening / 2) * h), std::trunc(y2 - std::sin(a + opening / 2) * h)};
  points[index + 1] = {x2, y2};
  points[index + 2] = {std::trunc(x2 - std::cos(a - opening / 2) * h), std::trunc(y2 - std::sin(a - opening / 2) * h)};
}

bool draw_clip_segment_x(int32_t *x1, int32_t *y1, int32_t *x2, int32_t *y2, int32_t min, int32_t max) {
  if ((*x1 < min && *x2 < min) || (*x1 > max && *x2 > max)) return false;
  auto cut = [&](int32_t *xa, int32_t *ya, int32_t xb, int32_t yb, int32_t edge) {
    *ya = static_cast<int32_t>(*ya + (int64_t{yb} - *ya) * (int64_t{edge} - *xa) / (int64_t{xb} - *xa));
    *xa = edge;
  };
  if (*x1 < min) cut(x1, y1, *x2, *y2, min);
  if (*x2 < min) cut(x2, y2, *x1, *y1, min);
  if (*x1 > max) cut(x1, y1, *x2, *y2, max);
  if (*x2 > max) cut(x2, y2, *x1, *y1, max);
  return true;
}

namespace {

// A turned or scaled line: its end points turned about the anchor point
// of its box and its thickness scaled; the matrix is used up.
void turn_line(qvLineRequest *line) {
  const qvTransform m = line->options.matrix;
  if (draw_is_identity(m)) return;
  line->thickness = round_int(line->thickness * std::fabs(m.sx));
  const int32_t min_x = std::min(line->x1, line->x2), min_y = std::min(line->y1, line->y2);
  const int32_t w = std::abs(line->x2 - line->x1) + 1, h = std::abs(line->y2 - line->y1) + 1;
  const double px = min_x + std::trunc(w * line->options.anchorx), py = min_y + std::trunc(h * line->options.anchory);
  auto turn = [&](int32_t *x, int32_t *y) {
    const double dx = *x - px, dy = *y - py;
    *x = vm_double_to_int32(std::trunc(px + dx * m.sx + dy * m.ry));
    *y = vm_double_to_int32(std::trunc(py + dx * m.rx + dy * m.sy));
  };
  turn(&line->x1, &line->y1);
  turn(&line->x2, &line->y2);
  line->options.matrix = qvTransform{1, 0, 0, 1};
}

// A thin or thick line with its thin arrowheads in an image of its box;
// *ix, *iy the image's corner.
int32_t line_image(const qvDrawStyle &style, const qvLineRequest &line, int32_t transparency, qvShapeImage *image,
                   int32_t *ix_out, int32_t *iy_out) {
  const bool antialias = (style.form_style & FORM_ANTIALIAS) != 0;
  const uint32_t colour = line.colour & 0xFFFFFF;
  double x0 = line.min_x, y0 = line.min_y, x1 = std::max(line.x1, line.x2), y1 = std::max(line.y1, line.y2);
  qvPointD heads[2][3];
  const bool head_start = line.arrowhead == ARROWHEAD_DOUBLE, head_end = line.arrowhead != ARROWHEAD_NONE;
  if (head_end) draw_arrowhead_points(line.x1, line.y1, line.x2, line.y2, THIN_OPENING, 0, heads[1], 1);
  if (head_start) draw_arrowhead_points(line.x2, line.y2, line.x1, line.y1, THIN_OPENING, 0, heads[0], 1);
  for (int h = 0; h < 2; ++h) {
    if ((h == 0 && !head_start) || (h == 1 && !head_end)) continue;
    for (const qvPointD &p : heads[h]) {
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
  }
  // A thick line grows its box by t and stays centred.
  const int32_t t = line.thickness, grow = t > 1 ? t : 0;
  const int64_t ox = vm_double_to_int64(x0) - grow / 2, oy = vm_double_to_int64(y0) - grow / 2;
  const int64_t width = vm_double_to_int64(x1 - x0) + 1 + grow, height = vm_double_to_int64(y1 - y0) + 1 + grow;
  if (width > DRAW_MAX_IMAGE_SIDE || height > DRAW_MAX_IMAGE_SIDE || ox < INT32_MIN || oy < INT32_MIN)
    return ERR_BITMAP;
  if (int32_t rc = draw_make_shape_image(static_cast<int32_t>(width), static_cast<int32_t>(height), true, image))
    return rc;
  const auto ix = static_cast<int32_t>(ox), iy = static_cast<int32_t>(oy);
  if (head_start)
    if (int32_t rc = fill_arrowhead(*image, heads[0], ix, iy, colour, transparency, antialias)) return rc;
  qvRasterJob job{};
  job.width = image->image.width;
  job.height = image->image.height;
  job.target = image->image;
  job.colour = colour;
  job.transparency = transparency;
  job.x1 = line.x1 - ix, job.y1 = line.y1 - iy, job.x2 = line.x2 - ix, job.y2 = line.y2 - iy;
  job.thickness = t;
  job.antialias = antialias;
  if (int32_t rc = draw_rasterize(job)) return rc;
  if (head_end)
    if (int32_t rc = fill_arrowhead(*image, heads[1], ix, iy, colour, transparency, antialias)) return rc;
  *ix_out = ix;
  *iy_out = iy;
  return 0;
}

// With layers on a line becomes a LINE layer keeping its end points; the
// layer shows the colour's transparency.
int32_t insert_line_layer(qvVmState *L, qvDrawStyle *style, const qvLineRequest &line, qvShapeImage *image, int32_t x,
                          int32_t y) {
  qvShapeRequest r;
  draw_init_request(&r, SHAPE_LINE, style);
  r.style_copy = *style;
  r.style = &r.style_copy;
  r.x = r.image_x = x;
  r.y = r.image_y = y;
  r.width = image->image.width;
  r.height = image->image.height;
  r.color = line.colour & 0xFFFFFF;
  r.palette_mode = line.palette_mode;
  r.line_x1 = line.x1, r.line_y1 = line.y1, r.line_x2 = line.x2, r.line_y2 = line.y2;
  r.thickness = line.thickness;
  r.arrowhead = line.arrowhead;
  // Where the image lay when drawn: a moved layer moves its end points by
  // as much.
  r.points_x = x;
  r.points_y = y;
  qvDisplayStyle layer_style = line.style;
  layer_style.transparency = static_cast<int32_t>(line.colour >> 24);
  qvDisplayOptions options = line.options;
  options.anchorx = options.anchory = 0;
  return draw_insert_shape_layer(L, &r, &options, &layer_style, image, x, y);
}

}  // namespace

int32_t draw_line(qvVmState *L, qvDrawStyle *style, qvLineRequest line) {
  if (line.arrowhead < ARROWHEAD_NONE || line.arrowhead > ARROWHEAD_DOUBLE) return ERR_WRONGUSAGE;
  if (int32_t rc = gfx_prepare_target()) return rc;
  line.x1 = gfx_resolve_x(line.x1, 1, 0, line.options.anchorx);
  line.y1 = gfx_resolve_y(line.y1, 1, 0, line.options.anchory);
  line.x2 = gfx_resolve_x(line.x2, 1, 0, line.options.anchorx);
  line.y2 = gfx_resolve_y(line.y2, 1, 0, line.options.anchory);
  turn_line(&line);
  line.thickness = std::clamp(line.thickness, 1, MAX_THICKNESS);
  line.min_x = std::min(line.x1, line.x2);
  line.min_y = std::min(line.y1, line.y2);
  if (line.thickness > 1 && line.arrowhead != ARROWHEAD_NONE) return draw_arrow_polygon(L, style, line);
  if (int32_t rc = 0; draw_thin_line_direct(*style, line, &rc)) return rc;
  const qvDisplay *d = disp_globals().current;
  const bool to_layer = d != nullptr && d->layers_on != 0 && (line.flags & (SHAPEF_RERENDER | SHAPEF_INTO_LAYER)) == 0;
  qvShapeImage image;
  int32_t ix = 0, iy = 0;
  const int32_t transparency = to_layer ? 0 : static_cast<int32_t>(line.colour >> 24);
  if (int32_t rc = line_image(*style, line, transparency, &image, &ix, &iy)) return rc;
  if (to_layer) return insert_line_layer(L, style, line, &image, ix, iy);
  draw_show_shape_image(L, image.image, image.colour, ix, iy);
  return 0;
}

int32_t draw_line_layer_image(const qvDrawStyle &style, qvLineRequest line, qvShapeImage *image, int32_t *x,
                              int32_t *y) {
  turn_line(&line);
  line.thickness = std::clamp(line.thickness, 1, MAX_THICKNESS);
  line.min_x = std::min(line.x1, line.x2);
  line.min_y = std::min(line.y1, line.y2);
  return line_image(style, line, 0, image, x, y);
}
