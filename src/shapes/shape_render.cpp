// The shape renderer: outline polygons (or the vector engine's coverage)
// into an image of the shape's box, composed with border and shadow, and
// drawn into the current output through the draw-picture routine.
#include "shapes/shape_render.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "display/layers/layer.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "gfx/kernels/geometry.h"
#include "gfx/kernels/palette_blit.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/registry.h"
#include "shapes/box_pixels.h"
#include "shapes/pen_image.h"
#include "shapes/raster.h"
#include "shapes/shape_fill.h"
#include "shapes/shape_geometry.h"
#include "shapes/shape_image.h"
#include "shapes/shape_layer_record.h"
#include "shapes/shape_services.h"
#include "vm/vm_number.h"

namespace {

// Outline points are counted in 1/65536 of a pixel: an x of 196608 stands for pixel 3.
constexpr double ONE = 65536.0;

// Asks about the display and output current at the moment of the call, so the answer holds only
// until either changes.
bool pens_in_use(int32_t palette_mode) {
  const qvDisplayGlobals &g = disp_globals();
  return draw_target_uses_pens(g.current, g.output, palette_mode);
}

// Whole pixels between the first points of two outlines.
void offset_between(const std::vector<qvPointD> &to, const std::vector<qvPointD> &from, int32_t *dx, int32_t *dy) {
  *dx = *dy = 0;
  // Without a point on both sides the offset stays 0, 0. Otherwise halves round upwards: first
  // points at 163840 and 65536 lie 1.5 pixels apart, and floor(1.5 + 0.5) gives 2.
  if (to.empty() || from.empty()) return;
  *dx = vm_double_to_int32(std::floor((to[0].x - from[0].x) / ONE + 0.5));
  *dy = vm_double_to_int32(std::floor((to[0].y - from[0].y) / ONE + 0.5));
}

// The vector engine's coverage of the shape grown by `margin` (or its
// stroke) into a zeroed plane of width x height, with the shape's box
// corner at (origin_x, origin_y): straight into the plane when it fits,
// else through a buffer of its own cut to the plane.
int32_t engine_render(const qvShapeRequest &r, int32_t origin_x, int32_t origin_y, int32_t margin, bool filled,
                      uint8_t *plane, int32_t pitch, int32_t plane_width, int32_t plane_height) {
  // The shape only borrows this array, so it has to outlive both calls of the engine below.
  const double matrix[4] = {r.matrix.sx, r.matrix.rx, r.matrix.ry, r.matrix.sy};
  const bool arc = r.kind == SHAPE_ARC;
  qvDrawEngineShape s{};
  s.kind = r.kind;
  // Halving the odd size made by start_curve gives the radius back: radius 10 became width 21, and
  // 21 / 2 is 10. A box gets half its sides here. Only an arc brings radii, angles and direction
  // of its own; the others make a full turn.
  s.rx = arc ? r.radius_x : r.width / 2;
  s.ry = arc ? r.radius_y : r.height / 2;
  s.start = arc ? r.start_angle : 0;
  s.end = arc ? r.end_angle : 360;
  s.width = r.width;
  s.height = r.height;
  s.direction = arc ? r.clockwise : 1;
  s.margin = margin;
  s.transform = matrix;
  s.corners = r.corners;
  s.filled = filled ? 1 : 0;
  s.thickness = filled ? 0 : r.style->line_width;
  // The first call goes out without a buffer and serves to learn out_width and out_height. The
  // second, with the same shape and a buffer, produces the coverage.
  if (int32_t rc = shape_services()->engine_shape(&s)) return rc;
  const int32_t width = std::max(1, s.out_width), height = std::max(1, s.out_height);
  // The coverage starts outside the shape's box: by the margin when filled, by half the line when
  // stroked. With origin_x 5 and a line of 3, grow is 1 and the first column is 4.
  const int32_t grow = filled ? margin : r.style->line_width / 2;
  const int64_t left = int64_t{origin_x} - grow, top = int64_t{origin_y} - grow;
  s.out_width = width;
  s.out_height = height;
  // The engine gets no clip, so it may write into the plane only when the whole result lies
  // inside. The sums are 64-bit so that they cannot wrap and pass the test wrongly.
  if (left >= 0 && top >= 0 && left + width <= plane_width && top + height <= plane_height) {
    s.buffer = plane + top * pitch + left;
    s.pitch = pitch;
    return shape_services()->engine_shape(&s);
  }
  // Checked before the allocation, as the size comes from the engine and not from the plane.
  if (!bmp_size_fits(width, height, 1)) return ERR_ALLOCALPHA;
  std::vector<uint8_t> buffer(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  s.buffer = buffer.data();
  s.pitch = width;
  if (int32_t rc = shape_services()->engine_shape(&s)) return rc;
  // Cuts the columns to the plane. With left -2, width 10 and plane_width 6, x0 is 0 and x1 is 6,
  // so each row copies 6 bytes starting at buffer column 2.
  const int64_t x0 = std::max<int64_t>(0, left), x1 = std::min<int64_t>(plane_width, left + width);
  if (x0 >= x1) return 0;
  for (int32_t row = 0; row < height; ++row) {
    const int64_t y = top + row;
    if (y < 0 || y >= plane_height) continue;
    std::memcpy(plane + y * pitch + x0, buffer.data() + static_cast<size_t>(row) * width + (x0 - left),
                static_cast<size_t>(x1 - x0));
  }
  return 0;
}

// The same into a new coverage image of the image's size.
int32_t engine_coverage(const qvShapeRequest &r, const qvImage &image, int32_t origin_x, int32_t origin_y,
                        int32_t margin, bool filled, qvCoverage *out) {
  // The rows are packed, so the width also serves as the pitch. The zeroes matter because
  // engine_render leaves whatever lies outside the shape untouched.
  out->width = image.width;
  out->height = image.height;
  out->bytes.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), 0);
  return engine_render(r, origin_x, origin_y, margin, filled, out->bytes.data(), image.width, image.width,
                       image.height);
}

// Fill, border and shadow into the image.
int32_t paint_shape(const qvShapeRequest &r, const qvShapeOutline &o, const qvShapeImage &shape, bool engine) {
  const qvImage &image = shape.image;
  // Where the shape's own box starts inside the image. A border or shadow can push the outline's
  // corner out: with r.x 100 and o.x 97 the box starts at column 3.
  const int32_t origin_x = r.x - o.x, origin_y = r.y - o.y;
  const bool filled = r.fill_type != FILLNONE;
  const bool aa = r.antialias != 0;
  // The coverage can stand as alpha only if nothing else has to be mixed in, hence the tests for
  // border, shadow and transparency. A missing RGB plane means the colour is supplied later, when
  // the image is shown.
  if (engine && image.rgb == nullptr && r.shadow_on == 0 && r.border_on == 0 && r.fill_transparency == 0) {
    // An opaque plain shape: its coverage is the alpha channel.
    qvScopedPlane alpha(image.alpha, true);
    if (!alpha) return ERR_LOCKBMAP;
    return engine_render(r, origin_x, origin_y, 0, filled, alpha.data, alpha.row_bytes, image.width, image.height);
  }
  // An anti-aliased outline without fill comes in here only with the engine; as a polygon it goes
  // to the writers at the end.
  if (aa && (filled || engine)) {
    // Coverage planes composed with the shadow.
    qvCoverage fill, border;
    if (engine) {
      if (int32_t rc = engine_coverage(r, image, origin_x, origin_y, 0, filled, &fill)) return rc;
      // The border's plane is the whole shape grown by border_size and filled, even when the shape
      // itself is only stroked. It therefore covers the area of the fill too.
      if (r.border_on != 0)
        if (int32_t rc = engine_coverage(r, image, origin_x, origin_y, r.border_size, true, &border)) return rc;
    } else {
      const auto count = static_cast<int32_t>(o.fill.size());
      if (int32_t rc = draw_fill_coverage(o.fill.data(), count, image.width, image.height, true, &fill)) return rc;
      if (r.border_on != 0) {
        const auto n = static_cast<int32_t>(o.border.size());
        if (int32_t rc = draw_fill_coverage(o.border.data(), n, image.width, image.height, true, &border)) return rc;
      }
    }
    qvCompositeJob job{};
    job.fill = &fill;
    job.border = &border;
    job.image = image;
    job.shadow_on = r.shadow_on != 0;
    job.border_on = r.border_on != 0;
    // The shadow has no plane of its own, only an offset from the outermost part: the border if
    // there is one, else the fill. The polygons are needed for this even when the engine made the
    // coverage.
    offset_between(o.shadow, r.border_on != 0 ? o.border : o.fill, &job.shadow_x, &job.shadow_y);
    job.fill_colour = r.color;
    job.shadow_colour = r.shadow_color;
    job.border_colour = r.border_color;
    job.shadow_transparency = r.shadow_transparency;
    job.border_transparency = r.border_transparency;
    job.fill_transparency = r.fill_transparency;
    job.fill_source = shape.fill_source;
    return draw_composite_shape(job);
  }
  // Painted from back to front, shadow, border, then fill, as each part overlaps the one before.
  // Shadow and border are always written filled and without anti-aliasing.
  if (r.shadow_on != 0)
    if (int32_t rc = draw_write_outline(image, o.shadow, r.shadow_color, r.shadow_transparency, false, true, 0))
      return rc;
  if (r.border_on != 0)
    if (int32_t rc = draw_write_outline(image, o.border, r.border_color, r.border_transparency, false, true, 0))
      return rc;
  // Only this last part can be anti-aliased, stroked or filled from a source image.
  return draw_write_outline(image, o.fill, r.color, r.fill_transparency, aa, filled, r.style->line_width,
                            shape.fill_source);
}

// The route of a shape (1 outline polygons, 0 the direct route).
int32_t choose_route(const qvShapeRequest &r, const qvDrawStyle &style, const qvDisplayOptions *options) {
  const bool antialias = (style.form_style & FORM_ANTIALIAS) != 0;
  const bool line_based = draw_line_based_mode();
  switch (r.kind) {
    case SHAPE_CIRCLE:
    case SHAPE_ELLIPSE:
    case SHAPE_ARC:
      // Curves take the direct route only when they are anti-aliased and line-based mode is off.
      return line_based || !antialias ? 1 : 0;
    case SHAPE_BOX: {
      const bool curved = draw_shape_is_curved(r);
      const bool transformed = options != nullptr && !draw_is_identity(options->matrix);
      // A square-cornered, untransformed box without anti-aliasing keeps route 0, which lets
      // render try draw_box_pixels. An unfilled one keeps it with a line of 1 but gets route 1
      // with a line of 3.
      int32_t route = curved || transformed || (style.fill_style == FILLNONE && style.line_width > 1) || antialias;
      // Has to follow the line above, which has just given every curved box route 1. Anti-aliased
      // curved boxes go back to 0, the route on which render may use the engine.
      if (!line_based && curved && antialias) route = 0;
      return route;
    }
    default:
      return 1;
  }
}

// Pens cannot carry anti-aliasing: the given style loses it.
void drop_antialias_on_pens(qvDrawStyle *style, int32_t palette_mode) {
  // Changes the caller's style in place, so it must run before choose_route reads the same flag.
  if (palette_mode == PALETTEMODE_PEN && pens_in_use(palette_mode)) style->form_style &= ~FORM_ANTIALIAS;
}

// Sets what all kinds share. Size, and radii or points, are left to the caller, and render refuses
// a request whose width or height is not positive.
void start_request(qvShapeRequest *r, int32_t kind, const qvShapeArgs &a) {
  draw_init_request(r, kind, a.style);
  r->x = a.x;
  r->y = a.y;
  r->color = a.colour;
  r->palette_mode = a.palette_mode;
}

// Circles, ellipses and arcs: a box of 2 r + 1 on each axis.
void start_curve(qvShapeRequest *r, int32_t kind, const qvShapeArgs &a, int32_t radius_x, int32_t radius_y,
                 int32_t start, int32_t end, int32_t clockwise) {
  start_request(r, kind, a);
  r->radius_x = radius_x;
  r->radius_y = radius_y;
  // Computed in 64 bits and capped: a radius of 1073741824 would give 2147483649, which does not
  // fit, so the width becomes INT32_MAX.
  r->width = static_cast<int32_t>(std::min<int64_t>(2 * int64_t{radius_x} + 1, INT32_MAX));
  r->height = static_cast<int32_t>(std::min<int64_t>(2 * int64_t{radius_y} + 1, INT32_MAX));
  r->start_angle = start;
  r->end_angle = end;
  r->clockwise = clockwise;
}

// Offers the shape to the path service first. True means the service took it and *result is the
// final return code. A shape being rendered again or meant for a layer is never offered.
bool drawn_as_path(qvVmState *L, const qvShapeRequest &r, const qvShapeArgs &a, int32_t *result) {
  if ((a.flags & (SHAPEF_RERENDER | SHAPEF_INTO_LAYER)) != 0) return false;
  return shape_services()->path_shape(L, r, a.options, a.display_style, result);
}

// The common end of boxes, ellipses and arcs. The order counts: the path service sees the style as
// given, then pens may remove anti-aliasing, and only then is the route chosen from what is left.
int32_t construct(qvVmState *L, qvShapeRequest *r, const qvShapeArgs &a) {
  if (int32_t rc = 0; drawn_as_path(L, *r, a, &rc)) return rc;
  drop_antialias_on_pens(a.style, a.palette_mode);
  r->route = choose_route(*r, *a.style, a.options);
  return draw_render_shape(L, r, a.options, a.display_style, a.flags);
}

// A solid shape, or any shape on a target that takes pens, drawn as
// palette pixels: the writers write 255 minus each part's value, which
// the pen image set to the pen of that part. *drawn false: no pen image
// fits and the caller draws in colour.
int32_t paint_pen_image(const qvShapeRequest &r, const qvShapeOutline &o, const qvPenStyleView *style, int32_t flags,
                        qvImage *pens, bool *made) {
  *made = false;
  const qvDisplayGlobals &g = disp_globals();
  qvPenImageJob job;
  draw_init_pen_job(&job, r, g.current, g.output);
  job.style = style;
  job.draw_flags = flags;
  if (int32_t rc = draw_prepare_pen_image(&job, pens, made)) return rc;
  // Not an error: the return is 0 with *made false, and the callers go on to the colour image.
  if (!*made) return 0;
  // A palette texture fills with its own pens, tiled over the image.
  qvBitmap *texture = nullptr;
  // From here on a failure must free the pens and clear *made, so that no caller takes a
  // half-painted image for a finished one.
  if (int32_t rc = draw_make_texture_pens(*r.style, o.width, o.height, &texture)) {
    img_free(pens);
    *made = false;
    return rc;
  }
  // Frees the texture on every return below. A null texture, for a fill without one, is fine, as
  // unique_ptr then calls no deleter.
  const std::unique_ptr<qvBitmap, void (*)(qvBitmap *)> texture_owner(texture, bmp_free_palette);
  // A view that borrows the texture's pixels but carries the size of the image; texture_owner
  // stays the owner.
  qvImage texture_pens = img_of_planes(nullptr, texture, nullptr, nullptr);
  texture_pens.width = o.width, texture_pens.height = o.height;
  auto write = [&](const std::vector<qvPointD> &points, int32_t value, bool fill, int32_t outline_width,
                   const qvImage &source_pens = qvImage{}) {
    // A part without points counts as written, so the parts after it still follow.
    if (points.empty()) return 0;
    qvRasterJob raster{};
    raster.fill_source = source_pens;
    raster.width = o.width, raster.height = o.height;
    raster.target.pixels = pens->pixels;
    raster.points = points.data();
    raster.point_count = static_cast<int32_t>(points.size());
    raster.transparency = value;
    raster.filled = fill;
    // A stroke is at least 1 wide, even with a line width of 0; for a filled part the width is not
    // used and set to 0.
    raster.outline_width = fill ? 0 : std::max(1, outline_width);
    return draw_rasterize(raster);
  };
  int32_t rc = 0;
  // The same back-to-front order as in paint_shape, stopping at the first error. Later pens
  // replace earlier ones where the parts overlap, and only the fill takes the texture.
  if (r.shadow_on != 0) rc = write(o.shadow, job.shadow_value, true, 0);
  if (rc == 0 && r.border_on != 0) rc = write(o.border, job.border_value, true, 0);
  if (rc == 0) rc = write(o.fill, job.fill_value, r.fill_type != FILLNONE, r.style->line_width, texture_pens);
  if (rc != 0) {
    img_free(pens);
    *made = false;
  }
  return rc;
}

// Paints the pen image and shows it at once. A return of 0 does not yet mean success: with *drawn
// false nothing was shown and render continues in colour.
int32_t draw_with_pen_image(qvVmState *L, const qvShapeRequest &r, const qvShapeOutline &o, const qvPenStyleView *style,
                            int32_t flags, int32_t x, int32_t y, bool *drawn) {
  *drawn = false;
  qvShapeImage image;
  bool made = false;
  if (int32_t rc = paint_pen_image(r, o, style, flags, &image.image, &made)) return rc;
  if (!made) return 0;
  draw_show_shape_image(L, image.image, image.colour, x, y);
  *drawn = true;
  return 0;
}

// A new layer of the shape's kind takes the images; it is shown at once
// unless it is hidden, inserted below the top or the display scales its
// layers.
int32_t insert_layer(qvVmState *L, const qvShapeRequest *r, const qvDisplayOptions *options, qvDisplayStyle *style,
                     qvShapeImage *image, int32_t x, int32_t y) {
  // Zeroed, so every field not set here starts as 0 or null.
  auto *placement = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
  if (placement == nullptr) return ERR_MEM;
  if ((placement->content = draw_make_shape_layer_content(*r)) == nullptr) {
    // Up to this point the image still belongs to the caller, so only the placement is freed.
    std::free(placement);
    return ERR_MEM;
  }
  const qvObjectRef none{0, nullptr};
  // The layer's now, also on failure; the view shows it at once.
  const qvImage view = image->image;
  // Emptying the caller's image keeps the planes from having two owners. The view still points at
  // them but must not free them.
  image->image = qvImage{};
  qvImage images = img_of_planes(view.rgb, view.pixels, nullptr, view.alpha);
  images.palette = view.palette;
  qvLayer *layer = nullptr;
  // Only a pen image passes a depth, that of the current output; a colour image passes 0.
  const int32_t depth = view.pixels != nullptr && disp_globals().output != nullptr ? disp_globals().output->depth : 0;
  const int32_t transparent_pen = view.has_transparent_pen ? view.transparent_pen : -1;
  if (int32_t rc = layer_new(L, static_cast<uint32_t>(r->kind), &none, x, y, view.width, view.height, options, style,
                             images, placement, -1, LAYER_NEW_SCALED, depth, transparent_pen, &layer))
    return rc;
  qvDisplay *display = disp_globals().current;
  // A current display is required here. In render, to_layer has already made sure of it; a caller
  // of draw_insert_shape_layer has to do so itself.
  const bool layer_scaled = display->scale_flags.layerscale != 0 && (display->scale_x != 1 || display->scale_y != 1);
  if (layer->hidden != 0 || style->insertpos > 0 || layer_scaled) return 0;
  draw_show_shape_image(L, view, image->colour, x, y);
  return 0;
}

}  // namespace

// Line-based mode is on when the service asks for it, or for an applet version below 6.0. It keeps
// curves on outline polygons in choose_route.
bool draw_line_based_mode(void) {
  if (shape_services()->line_based()) return true;
  return !rt_applet_version_at_least(6, 0);
}

namespace {

// The one pipeline behind drawing a shape and rendering a shape layer
// again: with `keep` the image is handed back (with *kx, *ky its corner)
// instead of being drawn or becoming a new layer.
int32_t render(qvVmState *L, qvShapeRequest *r, const qvDisplayOptions *options, const qvDisplayStyle *display_style,
               int32_t flags, qvShapeImage *keep, int32_t *kx, int32_t *ky) {
  if (r->width <= 0 || r->height <= 0) return ERR_WRONGUSAGE;
  // A selected mask or alpha channel gets its plane before anything is
  // drawn; a kept image goes to no target.
  if (keep == nullptr)
    if (int32_t rc = gfx_prepare_target()) return rc;
  // Has to come before the position is resolved, because gfx_resolve_x and gfx_resolve_y take the
  // anchor set here.
  if (options != nullptr) {
    r->matrix = options->matrix;
    r->anchor_x = options->anchorx;
    r->anchor_y = options->anchory;
  }
  r->x = gfx_resolve_x(r->x, r->width, 0, r->anchor_x);
  r->y = gfx_resolve_y(r->y, r->height, 0, r->anchor_y);
  // Later style changes affect only the copy.
  r->style_copy = *r->style;
  // The style now points into the request itself, so the caller's style stays unchanged. A plain
  // copy of the request would still point at the style of the original.
  r->style = &r->style_copy;
  qvDisplay *display = disp_globals().current;
  // Without the test of the flags, rendering an existing layer again would add another layer.
  const bool to_layer =
      display != nullptr && display->layers_on != 0 && (flags & (SHAPEF_RERENDER | SHAPEF_INTO_LAYER)) == 0;
  qvDisplayStyle layer_style{};
  if (to_layer) {
    if (display_style != nullptr) {
      layer_style = *display_style;
    } else {
      gfx_default_display_style(&layer_style);
    }
    // Moves border, shadow and transparency out of the shape and into the layer's style. This must
    // happen before draw_setup_paint, or the image would carry effects that the layer adds as
    // well.
    draw_style_to_layer_effects(r, &layer_style, pens_in_use(r->palette_mode));
    display_style = &layer_style;
    // The layer turns the shape: it is drawn untransformed.
    r->matrix = qvTransform{1, 0, 0, 1};
  }
  if (!draw_is_identity(r->matrix)) {
    // Only the size of sx counts, so mirroring leaves it positive. At 1.5 a shadow of 3 becomes
    // floor(4.5 + 0.5) = 5 and a line of 1 becomes 2. The clamp follows because scaling can leave
    // the permitted range.
    const double scale = std::fabs(r->matrix.sx);
    r->style_copy.shadow_size = vm_double_to_int32(std::floor(r->style_copy.shadow_size * scale + 0.5));
    r->style_copy.line_width = vm_double_to_int32(std::floor(r->style_copy.line_width * scale + 0.5));
    draw_clamp_style(&r->style_copy);
  }
  // Must stay behind every change to style_copy above.
  draw_setup_paint(r);
  if (r->kind == SHAPE_BOX && r->route == 0 && !draw_shape_is_curved(*r) && draw_is_identity(r->matrix) &&
      (flags & DRAWF_NO_DIRECT) == 0 && keep == nullptr) {
    const int32_t rc = draw_box_pixels(L, *r, display_style);
    // Three outcomes: BOX_DRAWN ends here, any other non-zero value is an error to pass on, and 0
    // means the box still has to go through an image.
    if (rc == BOX_DRAWN) return 0;
    if (rc != 0) return rc;
  }
  qvShapeOutline outline;
  if (int32_t rc = draw_build_outline(*r, &outline)) return rc;
  // Nothing to paint counts as success. With `keep`, the image and its corner are then left as the
  // caller set them, so 0 alone does not promise an image.
  if (outline.width <= 0 || outline.height <= 0) return 0;
  // Stored before insert_layer, which hands the request on to make the layer's record.
  r->image_x = outline.x;
  r->image_y = outline.y;
  r->image_width = outline.width;
  r->image_height = outline.height;
  qvShapeImage image;
  qvPenStyleView view{};
  if (display_style != nullptr) {
    view.has_effects = gfx_filters_enabled(display_style->filters);
    view.transparency = display_style->transparency;
  }
  // Moves the image so that the anchor lands on the given position. The cast drops the fraction:
  // width 21 with anchor 0.5 shifts by 10, so an outline at 100 is placed at 90.
  const int32_t x = outline.x - static_cast<int32_t>(r->width * r->anchor_x);
  const int32_t y = outline.y - static_cast<int32_t>(r->height * r->anchor_y);
  if (r->route == 1 && (to_layer || keep != nullptr) && pens_in_use(r->palette_mode)) {
    // On a target drawn with pens a shape layer holds the pens themselves
    // (the palette is the C heap's, as the layers free it).
    qvShapeImage &out = keep != nullptr ? *keep : image;
    bool made = false;
    if (int32_t rc = paint_pen_image(*r, outline, display_style != nullptr ? &view : nullptr, flags, &out.image, &made))
      return rc;
    if (made) {
      out.colour = r->color;
      if (keep != nullptr) {
        *kx = x;
        *ky = y;
        return 0;
      }
      return insert_layer(L, r, options, &layer_style, &image, x, y);
    }
  }
  // There is no test for pens here, as the preparation of the pen image decides it; when none is
  // made, the colour path below takes over.
  if (r->route == 1 && !to_layer && keep == nullptr) {
    bool drawn = false;
    if (int32_t rc =
            draw_with_pen_image(L, *r, outline, display_style != nullptr ? &view : nullptr, flags, x, y, &drawn))
      return rc;
    if (drawn) return 0;
  }
  // A plain colour with nothing around it needs no RGB pixels: the draw
  // paints the colour through the alpha plane.
  const bool alpha_only = r->shadow_on == 0 && r->border_on == 0 &&
                          (r->fill_type == FILLNONE || r->fill_type == FILLCOLOR) &&
                          draw_style_allows_direct(display_style != nullptr ? &view : nullptr, flags);
  // Layers and kept images always get RGB pixels. The shortcut in paint_shape that writes straight
  // into alpha is thus reached only by shapes drawn at once.
  const bool with_rgb = to_layer || keep != nullptr || !alpha_only;
  if (int32_t rc = draw_make_shape_image(outline.width, outline.height, with_rgb, &image)) return rc;
  image.colour = r->color;
  if (draw_fill_has_source(r->fill_type)) {
    if (int32_t rc = draw_make_fill_source(*r->style, r->matrix, outline.width, outline.height, &image.fill_source))
      return rc;
    if (img_is_empty(image.fill_source)) return 0;  // a texture scaled to nothing
  }
  // The engine places untransformed shapes; turned ones keep their
  // outline polygons.
  const bool engine =
      r->route == 0 && draw_has_engine_shape() && draw_shape_is_curved(*r) && draw_is_identity(r->matrix);
  if (int32_t rc = paint_shape(*r, outline, image, engine)) return rc;
  if (keep != nullptr) {
    // Moves the planes to the caller, who owns them from then on, instead of letting them go with
    // the local image.
    img_move(&keep->image, &image.image);
    keep->colour = image.colour;
    *kx = x;
    *ky = y;
    return 0;
  }
  if (to_layer) return insert_layer(L, r, options, &layer_style, &image, x, y);
  draw_show_shape_image(L, image.image, image.colour, x, y);
  return 0;
}

}  // namespace

// Opens insert_layer to other files. If the placement or its record cannot be allocated, the image
// keeps its planes; after that it is empty whatever layer_new returns.
int32_t draw_insert_shape_layer(qvVmState *L, const qvShapeRequest *r, const qvDisplayOptions *options,
                                qvDisplayStyle *style, qvShapeImage *image, int32_t x, int32_t y) {
  return insert_layer(L, r, options, style, image, x, y);
}

// Draws the shape or makes it a new layer, as the display and flags decide. The request is altered
// on the way: position, matrix, colour and style pointer may all differ afterwards.
int32_t draw_render_shape(qvVmState *L, qvShapeRequest *r, const qvDisplayOptions *options,
                          const qvDisplayStyle *display_style, int32_t flags) {
  return render(L, r, options, display_style, flags, nullptr, nullptr, nullptr);
}

// The flags rule out a new layer and direct box pixels, so the result always goes to `out`.
// Polygons and lines must arrive with their route set, as draw_polygon does; the other kinds have
// it chosen anew.
int32_t draw_render_shape_image(qvVmState *L, qvShapeRequest *r, const qvDisplayOptions &options, qvShapeImage *out,
                                int32_t *x, int32_t *y) {
  if (r->kind != SHAPE_POLYGON && r->kind != SHAPE_LINE) r->route = choose_route(*r, *r->style, &options);
  return render(L, r, &options, nullptr, int32_t{SHAPEF_RERENDER} | DRAWF_NO_DIRECT, out, x, y);
}

// Works on style_copy, which must already be filled. Each effect moved has its flag cleared, so
// that it is not drawn once in the shape and again by the layer.
void draw_style_to_layer_effects(qvShapeRequest *r, qvDisplayStyle *style, bool pens) {
  qvDrawStyle &s = r->style_copy;
  if ((s.form_style & FORM_BORDER) != 0) {
    style->border.border = 1;
    style->border.bordercolor = s.border_color;
    style->border.bordersize = s.border_size;
    style->border.borderpen = static_cast<int32_t>(s.border_pen);
    s.form_style &= ~FORM_BORDER;
  }
  if ((s.form_style & FORM_SHADOW) != 0) {
    style->shadow.shadow = 1;
    style->shadow.shadowcolor = s.shadow_color;
    style->shadow.shadowpen = static_cast<int32_t>(s.shadow_pen);
    style->shadow.shadowsize = s.shadow_size;
    style->shadow.shadowdir = static_cast<int32_t>(s.shadow_dir);
    s.form_style &= ~FORM_SHADOW;
  }
  // Comes after the border above and replaces it, since a layer has one border. A line of 5
  // becomes a line of 1 with a border of 2.
  if (s.fill_style == FILLNONE && s.line_width > 1) {
    // A 1-pixel outline with a border of half the width in its colour.
    style->border.border = 1;
    style->border.bordercolor = r->color & 0xFFFFFF;
    style->border.bordersize = s.line_width / 2;
    style->border.borderpen = static_cast<int32_t>(s.draw_pen);
    s.line_width = 1;
  }
  // The top byte of the colour is its transparency: 0x80FF0000 leaves colour 0xFF0000 and
  // transparency 128. With pens the colour keeps that byte.
  if (!pens && (r->color >> 24) != 0) {
    style->transparency = static_cast<int32_t>(r->color >> 24);
    r->color &= 0xFFFFFF;
  }
}

// The corners are clamped in the request, so the caller's array stays as it was.
int32_t draw_box(qvVmState *L, const qvShapeArgs &a, int32_t width, int32_t height, const int32_t corners[4]) {
  if (width <= 0 || height <= 0) return ERR_WRONGUSAGE;
  qvShapeRequest r;
  start_request(&r, SHAPE_BOX, a);
  r.width = width;
  r.height = height;
  std::copy(corners, corners + 4, r.corners);
  draw_clamp_corners(r.corners);
  return construct(L, &r, a);
}

// The kind is passed through, so circles and ellipses share this entry. Both are a full turn from
// 0 to 360 and need radii above 0.
int32_t draw_ellipse(qvVmState *L, const qvShapeArgs &a, int32_t kind, int32_t radius_x, int32_t radius_y) {
  if (radius_x <= 0 || radius_y <= 0) return ERR_WRONGUSAGE;
  qvShapeRequest r;
  start_curve(&r, kind, a, radius_x, radius_y, 0, 360, 1);
  return construct(L, &r, a);
}

int32_t draw_arc(qvVmState *L, const qvShapeArgs &a, int32_t radius_x, int32_t radius_y, int32_t start, int32_t end,
                 int32_t clockwise) {
  if (radius_x <= 0 || radius_y <= 0 || start < 0 || end < 0) return ERR_WRONGUSAGE;
  // An empty arc succeeds without drawing. A full turn must therefore come as different angles
  // such as 0 and 360.
  if (start == end) return 0;
  qvShapeRequest r;
  start_curve(&r, SHAPE_ARC, a, radius_x, radius_y, start, end, clockwise);
  return construct(L, &r, a);
}

// The points are borrowed, not copied, and must stay valid until the call returns. At least 2 are
// needed.
int32_t draw_polygon(qvVmState *L, const qvShapeArgs &a, int32_t kind, int32_t width, int32_t height,
                     const qvPointD *points, int32_t count) {
  if (width <= 0 || height <= 0 || count < 2 || count > DRAW_MAX_POINTS + 1) return ERR_WRONGUSAGE;
  qvShapeRequest r;
  start_request(&r, kind, a);
  r.width = width;
  r.height = height;
  r.points = points;
  r.point_count = count;
  // Keeps the position the points were given for, as render may change r.x and r.y while resolving
  // them.
  r.points_x = a.x;
  r.points_y = a.y;
  // Set by hand, as this function does not go through construct. It is also what choose_route
  // gives for these kinds.
  r.route = 1;
  // Six values in a fixed order: both end points, then thickness and arrowhead. Without them the
  // request keeps what draw_init_request left.
  if (a.line != nullptr) {
    r.line_x1 = a.line[0], r.line_y1 = a.line[1], r.line_x2 = a.line[2], r.line_y2 = a.line[3];
    r.thickness = a.line[4];
    r.arrowhead = a.line[5];
  }
  if (int32_t rc = 0; drawn_as_path(L, r, a, &rc)) return rc;
  return draw_render_shape(L, &r, a.options, a.display_style, a.flags);
}
