/*
 * Prepares jobs for gfx_build_palette and puts the results where callers want them.
 * gfx_quantize_to_palette turns the flags and key word into a job, runs it on a private palette
 * and then exchanges pens so that the transparent one gets the wanted number. gfx_quantize_image
 * builds on it: it picks one source, reduces it into newly allocated pens, and either hands those
 * out with a palette copy or writes their colours back into the bitmap. New planes belong to a
 * guard until they are handed out, so early returns free them.
 */
#include "gfx/filters/quantize.h"

#include <algorithm>
#include <cstring>

#include "gfx/filters/palette_builder.h"
#include "gfx/image/image.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/gfx_formats.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"

namespace {

// Every pen of the rectangle that is a becomes b and every b becomes a.
void exchange_pens(uint8_t *dst, int row_bytes, int x, int y, int width, int height, int a, int b) {
  for (int row = 0; row < height; ++row) {
    uint8_t *out = gfx_at(dst, x, y + row, row_bytes);
    for (int col = 0; col < width; ++col) {
      // Both directions are done in one pass; the else keeps a pen just changed to b from being
      // turned back into a.
      if (out[col] == a)
        out[col] = static_cast<uint8_t>(b);
      else if (out[col] == b)
        out[col] = static_cast<uint8_t>(a);
    }
  }
}

// Each pixel of a 16-, 24- or 32-bit bitmap becomes the colour of its pen.
void pens_to_pixels(const qvBitmapLock &lock, const uint8_t *pens, int pen_row_bytes, int width, int height,
                    const uint32_t *palette, int count) {
  // Entries from count on stay 0, so 16- and 32-bit pixels with such a pen get the value 0.
  uint32_t values[256] = {};
  for (int i = 0; i < count; ++i) values[i] = gfx_argb_to_pixel(palette[i], lock.format, false);
  const int bytes = lock.bytes_per_pixel;
  width = std::min(width, lock.width);
  height = std::min(height, lock.height);
  for (int y = 0; y < height; ++y) {
    // The bitmap's pitch counts pixels and is scaled by the pixel size; the pen rows are already
    // measured in bytes.
    auto *row = static_cast<uint8_t *>(lock.pixels) + static_cast<ptrdiff_t>(y) * lock.pitch * bytes;
    const uint8_t *in = pens + static_cast<ptrdiff_t>(y) * pen_row_bytes;
    for (int x = 0; x < width; ++x) {
      uint32_t v = values[in[x]];
      uint8_t *p = row + static_cast<ptrdiff_t>(x) * bytes;
      if (bytes == 4) {
        std::memcpy(p, &v, 4);
      } else if (bytes == 2) {
        // Narrowing first makes the two copied bytes the low half of the value on any byte order.
        uint16_t h = static_cast<uint16_t>(v);
        std::memcpy(p, &h, 2);
      } else if (bytes == 3) {
        // 24-bit pixels are stored R, G, B (BGR24: B, G, R) in memory.
        uint32_t c = palette[in[x]];
        uint8_t r = static_cast<uint8_t>(c >> 16), g = static_cast<uint8_t>(c >> 8), b = static_cast<uint8_t>(c);
        p[0] = lock.format == PIXFMT_BGR24 ? b : r;
        p[1] = g;
        p[2] = lock.format == PIXFMT_BGR24 ? r : b;
      }
    }
  }
}

// The new planes of a reduction, freed unless handed out.
struct Owned {
  qvImage image{};
  ~Owned() { img_free(&image); }
};

}  // namespace

int gfx_quantize_to_palette(const qvQuantizeArgs &a) {
  // The job works on this copy, so a failed build leaves the caller's palette unchanged, and
  // dst_palette and palette_out may share a buffer.
  uint32_t work[256] = {};
  if (a.dst_palette != nullptr) std::memcpy(work, a.dst_palette, sizeof(work));
  int count = std::clamp(a.colours, 1, 256);
  // Taken before the build, because the builder overwrites count with the entries used.
  const int last = count - 1;
  const bool remap = (a.flags & QUANT_REMAP) != 0;
  const bool pens = a.src_bytes_per_pixel == 1;

  qvQuantizeJob job{};
  job.src = a.src;
  job.src_palette = a.src_palette;
  job.src_pen = pens ? a.src_pen : -1;
  job.src_format = pens ? PIXFMT_PLANE8 : a.src_format;
  job.src_bpp = a.src_bytes_per_pixel;
  job.src_x = a.sx, job.src_y = a.sy, job.dst_x = a.dx, job.dst_y = a.dy;
  job.width = a.width, job.height = a.height;
  job.src_modulo = a.src_pitch;
  job.dst_modulo = a.dst_row_bytes;
  job.dst = a.dst;
  job.palette = work;
  job.color_count = &count;
  job.reserve_pen = (a.flags & QUANT_RESERVE_PEN) != 0;
  job.dither = (a.flags & QUANT_DITHER) != 0;
  job.remap_only = remap;
  job.mask = a.mask, job.mask_modulo = a.mask_row_bytes;
  job.alpha = a.alpha, job.alpha_modulo = a.alpha_row_bytes;
  job.blend = (a.flags & QUANT_BLEND) != 0;
  job.alpha_threshold = a.alpha_threshold >= 256 ? 128 : a.alpha_threshold;

  // The flags decide how the key is read. With QUANT_SINGLE_COLOUR and QUANT_OPACITY, 0x80FF0000
  // paints 0xFF0000 at opacity 128; with QUANT_OPACITY alone the whole word is the opacity, capped
  // at 255; with neither it is the transparent colour, where 0xFFFFFFFF stands for 0.
  int32_t transparent = 0;
  if (a.flags & QUANT_SINGLE_COLOUR) {
    job.fixed_color = static_cast<int32_t>(a.key & 0xFFFFFF);
    job.opacity = (a.flags & QUANT_OPACITY) ? static_cast<int32_t>(a.key >> 24) : 255;
  } else if (a.flags & QUANT_OPACITY) {
    job.opacity = static_cast<int32_t>(std::min<uint32_t>(a.key, 255));
  } else {
    transparent = a.key == 0xFFFFFFFFu ? 0 : static_cast<int32_t>(a.key & 0xFFFFFF);
  }
  // Without a mask, alpha or transparent source pen nothing can be transparent, so the builder is
  // given no transparent colour.
  const bool transparency = a.mask != nullptr || a.alpha != nullptr || job.src_pen != -1;
  job.transparent_color = transparency ? transparent : -1;

  const int wanted = a.wanted_pen >= 0 && a.wanted_pen < 256 ? a.wanted_pen : -1;
  const bool move_pen = wanted != -1 && wanted != last;
  uint32_t saved = 0;
  // A given palette is rearranged before mapping so that the wanted entry sits last. With 16
  // colours and wanted pen 3, entries 3 and 15 trade places; if the builder then returns pen 15,
  // the exchange below moves the pixels back and restores both entries from saved.
  if (remap && move_pen) {
    saved = work[wanted];
    std::swap(work[wanted], work[last]);
  }
  gfx_build_palette(&job);
  if (!job.done) return job.error != 0 ? job.error : ERR_MEM;

  int used = job.result_pen;
  if (used != -1 && move_pen) {
    // Pixels and palette must change together, or the colours would shift. For a new palette with
    // result pen 15 and wanted pen 0, the colour of entry 0 moves to 15, its pixels follow, and
    // entry 0 takes the transparent colour.
    exchange_pens(a.dst, a.dst_row_bytes, a.dx, a.dy, a.width, a.height, used, wanted);
    work[used] = work[wanted];
    work[wanted] = remap ? saved : static_cast<uint32_t>(transparent);
    used = wanted;
  }
  if (!(a.flags & QUANT_KEEP_PALETTE) && a.palette_out != nullptr) std::memcpy(a.palette_out, work, sizeof(work));
  if (a.colours_out != nullptr) *a.colours_out = count;
  if (a.remap_out != nullptr) *a.remap_out = used;
  return 0;
}

int gfx_quantize_image(qvBitmap *src, qvBitmap *src_pixels, const uint32_t *src_palette, int src_pen, const void *array,
                       int array_bits, int width, int height, int *colours, bool dither, uint32_t key,
                       const uint32_t *start_palette, int wanted_pen, qvBitmap *mask, qvBitmap *alpha,
                       bool keep_palette, bool reserve_pen, qvBitmap **out_pixels, uint32_t **out_palette, int *out_pen,
                       int alpha_threshold) {
  uint32_t work[256] = {};
  if (start_palette != nullptr) std::memcpy(work, start_palette, sizeof(work));
  if (array != nullptr && array_bits != 8 && array_bits != 32) return ERR_WRONGUSAGE;
  qvBitmap *pens = bmp_alloc_palette(width, height, 1);
  if (pens == nullptr) return ERR_ALLOCCHUNKY;
  Owned guard;
  guard.image.pixels = pens;

  qvQuantizeArgs args{};
  args.width = width, args.height = height;
  args.src_pen = src_pen;
  qvBitmap *array_alpha = nullptr;
  if (array != nullptr && array_bits == 32) {
    // The array's own alpha replaces any alpha the caller passed. It stays with the guard, so it
    // is freed on success too.
    array_alpha = bmp_alpha_from_argb(static_cast<const uint32_t *>(array), width, height, width);
    if (array_alpha == nullptr) return ERR_ALLOCALPHA;
    guard.image.alpha = array_alpha;
    alpha = array_alpha;
  }
  // Declared after the guard and so destroyed before it: the planes are released before the guard
  // frees their bitmaps.
  qvScopedPlane bits(mask, false), coverage(alpha, false), in_pens(src_pixels, false);
  const bool in_place = out_pixels == nullptr;
  // The bitmap is locked only when it is the source. Working in place also writes to it, so the
  // read-only flag is left out then.
  qvScopedLock in(array == nullptr && src_pixels == nullptr ? src : nullptr, in_place ? 0 : BMP_LOCK_READ);
  if ((mask != nullptr && !bits) || (alpha != nullptr && !coverage)) return ERR_LOCKBMAP;
  // An array comes before src_pixels, and src_pixels before src. Array rows are taken as packed,
  // width pixels each.
  if (array != nullptr) {
    args.src = array;
    args.src_pitch = width;
    args.src_bytes_per_pixel = array_bits / 8;
    args.src_format = array_bits == 8 ? PIXFMT_PLANE8 : PIXFMT_ARGB32;
    args.src_palette = src_palette;
  } else if (src_pixels != nullptr) {
    if (!in_pens) return ERR_LOCKBMAP;
    args.src = in_pens.data;
    args.src_pitch = in_pens.row_bytes;
    args.src_bytes_per_pixel = 1;
    args.src_format = PIXFMT_PLANE8;
    args.src_palette = src_palette;
  } else {
    if (!in) return ERR_LOCKBMAP;
    args.src = in.lock.pixels;
    args.src_pitch = in.lock.pitch;
    args.src_bytes_per_pixel = in.lock.bytes_per_pixel;
    args.src_format = in.lock.format;
    args.src_pen = -1;
  }
  if (args.src_bytes_per_pixel != 1) args.src_pen = -1;
  args.mask = bits.data, args.mask_row_bytes = bits.row_bytes;
  args.alpha = coverage.data, args.alpha_row_bytes = coverage.row_bytes;
  {
    qvScopedPlane out(pens, true);
    if (!out) return ERR_LOCKBMAP;
    args.dst = out.data;
    args.dst_row_bytes = out.row_bytes;
    // One buffer serves as start and result, which works because the callee copies it first. With
    // keep_palette it still holds the start palette afterwards.
    args.dst_palette = work;
    args.palette_out = work;
    args.colours = *colours;
    args.colours_out = colours;
    args.wanted_pen = wanted_pen;
    if (dither) args.flags |= QUANT_DITHER;
    if (start_palette != nullptr) args.flags |= QUANT_REMAP;
    if (keep_palette) args.flags |= QUANT_KEEP_PALETTE;
    if (reserve_pen) args.flags |= QUANT_RESERVE_PEN;
    args.key = key;
    int32_t used = -1;
    args.remap_out = &used;
    args.alpha_threshold = alpha_threshold;
    if (int rc = gfx_quantize_to_palette(args); rc != 0) return rc;
    if (out_pen != nullptr) *out_pen = used;
    // Here the pens are only a step on the way: their colours go into the bitmap, *colours already
    // holds the entries used, and the guard frees the pens.
    if (in_place) {
      if (in) pens_to_pixels(in.lock, out.data, out.row_bytes, width, height, work, *colours);
      return 0;
    }
  }
  if (out_palette != nullptr) {
    auto *copy = static_cast<uint32_t *>(os_alloc(sizeof(work), 0));
    if (copy == nullptr) return ERR_MEM;
    std::memcpy(copy, work, sizeof(work));
    *out_palette = copy;
  }
  *out_pixels = pens;
  // Ownership passes to the caller only after the last step that can fail.
  guard.image.pixels = nullptr;
  return 0;
}
