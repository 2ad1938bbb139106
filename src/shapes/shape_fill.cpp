// Gradient and texture fills: the gradient renderer of the graphics core
// and the texture brush tiled through the blit core.
#include "shapes/shape_fill.h"

#include <cmath>

#include "display/pictures/fill_style.h"
#include "gfx/image/image.h"
#include "gfx/image/image_scale.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/gradient.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "shapes/shape_geometry.h"
#include "vm/vm_number.h"

namespace {

// The texture scaled to the shape's scale: its RGB pixels or palette
// pixels replace the brush's own (which stay the brush's) in *brush.
struct ScaledTexture {
  // Owns the scaled planes while the brush merely points at them, so this object must outlive the
  // tiling. It stays empty when nothing is scaled.
  qvImage image{};
  ScaledTexture() = default;
  // A copy would free the same planes a second time.
  ScaledTexture(const ScaledTexture &) = delete;
  ScaledTexture &operator=(const ScaledTexture &) = delete;
  ~ScaledTexture() { img_free(&image); }
};

// Only the caller's qvImage is redirected to the scaled planes; its palette field is left alone,
// so scaled palette pixels still go with the brush's own colours. When *empty is set, the brush is
// unchanged.
int32_t scale_texture(const qvTransform &m, qvImage *brush, ScaledTexture *scaled, bool *empty) {
  *empty = false;
  // A matrix that turns or shears skips the scaling, and the texture is then tiled at its own
  // size.
  if (draw_is_identity(m) || m.rx != 0 || m.ry != 0) return 0;
  // Rounds to the nearest pixel and ignores mirroring: 10 pixels at a scale of -0.25 give 2.5 and
  // so 3. At 0.04 they give 0.4 and so 0, which counts as empty.
  const int32_t width = vm_double_to_int32(std::floor(brush->width * std::fabs(m.sx) + 0.5));
  const int32_t height = vm_double_to_int32(std::floor(brush->height * std::fabs(m.sy) + 0.5));
  if (width <= 0 || height <= 0) {
    *empty = true;
    return 0;
  }
  // The colour plane alone: palette pixels, else the RGB pixels.
  const qvImage colours =
      img_of_planes(brush->pixels != nullptr ? nullptr : brush->rgb, brush->pixels, nullptr, nullptr);
  if (int32_t rc = gfx_scale_image(colours, 0, 0, nullptr, brush->width, brush->height, width, height, false, nullptr,
                                   &scaled->image))
    return rc;
  brush->rgb = scaled->image.rgb;
  brush->pixels = scaled->image.pixels;
  brush->width = width;
  brush->height = height;
  return 0;
}

// The style's texture brush, looked up only now (its error is the
// shape's) and scaled to the matrix; *empty when it has no pixels at that
// scale.
int32_t texture_at_scale(const qvDrawStyle &style, const qvTransform &matrix, qvImage *brush, ScaledTexture *scaled,
                         bool *empty) {
  if (int32_t rc = bgpic_brush_image(style.texture, brush)) return rc;
  if (int32_t rc = scale_texture(matrix, brush, scaled, empty)) return rc;
  if (brush->rgb == nullptr && brush->pixels == nullptr) *empty = true;
  return 0;
}

}  // namespace

void draw_tile_texture(qvBitmap *bitmap, int32_t x, int32_t y, int32_t width, int32_t height, const qvImage &brush,
                       const qvDrawStyle &style) {
  qvTile tile{};
  tile.texture = img_of_planes(brush.rgb, brush.pixels, nullptr, nullptr);
  tile.texture.palette = brush.palette;
  // The offsets are used as they are, so on a scaled brush they count scaled pixels.
  tile.start_x = style.texture_x;
  tile.start_y = style.texture_y;
  tile.texture.width = brush.width;
  tile.texture.height = brush.height;
  bmp_tile(bitmap, nullptr, nullptr, x, y, width, height, tile);
}

int32_t draw_fill_texture(qvBitmap *bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                          const qvDrawStyle &style, const qvTransform &matrix) {
  qvImage brush{};
  ScaledTexture scaled;
  bool empty = false;
  if (int32_t rc = texture_at_scale(style, matrix, &brush, &scaled, &empty)) return rc;
  if (!empty) draw_tile_texture(bitmap, x, y, width, height, brush, style);
  return 0;
}

int32_t draw_make_texture_pens(const qvDrawStyle &style, int32_t width, int32_t height, qvBitmap **out) {
  *out = nullptr;
  if (style.fill_style != FILLTEXTURE) return 0;
  qvImage brush{};
  if (int32_t rc = bgpic_brush_image(style.texture, &brush)) return rc;
  // A brush without palette pixels has no pens to tile: the result is 0 with *out NULL, so a
  // caller must test *out as well as the return value.
  if (brush.pixels == nullptr) return 0;
  qvBitmap *plane = bmp_alloc_palette(width, height, 1);
  if (plane == nullptr) return ERR_ALLOCCHUNKY;
  qvTile tile{};
  // No matrix comes in here, so the pens repeat at the brush's own size.
  tile.texture = img_of_planes(nullptr, brush.pixels, nullptr, nullptr);
  tile.start_x = style.texture_x;
  tile.start_y = style.texture_y;
  tile.texture.width = brush.width;
  tile.texture.height = brush.height;
  bmp_tile(nullptr, plane, nullptr, 0, 0, width, height, tile);
  *out = plane;
  return 0;
}

bool draw_fill_has_source(int32_t fill_type) { return fill_type == FILLGRADIENT || fill_type == FILLTEXTURE; }

int32_t draw_make_fill_source(const qvDrawStyle &style, const qvTransform &matrix, int32_t width, int32_t height,
                              qvImage *out) {
  *out = qvImage{};
  if (!draw_fill_has_source(style.fill_style)) return 0;
  qvImage brush{};
  ScaledTexture scaled;
  // The texture comes before the size checks, so its lookup error wins over ERR_BITMAP, and an
  // empty one returns before a bitmap is allocated.
  if (style.fill_style == FILLTEXTURE) {
    bool empty = false;
    if (int32_t rc = texture_at_scale(style, matrix, &brush, &scaled, &empty)) return rc;
    if (empty) return 0;
  }
  if (width <= 0 || height <= 0 || !bmp_size_fits(width, height, 4)) return ERR_BITMAP;
  qvBitmap *bitmap = bmp_alloc_rgb(width, height, 0, nullptr);
  if (bitmap == nullptr) return ERR_BITMAP;
  if (style.fill_style == FILLGRADIENT) {
    if (int32_t rc = bmp_fill_gradient(bitmap, 0, 0, width, height, &style.gradient)) {
      // *out does not hold the bitmap yet, so it has to be freed here.
      bmp_free_rgb(bitmap);
      return rc;
    }
  } else {
    draw_tile_texture(bitmap, 0, 0, width, height, brush, style);
  }
  // Ownership passes to *out only now, after the painting; every earlier return leaves it empty.
  out->rgb = bitmap;
  out->width = width;
  out->height = height;
  out->depth = 24;
  return 0;
}
