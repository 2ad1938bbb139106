/*
 * Keeps a record of a drawn shape on its layer, so that the shape can be reported to scripts and
 * drawn again when the layer is turned or scaled. draw_make_shape_layer_content copies a request
 * into the record, request_from_record turns it back into a request, and render_layer draws that
 * into the placement. The address of kOps marks a content as belonging here, and its two functions
 * copy and free the record. The callbacks take effect once draw_install_shape_layers has
 * registered them by shape kind.
 */
#include "objects/draw/shape_layer_record.h"

#include <algorithm>
#include <new>

#include "display/layer_content.h"
#include "gfx/bitmap.h"
#include "objects/draw/shape_image.h"
#include "objects/draw/shape_render.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

qvLayerContent *copy_content(const qvLayerContent *c);
void free_content(qvLayerContent *c);
const qvLayerContentOps kOps = {copy_content, free_content};

// The layer code sees just the head, so the cast back to the whole record relies on head being at
// its very start. The copy constructor also duplicates the points, so the two records can be freed
// independently.
qvLayerContent *copy_content(const qvLayerContent *c) {
  auto *made = new (std::nothrow) qvShapeLayerContent(*reinterpret_cast<const qvShapeLayerContent *>(c));
  return made != nullptr ? &made->head : nullptr;
}

void free_content(qvLayerContent *c) { delete reinterpret_cast<qvShapeLayerContent *>(c); }

constexpr uint32_t kShapeKinds[] = {SHAPE_BOX, SHAPE_CIRCLE, SHAPE_ELLIPSE, SHAPE_LINE, SHAPE_POLYGON, SHAPE_ARC};
// The kinds drawn anew from their record when the layer is turned or
// scaled; a line keeps its images, which are transformed.
constexpr uint32_t kRenderedKinds[] = {SHAPE_BOX, SHAPE_CIRCLE, SHAPE_ELLIPSE, SHAPE_POLYGON, SHAPE_ARC};

// The request the record was made from, with the layer's anchor point as
// its position.
void request_from_record(const qvShapeLayerContent &c, const qvLayerExtra &base, qvDrawStyle *style,
                         qvShapeRequest *r) {
  const qvShapeLayerRecord &s = c.shape;
  // Initialising comes before the assignments below, so that it cannot overwrite values taken from
  // the record.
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
  if (s.kind == SHAPE_POLYGON) {
    // The request borrows the record's points, so the record must outlive it. They stay relative
    // to points_x and points_y, which are passed along separately.
    r->points = s.points.data();
    r->point_count = static_cast<int32_t>(s.points.size());
    r->points_x = c.points_x;
    r->points_y = c.points_y;
    r->route = 1;
  }
}

// A turned or scaled shape layer is drawn again at its new size from its
// shape, so that edges stay sharp: the image becomes the placement's own
// content, which leaves its transformed buffers empty and lets its border
// follow the shape's outline.
int32_t render_layer(qvVmState *L, qvLayer *layer, qvLayerExtra *p, const qvDisplayOptions &options, int32_t) {
  const qvShapeLayerContent *c = draw_shape_layer_content(layer->base);
  if (c == nullptr) return ERR_WRONGUSAGE;
  // The request points to this local copy, so the style in the record stays as it was whatever the
  // renderer does with it.
  qvDrawStyle style = c->shape.style;
  qvShapeRequest r;
  request_from_record(*c, *layer->base, &style, &r);
  qvShapeImage image;
  int32_t x = 0, y = 0;
  // Returning here leaves the placement's previous images and size untouched, because nothing of
  // it is freed until the new image exists.
  if (int32_t rc = draw_render_shape_image(L, &r, options, &image, &x, &y)) return rc;
  bmp_free_set(&p->rgb, &p->mask, &p->alpha, &p->pixels, nullptr);
  p->rgb = image.rgb;
  p->alpha = image.alpha;
  // The placement owns the planes now; without this the destructor of image would free them on
  // return.
  image.rgb = image.alpha = nullptr;
  p->width = p->draw_width = image.width;
  p->height = p->draw_height = image.height;
  p->left = x;
  p->top = y;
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
    // Scripts get absolute coordinates: with points_x 10 and a point at 5, the value is 15. Each
    // point takes two consecutive entries counted from 0, so two points fill 0 to 3 while
    // numvertices is 2.
    vm_push_number(L, c.points_x + p.x);
    vm_raw_set_index(L, -2, i++);
    vm_push_number(L, c.points_y + p.y);
    vm_raw_set_index(L, -2, i++);
  }
  vm_set_table(L, -3);
  rt_set_field_int(L, "numvertices", static_cast<int64_t>(c.shape.points.size()));
}

void push_fields(qvVmState *L, const qvLayer *, const qvLayerContent *content) {
  const auto &c = *reinterpret_cast<const qvShapeLayerContent *>(content);
  const qvShapeLayerRecord &s = c.shape;
  rt_set_field_uint(L, "color", c.colour);
  push_form_style(L, s.style);
  switch (s.kind) {
    case SHAPE_BOX:
      rt_set_field_int(L, "sizex", s.width);
      rt_set_field_int(L, "sizey", s.height);
      // Four equal corners are reported as one level: 8, 8, 8, 8 gives roundlevel 8, while 8, 8,
      // 0, 8 gives the four separate corner fields and no roundlevel.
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
      // An arc has the two radii of an ellipse as well, so it goes on to report them there.
      [[fallthrough]];
    case SHAPE_ELLIPSE:
      rt_set_field_int(L, "radiusa", s.radius_x);
      rt_set_field_int(L, "radiusb", s.radius_y);
      break;
    case SHAPE_LINE:
      rt_set_field_int(L, "thickness", c.thickness);
      rt_set_field_int(L, "x1", c.line_x1);
      rt_set_field_int(L, "y1", c.line_y1);
      rt_set_field_int(L, "x2", c.line_x2);
      rt_set_field_int(L, "y2", c.line_y2);
      rt_set_field_int(L, "arrowhead", c.arrowhead);
      break;
    case SHAPE_POLYGON:
      push_vertices(L, c);
      break;
    default:
      break;
  }
}

}  // namespace

// Returns the head of a new record that the caller owns, or null when memory runs out. Nothing in
// the record's points or style refers back to the request, which may go away afterwards.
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
  // A request either points to a style or carries its own in style_copy; the pointer wins when it
  // is set.
  s.style = r.style != nullptr ? *r.style : r.style_copy;
  s.palette_mode = r.palette_mode;
  try {
    // A null array or a count of zero leaves the point list empty, as for shapes that are
    // described by their radii or sides alone.
    if (r.points != nullptr && r.point_count > 0) s.points.assign(r.points, r.points + r.point_count);
    // The outline closes the polygon with its first point; the script's
    // vertices do not repeat it.
    if (s.points.size() > 1 && s.points.back() == s.points.front()) s.points.pop_back();
  } catch (const std::bad_alloc &) {
    // The vector reports lack of memory by throwing; here that becomes the same null result as a
    // failed new, with the half-filled record released.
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
  return &c->head;
}

const qvShapeLayerContent *draw_shape_layer_content(const qvLayerExtra *p) {
  // Comparing the ops pointer tells these records from other layer contents, such as path layers,
  // which have their own table. Callers can therefore pass any placement, or null, and must check
  // for a null result.
  if (p == nullptr || p->content == nullptr || p->content->ops != &kOps) return nullptr;
  return reinterpret_cast<const qvShapeLayerContent *>(p->content);
}

void draw_install_shape_layers(bool on) {
  // Switching off registers null for the same kinds, so both lists must cover whatever was
  // switched on. A line gets the field callback but no renderer, as it is missing from
  // kRenderedKinds.
  for (uint32_t kind : kShapeKinds) layer_set_style_fields(kind, on ? push_fields : nullptr);
  for (uint32_t kind : kRenderedKinds) layer_set_renderer(kind, on ? render_layer : nullptr);
}
