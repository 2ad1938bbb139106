// Outline, gradient and texture brushes.
#include "libs/brush/brush_make.h"

#include <cstdlib>
#include <cstring>

#include "gfx/filters/convolve_filters.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "libs/brush/brush.h"
#include "quorvanta/error_codes.h"

namespace {

// Scales every byte of the plane by level / 255.
int32_t scale_plane(qvBitmap *alpha, int32_t width, int32_t height, int32_t level) {
  // The level must be between 0 and 255 for the products to fit a byte again. brush_make_outline
  // derives it from one byte, which keeps it in range.
  qvScopedPlane plane(alpha, true);
  if (!plane) return ERR_LOCKBMAP;
  for (int32_t y = 0; y < height; y++) {
    uint8_t *row = plane.data + y * plane.row_bytes;
    for (int32_t x = 0; x < width; x++) row[x] = static_cast<uint8_t>(row[x] * level / 255);
  }
  return 0;
}

// Wraps finished bitmaps into a brush. It takes both bitmaps over whatever the outcome, so callers
// must not free them after the call, even when it fails. `alpha` may be null.
int32_t insert_rgb(qvBitmap *rgb, qvBitmap *alpha, int32_t width, int32_t height, int32_t depth, qvObjectRef *ref) {
  qvBrushParts parts{};
  parts.image.width = width;
  parts.image.height = height;
  parts.source_pitch = width;
  parts.image.rgb = rgb;
  parts.image.alpha = alpha;
  parts.transparent = BRUSH_NO_TRANSPARENT;
  parts.image.depth = depth;
  if (int32_t rc = brush_insert(ref, parts, nullptr)) {
    brush_free_parts(&parts);
    return rc;
  }
  return 0;
}

}  // namespace

// The outline is a bitmap of one flat colour whose alpha channel carries the shape, computed from
// the source brush's own alpha channel, mask or transparent pen.
int32_t brush_make_outline(qvOutlineKind kind, qvObjectRef source, uint32_t colour, int32_t size, double spread,
                           qvObjectRef *ref) {
  qvBrush *from = nullptr;
  if (int32_t rc = brush_get(source, 0, &from)) return rc;
  // The size is added on both sides, so a source 100 wide with size 5 gives 110. The 64-bit sum
  // lets an oversized result be refused instead of wrapping around.
  const int64_t width64 = static_cast<int64_t>(from->image.width) + 2 * static_cast<int64_t>(size);
  const int64_t height64 = static_cast<int64_t>(from->image.height) + 2 * static_cast<int64_t>(size);
  if (width64 > INT32_MAX || height64 > INT32_MAX) return ERR_BITMAP;
  const int32_t width = static_cast<int32_t>(width64), height = static_cast<int32_t>(height64);
  qvBitmap *rgb = bmp_alloc_rgb(width, height, 0, nullptr);
  if (rgb == nullptr) return ERR_BITMAP;
  // The transparency byte is left out of the fill, because it takes effect through the alpha
  // channel.
  bmp_fill_rect(rgb, 0, 0, width, height, colour & 0xFFFFFF);
  // The top byte counts transparency and alpha counts opacity, hence the subtraction: 0x80 gives
  // 255 - 128 = 127.
  const int32_t level = 255 - static_cast<int32_t>(colour >> 24);
  // Only a palette brush with a transparent pen passes one on; -1 stands for none.
  const int pen = from->image.pixels != nullptr && from->transparent != BRUSH_NO_TRANSPARENT
                      ? static_cast<int>(from->transparent)
                      : -1;
  qvBitmap *alpha = nullptr;
  if (kind == qvOutlineKind::Shadow) {
    // A shadow is always given an alpha channel, even for a fully opaque source, and the level
    // goes straight into the mask call.
    alpha = gfx_make_shadow_mask(from->image.alpha, from->image.mask, from->image.pixels, pen, size, spread, 0, 0,
                                 from->image.width, from->image.height, static_cast<uint8_t>(level), false, size >= 4);
    if (alpha == nullptr) {
      bmp_free_rgb(rgb);
      return ERR_MEM;
    }
  } else if (from->image.alpha != nullptr || from->image.mask != nullptr || pen != -1) {
    // A border needs this only when the source has some transparency. Otherwise `alpha` stays null
    // and the border is a plain filled rectangle.
    alpha = gfx_make_shadow_mask(from->image.alpha, from->image.mask, from->image.pixels, pen, size, spread, 0, 0,
                                 from->image.width, from->image.height, 255, true, size >= 4);
    int32_t rc = alpha == nullptr ? ERR_MEM : 0;
    // The mask was made at full strength, so the level is applied afterwards. A zero top byte
    // means level 255, which would change nothing.
    if (rc == 0 && (colour >> 24) != 0) rc = scale_plane(alpha, width, height, level);
    if (rc != 0) {
      // Both bitmaps still belong to this function here; insert_rgb takes them over only at the
      // end.
      bmp_free_alpha(alpha);
      bmp_free_rgb(rgb);
      return rc;
    }
  }
  return insert_rgb(rgb, alpha, width, height, 0, ref);
}

int32_t brush_make_gradient(int32_t width, int32_t height, const qvGradient &gradient, qvObjectRef *ref) {
  if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
  qvFillStyle fill{};
  fill.fill_type = FILLGRADIENT;
  fill.gradient = gradient;
  qvBitmap *rgb = bmp_alloc_rgb(width, height, 0, nullptr);
  if (rgb == nullptr) return ERR_BITMAP;
  // The bitmap has not been handed to insert_rgb yet, so it is freed here on failure.
  if (int32_t rc = disp_fill_picture(&fill, rgb, nullptr, nullptr, width, height, true)) {
    bmp_free_rgb(rgb);
    return rc;
  }
  return insert_rgb(rgb, nullptr, width, height, 0, ref);
}

// The new brush keeps the texture's kind of storage: pens with a palette, or RGB.
int32_t brush_make_textured(qvObjectRef texture, int32_t width, int32_t height, int32_t x, int32_t y,
                            qvObjectRef *ref) {
  qvImage image{};
  // The texture is looked up before the size is checked, so a bad texture is the error reported
  // when both are wrong.
  if (int32_t rc = bgpic_brush_image(texture, &image)) return rc;
  if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
  qvFillStyle fill{};
  fill.fill_type = FILLTEXTURE;
  fill.texture_x = x;
  fill.texture_y = y;
  // From here until bgpic_fill_free there must be no early return, or the fill's texture would
  // leak. Errors are therefore gathered in `rc`.
  if (int32_t rc = bgpic_fill_take_texture(&fill, image)) return rc;
  const bool pens = image.pixels != nullptr;
  qvBrushParts parts{};
  parts.image.width = width;
  parts.image.height = height;
  parts.source_pitch = width;
  parts.transparent = BRUSH_NO_TRANSPARENT;
  parts.image.depth = image.depth;
  int32_t rc = 0;
  if (pens) {
    parts.image.pixels = bmp_alloc_palette(width, height, 0);
    // Both allocations are stored in the parts before either is checked. If one fails, the other
    // is still freed with the parts at the end.
    parts.image.palette = static_cast<uint32_t *>(std::malloc(256 * sizeof(uint32_t)));
    if (parts.image.pixels == nullptr) rc = ERR_ALLOCCHUNKY;
    if (rc == 0 && parts.image.palette == nullptr) rc = ERR_MEM;
    // The brush gets its own copy of the 256 colours, so it does not depend on the texture's
    // palette afterwards.
    if (rc == 0) std::memcpy(parts.image.palette, image.palette, 256 * sizeof(uint32_t));
  } else {
    parts.image.rgb = bmp_alloc_rgb(width, height, 0, nullptr);
    if (parts.image.rgb == nullptr) rc = ERR_BITMAP;
  }
  // Exactly one of the two target bitmaps is set, and that one receives the fill.
  if (rc == 0) rc = disp_fill_picture(&fill, parts.image.rgb, parts.image.pixels, nullptr, width, height, true);
  bgpic_fill_free(&fill);
  if (rc == 0) rc = brush_insert(ref, parts, nullptr);
  // After a successful insertion the brush owns the parts, so they are freed only on failure.
  if (rc != 0) brush_free_parts(&parts);
  return rc;
}

// Builds the parts from the description in one of three ways: pens, ARGB words, or an empty RGB
// bitmap. Then it adds a render source for a vector image and inserts the brush.
int32_t brush_from_image_desc(qvVmState *L, qvObjectRef *ref, const qvBrushImageDesc &desc, int32_t width,
                              int32_t height) {
  // The old numbered brush goes first, so a later failure leaves that number without a brush.
  if (ref->handle == nullptr)
    if (int32_t rc = brush_free_by_id(L, *ref, false)) return rc;
  qvBrushParts parts{};
  parts.image.width = width;
  parts.image.height = height;
  parts.source_pitch = width;
  parts.transparent = BRUSH_NO_TRANSPARENT;
  int32_t rc = 0;
  if ((desc.flags & BRUSHDESC_PALETTE) != 0) {
    parts.image.palette = static_cast<uint32_t *>(std::malloc(256 * sizeof(uint32_t)));
    // A direct return is enough here because the parts own nothing yet; later failures go through
    // `rc`.
    if (parts.image.palette == nullptr) return ERR_MEM;
    std::memcpy(parts.image.palette, desc.palette, 256 * sizeof(uint32_t));
    parts.image.pixels = bmp_alloc_palette(width, height, 1);
    if (parts.image.pixels == nullptr) rc = ERR_ALLOCCHUNKY;
    if (rc == 0 && desc.pixels != nullptr) {
      qvScopedPlane plane(parts.image.pixels, true);
      if (!plane) {
        rc = ERR_LOCKBMAP;
      } else {
        const auto *from = static_cast<const uint8_t *>(desc.pixels);
        // Rows are desc.pitch bytes apart in the array, but only `width` bytes of each are copied,
        // so padding is skipped.
        for (int32_t y = 0; y < height; y++)
          std::memcpy(plane.data + y * plane.row_bytes, from + y * desc.pitch, static_cast<size_t>(width));
      }
    }
    if ((desc.flags & BRUSHDESC_TRANSPARENT) != 0) parts.transparent = desc.transparent;
    parts.image.depth = desc.depth;
  } else if (desc.pixels != nullptr) {
    const auto *argb = static_cast<const uint32_t *>(desc.pixels);
    // The pitch is given in bytes and needed in 32-bit pixels: 400 bytes are 100 pixels. It has to
    // be a multiple of 4 for the rows to line up.
    const int stride = static_cast<int>(desc.pitch / 4);
    const bool keyed = (desc.flags & BRUSHDESC_TRANSPARENT) != 0;
    rc = bmp_from_argb(argb, keyed ? static_cast<int32_t>(desc.transparent & 0xFFFFFF) : -1, width, height, stride,
                       false, 0, nullptr, &parts.image.rgb, &parts.image.mask, nullptr);
    if (rc == 0 && keyed) parts.transparent = desc.transparent;
    // The key colour and the alpha channel are read independently, so a description may ask for
    // both.
    if (rc == 0 && (desc.flags & BRUSHDESC_ALPHA) != 0) {
      parts.image.alpha = bmp_alpha_from_argb(argb, width, height, stride);
      if (parts.image.alpha == nullptr) rc = ERR_ALLOCALPHA;
    }
    parts.image.depth = parts.image.mask != nullptr || parts.image.alpha != nullptr ? 32 : 24;
  } else {
    parts.image.rgb = bmp_alloc_rgb(width, height, 0, nullptr);
    if (parts.image.rgb == nullptr) rc = ERR_BITMAP;
    parts.image.depth = 24;
  }
  if (rc == 0 && (desc.flags & BRUSHDESC_VECTOR) != 0) {
    // The render source comes on top of the bitmap made above and carries its own natural size,
    // which may differ from the brush's.
    parts.source = plugin_image_new_rendered(desc.user, nullptr, desc.free, nullptr, desc.render, desc.natural_width,
                                             desc.natural_height, false, false);
    if (parts.source == nullptr) rc = ERR_MEM;
    parts.image_type = IMAGETYPE_VECTOR;
  }
  if (rc == 0) rc = brush_insert(ref, parts, nullptr);
  // This is the common exit for failures after the first allocation. The source is null unless a
  // vector image got one.
  if (rc != 0) {
    brush_free_parts(&parts);
    plugin_image_release(parts.source);
  }
  return rc;
}
