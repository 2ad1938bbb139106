// Shape images: made, written and shown.
#include "objects/draw/shape_image.h"

#include <algorithm>

#include "display/bgpic.h"
#include "display/bgpic_select.h"
#include "display/display.h"
#include "display/draw_image.h"
#include "display/layer_dirty.h"
#include "gfx/bitmap.h"
#include "objects/draw/raster.h"
#include "objects/draw/shape_geometry.h"
#include "quorvanta/error_codes.h"

// Allocates the planes of a shape image, rasterizes outlines into them and passes the result to
// the display's drawing routine. draw_make_shape_image comes first, since draw_write_outline takes
// its size and planes from the image it filled in. The destructor frees rgb, alpha and
// fill_source, so code that passes a plane on must null the member first; pixels and palette are
// not freed here.
qvShapeImage::~qvShapeImage() {
  if (rgb != nullptr) bmp_free_rgb(rgb);
  if (alpha != nullptr) bmp_free_alpha(alpha);
  if (fill_source != nullptr) bmp_free_rgb(fill_source);
}

// The out image must arrive without planes, because its pointers are overwritten unfreed. If the
// alpha allocation fails, an rgb plane already made stays in out for the destructor to free, and
// width and height keep their old values.
int32_t draw_make_shape_image(int32_t width, int32_t height, bool with_rgb, qvShapeImage *out) {
  if (width <= 0 || height <= 0 || width > DRAW_MAX_IMAGE_SIDE || height > DRAW_MAX_IMAGE_SIDE ||
      !bmp_size_fits(width, height, 4))
    return ERR_BITMAP;
  if (with_rgb) {
    out->rgb = bmp_alloc_rgb(width, height, 0, nullptr);
    if (out->rgb == nullptr) return ERR_BITMAP;
  }
  out->alpha = bmp_alloc_alpha(width, height, 1, nullptr, 0);
  if (out->alpha == nullptr) return ERR_ALLOCALPHA;
  out->width = width;
  out->height = height;
  return 0;
}

int32_t draw_write_outline(const qvShapeImage &image, const std::vector<qvPointD> &points, uint32_t colour,
                           int32_t transparency, bool antialias, bool fill, int32_t outline_width, qvBitmap *source) {
  if (points.empty()) return 0;
  qvRasterJob job{};
  job.width = image.width;
  job.height = image.height;
  job.rgb = image.rgb;
  job.alpha = image.alpha;
  job.points = points.data();
  job.point_count = static_cast<int32_t>(points.size());
  job.colour = colour;
  job.transparency = transparency;
  // A texture needs an rgb plane to be written to; an image with alpha alone is drawn in a single
  // colour, so the source is dropped.
  job.fill_source = image.rgb != nullptr ? source : nullptr;
  // Anti-aliased filling goes through the outline route with width 0.
  job.filled = fill && !antialias;
  job.antialias = antialias;
  // An outline is at least one pixel wide: a width of 0 or -3 becomes 1, while 5 stays 5.
  job.outline_width = fill ? 0 : std::max(1, outline_width);
  return draw_rasterize(job);
}

void draw_show_shape_image(qvVmState *L, const qvShapeImage &image, int32_t x, int32_t y) {
  qvDisplay *display = disp_globals().current;
  if (display == nullptr || display->target_type == TARGET_PICTURE) return;
  qvBGPic *out = disp_globals().output;
  qvDrawImage draw{};
  draw.vm = L;
  draw.src_rgb = image.rgb;
  draw.src_alpha = image.alpha;
  draw.x = x;
  draw.y = y;
  draw.width = draw.src_width = image.width;
  draw.height = draw.src_height = image.height;
  // A selected target's planes and pens are the routine's own business.
  if (display->target_type != TARGET_DISPLAY) draw.dst_rgb = display->target_rgb;
  draw.dst_width = out != nullptr && out->sized != nullptr ? out->sized->width : 0;
  draw.dst_height = out != nullptr && out->sized != nullptr ? out->sized->height : 0;
  // When drawing goes to the selected target itself, the size of its base replaces the one taken
  // from sized above.
  if (out != nullptr && out == display->target_wrapper && out->base != nullptr) {
    draw.dst_width = out->base->width;
    draw.dst_height = out->base->height;
  }
  draw.flags = DRAWF_BACKGROUND | DRAWF_COMPOSELAYERS | DRAWF_DIRECT;
  // Without an rgb plane this field carries the colour for the alpha coverage, with the top byte
  // masked off: 0x80FF0000 gives 0xFF0000.
  draw.transparent_pen = image.rgb != nullptr ? -1 : static_cast<int32_t>(image.colour & 0xFFFFFF);
  // Must follow the assignment above, because a palette image replaces that value with its own
  // transparent pen.
  if (image.pixels != nullptr) {
    draw.src_pixels = image.pixels;
    draw.src_palette = image.palette;
    draw.transparent_pen = image.transparent_pen;
  }
  draw.palette_mode = draw.pen = draw.dither_mode = -1;
  draw.clip = out != nullptr ? out->clip : nullptr;
  if (display->dbuf_on != 0 && display->hard_dbuf == 0) disp_add_dirty_rect(x, y, image.width, image.height);
  gfx_draw_image(draw);
  if (out != nullptr && out == display->target_wrapper) out->modified = 1;
}
