/*
 * Scales image rectangles, either into new bitmaps or into an existing destination, and scales raw
 * pixel buffers. gfx_scale_image calls scale_planes, which lets the adapter try first, then
 * reserves the shared tables, allocates the wanted parts and passes a qvScaleJob to run_scale_job.
 * That locks the planes and runs gfx_scale_kernel. gfx_scale_pixels builds the same kind of job
 * from plain memory with tables of its own, so it does not touch the shared ones.
 * gfx_free_scale_tables releases those, and a later scale allocates them again.
 */
#include "gfx/image/image_scale.h"

#include "gfx/kernels/scale_kernel.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/gfx_formats.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"

#include <cstddef>

namespace {

// The column and row tables gfx_scale_image keeps between calls. Only the
// main thread scales images, so they take no lock.
struct qvScaleTables {
  // Owned here and reused by later calls; they grow but do not shrink until gfx_free_scale_tables
  // runs.
  int64_t *columns = nullptr, *rows = nullptr;
  // The size each table was reserved for, one less than its number of entries.
  int column_capacity = 0, row_capacity = 0;
};
qvScaleTables scale_tables;

// A table of at least size + 1 entries: a smaller one is replaced by one of
// exactly that size.
bool reserve(int64_t *&table, int &capacity, int size) {
  // With capacity 640 a request for 320 keeps the table, while one for 800 replaces it by 801
  // entries. The null test matters for size 0, which a capacity of 0 would otherwise satisfy.
  if (table != nullptr && capacity >= size) return true;
  // Freed before the new allocation because the old contents are not carried over.
  os_free(table);
  table = static_cast<int64_t *>(os_alloc((static_cast<size_t>(size) + 1) * sizeof(int64_t), 0));
  // A capacity of 0 after a failure makes the next call try again.
  capacity = table != nullptr ? size : 0;
  return table != nullptr;
}

// The adapter scales a video source itself when it grants bitmap flag 4:
// 1 done, 0 go on in software, or an error code.
int scale_on_adapter(qvBitmap *src, int width, int height, int new_width, int new_height, bool smooth,
                     qvDisplay *display, qvBitmap **out_rgb, qvBitmap **out_mask, qvBitmap **out_alpha,
                     qvBitmap **out_pixels) {
  // Attribute 13 marks a video bitmap; a source without it, or an adapter that does not grant the
  // flag, goes to the software path.
  if (src == nullptr || !bmp_get_attr(src, 13) || !(plugin_adapter_bitmap_flags(0x4) & 0x4)) return 0;
  qvVideoBitmapRequest request{};
  request.source = src;
  // The bitmap is allocated at the new size, so the request carries the source size and the
  // smoothing choice.
  request.values[0] = width;
  request.values[1] = height;
  request.values[2] = smooth ? 1 : 0;
  request.values_flag = 1;
  request.display = display;
  qvBitmap *video = bmp_alloc_rgb(new_width, new_height, BMP_ALLOC_VIDEO, &request);
  if (video == nullptr) {
    // Software takes over when there is no adapter or it allows the fallback; otherwise the
    // failure is reported.
    return gfx_adapter() != nullptr && !gfx_adapter_has(QV_ADAPTER_UPLOAD_FALLBACK) ? ERR_BITMAP : 0;
  }
  qvImage parts{};
  parts.rgb = video;
  if (out_rgb == nullptr) img_free(&parts);
  gfx_hand_out(parts, out_rgb, out_mask, out_alpha, out_pixels);
  return 1;
}

// Runs the job on the locked pixels, mask and plane: 0 or ERR_LOCKBMAP.
int run_scale_job(qvScaleJob &job, qvBitmap *source, qvBitmap *target, qvBitmap *src_mask, qvBitmap *dst_mask,
                  qvBitmap *src_plane, qvBitmap *dst_plane, int x, int y) {
  qvScopedPlane in_plane(src_plane, false), out_plane(dst_plane, true);
  if (src_plane != nullptr) {
    if (!in_plane || !out_plane) return ERR_LOCKBMAP;
    // The plane has one byte per pixel, so x can be added directly: row 2 with 8 bytes a row and x
    // 5 starts at byte 21.
    job.src_plane = in_plane.data + static_cast<ptrdiff_t>(y) * in_plane.row_bytes + x;
    job.src_plane_row_bytes = in_plane.row_bytes;
    job.dst_plane = out_plane.data;
    job.dst_plane_row_bytes = out_plane.row_bytes;
  }
  qvScopedPlane in_mask(src_mask, false), out_mask(dst_mask, true);
  // Without a target mask the source mask is left out of the job.
  if (src_mask != nullptr && dst_mask != nullptr) {
    if (!in_mask || !out_mask) return ERR_LOCKBMAP;
    // Advanced by whole rows only. The column is a bit position that a byte pointer cannot
    // express; it stays in job.src_x.
    job.src_mask = in_mask.data + static_cast<ptrdiff_t>(y) * in_mask.row_bytes;
    job.src_mask_row_bytes = in_mask.row_bytes;
    job.dst_mask = out_mask.data;
    job.dst_mask_row_bytes = out_mask.row_bytes;
  }
  // With no RGB pixels the kernel still runs for the plane and mask set above.
  if (source == nullptr) {
    gfx_scale_kernel(job);
    return 0;
  }
  qvScopedLock in(source, BMP_LOCK_READ), out(target, 0);
  if (!gfx_job_pixels(job, in, out, x, y)) return ERR_LOCKBMAP;
  gfx_scale_kernel(job);
  return 0;
}

// The job of a source rectangle, its new size and its tables.
qvScaleJob scale_job(int x, int y, int width, int height, int new_width, int new_height, int64_t *columns,
                     int64_t *rows) {
  qvScaleJob job{};
  job.src_x = x;
  job.src_y = y;
  job.src_width = width;
  job.src_height = height;
  job.dst_width = new_width;
  job.dst_height = new_height;
  job.columns = columns;
  job.rows = rows;
  return job;
}

}  // namespace

// Sizes are those of the scaled result. If the second table fails, the first stays reserved for
// later use.
int gfx_scale_tables_reserve(int width, int height) {
  if (!reserve(scale_tables.columns, scale_tables.column_capacity, width) ||
      !reserve(scale_tables.rows, scale_tables.row_capacity, height)) {
    return ERR_MEM;
  }
  return 0;
}

void gfx_free_scale_tables(void) {
  os_free(scale_tables.columns);
  os_free(scale_tables.rows);
  // Clears pointers and capacities together; otherwise the next reserve would accept a freed
  // table.
  scale_tables = qvScaleTables{};
}

namespace {

// Scales one set of planes. With dst or dst_pixels it writes into those; otherwise it makes new
// parts and hands them out at the end.
int scale_planes(qvBitmap *src, qvBitmap *src_mask, qvBitmap *src_alpha, qvBitmap *src_pixels, int x, int y,
                 qvBitmap *dst, qvBitmap *dst_pixels, int width, int height, int new_width, int new_height, bool smooth,
                 qvDisplay *display, qvBitmap **out_rgb, qvBitmap **out_mask, qvBitmap **out_alpha,
                 qvBitmap **out_pixels) {
  // Pens are never blended.
  if (src_pixels != nullptr) smooth = false;
  int done = scale_on_adapter(src, width, height, new_width, new_height, smooth, display, out_rgb, out_mask, out_alpha,
                              out_pixels);
  // The adapter's 1 means finished, which is success to the caller; other values are error codes.
  if (done != 0) return done == 1 ? 0 : done;
  // An empty result is no error, and no parts are made for it.
  if (new_width <= 0 || new_height <= 0) return 0;
  if (int error = gfx_scale_tables_reserve(new_width, new_height); error != 0) return error;

  qvImage made{}, temporary{};
  qvBitmap *source = src, *alpha = src_alpha, *target = dst, *target_mask = nullptr, *target_plane = dst_pixels;
  int error = 0;
  const bool into_destination = dst != nullptr || dst_pixels != nullptr;
  if (!into_destination) {
    // The whole bitmap is read back, not just the rectangle, so x and y remain valid for the copy.
    if (gfx_adapter_holds(src)) {
      // The scaler reads the adapter's pixels back, and their alpha
      // instead of the caller's.
      temporary.rgb = bmp_alloc_rgb(src->width, src->height, 0, nullptr);
      if (temporary.rgb == nullptr) return ERR_BITMAP;
      error = plugin_adapter_read_pixels(src, temporary.rgb, src->width, src->height, &temporary.alpha);
      if (error != 0) {
        img_free(&temporary);
        return error;
      }
      source = temporary.rgb;
      alpha = temporary.alpha;
    }
    // Parts nobody asked for are not made.
    if (source != nullptr && out_rgb != nullptr &&
        (made.rgb = bmp_alloc_rgb(new_width, new_height, 0, nullptr)) == nullptr)
      error = ERR_BITMAP;
    else if (src_mask != nullptr && out_mask != nullptr &&
             (made.mask = bmp_alloc_mask(made.rgb, new_width, new_height, 0, nullptr, 0)) == nullptr)
      error = ERR_ALLOCMASK;
    else if (alpha != nullptr && out_alpha != nullptr &&
             (made.alpha = bmp_alloc_alpha(new_width, new_height, src_pixels != nullptr, nullptr, 0)) == nullptr)
      error = ERR_ALLOCALPHA;
    else if (src_pixels != nullptr && out_pixels != nullptr &&
             (made.pixels = bmp_alloc_palette(new_width, new_height, 0)) == nullptr)
      error = ERR_ALLOCCHUNKY;
    target = made.rgb;
    target_mask = made.mask;
    // A job has room for a single byte plane, so pens take it when present and alpha otherwise.
    target_plane = src_pixels != nullptr ? made.pixels : made.alpha;
    // Dropping the source makes run_scale_job skip the pixels; it would otherwise try to lock a
    // missing target.
    if (target == nullptr) source = nullptr;
  }
  if (error == 0) {
    qvScaleJob job = scale_job(x, y, width, height, new_width, new_height, scale_tables.columns, scale_tables.rows);
    job.smooth = smooth ? 1 : 0;
    qvBitmap *plane = src_pixels != nullptr ? src_pixels : alpha;
    // A source plane without a target would fail as a lock error in run_scale_job, so it is
    // dropped when its result was not wanted.
    if (!into_destination && target_plane == nullptr) plane = nullptr;
    error = run_scale_job(job, source, target, target_mask != nullptr ? src_mask : nullptr, target_mask, plane,
                          target_plane, x, y);
  }
  // The job has finished with the read-back copy, so it goes on success and failure alike.
  img_free(&temporary);
  if (error != 0) {
    img_free(&made);
    return error;
  }
  gfx_hand_out(made, out_rgb, out_mask, out_alpha, out_pixels);
  return 0;
}

}  // namespace

// With into, the result goes to that image's pixels and out is left untouched. Without it, new
// parts move into *out, which is not changed on an error.
int gfx_scale_image(const qvImage &src, int x, int y, const qvImage *into, int width, int height, int new_width,
                    int new_height, bool smooth, qvDisplay *display, qvImage *out) {
  if (into != nullptr)
    return scale_planes(src.rgb, src.mask, src.alpha, src.pixels, x, y, into->rgb, into->pixels, width, height,
                        new_width, new_height, smooth, display, nullptr, nullptr, nullptr, nullptr);
  qvImage made{};
  if (int error =
          scale_planes(src.rgb, src.mask, src.alpha, src.pixels, x, y, nullptr, nullptr, width, height, new_width,
                       new_height, smooth, display, &made.rgb, &made.mask, &made.alpha, &made.pixels))
    return error;
  // With no taker the new parts are freed and the call still succeeds.
  if (out == nullptr) {
    img_free(&made);
    return 0;
  }
  made.width = new_width;
  made.height = new_height;
  img_take_planes(out, made);
  return 0;
}

// Pitches count pixels. With a null dst a new buffer is allocated, which the caller owns;
// otherwise dst itself is returned. Null reports a failed allocation or, with a null dst, an
// unusable size or format.
void *gfx_scale_pixels(const void *src, int x, int y, int width, int height, void *dst, int dx, int dy, int new_width,
                       int new_height, int src_pitch, int dst_pitch, int format, bool smooth) {
  const int bytes = gfx_format_bytes(format);
  if (bytes < 1 || new_width <= 0 || new_height <= 0) return dst;
  void *allocated = nullptr;
  if (dst == nullptr) {
    if (!bmp_size_fits(new_width, new_height, bytes)) return nullptr;
    dst = allocated = os_alloc(static_cast<size_t>(new_width) * new_height * bytes, 0);
    if (dst == nullptr) return nullptr;
    // The new buffer is packed and holds just the result, so the caller's pitch and offset do not
    // apply to it.
    dst_pitch = new_width;
    dx = dy = 0;
  }
  auto *columns = static_cast<int64_t *>(os_alloc((static_cast<size_t>(new_width) + 1) * sizeof(int64_t), 0));
  auto *rows = static_cast<int64_t *>(os_alloc((static_cast<size_t>(new_height) + 1) * sizeof(int64_t), 0));
  if (columns == nullptr || rows == nullptr) {
    os_free(columns);
    os_free(rows);
    // allocated is set only for a buffer made here, so a caller's dst is not freed.
    os_free(allocated);
    return nullptr;
  }
  qvScaleJob job = scale_job(x, y, width, height, new_width, new_height, columns, rows);
  const auto *in = static_cast<const uint8_t *>(src) + (static_cast<ptrdiff_t>(y) * src_pitch + x) * bytes;
  auto *out = static_cast<uint8_t *>(dst) + (static_cast<ptrdiff_t>(dy) * dst_pitch + dx) * bytes;
  // One-byte pixels travel as the job's plane, and smooth keeps its 0 there, so their values are
  // not blended.
  if (bytes == 1) {
    job.src_plane = in;
    job.dst_plane = out;
    job.src_plane_row_bytes = src_pitch;
    job.dst_plane_row_bytes = dst_pitch;
  } else {
    job.src = in;
    job.dst = out;
    job.src_pitch = src_pitch;
    job.dst_pitch = dst_pitch;
    job.format = format;
    job.bytes_per_pixel = bytes;
    // Smoothing is dropped for three-byte pixels, which are scaled without it even when it was
    // asked for.
    job.smooth = smooth && bytes != 3 ? 1 : 0;
  }
  gfx_scale_kernel(job);
  os_free(columns);
  os_free(rows);
  return dst;
}
