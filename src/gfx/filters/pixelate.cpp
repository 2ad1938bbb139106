/*
 * Replaces each block of an image by the value of its top-left pixel and keeps a bit mask or byte
 * plane in step. gfx_pixelate copies the planes, locks the copy for reading and the originals for
 * writing, and describes both in one job. The 16- and 32-bit kernels then walk the blocks: a
 * visible block is filled in pixels and coverage, while a transparent one loses only its coverage
 * and keeps its old pixels. The 8-bit kernel writes pens directly and can record in a mask which
 * blocks were visible.
 */
#include <algorithm>

#include "gfx/filters/displace.h"
#include "gfx/image/image_scale.h"
#include "gfx/store/gfx_formats.h"
#include "quorvanta/error_codes.h"

namespace {

// Walks the image in blocks from the top-left, edge blocks clipped; the
// block's value comes from its top-left source pixel.
template <typename Block>
void each_block(const qvPixelateJob &job, Block block) {
  // A step of 0 or less would never end the loops, so it is raised to 1. With width 10 and block
  // 4, blocks start at 0, 4 and 8 and are 4, 4 and 2 wide.
  const int n = std::max(job.block, 1);
  for (int y = 0; y < job.height; y += n)
    for (int x = 0; x < job.width; x += n) block(x, y, std::min(n, job.width - x), std::min(n, job.height - y));
}

void set_mask_rect(uint8_t *mask, int row_bytes, int x, int y, int w, int h, bool set) {
  for (int row = y; row < y + h; ++row) {
    // The row is addressed from column 0 because col counts bits from the start of the row.
    uint8_t *bits = gfx_at(mask, 0, row, row_bytes);
    for (int col = x; col < x + w; ++col) set ? gfx_mask_set(bits, col) : gfx_mask_clear(bits, col);
  }
}

void fill_plane_rect(uint8_t *plane, int row_bytes, int x, int y, int w, int h, uint8_t value) {
  for (int row = y; row < y + h; ++row) std::fill_n(gfx_at(plane, x, row, row_bytes), w, value);
}

template <typename P>
void pixelate(const qvPixelateJob &job) {
  P pens[256];
  // The palette is converted once per job, so a block needs only a table lookup. Without a palette
  // the table stays unset and is not read.
  const bool by_pens = job.palette != nullptr;
  if (by_pens)
    for (int i = 0; i < 256; ++i) pens[i] = static_cast<P>(gfx_argb_to_pixel(job.palette[i], job.format, false));
  P *dst = static_cast<P *>(job.dst);
  // A destination mask takes precedence over a destination plane; pixels are left as they are.
  auto clear = [&](int x, int y, int w, int h) {
    if (job.dst_mask != nullptr)
      set_mask_rect(job.dst_mask, job.dst_mask_row_bytes, x, y, w, h, false);
    else if (job.dst_plane != nullptr)
      fill_plane_rect(job.dst_plane, job.dst_plane_row_bytes, x, y, w, h, 0);
  };
  // A null pixel means there is no source image, so only the coverage is written.
  auto fill = [&](int x, int y, int w, int h, const P *pixel, uint8_t plane_value) {
    if (dst != nullptr && pixel != nullptr)
      for (int row = y; row < y + h; ++row) std::fill_n(gfx_at(dst, x, row, job.dst_pitch), w, *pixel);
    if (job.dst_mask != nullptr)
      set_mask_rect(job.dst_mask, job.dst_mask_row_bytes, x, y, w, h, true);
    else if (job.dst_plane != nullptr)
      fill_plane_rect(job.dst_plane, job.dst_plane_row_bytes, x, y, w, h, plane_value);
  };
  each_block(job, [&](int x, int y, int w, int h) {
    P pixel{};
    const P *value = nullptr;
    if (job.src != nullptr) {
      if (by_pens) {
        int pen = *gfx_at(static_cast<const uint8_t *>(job.src), x, y, job.src_pitch);
        // The transparent pen counts only when no source mask or plane is given; otherwise those
        // decide. The return ends this block, not the walk.
        if (job.src_mask == nullptr && job.src_plane == nullptr && pen == job.transparent_pen) return clear(x, y, w, h);
        pixel = pens[pen];
      } else {
        pixel = *gfx_at(static_cast<const P *>(job.src), x, y, job.src_pitch);
      }
      value = &pixel;
    }
    // Source coverage is read at the block's top-left, like the pixel. A mask wins over a plane,
    // and its set bits become 255 in a destination plane.
    if (job.src_mask != nullptr) {
      if (!gfx_mask_bit(gfx_at(job.src_mask, 0, y, job.src_mask_row_bytes), x)) return clear(x, y, w, h);
      return fill(x, y, w, h, value, 255);
    }
    if (job.src_plane != nullptr) {
      uint8_t v = *gfx_at(job.src_plane, x, y, job.src_plane_row_bytes);
      if (value != nullptr && v == 0) return clear(x, y, w, h);
      return fill(x, y, w, h, value, v);
    }
    fill(x, y, w, h, value, 255);
  });
}

}  // namespace

void gfx_pixelate32(const qvPixelateJob &job) { pixelate<uint32_t>(job); }
void gfx_pixelate16(const qvPixelateJob &job) { pixelate<uint16_t>(job); }

void gfx_pixelate8(const qvPixelateJob &job) {
  const auto *src = static_cast<const uint8_t *>(job.src);
  auto *dst = static_cast<uint8_t *>(job.dst);
  each_block(job, [&](int x, int y, int w, int h) {
    int pen = *gfx_at(src, x, y, job.src_pitch);
    // A transparent pen of -1 matches no pen, so every block is then drawn.
    bool visible = pen != job.transparent_pen;
    if (visible)
      for (int row = y; row < y + h; ++row)
        std::fill_n(gfx_at(dst, x, row, job.dst_pitch), w, static_cast<uint8_t>(pen));
    if (job.dst_mask != nullptr) set_mask_rect(job.dst_mask, job.dst_mask_row_bytes, x, y, w, h, visible);
  });
}

int gfx_pixelate(qvBitmap *bitmap, qvBitmap *mask, qvBitmap *plane, int width, int height, int block) {
  // The area shrinks to what all given parts share, so no part is accessed outside its size.
  for (qvBitmap *part : {bitmap, mask, plane})
    if (part != nullptr) width = std::min(width, part->width), height = std::min(height, part->height);
  if (block < 2 || width <= 0 || height <= 0) return 0;
  qvImage copy{};
  // The byte plane is copied as an alpha channel whatever it holds.
  if (int rc = gfx_copy_image(img_of_planes(bitmap, nullptr, mask, plane), 0, 0, width, height, false, false, nullptr,
                              nullptr, &copy);
      rc != 0)
    return rc;
  int rc = 0;
  {
    qvScopedLock in(copy.rgb, BMP_LOCK_READ), out(bitmap, 0);
    qvScopedPlane in_mask(copy.mask, false), out_mask(mask, true);
    qvScopedPlane in_plane(copy.alpha, false), out_plane(plane, true);
    // Only parts that were passed in must lock; a null one is no error.
    if ((bitmap != nullptr && (!in || !out)) || (mask != nullptr && (!in_mask || !out_mask)) ||
        (plane != nullptr && (!in_plane || !out_plane))) {
      rc = ERR_LOCKBMAP;
    } else {
      qvPixelateJob job{};
      if (bitmap != nullptr) {
        job.src = in.lock.pixels, job.src_pitch = in.lock.pitch;
        job.dst = out.lock.pixels, job.dst_pitch = out.lock.pitch;
        job.bytes_per_pixel = out.lock.bytes_per_pixel;
        job.format = out.lock.format;
        width = std::min({width, in.lock.width, out.lock.width});
        height = std::min({height, in.lock.height, out.lock.height});
      }
      job.src_mask = in_mask.data, job.src_mask_row_bytes = in_mask.row_bytes;
      job.dst_mask = out_mask.data, job.dst_mask_row_bytes = out_mask.row_bytes;
      job.src_plane = in_plane.data, job.src_plane_row_bytes = in_plane.row_bytes;
      job.dst_plane = out_plane.data, job.dst_plane_row_bytes = out_plane.row_bytes;
      job.width = width, job.height = height;
      // The block is capped at the shorter side: 100 x 40 with block 64 uses 40, giving columns
      // 40, 40 and 20 wide.
      job.block = std::min({block, height, width});
      job.transparent_pen = -1;
      // Without a bitmap both pixel pointers are null, so the pixel type does not matter and this
      // kernel handles just mask and plane.
      if (bitmap == nullptr || job.bytes_per_pixel == 4)
        gfx_pixelate32(job);
      else if (job.bytes_per_pixel == 2)
        gfx_pixelate16(job);
    }
  }
  // The inner scope has ended by now, so the locks on the copy are gone before it is freed.
  img_free(&copy);
  return rc;
}
