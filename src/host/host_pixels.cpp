// Table 3, graphics: the plugins' own pixel buffers (copies, fills, lines,
// scaling, palette reduction), bitmap wrappers read as ARGB, and the
// special coordinates.
#include <algorithm>
#include <cstring>
#include <vector>

#include "display/layers/layer_compose.h"
#include "gfx/filters/quantize.h"
#include "gfx/image/image_scale.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/gfx_formats.h"
#include "host/host_graphics.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/tag_item.h"

namespace {

// Cuts a rectangle to both buffers; false when nothing is left.
bool clip_copy(const qvPluginPixels &src, int32_t &sx, int32_t &sy, const qvPluginPixels &dst, int32_t &dx, int32_t &dy,
               int32_t &width, int32_t &height) {
  // Moves a negative start to 0, shrinks the size by the overshoot and shifts the partner
  // coordinate by the same amount, so the remaining pixels still match up. With sx = -3, dx = 5
  // and width 10 the result is sx = 0, dx = 8 and width 7. The start is zeroed last because the
  // other two steps still read it.
  auto cut = [](int32_t &a, int32_t &b, int32_t &size) {
    if (a < 0) size += a, b -= a, a = 0;
  };
  cut(sx, dx, width);
  cut(sy, dy, height);
  // The target is cut after the source. This can only raise the source start, so both starts are
  // now zero or more: sx = 0 with dx = -4 becomes sx = 4 with dx = 0.
  cut(dx, sx, width);
  cut(dy, sy, height);
  // Trims the right edge to the smaller remaining space. A start beyond a buffer makes the
  // difference zero or negative, and the final test then reports that nothing is left.
  width = std::min({width, src.width - sx, dst.width - dx});
  height = std::min({height, src.height - sy, dst.height - dy});
  return width > 0 && height > 0;
}

// T is the pixel word, 32 or 16 bits wide. The rectangle must already have passed clip_copy, since
// no bounds are tested here.
template <class T>
void copy_rows(const qvPluginPixels &src, int32_t sx, int32_t sy, const qvPluginPixels &dst, int32_t dx, int32_t dy,
               int32_t width, int32_t height, int32_t mode, uint32_t key) {
  for (int32_t y = 0; y < height; y++) {
    // The pitch counts pixels, not bytes, because it is added to a T pointer. The row is widened
    // to size_t first so that the product is not limited to 32 bits on a 64-bit platform.
    const T *s = static_cast<const T *>(src.pixels) + static_cast<size_t>(sy + y) * src.pitch + sx;
    T *d = static_cast<T *>(dst.pixels) + static_cast<size_t>(dy + y) * dst.pitch + dx;
    for (int32_t x = 0; x < width; x++) {
      // The key is narrowed to the pixel width. In a 16-bit buffer only its low half counts, so
      // 0x0012F81F skips pixels of 0xF81F; in a 32-bit buffer the top byte must match as well.
      if (mode == QV_COPYRECT_MASKED && s[x] == static_cast<T>(key)) continue;
      // Blending takes its alpha from the top byte of a 32-bit word, so the branch does not exist
      // for 16-bit pixels. host_copy_rect refuses that combination beforehand.
      if constexpr (sizeof(T) == 4) {
        if (mode == QV_COPYRECT_BLEND) {
          const uint32_t a = s[x] >> 24, v = s[x], o = d[x];
          // The result starts with a full alpha byte, so a blended pixel ends up opaque whatever
          // alpha the target had.
          uint32_t out = 0xFF000000u;
          for (int shift = 0; shift < 24; shift += 8) {
            // Adding 127 before the division rounds to the nearest value. Channel 200 at alpha 128
            // over 100 gives (25600 + 12700 + 127) / 255 = 150. Alpha 255 yields the source
            // channel exactly, and alpha 0 the target channel.
            const uint32_t c = ((v >> shift & 0xFF) * a + (o >> shift & 0xFF) * (255 - a) + 127) / 255;
            out |= c << shift;
          }
          d[x] = out;
          continue;
        }
      }
      d[x] = s[x];
    }
  }
}

}  // namespace

// Slot 21: copy, keyed copy or blend between buffers of the same format.
int32_t host_copy_rect(const qvPluginPixels *src, int32_t sx, int32_t sy, const qvPluginPixels *dst, int32_t dx,
                       int32_t dy, int32_t width, int32_t height, int32_t mode, uint32_t key) {
  // The formats must be equal because the pixel words are copied without conversion.
  if (src == nullptr || dst == nullptr || src->format != dst->format) return ERR_WRONGUSAGE;
  // A rectangle that lies wholly outside is a success with nothing to do, not a usage error.
  if (!clip_copy(*src, sx, sy, *dst, dx, dy, width, height)) return 0;
  const int bytes = gfx_format_bytes(dst->format);
  if (bytes == 4)
    copy_rows<uint32_t>(*src, sx, sy, *dst, dx, dy, width, height, mode, key);
  else if (bytes == 2 && mode != QV_COPYRECT_BLEND)
    copy_rows<uint16_t>(*src, sx, sy, *dst, dx, dy, width, height, mode, key);
  else
    return ERR_WRONGUSAGE;
  return 0;
}

// Slot 22: a rectangle of one ARGB colour, cut to the buffer.
int32_t host_fill_rect(const qvPluginPixels *dst, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t argb) {
  if (dst == nullptr) return ERR_WRONGUSAGE;
  const int bytes = gfx_format_bytes(dst->format);
  if (bytes != 4 && bytes != 2) return ERR_WRONGUSAGE;
  qvPluginPixels one = {nullptr, 0, INT32_MAX, INT32_MAX, dst->format};
  int32_t sx = 0, sy = 0;
  if (!clip_copy(one, sx, sy, *dst, x, y, width, height)) return 0;
  const uint32_t pixel = gfx_argb_to_pixel(argb, dst->format, true);
  for (int32_t row = 0; row < height; row++) {
    // Pitch and x are counted in pixels and scaled to bytes together, as line is a byte pointer.
    // For pitch 640, row 2, x 10 and 4 bytes the offset is (1280 + 10) * 4 = 5160.
    auto *line = static_cast<uint8_t *>(dst->pixels) + (static_cast<size_t>(y + row) * dst->pitch + x) * bytes;
    for (int32_t col = 0; col < width; col++) {
      if (bytes == 4) reinterpret_cast<uint32_t *>(line)[col] = pixel;
      if (bytes == 2) reinterpret_cast<uint16_t *>(line)[col] = static_cast<uint16_t>(pixel);
    }
  }
  return 0;
}

// Slot 23: slot 22 with the buffer in tag 2, its format replaced by tag 1
// and the rectangle cut to the clip of tag 3 first.
int32_t host_fill_rect_tags(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t argb, const qvTagItem *tags) {
  const auto *target = reinterpret_cast<const qvPluginPixels *>(rt_get_tag_value(tags, QV_FILLTAG_TARGET, 0));
  if (target == nullptr) return ERR_WRONGUSAGE;
  // Works on a copy of the record, so the format override does not change the plugin's own buffer
  // description. The pixels themselves are still shared.
  qvPluginPixels buffer = *target;
  buffer.format = static_cast<int32_t>(rt_get_tag_value(tags, QV_FILLTAG_FORMAT, buffer.format));
  if (const auto *clip = reinterpret_cast<const qvPluginRect *>(rt_get_tag_value(tags, QV_FILLTAG_CLIP, 0))) {
    // Narrows the rectangle to the plugin's clip only. The cut to the buffer edges follows in
    // host_fill_rect, so a clip reaching outside the buffer does no harm.
    layer_clip_rect(clip->x, clip->y, clip->width, clip->height, &x, &y, &width, &height);
    if (width <= 0 || height <= 0) return 0;
  }
  return host_fill_rect(&buffer, x, y, width, height, argb);
}

// Slot 24: a one-pixel line through the plotter, which keeps it inside.
int32_t host_line(const qvPluginPixels *dst, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t argb) {
  if (dst == nullptr || dst->pixels == nullptr) return ERR_WRONGUSAGE;
  // Formats other than 2 or 4 bytes per pixel are refused before the plotter runs. The end points
  // go on uncut, together with the buffer size.
  const int bytes = gfx_format_bytes(dst->format);
  if (bytes != 4 && bytes != 2) return ERR_WRONGUSAGE;
  gfx_line_buf(dst->pixels, x1, y1, x2, y2, argb, 255, dst->format, dst->pitch, dst->width, dst->height, bytes);
  return 0;
}

// Slot 25: a rectangle of an image set as ARGB words with real alpha.
uint32_t *host_bitmap_argb(void *rgb, int32_t x, int32_t y, int32_t width, int32_t height, const qvTagItem *tags) {
  auto *pens = reinterpret_cast<qvBitmap *>(rt_get_tag_value(tags, QV_ARGBTAG_PENS, 0));
  const auto *palette = reinterpret_cast<const uint32_t *>(rt_get_tag_value(tags, QV_ARGBTAG_PALETTE, 0));
  // Needs an RGB image, a pen image or both. Pens are only indices, so a pen image without a
  // palette is refused. Null is the only sign of failure.
  if ((rgb == nullptr && pens == nullptr) || (pens != nullptr && palette == nullptr) || width < 1 || height < 1)
    return nullptr;
  return bmp_to_argb_array(static_cast<qvBitmap *>(rgb), x, y, width, height,
                           reinterpret_cast<qvBitmap *>(rt_get_tag_value(tags, QV_ARGBTAG_MASK, 0)),
                           reinterpret_cast<qvBitmap *>(rt_get_tag_value(tags, QV_ARGBTAG_ALPHA, 0)), pens, palette,
                           static_cast<int>(rt_get_tag_value(tags, QV_ARGBTAG_PEN, -1)),
                           static_cast<int32_t>(rt_get_tag_value(tags, QV_ARGBTAG_REPLACEMENT, -1)), BMP_LOCK_READ);
}

// Slot 26.
intptr_t host_bitmap_attr(void *bitmap, int32_t id) { return bmp_get_attr(static_cast<const qvBitmap *>(bitmap), id); }

// Slot 7: the arrays of slots 6, 25 and 35 come from os_alloc.
void host_free_array(void *array) { os_free(array); }

// Slot 35.
void *host_scale_pixels(const qvPluginScale *job) {
  if (job == nullptr || job->src == nullptr || job->width < 1 || job->height < 1 || job->new_width < 1 ||
      job->new_height < 1)
    return nullptr;
  // Format 14 is counted as one byte per pixel here, without asking gfx_format_bytes.
  const int bytes = job->format == 14 ? 1 : gfx_format_bytes(job->format);
  // The new size is tested before scaling, so an oversized request ends in null instead of
  // reaching the scaler.
  if (bytes < 1 || !bmp_size_fits(job->new_width, job->new_height, bytes)) return nullptr;
  // The target pitch is read only when the job brings its own target; otherwise 0 is passed.
  return gfx_scale_pixels(job->src, job->x, job->y, job->width, job->height, job->dst, job->dx, job->dy, job->new_width,
                          job->new_height, job->src_pitch, job->dst != nullptr ? job->dst_pitch : 0, job->format,
                          job->smooth != 0);
}

// Slot 37: ARGB pixels to pens through the palette builder. With a
// transparent pen the alpha bytes go to the builder as a plane of their own.
int32_t host_reduce_to_palette(const uint32_t *argb, int32_t width, int32_t height, uint8_t *pens, uint32_t *palette,
                               int32_t *colours, const qvTagItem *tags) {
  // colours is input and output: the wanted count on entry, the used count on success. It stops at
  // 256 because a pen is stored in one byte.
  if (argb == nullptr || pens == nullptr || palette == nullptr || colours == nullptr || *colours < 1 ||
      *colours > 256 || width < 1 || height < 1 || !bmp_size_fits(width, height, 4))
    return ERR_WRONGUSAGE;
  const bool transparent = rt_get_tag_value(tags, QV_REDUCETAG_TRANSPARENT, 0) != 0;
  std::vector<uint8_t> alpha;
  if (transparent) {
    alpha.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // The source has no padding between rows, so one running index covers the image. The alpha is
    // the top byte: 0x80FF0000 gives 128.
    for (size_t i = 0; i < alpha.size(); i++) alpha[i] = static_cast<uint8_t>(argb[i] >> 24);
  }
  qvQuantizeArgs args{};
  args.src = argb;
  args.src_pitch = width;
  args.src_format = 10;
  args.src_bytes_per_pixel = 4;
  // args borrows the vector's storage, so alpha has to stay alive and keep its size until the
  // quantizer returns.
  args.alpha = transparent ? alpha.data() : nullptr;
  args.alpha_row_bytes = width;
  args.width = width;
  args.height = height;
  args.dst = pens;
  args.dst_row_bytes = width;
  const bool remap = rt_get_tag_value(tags, QV_REDUCETAG_REMAP, 0) != 0;
  // When remapping, the same array is handed over as the given palette and as the output palette.
  // Otherwise it is output only.
  args.dst_palette = remap ? palette : nullptr;
  args.palette_out = palette;
  args.colours = *colours;
  // The builder writes its count to a local, so the caller's value stays as it was when the
  // reduction fails.
  int used = *colours;
  args.colours_out = &used;
  args.flags = (transparent ? QUANT_RESERVE_PEN : 0u) | (remap ? QUANT_REMAP : 0u) |
               (rt_get_tag_value(tags, QV_REDUCETAG_DITHER, 0) != 0 ? QUANT_DITHER : 0u);
  args.key = 0xFFFFFFFFu;
  args.remap_out = reinterpret_cast<int32_t *>(rt_get_tag_value(tags, QV_REDUCETAG_PEN_OUT, 0));
  // Without the tag the threshold is 128, about the middle of the 0 to 255 alpha range.
  args.alpha_threshold = static_cast<int>(rt_get_tag_value(tags, QV_REDUCETAG_THRESHOLD, 128));
  const int32_t rc = gfx_quantize_to_palette(args);
  if (rc == 0) *colours = used;
  return rc;
}

// Slot 38: the anchor is the object's top left.
int32_t host_special_coordinate(int32_t coordinate, int32_t size, int32_t reference, int32_t is_y) {
  // A non-zero is_y selects the vertical axis; size and reference must then be measured along that
  // axis too.
  return is_y != 0 ? gfx_resolve_y(coordinate, size, reference, 0.0) : gfx_resolve_x(coordinate, size, reference, 0.0);
}
