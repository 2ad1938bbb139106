// Shape layer outlines: the shape rebuilt at the layer's transformation,
// grown by the effect size, rendered as coverage or as a one-pen image.
#include "shapes/shape_layer_outline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gfx/kernels/palette_blit.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "shapes/raster.h"
#include "shapes/shape_geometry.h"
#include "shapes/shape_render.h"

namespace {

// The request of the layer's shape at its transformation, with a fresh
// style whose border (filled shapes) or outline width (outline shapes)
// grows it by the effect size.
void build_request(const qvShapeLayerOutlineJob &job, qvDrawStyle *style, qvShapeRequest *r) {
  const qvShapeLayerRecord &s = *job.shape;
  *style = *draw_style_defaults();
  style->form_style = FORM_NORMAL | (s.style.form_style & FORM_ANTIALIAS);
  if (s.style.fill_style != FILLNONE) {
    style->fill_style = FILLCOLOR;
    style->form_style |= FORM_BORDER;
    style->border_size = job.size;
    style->border_color = job.colour & 0xFFFFFF;
  } else {
    style->fill_style = FILLNONE;
    // The margin for twice the size at the layer's scale.
    const double scale = std::max({std::fabs(job.matrix.sx), std::fabs(job.matrix.sy), 1e-9});
    style->line_width = std::max(2, static_cast<int32_t>(std::lround(2.0 * job.size * scale)));
  }
  draw_init_request(r, s.kind, style);
  r->route = 1;
  r->from_layer = 1;
  r->width = s.width, r->height = s.height;
  r->radius_x = s.radius_x, r->radius_y = s.radius_y;
  r->start_angle = s.start_angle, r->end_angle = s.end_angle, r->clockwise = s.clockwise;
  std::copy(s.corners, s.corners + 4, r->corners);
  r->points = s.points.data();
  r->point_count = static_cast<int32_t>(s.points.size());
  r->anchor_x = job.anchor_x, r->anchor_y = job.anchor_y;
  r->palette_mode = s.palette_mode;
  r->color = job.colour & 0xFFFFFF;
  // The display's layer scale joins the layer's matrix.
  r->matrix = qvTransform{job.matrix.sx * job.scale_x, job.matrix.rx * job.scale_y, job.matrix.ry * job.scale_x,
                          job.matrix.sy * job.scale_y};
}

// The outline to render: the border ring's outer edge, or the stroke.
const std::vector<qvPointD> &grown_outline(const qvShapeRequest &r, const qvShapeOutline &o) {
  return r.fill_type != FILLNONE ? o.border : o.fill;
}

int32_t coverage_plane(const qvShapeRequest &r, const qvShapeOutline &o, bool antialias, qvBitmap **out) {
  qvBitmap *plane = bmp_alloc_alpha(o.width, o.height, 1, nullptr, 0);
  if (plane == nullptr) return ERR_ALLOCALPHA;
  qvRasterJob job{};
  const std::vector<qvPointD> &points = grown_outline(r, o);
  job.width = o.width, job.height = o.height;
  job.target.alpha = plane;
  job.points = points.data();
  job.point_count = static_cast<int32_t>(points.size());
  job.colour = 0xFFFFFF;
  // Full coverage: the caller applies the opacity.
  job.filled = r.fill_type != FILLNONE && !antialias;
  job.antialias = antialias;
  job.outline_width = r.fill_type != FILLNONE ? 0 : r.style->line_width;
  if (int32_t rc = draw_rasterize(job)) {
    bmp_free_alpha(plane);
    return rc;
  }
  *out = plane;
  return 0;
}

}  // namespace

int32_t draw_render_shape_layer(const qvShapeLayerOutlineJob &job, qvShapeLayerOutline *out) {
  *out = qvShapeLayerOutline{};
  qvDrawStyle style;
  qvShapeRequest r;
  build_request(job, &style, &r);
  draw_setup_paint(&r);
  qvShapeOutline o;
  if (int32_t rc = draw_build_outline(r, &o)) return rc;
  if (o.width <= 0 || o.height <= 0 || !bmp_size_fits(o.width, o.height, 4)) return ERR_BITMAP;
  const bool antialias = r.antialias != 0;
  qvShapeLayerOutline result{};
  qvImage &image = result.image;
  result.x = r.x - o.x, result.y = r.y - o.y;
  image.width = o.width, image.height = o.height;
  if (antialias || job.opacity < 255) {
    // Anti-aliased coverage, or full coverage that the caller fades.
    if (int32_t rc = coverage_plane(r, o, antialias, &image.alpha)) return rc;
    result.flag = 255;
    *out = result;
    return 0;
  }
  // One pen at full opacity.
  image.pixels = bmp_alloc_palette(o.width, o.height, 1);
  if (image.pixels == nullptr) return ERR_ALLOCCHUNKY;
  image.palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
  if (image.palette == nullptr) {
    img_free(&image);
    return ERR_MEM;
  }
  image.owns_palette = true;
  const bool remap = r.palette_mode == PALETTEMODE_REMAP;
  int32_t pen = 1, background = 0;
  if (remap) {
    image.palette[1] = job.colour & 0xFFFFFF;
  } else {
    if (job.content_palette != nullptr) std::memcpy(image.palette, job.content_palette, 256 * sizeof(uint32_t));
    pen = job.pen;
    // Pen 0 drawn: pen 1 becomes the transparent pen.
    if (pen == 0) background = 1;
  }
  const std::vector<qvPointD> &points = grown_outline(r, o);
  qvRasterJob raster{};
  raster.width = o.width, raster.height = o.height;
  raster.target.pixels = image.pixels;
  raster.points = points.data();
  raster.point_count = static_cast<int32_t>(points.size());
  raster.transparency = 255 - pen;  // the writers write 255 minus it
  raster.filled = r.fill_type != FILLNONE;
  raster.outline_width = r.fill_type != FILLNONE ? 0 : r.style->line_width;
  int32_t rc = 0;
  if (background != 0) {
    qvScopedPlane p(image.pixels, true);
    if (!p) rc = ERR_LOCKBMAP;
    if (p) std::memset(p.data, background, static_cast<size_t>(p.row_bytes) * static_cast<size_t>(o.height));
  }
  if (rc == 0) rc = draw_rasterize(raster);
  if (rc != 0) {
    img_free(&image);
    return rc;
  }
  result.flag = background;
  image.has_transparent_pen = true;
  image.transparent_pen = static_cast<uint8_t>(background);
  *out = result;
  return 0;
}
