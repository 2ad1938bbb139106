/*
 * Copies, blends, fills, draws, reads and tiles pixels, choosing for each job between the display
 * adapter and the software kernels. The bitmap functions that draw first ask whether the adapter
 * takes the operation; if not, they lock the bitmaps, cut the rectangle to what both sides hold
 * and pass a plain buffer description to a kernel picked by pixel size. Functions working on
 * buffers do no locking and rely on their caller's coordinates. The remaining functions turn
 * bitmaps into ARGB arrays and back, building or reading mask and alpha planes along the way.
 */
#include "gfx/kernels/blit.h"

#include "gfx/kernels/blit_over.h"

#include "gfx/gfx_services.h"
#include "gfx/kernels/colour_kernels.h"
#include "gfx/kernels/gfx_blend.h"
#include "gfx/kernels/gfx_copy.h"
#include "gfx/kernels/gfx_plot.h"
#include "gfx/kernels/palette_blit.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/gfx_state.h"
#include "gfx/store/masks.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// ---------------------------------------------------------------- adapter routing

bool adapter_video(const qvBitmap *dst) { return dst != nullptr && dst->video && bmp_get_attr(dst, 17) == 0; }

// The adapter takes the work when the destination is its video bitmap or
// it announces the operation.
bool adapter_takes(const qvBitmap *dst, uint32_t operation) {
  // With no adapter loaded this is false even for a video destination, and the caller goes on to
  // lock the bitmap.
  return gfx_adapter() != nullptr && (adapter_video(dst) || (gfx_adapter_operations() & operation));
}

bool is_draw_target(const qvBitmap *dst, const qvGfxTarget &target) { return dst->video && target.bitmap == dst; }

bool target_is_plane(const qvGfxTarget &target) {
  return target.target_kind == TARGET_MASK || target.target_kind == TARGET_ALPHACHANNEL;
}

// Builds the mode word for the adapter's blit. The destination gives 0x4 or 0x2, a video source
// adds 0x1, and 0x8 more if it is not prepared: an unprepared video source onto the adapter's own
// bitmap gives 0x4 | 0x9 = 0xD. The last two bits depend on the current draw target and are added
// only if the destination is that target.
uint32_t blit_mode(const qvBitmap *src, const qvBitmap *dst, bool plain) {
  uint32_t mode = adapter_video(dst) ? 0x4 : 0x2;
  if (src != nullptr && src->video) mode |= src->prepared ? 0x1 : 0x9;
  qvGfxTarget target = gfx_services()->target();
  if (is_draw_target(dst, target)) {
    if (plain && !target.double_buffered && target.selection_mode == SELMODE_COMBO) mode |= 0x8;
    if (target_is_plane(target) && (plain || !target.double_buffered)) mode |= 0x10;
  }
  return mode;
}

// Fills in the geometry only. A mask or alpha handle must already be in the block when this is
// called, and a null source is passed on as a null handle.
void adapter_blit(qvBitmap *src, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height,
                  qvBltBitMapBlock &block, uint32_t mode) {
  block.src_x = sx;
  block.src_y = sy;
  block.dst_x = dx;
  block.dst_y = dy;
  block.width = width;
  block.height = height;
  gfx_adapter_invoke<qvBltBitMapFn>(QVPW_BltBitMap, src != nullptr ? src->handle : nullptr, dst->handle, &block, mode,
                                    0);
}

// Mode and colour of RectFill, WritePixel and Line.
uint32_t draw_mode(const qvBitmap *dst, uint32_t *colour) {
  uint32_t mode = adapter_video(dst) ? 2 : 1;
  qvGfxTarget target = gfx_services()->target();
  if (is_draw_target(dst, target) && target_is_plane(target) && !target.double_buffered) mode |= 4;
  // With mode bit 4 the value is meant for a mask or alpha plane and stays as it is; otherwise it
  // is a colour and is put into the adapter's alpha convention.
  if (!(mode & 4)) *colour = gfx_adapter_color(*colour, false);
  return mode;
}

// ---------------------------------------------------------------- clipping

// Cuts a copy from a source of sw x sh to a destination of dw x dh.
bool clip_copy(int &sx, int &sy, int &dx, int &dy, int &width, int &height, int sw, int sh, int dw, int dh) {
  // Negative starts are dealt with first, on both sides, because the limits below are measured
  // from the final start positions.
  bmp_shift_inside(sx, dx, width);
  bmp_shift_inside(dx, sx, width);
  bmp_shift_inside(sy, dy, height);
  bmp_shift_inside(dy, sy, height);
  // The smallest of three lengths wins: a width of 50 from column 90 of a source 100 wide, going
  // to column 0 of a target 640 wide, becomes min(50, 10, 640) = 10. The arguments are changed
  // even when nothing is left and the result is false.
  width = std::min({width, sw - sx, dw - dx});
  height = std::min({height, sh - sy, dh - dy});
  return width > 0 && height > 0;
}

// Reuses the copy's clipping by treating the bitmap as its own source, with separate copies of the
// start so that both sides are cut alike.
bool clip_one(int &x, int &y, int &width, int &height, int w, int h) {
  int sx = x, sy = y;
  return clip_copy(sx, sy, x, y, width, height, w, h, w, h);
}

qvBlitBuffers buffers_of(const qvBitmapLock *src, const qvBitmapLock &dst, int sx, int sy, int dx, int dy, int width,
                         int height) {
  // Without a source its pixels stay null, which the blend code takes as a request to use a plain
  // colour. The format and pixel size are the destination's, so callers with a source compare the
  // sizes first.
  qvBlitBuffers b{};
  b.src = src != nullptr ? src->pixels : nullptr;
  b.src_pitch = src != nullptr ? src->pitch : 0;
  b.dst = dst.pixels;
  b.dst_pitch = dst.pitch;
  b.sx = sx;
  b.sy = sy;
  b.dx = dx;
  b.dy = dy;
  b.width = width;
  b.height = height;
  b.format = dst.format;
  b.bytes_per_pixel = dst.bytes_per_pixel;
  return b;
}

// Source and destination must agree on the pixel size for the kernels.
bool same_depth(const qvBitmapLock &a, const qvBitmapLock &b) { return a.bytes_per_pixel == b.bytes_per_pixel; }

// Copying bytes avoids a misaligned read, and the zeroed start value leaves the unread bytes at 0.
// At most 4 bytes may be asked for.
uint32_t load(const uint8_t *at, int bytes) {
  uint32_t v = 0;
  std::memcpy(&v, at, static_cast<size_t>(bytes));
  return v;
}

}  // namespace

// Turns the alpha byte round and leaves the colour bits alone: 0x40 becomes 0xBF, 0 becomes 0xFF
// and 0xFF becomes 0. Unless forced, this happens only for an adapter that announces inverted
// alpha.
uint32_t gfx_adapter_color(uint32_t colour, bool force) {
  if (!force && !gfx_adapter_has(QV_ADAPTER_INVERTED_ALPHA)) return colour;
  uint32_t t = colour >> 24;
  return (t != 0 ? 255 - t : 0xFF) << 24 | (colour & 0xFFFFFF);
}

// ---------------------------------------------------------------- copies

void bmp_blit(qvBitmap *src, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height) {
  if (src == nullptr || dst == nullptr) return;
  // The adapter gets the rectangle as the caller gave it. Cutting is done in the memory path
  // below, where the locks tell the real sizes.
  if (adapter_takes(dst, QV_ADAPTER_OP_COPY)) {
    qvBltBitMapBlock block{};
    adapter_blit(src, sx, sy, dst, dx, dy, width, height, block, blit_mode(src, dst, true));
    return;
  }
  qvScopedLock in(src, BMP_LOCK_READ);
  qvScopedLock out(dst, 0);
  // A failed lock or differing pixel sizes drop the copy without a report, since the kernels move
  // pixels without converting them.
  if (!in || !out || !same_depth(in.lock, out.lock)) return;
  if (!clip_copy(sx, sy, dx, dy, width, height, in.lock.width, in.lock.height, out.lock.width, out.lock.height)) return;
  gfx_copy_rect_buf(buffers_of(&in.lock, out.lock, sx, sy, dx, dy, width, height));
}

void bmp_blit_any(qvBitmap *src_rgb, qvBitmap *src_plane, int sx, int sy, qvBitmap *dst_rgb, qvBitmap *dst_plane,
                  int dx, int dy, int width, int height) {
  // A missing RGB source means the image lives in its byte plane, which is copied with the plane
  // routine instead.
  if (src_rgb != nullptr)
    bmp_blit(src_rgb, sx, sy, dst_rgb, dx, dy, width, height);
  else
    bmp_blit_plane(src_plane, sx, sy, dst_plane, dx, dy, width, height, PLANE_COPY, 0);
}

void bmp_blit_masked(qvBitmap *src, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height,
                     qvBitmap *mask) {
  if (src == nullptr || dst == nullptr || mask == nullptr) return;
  if (adapter_takes(dst, QV_ADAPTER_OP_MASKED_COPY)) {
    qvBltBitMapBlock block{};
    // The block carries handles as integers, so the adapter looks at its own object and not at
    // this bitmap record.
    block.mask = reinterpret_cast<uintptr_t>(mask->handle);
    adapter_blit(src, sx, sy, dst, dx, dy, width, height, block, blit_mode(src, dst, false));
    return;
  }
  qvScopedPlane bits(mask, false);
  qvScopedLock in(src, BMP_LOCK_READ);
  qvScopedLock out(dst, 0);
  if (!bits || !in || !out || !same_depth(in.lock, out.lock)) return;
  // The mask is read at the source's coordinates, so the smaller of the two sets the limit: a
  // source 64 wide with a mask 48 wide can supply 48 columns.
  int sw = std::min(in.lock.width, mask->width), sh = std::min(in.lock.height, mask->height);
  if (!clip_copy(sx, sy, dx, dy, width, height, sw, sh, out.lock.width, out.lock.height)) return;
  qvBlitBuffers b = buffers_of(&in.lock, out.lock, sx, sy, dx, dy, width, height);
  b.plane = bits.data;
  b.plane_row_bytes = bits.row_bytes;
  gfx_copy_rect_masked_buf(b);
}

// Copies a background rectangle and lays one masked piece over it, touching each target pixel in
// one pass. It returns false before writing anything whenever a condition is not met, so the
// caller can still do the two separate blits.
bool bmp_blit_under_masked(qvBitmap *under, qvBitmap *dst, int x, int y, int width, int height,
                           const qvMaskedPiece &piece) {
  const qvMaskedPiece &p = piece;
  if (under == nullptr || dst == nullptr || p.src == nullptr || p.mask == nullptr) return false;
  if (width <= 0 || height <= 0 || p.width <= 0 || p.height <= 0 || p.sx < 0 || p.sy < 0) return false;
  // The piece must lie wholly inside the rectangle. The sums are made in 64 bits so that
  // coordinates near the 32-bit limit cannot wrap and pass the test.
  if (p.x < x || p.y < y || int64_t{p.x} + p.width > int64_t{x} + width ||
      int64_t{p.y} + p.height > int64_t{y} + height)
    return false;
  // This call replaces a plain copy and a masked one, so an adapter that takes either of them
  // rules it out.
  if (adapter_takes(dst, QV_ADAPTER_OP_COPY | QV_ADAPTER_OP_MASKED_COPY)) return false;
  qvScopedPlane bits(p.mask, false);
  qvScopedLock in(p.src, BMP_LOCK_READ);
  qvScopedLock below(under, BMP_LOCK_READ);
  qvScopedLock out(dst, 0);
  if (!bits || !in || !below || !out) return false;
  if (in.lock.bytes_per_pixel != 4 || below.lock.bytes_per_pixel != 4 || out.lock.bytes_per_pixel != 4) return false;
  // Neither blit may be cut: the rectangle lies in both pictures, the piece
  // in its source and mask.
  const auto inside = [](int64_t at, int64_t size, int64_t limit) { return at >= 0 && at + size <= limit; };
  if (!inside(x, width, std::min(below.lock.width, out.lock.width)) ||
      !inside(y, height, std::min(below.lock.height, out.lock.height)) ||
      !inside(p.sx, p.width, std::min(in.lock.width, p.mask->width)) ||
      !inside(p.sy, p.height, std::min(in.lock.height, p.mask->height)))
    return false;
  const auto *from = static_cast<const uint32_t *>(below.lock.pixels);
  auto *to = static_cast<uint32_t *>(out.lock.pixels);
  const int bp = below.lock.pitch, op = out.lock.pitch;
  // The rows above and below the piece from below alone; the kernel takes
  // the columns beside it.
  const int bottom = p.y + p.height;
  // For a rectangle from row 10 with 100 rows and a piece from row 30 with 20, this copies the 20
  // rows above it, and the next line the 110 - 50 = 60 rows below it.
  if (p.y > y) gfx_copy_rect32(from, x, y, to, x, y, width, p.y - y, bp, op);
  if (bottom < y + height) gfx_copy_rect32(from, x, bottom, to, x, bottom, width, y + height - bottom, bp, op);
  // The left and right values count the background columns beside the piece: a rectangle from 0 to
  // 200 with a piece from 50 to 150 gives 50 on each side. The containment test above keeps both
  // from being negative.
  const qvCopyOverJob job{.src = static_cast<const uint32_t *>(in.lock.pixels),
                          .sx = p.sx,
                          .sy = p.sy,
                          .src_pitch = in.lock.pitch,
                          .mask = bits.data,
                          .mask_row_bytes = bits.row_bytes,
                          .under = from,
                          .ux = p.x,
                          .uy = p.y,
                          .under_pitch = bp,
                          .dst = to,
                          .dx = p.x,
                          .dy = p.y,
                          .dst_pitch = op,
                          .width = p.width,
                          .height = p.height,
                          .left = p.x - x,
                          .right = x + width - (p.x + p.width)};
  gfx_copy_over_masked32(job);
  return true;
}

// The alpha copy that may go to the adapter; otherwise it ends in blend kernel 0 without a second
// plane. A null alpha is allowed and reaches the adapter as a null handle.
void bmp_blit_alpha_any(qvBitmap *src, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height,
                        qvBitmap *alpha) {
  if (dst == nullptr) return;
  if (adapter_takes(dst, QV_ADAPTER_OP_ALPHA_COPY)) {
    qvBltBitMapBlock block{};
    block.alpha = reinterpret_cast<uintptr_t>(alpha != nullptr ? alpha->handle : nullptr);
    adapter_blit(src, sx, sy, dst, dx, dy, width, height, block, blit_mode(src, dst, false));
    return;
  }
  bmp_blit_alpha(src, sx, sy, dst, dx, dy, width, height, alpha, nullptr, 0, 0);
}

// Blends in memory with one of three kernels. The source, the coverage plane and the destination's
// alpha plane may each be null, but one that is given must lock, or nothing is drawn.
void bmp_blit_alpha(qvBitmap *src, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height,
                    qvBitmap *alpha, qvBitmap *second, int kernel, uint32_t colour) {
  if (dst == nullptr || kernel < 0 || kernel > 2) return;
  qvScopedPlane coverage(alpha, false);
  qvScopedPlane dst_alpha(second, true);
  if ((alpha != nullptr && !coverage) || (second != nullptr && !dst_alpha)) return;
  qvScopedLock in(src, BMP_LOCK_READ);
  if (src != nullptr && !in) return;
  qvScopedLock out(dst, 0);
  if (!out || (src != nullptr && !same_depth(in.lock, out.lock))) return;
  // A plain colour has no size of its own, so one is made up that cannot limit the copy: with a
  // target 320 wide and sx 10 it is 330, and 330 - 10 leaves the full 320. Real planes still
  // narrow it in the lines that follow.
  int sw = src != nullptr ? in.lock.width : out.lock.width + std::max(sx, 0);
  int sh = src != nullptr ? in.lock.height : out.lock.height + std::max(sy, 0);
  if (alpha != nullptr) sw = std::min(sw, alpha->width), sh = std::min(sh, alpha->height);
  int dw = out.lock.width, dh = out.lock.height;
  // The second plane is written at the destination's coordinates, so it limits that side.
  if (second != nullptr) dw = std::min(dw, second->width), dh = std::min(dh, second->height);
  if (!clip_copy(sx, sy, dx, dy, width, height, sw, sh, dw, dh)) return;
  qvBlitBuffers b = buffers_of(src != nullptr ? &in.lock : nullptr, out.lock, sx, sy, dx, dy, width, height);
  b.plane = coverage.data;
  b.plane_row_bytes = coverage.row_bytes;
  b.second = dst_alpha.data;
  b.second_row_bytes = dst_alpha.row_bytes;
  b.colour = colour;
  gfx_blend_rect_buf(b, kernel);
}

// Copies with the kernel for the pixel size. Sizes other than 2 and 4 bytes copy nothing, and the
// rectangle must already be cut to both buffers.
void gfx_copy_rect_buf(const qvBlitBuffers &b) {
  if (b.bytes_per_pixel == 2) {
    gfx_copy_rect16(static_cast<const uint16_t *>(b.src), b.sx, b.sy, static_cast<uint16_t *>(b.dst), b.dx, b.dy,
                    b.width, b.height, b.src_pitch, b.dst_pitch);
  } else if (b.bytes_per_pixel == 4) {
    gfx_copy_rect32(static_cast<const uint32_t *>(b.src), b.sx, b.sy, static_cast<uint32_t *>(b.dst), b.dx, b.dy,
                    b.width, b.height, b.src_pitch, b.dst_pitch);
  }
}

void gfx_copy_rect_masked_buf(const qvBlitBuffers &b) {
  if (b.bytes_per_pixel == 2) {
    gfx_copy_masked16(static_cast<const uint16_t *>(b.src), b.sx, b.sy, static_cast<uint16_t *>(b.dst), b.dx, b.dy,
                      b.width, b.height, b.src_pitch, b.dst_pitch, b.plane, b.plane_row_bytes);
  } else if (b.bytes_per_pixel == 4) {
    gfx_copy_masked32(static_cast<const uint32_t *>(b.src), b.sx, b.sy, static_cast<uint32_t *>(b.dst), b.dx, b.dy,
                      b.width, b.height, b.src_pitch, b.dst_pitch, b.plane, b.plane_row_bytes);
  }
}

void gfx_blend_rect_buf(const qvBlitBuffers &b, int kernel) {
  // The number indexes the kernel table directly, so a value outside 0 to 2 would read past what
  // callers may choose.
  if (kernel < 0 || kernel > 2) return;
  const qvBlendKernel *table = b.bytes_per_pixel == 2   ? gfx_blend_kernels16
                               : b.bytes_per_pixel == 4 ? gfx_blend_kernels32
                                                        : nullptr;
  if (table == nullptr) return;
  qvBlendJob job{};
  job.src = b.src;
  job.sx = b.sx;
  job.sy = b.sy;
  job.src_pitch = b.src_pitch;
  job.dst = b.dst;
  job.dx = b.dx;
  job.dy = b.dy;
  job.dst_pitch = b.dst_pitch;
  job.width = b.width;
  job.height = b.height;
  job.alpha = b.plane;
  job.alpha_pitch = b.plane_row_bytes;
  job.dst_alpha = b.second;
  job.dst_alpha_pitch = b.second_row_bytes;
  job.format = b.format;
  // The colour is brought into the target's pixel format once, so the kernels can use it without
  // converting.
  job.colour = gfx_argb_to_pixel(b.colour, b.format, false);
  // The blend kernel reads source pixels: without a source it reads one row
  // of the colour, again for every row (pitch 0).
  std::vector<uint32_t> colour_row;
  if (job.src == nullptr && kernel == 0) {
    // The kernel starts reading at column sx, so the row must hold the columns before it as well.
    size_t count = static_cast<size_t>(b.sx) + static_cast<size_t>(b.width);
    if (b.bytes_per_pixel == 2) {
      // Two 16-bit pixels share one word: 0xF800 becomes 0xF800F800. The count is rounded up, so 7
      // pixels take 4 words.
      uint32_t pair = (job.colour & 0xFFFF) * 0x10001u;
      colour_row.assign((count + 1) / 2, pair);
    } else {
      colour_row.assign(count, job.colour);
    }
    // The vector is declared outside this block so that its memory lasts until the kernel has run.
    job.src = colour_row.data();
    job.src_pitch = 0;
  }
  table[kernel](job);
}

// ---------------------------------------------------------------- fills, pixels, lines

void bmp_fill_rect(qvBitmap *bitmap, int x, int y, int width, int height, uint32_t colour) {
  if (bitmap == nullptr) return;
  if (adapter_takes(bitmap, QV_ADAPTER_OP_RECT_FILL)) {
    // This may change the colour to the adapter's form, so it has to run before the colour is
    // passed on.
    uint32_t mode = draw_mode(bitmap, &colour);
    gfx_adapter_invoke<qvRectFillFn>(QVPW_RectFill, bitmap->handle, x, y, width, height, colour, mode, 0);
    return;
  }
  // Pixels never handed out are zero bytes already: clearing them to black
  // (the usual first fill of a display's picture) must not make their pages.
  if (int format = 0; bmp_untouched(bitmap, &format) && gfx_argb_to_pixel(colour, format, false) == 0) return;
  qvScopedLock out(bitmap, 0);
  // The rectangle is cut here because the buffer routine does no bounds checks of its own.
  if (!out || !clip_one(x, y, width, height, out.lock.width, out.lock.height)) return;
  gfx_fill_rect_buf(out.lock.pixels, x, y, width, height, colour, 255, out.lock.pitch, out.lock.format);
}

// Fills a rectangle of a raw buffer, solid at opacity 255 or mixed in below that. The pitch counts
// pixels, and the pixel size comes from the format; formats that do not use 2 or 4 bytes are left
// alone. The rectangle must lie inside the buffer.
void gfx_fill_rect_buf(void *pixels, int x, int y, int width, int height, uint32_t colour, int opacity, int pitch,
                       int format) {
  int bytes = gfx_format_bytes(format);
  if (bytes != 2 && bytes != 4) return;
  if (opacity < 255) {
    // The tint takes the colour in the kernel's working form.
    uint32_t work = bytes == 2 ? gfx_argb_to_pixel(colour, PIXFMT_RGB565, false) : colour & 0x00FFFFFF;
    qvTintJob job{pixels, x, y, width, height, work, opacity, pitch, format};
    if (bytes == 2)
      gfx_tint_rect16(job);
    else
      gfx_tint_rect32(job);
    return;
  }
  uint32_t value = gfx_argb_to_pixel(colour, format, false);
  if (bytes == 2)
    gfx_fill_rect16(static_cast<uint16_t *>(pixels), pitch, x, y, width, height, static_cast<uint16_t>(value));
  else
    gfx_fill_rect32(static_cast<uint32_t *>(pixels), pitch, x, y, width, height, value);
}

void bmp_write_pixel(qvBitmap *bitmap, int x, int y, uint32_t value, bool is_mask) {
  if (bitmap == nullptr) return;
  if (is_mask) {
    // For a mask the value is the bit to set or clear, not a colour, so it skips the colour
    // conversion and the adapter.
    bmp_mask_fill_rect(bitmap, x, y, 1, 1, static_cast<int>(value));
    return;
  }
  if (adapter_takes(bitmap, QV_ADAPTER_OP_WRITE_PIXEL)) {
    uint32_t mode = draw_mode(bitmap, &value);
    gfx_adapter_invoke<qvWritePixelFn>(QVPW_WritePixel, bitmap->handle, x, y, value, mode, 0);
    return;
  }
  qvScopedLock out(bitmap, 0);
  if (!out || x < 0 || y < 0 || x >= out.lock.width || y >= out.lock.height) return;
  int bytes = out.lock.bytes_per_pixel;
  uint32_t pixel = gfx_argb_to_pixel(value, out.lock.format, false);
  // The pitch is in pixels, so the offset is counted in pixels and then multiplied by the pixel
  // size.
  uint8_t *at = static_cast<uint8_t *>(out.lock.pixels) + static_cast<ptrdiff_t>(bytes) * (x + y * out.lock.pitch);
  // Three-byte pixels go out high byte first: a pixel value of 0x112233 is stored as 11, 22, 33.
  if (bytes == 3) {
    at[0] = static_cast<uint8_t>(pixel >> 16);
    at[1] = static_cast<uint8_t>(pixel >> 8);
    at[2] = static_cast<uint8_t>(pixel);
  } else if (bytes == 2 || bytes == 4) {
    if (bytes == 2) {
      auto word = static_cast<uint16_t>(pixel);
      std::memcpy(at, &word, 2);
    } else {
      std::memcpy(at, &pixel, 4);
    }
  }
}

void bmp_draw_line(qvBitmap *bitmap, int x1, int y1, int x2, int y2, uint32_t colour) {
  if (bitmap == nullptr) return;
  if (adapter_takes(bitmap, QV_ADAPTER_OP_LINE)) {
    uint32_t mode = draw_mode(bitmap, &colour);
    gfx_adapter_invoke<qvLineFn>(QVPW_Line, bitmap->handle, x1, y1, x2, y2, colour, mode, 0);
    return;
  }
  qvScopedLock out(bitmap, 0);
  if (!out) return;
  // The end points are passed on uncut; the bitmap's width and height go with them so that the
  // line code knows the bounds.
  gfx_line_buf(out.lock.pixels, x1, y1, x2, y2, colour, 255, out.lock.format, out.lock.pitch, out.lock.width,
               out.lock.height, out.lock.bytes_per_pixel);
}

void gfx_line_buf(void *pixels, int x1, int y1, int x2, int y2, uint32_t colour, int opacity, int format, int pitch,
                  int width, int height, int bytes_per_pixel) {
  if (bytes_per_pixel != 2 && bytes_per_pixel != 4) return;
  // A plain line is drawn as a thick line of thickness 1. The target starts zeroed, so fields not
  // set here are 0, while the global opacity is set to 255 to leave the line's own opacity in
  // charge.
  qvRasterTarget target{};
  target.pixels = pixels;
  target.pitch = pitch;
  target.bytes_per_pixel = bytes_per_pixel;
  target.width = width;
  target.height = height;
  target.thickness = 1;
  target.format = format;
  target.pen = gfx_argb_to_pixel(colour, format, false);
  target.opacity = opacity;
  target.global_opacity = 255;
  gfx_thick_line(&target, x1, y1, x2, y2);
}

// Returns the mask bit as 0 or 1, or the colour without alpha. A position outside the bitmap or a
// failed lock also gives 0, which cannot be told from black or a clear bit.
uint32_t bmp_read_pixel(qvBitmap *bitmap, int x, int y, bool is_mask) {
  if (bitmap == nullptr || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height) return 0;
  if (is_mask) {
    qvScopedPlane bits(bitmap, false);
    if (!bits) return 0;
    return gfx_mask_bit(gfx_at(bits.data, 0, y, bits.row_bytes), x) ? 1 : 0;
  }
  qvScopedLock in(bitmap, BMP_LOCK_READ);
  if (!in) return 0;
  return gfx_read_pixel_rgb(&in.lock, x, y);
}

// Reads one pixel of a locked bitmap as 0xRRGGBB. It does not check the position, so x and y must
// lie inside the lock.
uint32_t gfx_read_pixel_rgb(const qvBitmapLock *lock, int x, int y) {
  int bytes = lock->bytes_per_pixel;
  const uint8_t *at = static_cast<const uint8_t *>(lock->pixels) +
                      static_cast<ptrdiff_t>(bytes) * (x + static_cast<ptrdiff_t>(y) * lock->pitch);
  switch (lock->format) {
    // The two formats differ in byte order: the bytes 11, 22, 33 read as 0x112233 here and as
    // 0x332211 in the next case.
    case PIXFMT_RGB24:
      return static_cast<uint32_t>(at[0] << 16 | at[1] << 8 | at[2]);
    case PIXFMT_BGR24:
      return static_cast<uint32_t>(at[2] << 16 | at[1] << 8 | at[0]);
    default:
      // A format outside the known range reads as black, before its pixel size is looked up.
      if (lock->format < 0 || lock->format > PIXFMT_ABGR32) return 0;
      return gfx_pixel_to_argb(load(at, gfx_format_bytes(lock->format)), lock->format, false) & 0xFFFFFF;
  }
}

// ---------------------------------------------------------------- ARGB arrays

uint32_t *bmp_read_rgb_rect(qvBitmap *bitmap, int x, int y, int width, int height, int lock_flags) {
  if (bitmap == nullptr || !bmp_size_fits(width, height, 4)) return nullptr;
  qvScopedLock in(bitmap, lock_flags | BMP_LOCK_READ);
  // The rectangle is not cut here: one that reaches outside the bitmap gives NULL, so the array
  // returned is full size. The caller releases it with os_free.
  if (!in || x < 0 || y < 0 || x + width > in.lock.width || y + height > in.lock.height) return nullptr;
  auto *out = static_cast<uint32_t *>(os_alloc(static_cast<size_t>(width) * height * 4, 0));
  if (out == nullptr) return nullptr;
  int format = in.lock.format;
  size_t count = static_cast<size_t>(width) * height;
  // The read kernel serves RGB565 and the 32-bit formats; its output has the top byte cleared so
  // that it matches the slower pixel-by-pixel reading used for the rest.
  if (format == PIXFMT_RGB565 || (format >= PIXFMT_ARGB32 && format <= PIXFMT_ABGR32)) {
    gfx_read_rgb_rect_kernel(in.lock.pixels, out, qvRect{x, y, width, height}, in.lock.pitch, in.lock.bytes_per_pixel,
                             format);
    for (size_t i = 0; i < count; ++i) out[i] &= 0xFFFFFF;
  } else {
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        out[static_cast<size_t>(row) * width + column] = gfx_read_pixel_rgb(&in.lock, x + column, y + row);
      }
    }
  }
  return out;
}

uint32_t *bmp_to_argb_array(qvBitmap *rgb, int x, int y, int width, int height, qvBitmap *mask, qvBitmap *alpha,
                            qvBitmap *pixels, const uint32_t *palette, int pen, int32_t replacement, int lock_flags) {
  // Palette pixels take precedence: when they are given, the RGB plane, the mask and the alpha
  // channel are not looked at.
  if (pixels != nullptr) {
    if (palette == nullptr || !bmp_size_fits(width, height, 4) || x < 0 || y < 0 || x + width > pixels->width ||
        y + height > pixels->height)
      return nullptr;
    qvScopedPlane pens(pixels, false);
    if (!pens) return nullptr;
    auto *out = static_cast<uint32_t *>(os_alloc(static_cast<size_t>(width) * height * 4, 0));
    if (out == nullptr) return nullptr;
    uint32_t entries[256];
    // Colours are prepared once for the 256 pens, opaque whatever the palette's top byte holds, so
    // the loop below is a plain lookup.
    for (int i = 0; i < 256; ++i) entries[i] = 0xFF000000 | (palette[i] & 0xFFFFFF);
    // The transparent pen keeps its colour with alpha 0 when replacement is -1, so a palette entry
    // of 0xFF00FF becomes 0x00FF00FF. Any other replacement value is taken whole, alpha included.
    // A negative pen means none.
    if (pen >= 0 && pen < 256)
      entries[pen] = replacement == -1 ? palette[pen] & 0xFFFFFF : static_cast<uint32_t>(replacement);
    for (int row = 0; row < height; ++row) {
      const uint8_t *in = gfx_at(pens.data, x, y + row, pens.row_bytes);
      for (int column = 0; column < width; ++column)
        out[static_cast<size_t>(row) * width + column] = entries[in[column]];
    }
    return out;
  }
  uint32_t *out = bmp_read_rgb_rect(rgb, x, y, width, height, lock_flags);
  if (out == nullptr) return nullptr;
  qvScopedPlane bits(mask, false);
  qvScopedPlane coverage(alpha, false);
  // The planes are checked after the array was made, so it must be freed on this way out. Each
  // plane has to cover the whole rectangle by its own size.
  if ((mask != nullptr && (!bits || x + width > mask->width || y + height > mask->height)) ||
      (alpha != nullptr && (!coverage || x + width > alpha->width || y + height > alpha->height))) {
    os_free(out);
    return nullptr;
  }
  for (int row = 0; row < height; ++row) {
    uint32_t *line = out + static_cast<size_t>(row) * width;
    for (int column = 0; column < width; ++column) {
      uint32_t &v = line[column];
      bool visible = true;
      if (mask != nullptr) {
        visible = gfx_mask_bit(gfx_at(bits.data, 0, y + row, bits.row_bytes), x + column);
        if (!visible) {
          // A masked-out pixel keeps its colour with alpha 0, since the read left the top byte
          // clear. The alpha channel is not consulted for it.
          v = replacement == -1 ? v : static_cast<uint32_t>(replacement);
          continue;
        }
      }
      if (alpha != nullptr) {
        uint8_t a = *gfx_at(coverage.data, x + column, y + row, coverage.row_bytes);
        // Alpha 0x80 over 0x112233 gives 0x80112233. The OR depends on the clear top byte, and a
        // pixel with alpha 0 takes the replacement if there is one.
        v = a == 0 && replacement != -1 ? static_cast<uint32_t>(replacement) : static_cast<uint32_t>(a) << 24 | v;
      } else {
        v |= 0xFF000000;
      }
    }
  }
  return out;
}

// Makes an RGB bitmap from ARGB values, with a mask from a key colour and an alpha channel if
// asked. The out pointers are cleared first and set again at the end, so they stay null after a
// failure. The stride counts values, not bytes.
int bmp_from_argb(const uint32_t *values, int32_t key, int width, int height, int stride, bool try_loaders, int flags,
                  void *extra, qvBitmap **out_rgb, qvBitmap **out_mask, qvBitmap **out_alpha) {
  *out_rgb = nullptr;
  if (out_mask != nullptr) *out_mask = nullptr;
  if (out_alpha != nullptr) *out_alpha = nullptr;
  // The adapter may take the upload whole, and then neither a mask nor an alpha plane is handed
  // out. No error and no bitmap means the software path has to do it.
  if (try_loaders && gfx_adapter() != nullptr) {
    qvBitmap *uploaded = nullptr;
    int32_t fell_back = 0;
    int error = plugin_adapter_upload_pixels(values, key, width, height, stride, static_cast<uint32_t>(flags),
                                             static_cast<qvDisplay *>(extra), &uploaded, nullptr, &fell_back);
    if (error != 0) return error;
    if (uploaded != nullptr) {
      *out_rgb = uploaded;
      return 0;
    }
  }
  qvBitmap *rgb = bmp_alloc_rgb(width, height, 0, nullptr);
  if (rgb == nullptr) return ERR_BITMAP;
  bmp_write_argb(values, 0, 0, stride * 4, rgb, 0, 0, width, height);
  qvBitmap *mask = nullptr;
  // A key of -1 means none. White can still be a key as 0x00FFFFFF, because the comparison below
  // ignores the top byte.
  if (key != -1 && out_mask != nullptr) {
    mask = bmp_alloc_mask(rgb, width, height, 1, nullptr, 0);
    if (mask == nullptr) {
      bmp_free_rgb(rgb);
      return ERR_ALLOCMASK;
    }
    qvScopedPlane bits(mask, true);
    if (!bits) {
      bmp_free_mask(mask);
      bmp_free_rgb(rgb);
      return ERR_LOCKBMAP;
    }
    for (int row = 0; row < height; ++row) {
      const uint32_t *in = values + static_cast<size_t>(row) * stride;
      uint8_t *line = gfx_at(bits.data, 0, row, bits.row_bytes);
      for (int column = 0; column < width; ++column) {
        // Bits are set for visible pixels and none are cleared, so the loop needs a mask that
        // starts out clear. With key 0xFF00FF the value 0x80FF00FF counts as transparent.
        if ((in[column] & 0xFFFFFF) != (static_cast<uint32_t>(key) & 0xFFFFFF)) gfx_mask_set(line, column);
      }
    }
  }
  qvBitmap *alpha = nullptr;
  // Flag 0x8 asks for the alpha plane outright; flag 0x2 does so only for callers that also
  // allowed the adapter upload.
  if (((flags & 0x8) || ((flags & 0x2) && try_loaders)) && out_alpha != nullptr) {
    alpha = bmp_alloc_alpha(width, height, 0, nullptr, 0);
    int error = alpha == nullptr ? ERR_ALLOCALPHA : 0;
    if (error == 0) {
      qvScopedPlane bytes(alpha, true);
      if (!bytes) {
        error = ERR_LOCKBMAP;
      } else {
        gfx_copy_argb_alpha_bytes(values, width, height, stride, bytes.data, bytes.row_bytes);
      }
    }
    // Planes made so far belong to this function until the end, so each of them is freed here
    // before the error goes back.
    if (error != 0) {
      if (alpha != nullptr) bmp_free_alpha(alpha);
      if (mask != nullptr) bmp_free_mask(mask);
      bmp_free_rgb(rgb);
      return error;
    }
  }
  *out_rgb = rgb;
  if (out_mask != nullptr) *out_mask = mask;
  if (out_alpha != nullptr) *out_alpha = alpha;
  return 0;
}

// Writes ARGB values into a bitmap of 2 or 4 bytes per pixel; other sizes and a failed lock are
// passed over without a report.
void bmp_write_argb(const uint32_t *values, int sx, int sy, int stride_bytes, qvBitmap *bitmap, int dx, int dy,
                    int width, int height) {
  qvScopedLock out(bitmap, 0);
  if (!out) return;
  int pitch = stride_bytes / 4;
  // The array's height is unknown here, so sy + height stands in for it and the caller must make
  // sure that many rows exist. Its width is taken from the stride.
  if (!clip_copy(sx, sy, dx, dy, width, height, pitch, sy + height, out.lock.width, out.lock.height)) return;
  if (out.lock.bytes_per_pixel == 2) {
    gfx_write_argb16(values, static_cast<uint16_t *>(out.lock.pixels), sx, sy, dx, dy, width, height, pitch,
                     out.lock.pitch, out.lock.format);
  } else if (out.lock.bytes_per_pixel == 4) {
    gfx_write_argb32(values, static_cast<uint32_t *>(out.lock.pixels), sx, sy, dx, dy, width, height, pitch,
                     out.lock.pitch, out.lock.format);
  }
}

// Makes an alpha plane from the top bytes of the values. The caller owns the result; NULL means
// that the plane could not be made or locked.
qvBitmap *bmp_alpha_from_argb(const uint32_t *values, int width, int height, int stride) {
  qvBitmap *alpha = bmp_alloc_alpha(width, height, 0, nullptr, 0);
  if (alpha == nullptr) return nullptr;
  qvScopedPlane bytes(alpha, true);
  if (!bytes) {
    bmp_free_alpha(alpha);
    return nullptr;
  }
  gfx_copy_argb_alpha_bytes(values, width, height, stride, bytes.data, bytes.row_bytes);
  return alpha;
}

// ---------------------------------------------------------------- tiling

// The rectangle is walked in tile cells whose origin is the start position
// normalised into the tile; each visible piece is drawn by the texture kind.
void bmp_tile(qvBitmap *dst, qvBitmap *dst_plane, uint32_t *raw_dst, int x, int y, int width, int height,
              const qvTile &tile) {
  int tw = tile.texture.width, th = tile.texture.height;
  if (tw <= 0 || th <= 0 || width <= 0 || height <= 0) return;
  // The remainder of a negative start is negative in C++: with a tile 16 wide, -5 stays -5 and the
  // correction below makes it 11. The first cell then begins at -11, so its visible piece is tile
  // columns 11 to 15, placed at column 0.
  int ox = tile.start_x % tw, oy = tile.start_y % th;
  if (ox < 0) ox += tw;
  if (oy < 0) oy += th;
  // The rectangle starts at (ox, oy) inside the tile: the first cell lies
  // that far up and to the left.
  for (int cy = -oy; cy < height; cy += th) {
    // The first term skips the part of the cell above the rectangle, the second cuts the part
    // below it; the columns are treated the same way further down.
    int ty = std::max(0, -cy), rows = std::min(th, height - cy) - ty;
    for (int cx = -ox; cx < width; cx += tw) {
      int tx = std::max(0, -cx), columns = std::min(tw, width - cx) - tx;
      int px = cx + tx, py = cy + ty;  // piece position in the rectangle
      if (columns <= 0 || rows <= 0) continue;
      // A raw destination is a bare array exactly as wide as the rectangle, so x and y play no
      // part in it. The bitmap branches add them.
      if (raw_dst != nullptr) {
        for (int row = 0; row < rows; ++row) {
          uint32_t *out = raw_dst + static_cast<size_t>(py + row) * width + px;
          if (tile.raw != nullptr) {
            std::memcpy(out, tile.raw + static_cast<size_t>(ty + row) * tile.raw_stride + tx, 4 * columns);
          } else if (tile.texture.pixels != nullptr && tile.texture.palette != nullptr) {
            qvScopedPlane pens(tile.texture.pixels, false);
            // Giving up here leaves the pieces already drawn in place.
            if (!pens) return;
            const uint8_t *in = gfx_at(pens.data, tx, ty + row, pens.row_bytes);
            for (int c = 0; c < columns; ++c) out[c] = tile.texture.palette[in[c]];
          }
        }
      } else if (dst_plane != nullptr) {
        bmp_blit_plane(tile.texture.pixels, tx, ty, dst_plane, x + px, y + py, columns, rows, PLANE_COPY, 0);
      } else if (tile.texture.pixels != nullptr) {
        bmp_blit_palette_to_rgb(tile.texture.pixels, tx, ty, dst, x + px, y + py, columns, rows, tile.texture.palette,
                                -1, nullptr);
      } else {
        bmp_blit(tile.texture.rgb, tx, ty, dst, x + px, y + py, columns, rows);
      }
    }
  }
}

// ---------------------------------------------------------------- image parts

int gfx_copy_part32(const qvImagePart &part, int sx, int sy, int width, int height, int dx, int dy) {
  // Returns 0 when there are no rows to copy and 1 otherwise. The rectangle is not checked against
  // any buffer.
  if (height < 1) return 0;
  uint32_t entries[256];
  if (part.palette != nullptr) {
    for (int i = 0; i < 256; ++i) {
      // Converting the palette up front costs 256 conversions at most, not one for each pixel. An
      // ARGB32 target takes the entries unchanged, with their top byte.
      entries[i] = part.dst_format == PIXFMT_ARGB32 ? part.palette[i]
                                                    : gfx_argb_to_pixel(part.palette[i], part.dst_format, false);
    }
  }
  const auto *src = static_cast<const uint8_t *>(part.src);
  // With a palette each source pixel is a one-byte index whatever src_bytes_per_pixel says.
  int bytes = part.palette != nullptr ? 1 : part.src_bytes_per_pixel;
  for (int row = 0; row < height; ++row) {
    const uint8_t *in = src + (static_cast<ptrdiff_t>(sy + row) * part.src_pitch + sx) * bytes;
    uint32_t *out = gfx_at(part.dst, dx, dy + row, part.dst_pitch);
    uint8_t *mask_out =
        part.dst_mask != nullptr ? gfx_at(part.dst_mask, 0, dy + row, part.dst_mask_row_bytes) : nullptr;
    for (int column = 0; column < width; ++column) {
      const uint8_t *at = in + column * bytes;
      // The first kind of transparency present decides: mask, then alpha, then palette pen, and
      // without any of these a plain copy. A see-through pixel leaves the target colour as it was
      // but clears its bit in the target mask, if there is one.
      if (part.src_mask != nullptr) {
        if (gfx_mask_bit(gfx_at(part.src_mask, 0, sy + row, part.src_mask_row_bytes), sx + column)) {
          out[column] = load(at, 4);
          if (mask_out != nullptr) gfx_mask_set(mask_out, dx + column);
        } else if (mask_out != nullptr) {
          gfx_mask_clear(mask_out, dx + column);
        }
      } else if (part.src_alpha != nullptr) {
        uint8_t a = *gfx_at(part.src_alpha, sx + column, sy + row, part.src_alpha_row_bytes);
        // The alpha byte is copied even when it is 0, so the target's alpha records the hole while
        // its colour stays.
        if (a != 0) out[column] = load(at, 4);
        if (part.dst_alpha != nullptr) *gfx_at(part.dst_alpha, dx + column, dy + row, part.dst_alpha_row_bytes) = a;
      } else if (part.palette != nullptr) {
        // A transparent_pen outside 0 to 255 matches no index, which makes the whole part opaque.
        if (*at != part.transparent_pen) {
          out[column] = entries[*at];
          if (mask_out != nullptr) gfx_mask_set(mask_out, dx + column);
        } else if (mask_out != nullptr) {
          gfx_mask_clear(mask_out, dx + column);
        }
      } else {
        out[column] = load(at, 4);
      }
    }
  }
  return 1;
}
