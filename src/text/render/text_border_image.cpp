/*
 * Builds the picture of a text layer's border by growing the content's shape by the border size on
 * each side, into a new and larger image. Content with an alpha channel goes through
 * text_dilate_plane with two temporary buffers, whatever the opacity. Other content is stamped:
 * stamp() asks shape_at() about each pixel and fills a square for each hit. An opaque border
 * becomes palette pixels over a transparent background pen, a translucent one an alpha channel.
 */
#include "text/render/text_border_image.h"

#include <cstdlib>
#include <cstring>

#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"
#include "text/render/text_planes.h"

namespace {

using Locked = qvScopedPlane;

// Where the content's shape lies: its mask bits, else its palette pixels
// that are not its transparent pen.
bool shape_at(const qvImage &c, const Locked &mask, const Locked &pixels, int32_t x, int32_t y) {
  if (mask) return gfx_mask_bit(mask.data + static_cast<size_t>(y) * static_cast<size_t>(mask.row_bytes), x);
  if (pixels && c.has_transparent_pen)
    return pixels.data[static_cast<size_t>(y) * static_cast<size_t>(pixels.row_bytes) + static_cast<size_t>(x)] !=
           c.transparent_pen;
  return true;
}

// Writes `value` into the plane wherever the shape lies at any offset
// (i, j), 0 <= i, j <= 2s.
void stamp(const qvImage &c, qvBitmap *plane, int32_t s, uint8_t value) {
  // The pixels are locked only when there is no mask, since a mask decides the shape alone.
  Locked mask(c.mask, false), pixels(c.mask == nullptr ? c.pixels : nullptr, false), out(plane, true);
  if (!out) return;
  for (int32_t y = 0; y < c.height; y++)
    for (int32_t x = 0; x < c.width; x++) {
      if (!shape_at(c, mask, pixels, x, y)) continue;
      // A shape pixel at (x, y) fills x to x + 2s and y to y + 2s. With s = 2 that is a 5 x 5
      // square centred on (x + 2, y + 2), so the content belongs s pixels in from the top left.
      for (int32_t j = 0; j <= 2 * s; j++) {
        uint8_t *row = out.data + static_cast<size_t>(y + j) * static_cast<size_t>(out.row_bytes) + x;
        std::memset(row, value, static_cast<size_t>(2 * s + 1));
      }
    }
}

}  // namespace

int32_t text_layer_border_image(const qvImage &content, uint32_t colour, int32_t pen, int32_t opacity, int32_t size,
                                int32_t palette_mode, qvTextBorderImage *result) {
  *result = qvTextBorderImage{};
  qvImage *out = &result->image;
  const int32_t s = size < 0 ? 0 : size;
  // Summed in 64 bits so that big sizes show up as too large instead of overflowing. Content of 10
  // x 5 with size 2 gives 15 x 10.
  const int64_t w64 = int64_t{content.width} + 2 * int64_t{s} + 1, h64 = int64_t{content.height} + 2 * int64_t{s} + 1;
  if (content.width <= 0 || content.height <= 0 || w64 > INT32_MAX || h64 > INT32_MAX) return ERR_MEM;
  const int32_t w = static_cast<int32_t>(w64), h = static_cast<int32_t>(h64);
  result->size = s;
  out->width = w;
  out->height = h;

  if (content.alpha != nullptr) {
    out->alpha = bmp_alloc_alpha(w, h, 1, nullptr, 0);
    if (out->alpha == nullptr) return ERR_ALLOCALPHA;
    qvTextAccumulator acc{};
    const size_t cells = static_cast<size_t>(w) * static_cast<size_t>(h);
    acc.cells = static_cast<uint32_t *>(std::calloc(cells, sizeof(uint32_t)));
    acc.words = static_cast<uint16_t *>(std::calloc(cells, sizeof(uint16_t)));
    acc.pitch = acc.width = w;
    acc.height = h;
    int32_t code = acc.cells != nullptr && acc.words != nullptr ? 0 : ERR_MEM;
    if (code == 0) {
      Locked src(content.alpha, false), dst(out->alpha, true);
      if (src && dst) {
        const qvTextPlane coverage{src.data, src.row_bytes, content.width, content.height};
        const qvTextPlane alpha{dst.data, dst.row_bytes, w, h};
        text_dilate_plane(coverage, acc, nullptr, &alpha, s, 0, 0, content.width, content.height, colour, 0, true);
      }
    }
    // Freeing null does nothing, so this also clears up when just one of the two allocations
    // worked.
    std::free(acc.cells);
    std::free(acc.words);
    if (code != 0) img_free(out);
    return code;
  }

  if (opacity >= 255) {
    out->pixels = bmp_alloc_palette(w, h, 1);
    if (out->pixels == nullptr) return ERR_ALLOCCHUNKY;
    out->palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
    if (out->palette == nullptr) {
      img_free(out);
      return ERR_MEM;
    }
    out->owns_palette = true;
    uint8_t background = 0, value = 1;
    if (palette_mode != 0) {
      out->palette[1] = colour & 0xFFFFFF;
    } else {
      // The content's palette; without one a zero-filled palette whose
      // stamping pen's entry holds the border colour.
      value = static_cast<uint8_t>(pen);
      // The background needs another pen than the stamped one: pen 5 is stamped on 0, pen 0 on 1.
      background = pen == 0 ? 1 : 0;
      if (content.palette != nullptr)
        std::memcpy(out->palette, content.palette, 256 * sizeof(uint32_t));
      else
        out->palette[value] = colour & 0xFFFFFF;
    }
    // Has to come before stamp(), which writes only inside the grown shape.
    bmp_fill_plane_rect(out->pixels, 0, 0, w, h, background);
    out->has_transparent_pen = true;
    out->transparent_pen = background;
    stamp(content, out->pixels, s, value);
    return 0;
  }

  out->alpha = bmp_alloc_alpha(w, h, 1, nullptr, 0);
  if (out->alpha == nullptr) return ERR_ALLOCALPHA;
  // The shape gets 255 whatever the opacity is; neither opacity nor colour is stored in this
  // image.
  stamp(content, out->alpha, s, 255);
  return 0;
}
