/*
 * Copies a rectangle of an image into new bitmaps and reads bitmap pixels out as packed ARGB
 * values. gfx_copy_image calls copy_planes, which first tries a video bitmap through copy_to_video
 * when asked, and otherwise allocates and copies the source's parts one by one or reads them back
 * from the adapter. copy_to_video uses bmp_read_argb_pixels to fetch a bitmap that belongs to
 * another display. Results are handed out only after the whole copy has succeeded; on an error the
 * parts made so far are freed.
 */
#include "gfx/image/image_scale.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/masks.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"

#include <cstddef>
#include <cstring>

namespace {

// Moves the lowest byte to the top, which turns RGBA into ARGB: 0x112233FF becomes 0xFF112233.
uint32_t rotate_right8(uint32_t v) { return v >> 8 | v << 24; }
// Turns BGRA into ARGB, as the two orders are each other's mirror image.
uint32_t reverse_bytes(uint32_t v) { return __builtin_bswap32(v); }

// One pixel as ARGB. The four 32-bit formats are exact; the others are
// widened through the colour conversion and made opaque.
uint32_t to_argb(const uint8_t *at, int format, int bytes) {
  if (bytes == 4) {
    uint32_t v;
    // Copied bytewise because the address comes from a byte pointer and need not be aligned for a
    // 32-bit read.
    std::memcpy(&v, at, 4);
    switch (format) {
      case PIXFMT_ARGB32:
        return v;
      case PIXFMT_BGRA32:
        return reverse_bytes(v);
      case PIXFMT_RGBA32:
        return rotate_right8(v);
      case PIXFMT_ABGR32:
        // Takes both steps: 0xFF332211 reversed is 0x112233FF, and rotated it is 0xFF112233.
        return rotate_right8(reverse_bytes(v));
      default:
        return 0xFF000000u | gfx_pixel_to_argb(v, format, false);
    }
  }
  if (bytes == 2) {
    uint16_t v;
    std::memcpy(&v, at, 2);
    return 0xFF000000u | gfx_pixel_to_argb(v, format, false);
  }
  return 0;
}

// Writes width x height values with no gap between rows, so out must have room for them. The
// source pitch counts pixels: with pitch 100, x 3, y 2 and 4 bytes the first pixel lies at (200 +
// 3) x 4 = 812. The rectangle is not clipped here.
void convert_rows(const uint8_t *pixels, int pitch_pixels, int format, int bytes, int x, int y, int width, int height,
                  uint32_t *out) {
  for (int row = 0; row < height; ++row) {
    const uint8_t *in = pixels + (static_cast<ptrdiff_t>(y + row) * pitch_pixels + x) * bytes;
    for (int column = 0; column < width; ++column) *out++ = to_argb(in + column * bytes, format, bytes);
  }
}

// Step 2 of the copy: the RGB part as a video bitmap; NULL when the adapter
// does not make one.
qvBitmap *copy_to_video(qvBitmap *src, qvBitmap *mask, qvBitmap *alpha, int x, int y, int width, int height,
                        bool video_option, qvDisplay *src_display, qvDisplay *dst_display) {
  qvVideoBitmapRequest request{};
  request.source = src;
  request.mask = mask;
  request.alpha = alpha;
  request.display = dst_display;
  int flags = BMP_ALLOC_VIDEO | (video_option ? 0x10 : 0);
  uint32_t *values = nullptr;
  // Another display's video bitmap is read back first.
  if (bmp_get_attr(src, 13) && dst_display != nullptr && src_display != dst_display) {
    int32_t read_flags = 0;
    // On failure values stays null, so there is nothing to free before returning.
    if (bmp_read_argb_pixels(src, x, y, width, height, &read_flags, &values) != 0) return nullptr;
    request.source = values;
    // Tells the allocation that source now points to plain ARGB values and not to a bitmap.
    request.data_ready = 1;
    if (read_flags & 0x1) flags |= 0x1;
  }
  qvBitmap *bitmap = bmp_alloc_rgb(width, height, flags, &request);
  // The buffer serves as the request's source, so it may go only after the allocation has
  // returned. It is null when nothing was read back.
  os_free(values);
  return bitmap;
}

}  // namespace

namespace {

// Makes the copies and passes them to the out pointers; these stay unwritten when an error is
// returned.
int copy_planes(qvBitmap *src, qvBitmap *src_mask, qvBitmap *src_alpha, qvBitmap *src_pixels,
                const uint32_t *src_palette, int x, int y, int width, int height, bool video, bool video_option,
                qvDisplay *src_display, qvDisplay *dst_display, qvBitmap **out_rgb, qvBitmap **out_mask,
                qvBitmap **out_alpha, qvBitmap **out_pixels, uint32_t **out_palette) {
  // A width or height of 0 means the full size, taken from the first part present in this order.
  // Attribute 0 is the width and 10 the height.
  for (qvBitmap *part : {src, src_mask, src_alpha, src_pixels}) {
    if (part == nullptr) continue;
    if (width == 0) width = static_cast<int>(bmp_get_attr(part, 0));
    if (height == 0) height = static_cast<int>(bmp_get_attr(part, 10));
    break;
  }
  qvImage made{};
  if (src != nullptr && video) {
    made.rgb = copy_to_video(src, src_mask, src_alpha, x, y, width, height, video_option, src_display, dst_display);
    // A video bitmap stands for the whole image: mask and alpha went into its request, so no
    // separate parts or palette are returned.
    if (made.rgb != nullptr) {
      gfx_hand_out(made, out_rgb, out_mask, out_alpha, out_pixels);
      if (out_palette != nullptr) *out_palette = nullptr;
      return 0;
    }
    // Software copying takes over when there is no adapter or the adapter allows the fallback;
    // otherwise the failed video bitmap is final.
    if (gfx_adapter() != nullptr && !gfx_adapter_has(QV_ADAPTER_UPLOAD_FALLBACK)) return ERR_BITMAP;
  }
  if (src != nullptr && (made.rgb = bmp_alloc_rgb(width, height, 0, nullptr)) == nullptr) return ERR_BITMAP;
  uint32_t *palette = nullptr;
  int error = 0;
  if (gfx_adapter_holds(src)) {
    // The adapter's read-back brings the alpha with the pixels.
    error = plugin_adapter_read_pixels(src, made.rgb, width, height, &made.alpha);
  } else {
    // Each step below runs only while error is still 0, so the first failure is the one reported
    // and later parts are not allocated.
    if (src_mask != nullptr) {
      if ((made.mask = bmp_alloc_mask(made.rgb, width, height, 0, nullptr, 0)) == nullptr)
        error = ERR_ALLOCMASK;
      else
        bmp_combine_mask(src_mask, x, y, made.mask, 0, 0, width, height, MASKVANILLACOPY, nullptr, 0);
    }
    if (error == 0 && src_alpha != nullptr) {
      if ((made.alpha = bmp_alloc_alpha(width, height, 0, nullptr, 0)) == nullptr)
        error = ERR_ALLOCALPHA;
      else
        bmp_blit_plane(src_alpha, x, y, made.alpha, 0, 0, width, height, PLANE_COPY, 0);
    }
    if (error == 0 && src_pixels != nullptr) {
      if ((made.pixels = bmp_alloc_palette(width, height, 0)) == nullptr)
        error = ERR_ALLOCCHUNKY;
      else
        bmp_blit_plane(src_pixels, x, y, made.pixels, 0, 0, width, height, PLANE_COPY, 0);
    }
    if (error == 0 && src_palette != nullptr) {
      // 1024 bytes are 256 colours of four bytes, so the source palette must be full length.
      if ((palette = static_cast<uint32_t *>(os_alloc(1024, 0))) == nullptr)
        error = ERR_MEM;
      else
        std::memcpy(palette, src_palette, 1024);
    }
    if (error == 0 && src != nullptr) bmp_blit(src, x, y, made.rgb, 0, 0, width, height);
  }
  // Single exit for failures: the parts made so far and the palette are still owned here.
  if (error != 0) {
    img_free(&made);
    os_free(palette);
    return error;
  }
  gfx_hand_out(made, out_rgb, out_mask, out_alpha, out_pixels);
  // A caller that passes no palette pointer cannot free the copy, so it is freed here.
  if (out_palette != nullptr)
    *out_palette = palette;
  else
    os_free(palette);
  return 0;
}

}  // namespace

// Fills *out only on success and leaves it alone on an error. The bitmaps and palette in it are
// new and belong to the caller.
int gfx_copy_image(const qvImage &src, int x, int y, int width, int height, bool video, bool video_option,
                   qvDisplay *src_display, qvDisplay *dst_display, qvImage *out) {
  qvImage made{};
  if (int error =
          copy_planes(src.rgb, src.mask, src.alpha, src.pixels, src.palette, x, y, width, height, video, video_option,
                      src_display, dst_display, &made.rgb, &made.mask, &made.alpha, &made.pixels, &made.palette))
    return error;
  // copy_planes resolved a zero size in its own copies of the arguments, so the same search is
  // repeated to record the real size in *out.
  for (const qvBitmap *part : {src.rgb, src.mask, src.alpha, src.pixels}) {
    if (part == nullptr) continue;
    if (width == 0) width = static_cast<int>(bmp_get_attr(part, 0));
    if (height == 0) height = static_cast<int>(bmp_get_attr(part, 10));
    break;
  }
  out->rgb = made.rgb;
  out->mask = made.mask;
  out->alpha = made.alpha;
  out->pixels = made.pixels;
  out->palette = made.palette;
  out->owns_palette = made.palette != nullptr;
  out->width = width;
  out->height = height;
  return 0;
}

// On success *out_values is a buffer from os_alloc that the caller must release with os_free; on
// failure it is null. out_flags may be null.
int bmp_read_argb_pixels(qvBitmap *bitmap, int x, int y, int width, int height, int32_t *out_flags,
                         uint32_t **out_values) {
  *out_values = nullptr;
  // Rejects sizes too large for four bytes a pixel before the multiplication below.
  if (!bmp_size_fits(width, height, 4)) return ERR_MEM;
  auto *values = static_cast<uint32_t *>(os_alloc(static_cast<size_t>(width) * height * 4, 0));
  if (values == nullptr) return ERR_MEM;
  int32_t flags = 0;
  if (gfx_adapter_holds(bitmap)) {
    // Starts as the adapter's usual format; the call gets pointers to flags and format in its tag
    // list, which ends with a 0 tag, and can overwrite both.
    int32_t format = gfx_adapter_format();
    const qvTagItem tags[] = {
        {1, reinterpret_cast<uintptr_t>(&flags)}, {2, reinterpret_cast<uintptr_t>(&format)}, {0, 0}};
    auto *pixels = reinterpret_cast<const uint8_t *>(
        gfx_adapter_invoke<qvReadVideoPixelsFn>(QVPW_ReadVideoPixels, bmp_get_handle(bitmap), tags));
    if (pixels == nullptr) {
      os_free(values);
      return ERR_READVIDEOPIXELS;
    }
    // The adapter hands out the whole bitmap, its rows packed.
    convert_rows(pixels, bitmap->width, format, gfx_format_bytes(format), x, y, width, height, values);
    // The adapter's buffer is released only now, as convert_rows was still reading from it.
    plugin_adapter_free_pixels(const_cast<uint8_t *>(pixels));
  } else {
    qvScopedLock lock(bitmap, BMP_LOCK_READ);
    if (!lock) {
      os_free(values);
      return ERR_LOCKBMAP;
    }
    // A bitmap outside the adapter reports its flags through attribute 14, read while the lock is
    // held.
    flags = static_cast<int32_t>(bmp_get_attr(bitmap, 14));
    convert_rows(static_cast<const uint8_t *>(lock.lock.pixels), lock.lock.pitch, lock.lock.format,
                 lock.lock.bytes_per_pixel, x, y, width, height, values);
  }
  if (out_flags != nullptr) *out_flags = flags;
  *out_values = values;
  return 0;
}
