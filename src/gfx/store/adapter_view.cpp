/*
 * Connects bitmaps to the display adapter plugin: it reads the adapter's capability words, passes
 * pixels to it for video bitmaps and brings them back. Uploads build an ARGB array, describe it in
 * a qvVideoBitmapRequest and give that to bmp_alloc_rgb; plugin_adapter_alloc_bitmap turns such a
 * request into a tag list for the adapter. Reading back converts the adapter's pixels into a
 * locked target and can split their alpha into a separate bitmap. The calls depend on the
 * currently set adapter, and the capability queries have fixed answers when there is none.
 */
#include "gfx/store/adapter_view.h"

#include "gfx/gfx_services.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"

#include <cstring>

namespace {

uintptr_t adapter_word(int word) {
  const qvPluginBase *adapter = gfx_adapter();
  // Without an adapter the word reads as 0, so the queries built on it report no flags, operations
  // or features.
  return adapter != nullptr ? adapter->w[word] : 0;
}

// Bitmap flags and the adapter grants that keep them: feature flags first,
// then the bitmap feature word.
struct Grant {
  int flag;
  int word;
  uintptr_t bit;
};
constexpr Grant kGrants[] = {
    {0x8, QVPW_DISPLAY_ADAPTER_FLAGS, 0x10},     {0x20, QVPW_DISPLAY_ADAPTER_FLAGS, 0x2},
    {0x4, QVPW_ADAPTER_BITMAP_FEATURES, 0x1},    {0x10, QVPW_ADAPTER_BITMAP_FEATURES, 0x2},
    {0x40, QVPW_ADAPTER_BITMAP_FEATURES, 0x4},   {0x80, QVPW_ADAPTER_BITMAP_FEATURES, 0x8},
    {0x200, QVPW_ADAPTER_BITMAP_FEATURES, 0x10}, {0x400, QVPW_ADAPTER_BITMAP_FEATURES, 0x20},
};

// The byte of a 32-bit pixel that holds alpha, or -1 for formats without.
int alpha_byte(int format) {
  // Byte offsets in little-endian memory: alpha in the top eight bits of the word is byte 3, and
  // in the lowest eight byte 0.
  if (format == PIXFMT_ARGB32 || format == PIXFMT_ABGR32) return 3;
  if (format == PIXFMT_BGRA32 || format == PIXFMT_RGBA32) return 0;
  return -1;
}

uint32_t load_pixel(const uint8_t *at, int bytes) {
  // Any size other than 2 is handled as 4, so callers reduce the size to one of those two first.
  if (bytes == 2) {
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

void store_pixel(uint8_t *at, int bytes, uint32_t value) {
  if (bytes == 2) {
    auto v = static_cast<uint16_t>(value);
    std::memcpy(at, &v, 2);
  } else {
    std::memcpy(at, &value, 4);
  }
}

// Step 4 of the read-back: a new alpha channel from the pixels' alpha bytes.
int read_back_alpha(const uint8_t *pixels, int format, int width, int height, qvBitmap **out_alpha) {
  int byte = alpha_byte(format);
  // Refused before anything is allocated, since formats without an alpha byte have nothing to
  // extract.
  if (byte < 0) return ERR_WRONGUSAGE;
  qvBitmap *alpha = bmp_alloc_alpha(width, height, 0, nullptr, 0);
  if (alpha == nullptr) return ERR_ALLOCALPHA;
  uint8_t *data = nullptr;
  int row_bytes = 0;
  intptr_t handle = bmp_lock_plane(alpha, &data, &row_bytes, true);
  if (handle == 0 || data == nullptr) {
    // A failed lock must release the new bitmap, as the caller has not been given it yet.
    bmp_free_alpha(alpha);
    return ERR_LOCKBMAP;
  }
  for (int y = 0; y < height; ++y) {
    // The adapter's rows are packed, width x 4 bytes apart, whereas the alpha plane has its own
    // row length.
    const uint8_t *in = pixels + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) data[static_cast<size_t>(y) * row_bytes + x] = in[x * 4 + byte];
  }
  bmp_unlock_plane(handle);
  *out_alpha = alpha;
  // From here the alpha bitmap belongs to the caller.
  return 0;
}

}  // namespace

qvPluginBase *gfx_adapter(void) { return plugin_display_adapter(); }
void disp_set_adapter(qvPluginBase *record) { plugin_set_display_adapter(record); }

uint32_t gfx_adapter_flags(void) { return static_cast<uint32_t>(adapter_word(QVPW_DISPLAY_ADAPTER_FLAGS)); }
uint32_t gfx_adapter_operations(void) { return static_cast<uint32_t>(adapter_word(QVPW_ADAPTER_OPERATIONS)); }
uint32_t gfx_adapter_bitmap_features(void) { return static_cast<uint32_t>(adapter_word(QVPW_ADAPTER_BITMAP_FEATURES)); }
int gfx_adapter_format(void) {
  // The fallback is explicit because 0, which adapter_word would give, is itself a format number.
  return gfx_adapter() != nullptr ? static_cast<int>(adapter_word(QVPW_ADAPTER_PIXEL_FORMAT)) : PIXFMT_ARGB32;
}
bool gfx_adapter_has(uint32_t feature) {
  // All the requested bits must be present, not just one of them.
  return gfx_adapter() != nullptr && (gfx_adapter_flags() & feature) == feature;
}

// ---------------------------------------------------------------- video bitmaps

void *plugin_adapter_alloc_bitmap(int width, int height, uint32_t flags, int32_t *out_prepared,
                                  const qvVideoBitmapRequest *request) {
  if (request == nullptr) return nullptr;
  // At most seven entries are used: display, source, four for a transform, and the terminator.
  qvTagItem tags[8];
  int n = 0;
  if (request->display != nullptr) {
    tags[n++] = {6, reinterpret_cast<uintptr_t>(gfx_services()->adapter_handle(request->display))};
  }
  uint32_t *temporary = nullptr;
  // When the data is ready the source pointer goes to the adapter as it is; otherwise it is
  // treated as a qvBitmap.
  if (request->data_ready) {
    tags[n++] = {1, reinterpret_cast<uintptr_t>(request->source)};
  } else {
    auto *source = static_cast<qvBitmap *>(request->source);
    // A source with attribute 13 set is passed by its attribute 15 and marked with 0x2, which
    // avoids flattening it into an array.
    if (source != nullptr && bmp_get_attr(source, 13)) {
      tags[n++] = {1, static_cast<uintptr_t>(bmp_get_attr(source, 15))};
      flags |= 0x2;
    } else {
      // Other bitmaps are flattened with their mask or alpha into a temporary array, and 0x1 is
      // added when either was given.
      temporary = bmp_to_argb_array(source, 0, 0, width, height, request->mask, request->alpha, nullptr, nullptr, -1,
                                    -1, BMP_LOCK_READ);
      if (temporary == nullptr) return nullptr;
      if (request->mask != nullptr || request->alpha != nullptr) flags |= 0x1;
      tags[n++] = {1, reinterpret_cast<uintptr_t>(temporary)};
    }
  }
  // Declared outside the branch because a tag points to it and it must live until the adapter
  // call.
  double transform[4];
  // Explicit values win over a transform. Both send values[0] to values[2] as tags 2 to 4; the
  // transform branch adds the matrix as tag 5.
  if (request->values_flag) {
    for (int i = 0; i < 3; ++i) tags[n++] = {static_cast<uint32_t>(2 + i), static_cast<uintptr_t>(request->values[i])};
  } else if (request->transform_flag && request->transform != nullptr) {
    std::memcpy(transform, request->transform, sizeof transform);
    tags[n++] = {2, static_cast<uintptr_t>(request->values[0])};
    tags[n++] = {3, static_cast<uintptr_t>(request->values[1])};
    tags[n++] = {5, reinterpret_cast<uintptr_t>(transform)};
    tags[n++] = {4, static_cast<uintptr_t>(request->values[2])};
  }
  // A zero tag ends the list, so it has to follow whichever tags were added.
  tags[n] = {0, 0};
  void *bitmap = reinterpret_cast<void *>(
      gfx_adapter_invoke<qvAllocVideoBitMapFn>(QVPW_AllocVideoBitMap, width, height, flags, tags));
  // The array is released only after the call, since the tag list refers to it.
  os_free(temporary);
  // Written only when the alpha flag is set, even if the adapter returned null. It is never reset
  // to 0, so callers must initialise it.
  if ((flags & 0x1) && out_prepared != nullptr) *out_prepared = 1;
  return bitmap;
}

int plugin_adapter_upload_pixels(const uint32_t *pixels, int32_t key, int width, int height, int pitch, uint32_t flags,
                                 qvDisplay *display, qvBitmap **out_bitmap, qvBitmap **alpha_place,
                                 int32_t *out_fell_back) {
  const uint32_t *data = pixels;
  uint32_t *temporary = nullptr;
  bool has_alpha;
  // With none of the low three flags set, a copy is built whose alpha comes from the alpha bitmap
  // or the colour key. Otherwise the pixels go on unchanged, and pitch, key and alpha_place are
  // not looked at.
  if ((flags & 0x7) == 0) {
    // Tested before the product of width, height and 4 is used as an allocation size.
    if (!bmp_size_fits(width, height, 4)) return ERR_MEM;
    temporary = static_cast<uint32_t *>(os_alloc(static_cast<size_t>(width) * height * 4, 0));
    if (temporary == nullptr) return ERR_MEM;
    qvBitmap *alpha = alpha_place != nullptr ? *alpha_place : nullptr;
    uint8_t *alpha_data = nullptr;
    int alpha_row = 0;
    intptr_t alpha_handle = 0;
    if (alpha != nullptr) {
      alpha_handle = bmp_lock_plane(alpha, &alpha_data, &alpha_row, false);
      if (alpha_handle == 0 || alpha_data == nullptr) {
        // Failing here leaves the alpha bitmap with the caller.
        os_free(temporary);
        return ERR_LOCKBMAP;
      }
    }
    for (int y = 0; y < height; ++y) {
      // The input pitch counts pixels and may exceed the width; the copy is packed.
      const uint32_t *in = pixels + static_cast<size_t>(y) * pitch;
      uint32_t *out = temporary + static_cast<size_t>(y) * width;
      for (int x = 0; x < width; ++x) {
        // The input's top byte is ignored and the alpha bitmap takes precedence over the key. With
        // key 0xFF00FF and no alpha bitmap, 0x12FF00FF becomes 0x00FF00FF and 0x12345678 becomes
        // 0xFF345678.
        uint32_t rgb = in[x] & 0xFFFFFF;
        uint32_t a = 0xFF;
        if (alpha != nullptr)
          a = alpha_data[static_cast<size_t>(y) * alpha_row + x];
        else if (key != -1 && rgb == (static_cast<uint32_t>(key) & 0xFFFFFF))
          a = 0;
        out[x] = a << 24 | rgb;
      }
    }
    // The alpha bitmap is consumed: its values are now in the copy, so it is freed and the
    // caller's pointer cleared, even if allocating the video bitmap fails afterwards.
    if (alpha != nullptr) {
      bmp_unlock_plane(alpha_handle);
      bmp_free_alpha(alpha);
      *alpha_place = nullptr;
    }
    has_alpha = alpha != nullptr || key != -1;
    data = temporary;
  } else {
    // In this branch bit 0x1 declares the pixels to be without alpha.
    has_alpha = (flags & 0x1) == 0;
  }
  qvVideoBitmapRequest request{};
  request.source = const_cast<uint32_t *>(data);
  request.data_ready = 1;
  request.display = display;
  int alloc_flags = (has_alpha ? 0x1 : 0) | BMP_ALLOC_VIDEO | static_cast<int>(flags & 0x10);
  qvBitmap *bitmap = bmp_alloc_rgb(width, height, alloc_flags, &request);
  // The request points into this array, so it is freed only once bmp_alloc_rgb has returned.
  os_free(temporary);
  if (bitmap == nullptr) {
    // An adapter with the fallback feature turns this failure into success with a null bitmap.
    // Callers must therefore check the bitmap or out_fell_back as well as the result.
    if (gfx_adapter_has(QV_ADAPTER_UPLOAD_FALLBACK)) {
      if (out_fell_back != nullptr) *out_fell_back = 1;
      *out_bitmap = nullptr;
      return 0;
    }
    return ERR_BITMAP;
  }
  if (out_fell_back != nullptr) *out_fell_back = 0;
  *out_bitmap = bitmap;
  return 0;
}

int plugin_adapter_read_pixels(qvBitmap *video, qvBitmap *target, int width, int height, qvBitmap **out_alpha) {
  qvScopedLock lock(target, 0);
  if (!lock) return ERR_LOCKBMAP;
  // The adapter receives the addresses of both variables in the tags; these starting values stand
  // if it does not write to them.
  int32_t has_alpha = 0, format = gfx_adapter_format();
  const qvTagItem tags[] = {
      {1, reinterpret_cast<uintptr_t>(&has_alpha)}, {2, reinterpret_cast<uintptr_t>(&format)}, {0, 0}};
  auto *pixels = reinterpret_cast<uint8_t *>(
      gfx_adapter_invoke<qvReadVideoPixelsFn>(QVPW_ReadVideoPixels, bmp_get_handle(video), tags));
  if (pixels == nullptr) return ERR_READVIDEOPIXELS;
  int in_bytes = gfx_format_bytes(format) == 2 ? 2 : 4;
  int out_bytes = lock.lock.bytes_per_pixel == 2 ? 2 : 4;
  auto *base = static_cast<uint8_t *>(lock.lock.pixels);
  // Copies the smaller of the requested and the locked size, so neither buffer is overrun.
  int rows = height < lock.lock.height ? height : lock.lock.height;
  int columns = width < lock.lock.width ? width : lock.lock.width;
  for (int y = 0; y < rows; ++y) {
    // Source rows are spaced by the full requested width, even when fewer columns are copied.
    const uint8_t *in = pixels + static_cast<size_t>(y) * width * in_bytes;
    uint8_t *out = base + static_cast<size_t>(y) * lock.lock.pitch * out_bytes;
    for (int x = 0; x < columns; ++x) {
      // ARGB is the common step between the adapter's format and the target's, so each side needs
      // just one conversion.
      uint32_t argb = gfx_pixel_to_argb(load_pixel(in + x * in_bytes, in_bytes), format, true);
      store_pixel(out + x * out_bytes, out_bytes, gfx_argb_to_pixel(argb, lock.lock.format, true));
    }
  }
  bmp_unlock(&lock.lock);
  qvBitmap *alpha = nullptr;
  // Has to run before the pixels are freed, because it reads them again. An error here comes after
  // the target has already been filled.
  int error = has_alpha ? read_back_alpha(pixels, format, width, height, &alpha) : 0;
  // The buffer came from the adapter, so it is returned through the adapter's own function.
  plugin_adapter_free_pixels(pixels);
  if (out_alpha != nullptr) *out_alpha = alpha;
  return error;
}

int plugin_adapter_bitmap_flags(int flags) {
  if (gfx_adapter() == nullptr) return 0;
  int granted = 0;
  for (const Grant &grant : kGrants) {
    // A flag survives when it was asked for and the adapter has the matching bit. Asking for 0x28
    // from an adapter whose flags hold 0x2 but not 0x10 yields 0x20. Flags missing from kGrants
    // are dropped.
    if ((flags & grant.flag) && (adapter_word(grant.word) & grant.bit)) granted |= grant.flag;
  }
  return granted;
}

void plugin_adapter_free_pixels(void *pixels) { gfx_adapter_invoke<qvFreeVideoPixelsFn>(QVPW_FreeVideoPixels, pixels); }
