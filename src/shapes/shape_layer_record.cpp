#include "shapes/shape_layer_record.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "display/layers/layer_content.h"
#include "display/layers/layer_style.h"
#include "display/pictures/fill_style.h"
#include "display/window/display.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "shapes/line.h"
#include "shapes/shape_geometry.h"
#include "shapes/shape_image.h"
#include "shapes/shape_render.h"
#include "vm/vm.h"

namespace {

qvLayerContent *copy_content(const qvLayerContent *c);
void free_content(qvLayerContent *c);
const qvLayerContentOps kOps = {copy_content, free_content};

qvLayerContent *copy_content(const qvLayerContent *c) {
  auto *made = new (std::nothrow) qvShapeLayerContent(*reinterpret_cast<const qvShapeLayerContent *>(c));
  return made != nullptr ? &made->head : nullptr;
}

void free_content(qvLayerContent *c) { delete reinterpret_cast<qvShapeLayerContent *>(c); }

constexpr uint32_t kShapeKinds[] = {SHAPE_BOX, SHAPE_CIRCLE, SHAPE_ELLIPSE, SHAPE_LINE, SHAPE_POLYGON, SHAPE_ARC};
// The kinds whose borders follow the shape's outline; a line's border is
// made from its image.
constexpr uint32_t kOutlinedKinds[] = {SHAPE_BOX, SHAPE_CIRCLE, SHAPE_ELLIPSE, SHAPE_POLYGON, SHAPE_ARC};

// The request the record was made from, with the layer's anchor point as
// its position.
void request_from_record(const qvShapeLayerContent &c, const qvLayerExtra &base, qvDrawStyle *style,
                         qvShapeRequest *r) {
  const qvShapeLayerRecord &s = c.shape;
  draw_init_request(r, s.kind, style);
  r->x = base.x;
  r->y = base.y;
  r->width = s.width;
  r->height = s.height;
  r->radius_x = s.radius_x;
  r->radius_y = s.radius_y;
  r->start_angle = s.start_angle;
  r->end_angle = s.end_angle;
  r->clockwise = s.clockwise;
  std::copy(s.corners, s.corners + 4, r->corners);
  r->color = c.colour;
  r->palette_mode = s.palette_mode;
  r->from_layer = 1;
  if (s.kind == SHAPE_POLYGON || s.kind == SHAPE_LINE) {
    r->points = s.points.data();
    r->point_count = static_cast<int32_t>(s.points.size());
    r->points_x = c.points_x;
    r->points_y = c.points_y;
    r->route = 1;
  }
}

// A line layer's end points where the layer now stands.
void line_ends(const qvShapeLayerContent &c, const qvLayerExtra &base, int32_t ends[4]) {
  const int32_t dx = c.ends_set != 0 ? 0 : base.x - c.points_x, dy = c.ends_set != 0 ? 0 : base.y - c.points_y;
  ends[0] = c.line_x1 + dx, ends[1] = c.line_y1 + dy;
  ends[2] = c.line_x2 + dx, ends[3] = c.line_y2 + dy;
}

qvLineRequest line_request(const qvShapeLayerContent &c, const qvLayerExtra &base) {
  qvLineRequest line{};
  int32_t ends[4];
  line_ends(c, base, ends);
  line.x1 = ends[0], line.y1 = ends[1], line.x2 = ends[2], line.y2 = ends[3];
  line.colour = c.colour;
  line.thickness = c.thickness;
  line.arrowhead = c.arrowhead;
  line.palette_mode = c.shape.palette_mode;
  return line;
}

// A line layer's line from its end points, moved with the layer: a thick
// arrow line as its polygon, any other line as a line. *anchor_x, *anchor_y:
// where the layer stands for it (the polygon's or the image's corner).
int32_t line_layer_image(qvVmState *L, const qvShapeLayerContent &c, const qvLayerExtra &base,
                         const qvDisplayOptions &options, qvShapeRequest *r, qvShapeImage *image, int32_t *x,
                         int32_t *y, int32_t *anchor_x, int32_t *anchor_y) {
  qvLineRequest line = line_request(c, base);
  if (line.thickness > 1 && line.arrowhead != ARROWHEAD_NONE) {
    std::vector<qvPointD> points;
    draw_arrow_points(line, &points, &r->x, &r->y, &r->width, &r->height);
    r->points = points.data();
    r->point_count = static_cast<int32_t>(points.size());
    r->route = 1;
    *anchor_x = r->x;
    *anchor_y = r->y;
    return draw_render_shape_image(L, r, options, image, x, y);
  }
  line.options = options;
  if (int32_t rc = draw_line_layer_image(c.shape.style, line, image, x, y)) return rc;
  *anchor_x = *x;
  *anchor_y = *y;
  return 0;
}

// A turned or scaled shape layer is drawn again at its new size from its
// shape, so that edges stay sharp: the image becomes the placement's own
// content, which leaves its transformed buffers empty and lets its border
// follow the shape's outline.
int32_t render_layer(qvVmState *L, qvLayer *layer, qvLayerExtra *p, const qvDisplayOptions &options, int32_t) {
  const qvShapeLayerContent *c = draw_shape_layer_content(layer->base);
  if (c == nullptr) return ERR_WRONGUSAGE;
  qvDrawStyle style = c->shape.style;
  qvShapeRequest r;
  request_from_record(*c, *layer->base, &style, &r);
  qvShapeImage image;
  int32_t x = 0, y = 0, anchor_x = 0, anchor_y = 0;
  if (c->shape.kind == SHAPE_LINE) {
    if (int32_t rc = line_layer_image(L, *c, *layer->base, options, &r, &image, &x, &y, &anchor_x, &anchor_y))
      return rc;
  } else if (int32_t rc = draw_render_shape_image(L, &r, options, &image, &x, &y)) {
    return rc;
  }
  // The placement's planes and palette are replaced by the new image's:
  // RGB with alpha, or pens drawn for a target that takes pens, with their
  // palette.
  img_move(&p->image, &image.image);
  p->image.owns_palette = p->image.palette != nullptr;
  const qvImage &made = p->image;
  if (made.pixels != nullptr && made.has_transparent_pen) layer->transparentpen = made.transparent_pen;
  p->width = p->draw_width = made.width;
  p->height = p->draw_height = made.height;
  p->left = x;
  p->top = y;
  if (p->content != nullptr && p->content->ops == &kOps) {
    auto *own = reinterpret_cast<qvShapeLayerContent *>(p->content);
    own->image_dx = r.x - (x + static_cast<int32_t>(r.width * r.anchor_x));
    own->image_dy = r.y - (y + static_cast<int32_t>(r.height * r.anchor_y));
    if (own->shape.kind == SHAPE_LINE && own->ends_set != 0 && p == layer->base) {
      // End points given anew: the layer now stands where they put it.
      own->ends_set = 0;
      own->points_x = p->x = anchor_x;
      own->points_y = p->y = anchor_y;
    }
  }
  return 0;
}

// The border of a shape layer: the shape grown by the border size at the
// layer's matrix and the display's layer scale.
int32_t outline_layer(const qvLayer *layer, const qvLayerExtra *p, int32_t size, qvLayerOutline *out) {
  const qvShapeLayerContent *c = draw_shape_layer_content(p);
  if (c == nullptr) c = draw_shape_layer_content(layer->base);
  // Image content: a filled box of its size, turned with the layer about
  // the same anchor point as its image.
  qvShapeLayerRecord box{};
  const qvShapeLayerRecord *shape = c != nullptr ? &c->shape : &box;
  int32_t image_dx = c != nullptr ? c->image_dx : 0, image_dy = c != nullptr ? c->image_dy : 0;
  if (c == nullptr) {
    // Image kinds' turned opaque rectangles take a box's outline.
    if (!layer_kind_has(layer->type, LAYER_TRAIT_IMAGE)) return ERR_WRONGUSAGE;
    box.kind = SHAPE_BOX;
    box.width = layer->base->width;
    box.height = layer->base->height;
    box.style = *draw_style_defaults();
    box.style.fill_style = FILLCOLOR;
    box.style.form_style = FORM_NORMAL;
    box.palette_mode = layer->palettemode;
    image_dx = p->x - (p->left + static_cast<int32_t>(box.width * layer->options.anchorx));
    image_dy = p->y - (p->top + static_cast<int32_t>(box.height * layer->options.anchory));
  }
  qvShapeLayerOutlineJob job{};
  job.shape = shape;
  job.matrix = layer->options.matrix;
  job.anchor_x = layer->options.anchorx;
  job.anchor_y = layer->options.anchory;
  job.scale_x = job.scale_y = 1.0;
  const qvDisplay *d = disp_globals().current;
  if (p == layer->shown && layer->shown != layer->sized && d != nullptr) {
    job.scale_x = d->scale_x > 0 ? d->scale_x : 1.0;
    job.scale_y = d->scale_y > 0 ? d->scale_y : 1.0;
  }
  job.colour = 0xFFFFFF;
  job.pen = 1;
  job.opacity = 0;  // full coverage as a plane: the layers fade it
  job.size = size;
  qvShapeLayerOutline o{};
  if (int32_t rc = draw_render_shape_layer(job, &o)) return rc;
  qvImage &image = o.image;
  *out = qvLayerOutline{img_of_planes(nullptr, nullptr, nullptr, image.alpha), o.x - image_dx, o.y - image_dy};
  out->image.width = image.width;
  out->image.height = image.height;
  image.alpha = nullptr;
  img_free(&image);
  return 0;
}

void push_form_style(qvVmState *L, const qvDrawStyle &s) {
  rt_set_field_uint(L, "formstyle", s.form_style);
  rt_set_field_int(L, "fillstyle", s.fill_style);
  rt_set_field_int(L, "gradientstyle", s.gradient.style);
  rt_set_field_int(L, "gradientangle", s.gradient.angle);
  rt_set_field_uint(L, "gradientstartcolor", s.gradient.startcolor);
  rt_set_field_uint(L, "gradientendcolor", s.gradient.endcolor);
  rt_set_field_object(L, "texturebrush", s.texture);
  rt_set_field_int(L, "texturex", s.texture_x);
  rt_set_field_int(L, "texturey", s.texture_y);
}

void push_vertices(qvVmState *L, const qvShapeLayerContent &c) {
  vm_push_string(L, "vertices");
  vm_new_table(L);
  int i = 0;
  for (const qvPointD &p : c.shape.points) {
    vm_push_number(L, c.points_x + p.x);
    vm_raw_set_index(L, -2, i++);
    vm_push_number(L, c.points_y + p.y);
    vm_raw_set_index(L, -2, i++);
  }
  vm_set_table(L, -3);
  rt_set_field_int(L, "numvertices", static_cast<int64_t>(c.shape.points.size()));
}

void push_fields(qvVmState *L, const qvLayer *layer, const qvLayerContent *content) {
  const auto &c = *reinterpret_cast<const qvShapeLayerContent *>(content);
  const qvShapeLayerRecord &s = c.shape;
  rt_set_field_uint(L, "color", c.colour);
  push_form_style(L, s.style);
  switch (s.kind) {
    case SHAPE_BOX:
      rt_set_field_int(L, "sizex", s.width);
      rt_set_field_int(L, "sizey", s.height);
      if (std::all_of(s.corners + 1, s.corners + 4, [&](int32_t v) { return v == s.corners[0]; })) {
        rt_set_field_int(L, "roundlevel", s.corners[0]);
      } else {
        rt_set_field_int(L, "cornera", s.corners[0]);
        rt_set_field_int(L, "cornerb", s.corners[1]);
        rt_set_field_int(L, "cornerc", s.corners[2]);
        rt_set_field_int(L, "cornerd", s.corners[3]);
      }
      break;
    case SHAPE_CIRCLE:
      rt_set_field_int(L, "radius", s.radius_x);
      break;
    case SHAPE_ARC:
      rt_set_field_int(L, "startangle", s.start_angle);
      rt_set_field_int(L, "endangle", s.end_angle);
      rt_set_field_boolean(L, "clockwise", s.clockwise);
      [[fallthrough]];
    case SHAPE_ELLIPSE:
      rt_set_field_int(L, "radiusa", s.radius_x);
      rt_set_field_int(L, "radiusb", s.radius_y);
      break;
    case SHAPE_LINE: {
      int32_t ends[4];
      line_ends(c, *layer->base, ends);
      rt_set_field_int(L, "thickness", c.thickness);
      rt_set_field_int(L, "x1", ends[0]);
      rt_set_field_int(L, "y1", ends[1]);
      rt_set_field_int(L, "x2", ends[2]);
      rt_set_field_int(L, "y2", ends[3]);
      rt_set_field_int(L, "arrowhead", c.arrowhead);
      break;
    }
    case SHAPE_POLYGON:
      push_vertices(L, c);
      break;
    default:
      break;
  }
}

// The style bits of `formstyle` and `formstyleclear`: SHADOW and BORDER
// switch the layer's own effects, the other bits the shape's style. Only
// those other bits change the content.
void read_form_bits(qvVmState *L, int idx, qvLayer *l, qvDrawStyle *style, bool *rebuild) {
  uint32_t bits = 0;
  if (rt_get_option_uint(L, idx, "formstyle", &bits) != 0) {
    if ((bits & FORM_NORMAL) != 0) {
      style->form_style = FORM_NORMAL;
      *rebuild = true;
    } else {
      if ((bits & FORM_SHADOW) != 0) l->shadow.shadow = 1;
      if ((bits & FORM_BORDER) != 0) l->border.border = 1;
      const uint32_t rest = bits & ~uint32_t{FORM_SHADOW | FORM_BORDER};
      if (rest != 0) {
        style->form_style = (style->form_style & ~uint32_t{FORM_NORMAL}) | rest;
        *rebuild = true;
      }
    }
  }
  if (rt_get_option_uint(L, idx, "formstyleclear", &bits) != 0) {
    if ((bits & FORM_SHADOW) != 0) l->shadow.shadow = 0;
    if ((bits & FORM_BORDER) != 0) l->border.border = 0;
    const uint32_t rest = bits & ~uint32_t{FORM_SHADOW | FORM_BORDER};
    if (rest != 0) {
      style->form_style &= ~rest;
      *rebuild = true;
    }
  }
}

bool has_key(qvVmState *L, int idx, const char *key) {
  vm_push_string(L, key);
  vm_get_table(L, idx);
  const bool present = vm_type_of(L, -1) != VM_TNIL;
  vm_pop(L, 1);
  return present;
}

// The fill keys of the form style.
int32_t read_fill_keys(qvVmState *L, int idx, qvDrawStyle *style, bool *rebuild) {
  int given = 0;
  rt_get_option_int(L, idx, "fillstyle", &style->fill_style, &given);
  rt_get_option_int(L, idx, "gradientstyle", &style->gradient.style, &given);
  rt_get_option_int(L, idx, "gradientangle", &style->gradient.angle, &given);
  int colours = 0;
  rt_get_option_uint(L, idx, "gradientstartcolor", &style->gradient.startcolor, &colours);
  rt_get_option_uint(L, idx, "gradientendcolor", &style->gradient.endcolor, &colours);
  // Either colour replaces the gradient's colour list.
  if (colours != 0) style->gradient.stop_count = 0;
  rt_get_option_object(L, idx, "texturebrush", &style->texture, &given);
  rt_get_option_int(L, idx, "texturex", &style->texture_x, &given);
  rt_get_option_int(L, idx, "texturey", &style->texture_y, &given);
  if (given != 0 || colours != 0) *rebuild = true;
  // The centre, balance, border and colour list belong to gradient fills
  // only; read after the two colours so that a list given with them stays.
  if (style->fill_style != FILLGRADIENT) return 0;
  for (const char *key : {"gradientcenterx", "gradientcentery", "gradientbalance", "gradientborder", "gradientcolors"})
    if (has_key(L, idx, key)) *rebuild = true;
  int stops = 0;
  return bgpic_read_fill_options(L, idx, &style->gradient, "gradientcenterx", "gradientcentery", "gradientbalance",
                                 "gradientborder", "gradientcolors", &stops);
}

// New vertices: relative to their smallest point, the shape's corner
// staying where it is.
int32_t read_vertices(qvVmState *L, int idx, qvShapeLayerContent *c, bool *rebuild) {
  vm_push_string(L, "vertices");
  vm_get_table(L, idx);
  if (vm_type_of(L, -1) == VM_TNIL) {
    vm_pop(L, 1);
    return 0;
  }
  std::vector<qvPointD> points;
  int32_t min_x = 0, min_y = 0, width = 0, height = 0;
  const int32_t rc = draw_read_polygon_points(L, vm_get_top(L), 0, &points, &min_x, &min_y, &width, &height);
  vm_pop(L, 1);
  if (rc != 0) return rc;
  if (points.size() < 3 || width <= 0 || height <= 0) return ERR_WRONGUSAGE;
  if (points.back() == points.front()) points.pop_back();
  c->shape.points = std::move(points);
  c->shape.width = width;
  c->shape.height = height;
  *rebuild = true;
  return 0;
}

// The LINE keys: new end points stand where they are given (the others
// where the layer now has them), which places the layer anew.
int32_t read_line_keys(qvVmState *L, int idx, const qvLayerExtra &base, qvShapeLayerContent *c, bool *rebuild) {
  int32_t ends[4];
  line_ends(*c, base, ends);
  int ends_given = 0, given = 0;
  rt_get_option_int(L, idx, "x1", &ends[0], &ends_given);
  rt_get_option_int(L, idx, "y1", &ends[1], &ends_given);
  rt_get_option_int(L, idx, "x2", &ends[2], &ends_given);
  rt_get_option_int(L, idx, "y2", &ends[3], &ends_given);
  rt_get_option_int(L, idx, "thickness", &c->thickness, &given);
  rt_get_option_int(L, idx, "arrowhead", &c->arrowhead, &given);
  if (c->arrowhead < ARROWHEAD_NONE || c->arrowhead > ARROWHEAD_DOUBLE) return ERR_WRONGUSAGE;
  if (ends_given == 0 && given == 0) return 0;
  // Drawn again from where the layer stands: the end points are taken
  // there and the layer is placed by them.
  c->line_x1 = ends[0], c->line_y1 = ends[1], c->line_x2 = ends[2], c->line_y2 = ends[3];
  c->ends_set = 1;
  c->shape.points.clear();
  *rebuild = true;
  return 0;
}

// The kind keys of SetLayerStyle for shapes. Every key given renders the
// shape again.
int32_t read_keys(qvVmState *L, int idx, qvLayer *l, qvLayerContent *content, bool *rebuild) {
  auto &c = *reinterpret_cast<qvShapeLayerContent *>(content);
  qvShapeLayerRecord &s = c.shape;
  uint32_t colour = 0;
  if (rt_get_option_uint(L, idx, "color", &colour) != 0) {
    // The transparency byte is the layer's, as when the shape was drawn.
    if ((colour >> 24) != 0) l->transparency = static_cast<int32_t>(colour >> 24);
    c.colour = colour & 0xFFFFFF;
    // One-colour pixels take the colour as they are.
    if (!layer_style_recolor_in_place(l, colour)) *rebuild = true;
  }
  read_form_bits(L, idx, l, &s.style, rebuild);
  if (int32_t rc = read_fill_keys(L, idx, &s.style, rebuild)) return rc;
  int given = 0;
  switch (s.kind) {
    case SHAPE_BOX: {
      rt_get_option_int(L, idx, "sizex", &s.width, &given);
      rt_get_option_int(L, idx, "sizey", &s.height, &given);
      int32_t level = 0;
      if (rt_get_option_int(L, idx, "roundlevel", &level, &given) != 0) std::fill(s.corners, s.corners + 4, level);
      rt_get_option_int(L, idx, "cornera", &s.corners[0], &given);
      rt_get_option_int(L, idx, "cornerb", &s.corners[1], &given);
      rt_get_option_int(L, idx, "cornerc", &s.corners[2], &given);
      rt_get_option_int(L, idx, "cornerd", &s.corners[3], &given);
      draw_clamp_corners(s.corners);
      if (s.width <= 0 || s.height <= 0) return ERR_WRONGUSAGE;
      break;
    }
    case SHAPE_CIRCLE: {
      int32_t radius = 0;
      if (rt_get_option_int(L, idx, "radius", &radius, &given) != 0) s.radius_x = s.radius_y = radius;
      break;
    }
    case SHAPE_ARC:
      rt_get_option_int(L, idx, "startangle", &s.start_angle, &given);
      rt_get_option_int(L, idx, "endangle", &s.end_angle, &given);
      if (int32_t flag = 0; rt_get_option_int(L, idx, "clockwise", &flag, &given) != 0) s.clockwise = flag != 0;
      if (s.start_angle < 0 || s.end_angle < 0) return ERR_WRONGUSAGE;
      [[fallthrough]];
    case SHAPE_ELLIPSE:
      rt_get_option_int(L, idx, "radiusa", &s.radius_x, &given);
      rt_get_option_int(L, idx, "radiusb", &s.radius_y, &given);
      break;
    case SHAPE_POLYGON:
      if (int32_t rc = read_vertices(L, idx, &c, rebuild)) return rc;
      break;
    case SHAPE_LINE:
      if (int32_t rc = read_line_keys(L, idx, *l->base, &c, rebuild)) return rc;
      break;
    default:
      break;
  }
  if (s.kind == SHAPE_CIRCLE || s.kind == SHAPE_ELLIPSE || s.kind == SHAPE_ARC) {
    if (s.radius_x <= 0 || s.radius_y <= 0) return ERR_WRONGUSAGE;
    s.width = static_cast<int32_t>(std::min<int64_t>(2 * int64_t{s.radius_x} + 1, INT32_MAX));
    s.height = static_cast<int32_t>(std::min<int64_t>(2 * int64_t{s.radius_y} + 1, INT32_MAX));
  }
  if (given != 0) *rebuild = true;
  draw_clamp_style(&s.style);
  return 0;
}

// The record of a layer converted to a shape kind: another shape keeps
// its shape (a circle's radius serves both radii of an ellipse, an
// ellipse's first radius a circle), any other kind starts from the current
// draw style in white, its box the layer's content box and a line its
// diagonal.
int32_t convert_layer(qvVmState *, const qvLayer *layer, uint32_t to, qvLayerContent **out) {
  *out = nullptr;
  const qvShapeLayerContent *from = draw_shape_layer_content(layer->base);
  auto *c = from != nullptr ? new (std::nothrow) qvShapeLayerContent(*from) : new (std::nothrow) qvShapeLayerContent{};
  if (c == nullptr) return ERR_MEM;
  c->head.ops = &kOps;
  qvShapeLayerRecord &s = c->shape;
  const qvLayerExtra &b = *layer->base;
  const int32_t kind = static_cast<int32_t>(to);
  if (from == nullptr) {
    s.style = *draw_style_defaults();
    s.palette_mode = layer->palettemode;
    c->colour = 0xFFFFFF;
    s.width = std::max(b.width, 1);
    s.height = std::max(b.height, 1);
    s.radius_x = std::max(s.width / 2, 1);
    s.radius_y = std::max(s.height / 2, 1);
    c->line_x1 = b.x, c->line_y1 = b.y;
    c->line_x2 = b.x + s.width - 1, c->line_y2 = b.y + s.height - 1;
    c->thickness = 1;
    c->ends_set = kind == SHAPE_LINE ? 1 : 0;
  } else if (from->shape.kind != SHAPE_LINE && kind == SHAPE_LINE) {
    c->line_x1 = b.x, c->line_y1 = b.y;
    c->line_x2 = b.x + s.width - 1, c->line_y2 = b.y + s.height - 1;
    c->thickness = 1;
    c->arrowhead = ARROWHEAD_NONE;
    c->ends_set = 1;
  }
  if (kind == SHAPE_CIRCLE) s.radius_y = s.radius_x;
  if (kind != SHAPE_POLYGON && kind != SHAPE_LINE) s.points.clear();
  if (kind == SHAPE_CIRCLE || kind == SHAPE_ELLIPSE || kind == SHAPE_ARC) {
    s.width = static_cast<int32_t>(std::min<int64_t>(2 * int64_t{s.radius_x} + 1, INT32_MAX));
    s.height = static_cast<int32_t>(std::min<int64_t>(2 * int64_t{s.radius_y} + 1, INT32_MAX));
  }
  s.kind = kind;
  c->image_dx = c->image_dy = 0;
  *out = &c->head;
  return 0;
}

}  // namespace

qvLayerContent *draw_make_shape_layer_content(const qvShapeRequest &r) {
  auto *c = new (std::nothrow) qvShapeLayerContent{};
  if (c == nullptr) return nullptr;
  c->head.ops = &kOps;
  qvShapeLayerRecord &s = c->shape;
  s.kind = r.kind;
  s.width = r.width;
  s.height = r.height;
  s.radius_x = r.radius_x;
  s.radius_y = r.radius_y;
  s.start_angle = r.start_angle;
  s.end_angle = r.end_angle;
  s.clockwise = r.clockwise;
  std::copy(r.corners, r.corners + 4, s.corners);
  s.style = r.style != nullptr ? *r.style : r.style_copy;
  s.palette_mode = r.palette_mode;
  try {
    if (r.points != nullptr && r.point_count > 0) s.points.assign(r.points, r.points + r.point_count);
    // The outline closes the polygon with its first point; the script's
    // vertices do not repeat it.
    if (s.points.size() > 1 && s.points.back() == s.points.front()) s.points.pop_back();
  } catch (const std::bad_alloc &) {
    delete c;
    return nullptr;
  }
  c->colour = r.color;
  c->points_x = r.points_x;
  c->points_y = r.points_y;
  c->line_x1 = r.line_x1;
  c->line_y1 = r.line_y1;
  c->line_x2 = r.line_x2;
  c->line_y2 = r.line_y2;
  c->thickness = r.thickness;
  c->arrowhead = r.arrowhead;
  c->image_dx = r.x - r.image_x;
  c->image_dy = r.y - r.image_y;
  return &c->head;
}

const qvShapeLayerContent *draw_shape_layer_content(const qvLayerExtra *p) {
  if (p == nullptr || p->content == nullptr || p->content->ops != &kOps) return nullptr;
  return reinterpret_cast<const qvShapeLayerContent *>(p->content);
}

int32_t draw_image_layer_outline(const qvLayer *layer, const qvLayerExtra *placement, int32_t size,
                                 qvLayerOutline *out) {
  return outline_layer(layer, placement, size, out);
}

void draw_install_shape_layers(bool on) {
  for (uint32_t kind : kShapeKinds) {
    qvLayerKindOps ops;
    if (on) {
      ops.render = render_layer;
      ops.style_fields = push_fields;
      ops.style_keys = read_keys;
      ops.convert = convert_layer;
      if (std::find(std::begin(kOutlinedKinds), std::end(kOutlinedKinds), kind) != std::end(kOutlinedKinds))
        ops.outline = outline_layer;
    }
    layer_register_kind(kind, ops);
  }
}
