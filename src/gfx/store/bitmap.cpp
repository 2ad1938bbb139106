/*
 * Creates, shares, locks and frees the bitmaps that image objects hold. A zero-filled wrapper is
 * made first and then given a handle, which is a software pixel buffer, a software plane, an
 * adapter's bitmap, a video bitmap or the caller's own pixels. The wrapper does not record which
 * allocator made the handle: release and access work it out from the wrapper's flags and the
 * adapter active at that moment, so a bitmap has to be used and freed under the same adapter state
 * it was made in. Pixels are reached by a lock followed by its matching unlock, and a write lock
 * is also where shared pixels get separated.
 */
#include "gfx/store/bitmap.h"

#include "gfx/store/adapter_view.h"
#include "gfx/store/gfx_formats.h"
#include "platform/display_query.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"

#include <cstring>

namespace {

// No bitmap larger than this many bytes: the sizes of every allocation are
// checked against it in 64 bits before anything is multiplied in int.
constexpr uint64_t kMaxBitmapBytes = uint64_t{1} << 31;

// Asked afresh on each call, not stored in the bitmap. While it holds, handles are opaque to this
// code and must not be read as qvPlane or qvPixelBuffer.
bool adapter_owns_bitmaps(void) { return gfx_adapter_has(QV_ADAPTER_OWNS_BITMAPS); }

// The allocation is zero-filled, so a new wrapper starts as software, unprepared, not external and
// without an owner. Callers set just the fields that differ from that.
qvBitmap *new_wrapper(int32_t kind, int width, int height) {
  auto *bitmap = static_cast<qvBitmap *>(os_alloc(sizeof(qvBitmap), 1));
  if (bitmap == nullptr) return nullptr;
  bitmap->kind = kind;
  bitmap->width = width;
  bitmap->height = height;
  return bitmap;
}

// The wrapper with its handle, or NULL (and the wrapper freed) without one.
qvBitmap *finish(qvBitmap *bitmap, void *handle) {
  // Freeing the wrapper here lets the allocators pass on the result of a handle allocation
  // unchecked. The wrapper must not be touched after a NULL return.
  if (handle == nullptr) {
    os_free(bitmap);
    return nullptr;
  }
  bitmap->handle = handle;
  return bitmap;
}

// An adapter is handed an empty, terminated list in place of NULL tags, so it can walk the list
// without a test. The list is static and outlives the call.
void *adapter_alloc(int32_t kind, int width, int height, int clear, const qvTagItem *tags) {
  static const qvTagItem kNoTags[] = {{0, 0}};
  return reinterpret_cast<void *>(gfx_adapter_invoke<qvAllocBitMapFn>(QVPW_AllocBitMap, kind, width, height, clear,
                                                                      tags != nullptr ? tags : kNoTags));
}

// Makes the plane record and its pixels together, or neither. The product is checked in 64 bits
// because row bytes times height can pass the int range: 65536 by 65536 is 2^32, which would wrap
// to 0 in 32 bits.
qvPlane *new_plane(int32_t kind, int width, int height, int row_bytes, int clear) {
  if (width <= 0 || height <= 0 || row_bytes <= 0 ||
      static_cast<uint64_t>(row_bytes) * static_cast<uint64_t>(height) > kMaxBitmapBytes) {
    return nullptr;
  }
  auto *plane = static_cast<qvPlane *>(os_alloc(sizeof(qvPlane), 1));
  if (plane == nullptr) return nullptr;
  plane->data = static_cast<uint8_t *>(os_alloc(static_cast<size_t>(row_bytes) * height, clear));
  if (plane->data == nullptr) {
    os_free(plane);
    return nullptr;
  }
  plane->kind = kind;
  plane->width = width;
  plane->height = height;
  plane->row_bytes = row_bytes;
  return plane;
}

// Puts a plane record around the caller's data without copying it. The external mark makes
// free_plane_bitmap free the record and leave the data alone, so the data has to outlive the
// bitmap.
qvPlane *wrap_plane(int32_t kind, int width, int height, uint8_t *data, int row_bytes) {
  auto *plane = static_cast<qvPlane *>(os_alloc(sizeof(qvPlane), 1));
  if (plane == nullptr) return nullptr;
  plane->kind = kind;
  plane->width = width;
  plane->height = height;
  plane->data = data;
  plane->row_bytes = row_bytes;
  plane->external = 1;
  return plane;
}

// Shared by masks, alpha channels and palette pixels, which are released alike. The adapter gets
// back its own handle; otherwise the plane's data goes before the record that points to it, and
// wrapped data stays with the caller. The wrapper is freed on both paths.
void free_plane_bitmap(qvBitmap *bitmap) {
  if (bitmap == nullptr) return;
  if (adapter_owns_bitmaps()) {
    gfx_adapter_invoke<qvFreeBitMapFn>(QVPW_FreeBitMap, bitmap->handle);
  } else if (auto *plane = static_cast<qvPlane *>(bitmap->handle); plane != nullptr) {
    if (!plane->external) os_free(plane->data);
    os_free(plane);
  }
  os_free(bitmap);
}

// Reads the leading word before the type of the handle is known. It relies on qvPlane and
// qvPixelBuffer both starting with their kind, so that field has to stay first in each.
int32_t raw_kind(const void *handle) {
  int32_t kind;
  std::memcpy(&kind, handle, sizeof kind);
  return kind;
}

// The pitch passed in is counted in pixels, not bytes. The lock's handle is left to the caller,
// since it is what marks the lock as held.
void fill_lock(qvBitmapLock *lock, void *pixels, int32_t format, int32_t bytes_per_pixel, int32_t pitch, int32_t width,
               int32_t height) {
  lock->pixels = pixels;
  lock->format = format;
  lock->bytes_per_pixel = bytes_per_pixel;
  lock->pitch = pitch;
  lock->width = width;
  lock->height = height;
}

// Gives a bitmap whose pixels are shared its own copy of them, before a
// write; the copy, or NULL when memory runs out (then nothing changes).
qvPixelBuffer *unshare(qvBitmap *bitmap) {
  // The handle is replaced only on success, so a failed copy leaves the bitmap showing the shared
  // pixels. Callers must go on with the returned buffer, as their earlier pointer still names the
  // shared one.
  qvPixelBuffer *own = pix_unshare(static_cast<qvPixelBuffer *>(bitmap->handle));
  if (own != nullptr) bitmap->handle = own;
  return own;
}

}  // namespace

// Mask rows are bits in whole 16-bit words: a pitch of 16 gives 31 / 8 = 3, made even as 2 bytes,
// while 17 gives 32 / 8 = 4 bytes. The other kinds round the width up to 4, so a width of 5 takes
// 8 bytes, and ignore the pitch.
int bmp_plane_row_bytes(int kind, int width, int pitch) {
  if (kind == BMP_KIND_MASK) return ((pitch + 15) / 8) & ~1;
  return (width + 3) & ~3;
}

// Zero and negative values are refused before the casts, which would turn a negative number into a
// huge unsigned one. The limit itself still fits: 32768 x 16384 x 4 is exactly 2^31.
bool bmp_size_fits(int width, int height, int bytes_per_pixel) {
  return width > 0 && height > 0 && bytes_per_pixel > 0 &&
         static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * static_cast<uint64_t>(bytes_per_pixel) <=
             kMaxBitmapBytes;
}

// ---------------------------------------------------------------- allocation

qvBitmap *bmp_alloc_rgb(int width, int height, int flags, void *extra) {
  // Four bytes per pixel are assumed whatever format the bitmap ends up with.
  if (!bmp_size_fits(width, height, 4)) return nullptr;
  qvBitmap *bitmap = new_wrapper(BMP_KIND_RGB, width, height);
  if (bitmap == nullptr) return nullptr;
  // The meaning of extra depends on the flags: the caller's pixels here, a qvVideoBitmapRequest
  // for a video bitmap made by the adapter. External is tested first and wins when both flags are
  // set. NULL pixels make the whole allocation fail in finish.
  if (flags & BMP_ALLOC_EXTERNAL) {
    bitmap->external = 1;
    return finish(bitmap, extra);
  }
  void *handle = nullptr;
  if (flags & BMP_ALLOC_VIDEO) {
    if (gfx_adapter_has(QV_ADAPTER_VIDEO_BITMAPS)) {
      handle = plugin_adapter_alloc_bitmap(width, height, static_cast<uint32_t>(flags), &bitmap->prepared,
                                           static_cast<const qvVideoBitmapRequest *>(extra));
      bitmap->video = 1;
    } else {
      // No adapter makes video bitmaps: a software one stands in, prepared
      // when a mask was asked for.
      handle = pix_alloc(width, height);
      bitmap->prepared = flags & BMP_ALLOC_MASK;
    }
  } else if (adapter_owns_bitmaps()) {
    handle = adapter_alloc(BMP_KIND_RGB, width, height, 0, nullptr);
  } else {
    handle = pix_alloc(width, height);
  }
  return finish(bitmap, handle);
}

qvBitmap *bmp_lend_rgb(uint32_t *pixels, int width, int height, int pitch, void (*give_back)(void *owner),
                       void *owner) {
  // The pitch must equal the width rounded up to 4 pixels, so a width of 5 is accepted only with a
  // pitch of 8. On each failure path give_back is not called and the pixels remain the owner's.
  if (give_back == nullptr || adapter_owns_bitmaps() || !bmp_size_fits(width, height, 4) || pitch != ((width + 3) & ~3))
    return nullptr;
  qvPixelBuffer *buffer = pix_wrap(pixels, width, height, pitch);
  if (buffer == nullptr) return nullptr;
  // Lent pixels are ARGB32, so a buffer record in another format would misread them. That case
  // joins the failed wrapper allocation, and both drop just the record.
  qvBitmap *bitmap = buffer->pixel_format == PIXFMT_ARGB32 ? new_wrapper(BMP_KIND_RGB, width, height) : nullptr;
  if (bitmap == nullptr) {
    pix_free_record(buffer);
    return nullptr;
  }
  // From here bmp_free_rgb returns the pixels to the owner. The buffer is not NULL at this point,
  // so finish cannot fail and free the wrapper without calling give_back.
  bitmap->give_back = give_back;
  bitmap->owner = owner;
  return finish(bitmap, buffer);
}

qvBitmap *bmp_alloc_alpha(int width, int height, int clear, uint8_t *data, int row_bytes) {
  if (!bmp_size_fits(width, height, 1)) return nullptr;
  qvBitmap *bitmap = new_wrapper(BMP_KIND_ALPHA, width, height);
  if (bitmap == nullptr) return nullptr;
  void *handle;
  if (adapter_owns_bitmaps()) {
    const qvTagItem tags[] = {{2, reinterpret_cast<uintptr_t>(data)}, {3, static_cast<uintptr_t>(row_bytes)}, {0, 0}};
    // Without caller data the list starts at its third entry, the terminator, so the adapter sees
    // an empty list.
    handle = adapter_alloc(BMP_KIND_ALPHA, width, height, clear, data != nullptr ? tags : tags + 2);
  } else if (data != nullptr) {
    handle = wrap_plane(BMP_KIND_ALPHA, width, height, data, row_bytes);
  } else {
    handle = new_plane(BMP_KIND_ALPHA, width, height, bmp_plane_row_bytes(BMP_KIND_ALPHA, width, width), clear);
  }
  return finish(bitmap, handle);
}

qvBitmap *bmp_alloc_mask(qvBitmap *rgb, int width, int height, int clear, uint8_t *data, int row_bytes) {
  if (!bmp_size_fits(width, height, 1)) return nullptr;
  qvBitmap *bitmap = new_wrapper(BMP_KIND_MASK, width, height);
  if (bitmap == nullptr) return nullptr;
  void *handle;
  if (adapter_owns_bitmaps()) {
    // Room for the longest list: the RGB handle, the data, its row bytes and the terminator. The
    // optional entries are packed without gaps, because a zero tag ends the list.
    qvTagItem tags[4];
    int n = 0;
    if (rgb != nullptr) tags[n++] = {1, reinterpret_cast<uintptr_t>(rgb->handle)};
    if (data != nullptr) {
      tags[n++] = {2, reinterpret_cast<uintptr_t>(data)};
      tags[n++] = {3, static_cast<uintptr_t>(row_bytes)};
    }
    tags[n] = {0, 0};
    handle = adapter_alloc(BMP_KIND_MASK, width, height, clear, tags);
  } else if (data != nullptr) {
    handle = wrap_plane(BMP_KIND_MASK, width, height, data, row_bytes);
  } else {
    // The mask's rows follow the RGB bitmap's row length when it has one.
    int pitch = rgb != nullptr ? static_cast<int>(bmp_get_attr(rgb, 9)) : width;
    // The RGB bitmap may be narrower than the mask or report 0 as its row length. Raising the
    // pitch to the width keeps a full mask row inside the allocation.
    if (pitch < width) pitch = width;
    handle = new_plane(BMP_KIND_MASK, width, height, bmp_plane_row_bytes(BMP_KIND_MASK, width, pitch), clear);
  }
  return finish(bitmap, handle);
}

qvBitmap *bmp_alloc_palette(int width, int height, int clear) {
  if (!bmp_size_fits(width, height, 1)) return nullptr;
  qvBitmap *bitmap = new_wrapper(BMP_KIND_PALETTE, width, height);
  if (bitmap == nullptr) return nullptr;
  void *handle;
  if (adapter_owns_bitmaps()) {
    // An adapter that has no palette kind stores the pixels as an alpha bitmap. The wrapper keeps
    // the palette kind, so bmp_is_palette_buffer still answers correctly.
    int32_t kind = gfx_adapter_has(QV_ADAPTER_PALETTE_KIND) ? BMP_KIND_PALETTE : BMP_KIND_ALPHA;
    handle = adapter_alloc(kind, width, height, clear, nullptr);
  } else {
    handle = new_plane(BMP_KIND_PALETTE, width, height, bmp_plane_row_bytes(BMP_KIND_PALETTE, width, width), clear);
  }
  return finish(bitmap, handle);
}

int bmp_alloc_rgb_or_palette(int width, int height, bool palette, qvBitmap **out, bool *out_is_palette) {
  // Written before the allocation, so the caller learns the kind asked for even on failure, when
  // *out is NULL. The new pixels are not requested cleared.
  if (out_is_palette != nullptr) *out_is_palette = palette;
  *out = palette ? bmp_alloc_palette(width, height, 0) : bmp_alloc_rgb(width, height, 0, nullptr);
  if (*out != nullptr) return 0;
  return palette ? ERR_ALLOCCHUNKY : ERR_BITMAP;
}

// ---------------------------------------------------------------- release

qvBitmap *bmp_share_rgb(qvBitmap *bitmap) {
  // Lent and external pixels belong to someone else and may go away on their terms, so they are
  // not shared. The software buffer behind an ordinary bitmap is the one form whose sharers are
  // counted.
  if (bitmap == nullptr || bitmap->kind != BMP_KIND_RGB || bitmap->external || bitmap->video ||
      bitmap->give_back != nullptr || adapter_owns_bitmaps())
    return nullptr;
  auto *buffer = static_cast<qvPixelBuffer *>(bitmap->handle);
  // Pixels of an older format are copied: the copy converts them.
  if (buffer == nullptr || buffer->video || buffer->pixel_format != pix_format()) return nullptr;
  qvBitmap *second = new_wrapper(BMP_KIND_RGB, bitmap->width, bitmap->height);
  if (second == nullptr) return nullptr;
  // Counted after the wrapper exists, so running out of memory leaves the count as it was. Each
  // wrapper then gives up its share through pix_release in bmp_free_rgb.
  pix_share(buffer);
  return finish(second, buffer);
}

void bmp_free_rgb(qvBitmap *bitmap) {
  if (bitmap == nullptr) return;
  if (bitmap->give_back != nullptr) {
    // The record goes first, so nothing here still refers to the pixels once the owner has them
    // back and may free them.
    pix_free_record(static_cast<qvPixelBuffer *>(bitmap->handle));
    bitmap->give_back(bitmap->owner);
  } else if (!bitmap->external) {
    // An external bitmap skips this whole branch and loses just its wrapper.
    if (bitmap->video && gfx_adapter_has(QV_ADAPTER_VIDEO_BITMAPS)) {
      gfx_adapter_invoke<qvFreeVideoBitMapFn>(QVPW_FreeVideoBitMap, bitmap->handle);
    } else if (adapter_owns_bitmaps()) {
      gfx_adapter_invoke<qvFreeBitMapFn>(QVPW_FreeBitMap, bitmap->handle);
    } else {
      pix_release(static_cast<qvPixelBuffer *>(bitmap->handle));
    }
  }
  os_free(bitmap);
}

void bmp_free_alpha(qvBitmap *bitmap) { free_plane_bitmap(bitmap); }
void bmp_free_mask(qvBitmap *bitmap) { free_plane_bitmap(bitmap); }
void bmp_free_palette(qvBitmap *bitmap) { free_plane_bitmap(bitmap); }

// ---------------------------------------------------------------- access

void *bmp_get_handle(const qvBitmap *bitmap) { return bitmap->handle; }
bool bmp_is_palette_buffer(const qvBitmap *bitmap) { return bitmap != nullptr && bitmap->kind == BMP_KIND_PALETTE; }

intptr_t bmp_get_attr(const qvBitmap *bitmap, int id) {
  // The first switch separates the ids answered from a bitmap from those the platform answers. The
  // latter work with a NULL bitmap; the former give 0 for one.
  switch (id) {
    case 0:
    case 9:
    case 10:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
      break;
    default:
      // System attributes: the platform answers them without an object.
      return os_get_system_attr(nullptr, id);
  }
  if (bitmap == nullptr) return 0;
  bool owned = adapter_owns_bitmaps();
  // Planes are answered from the plane: the platform knows only pixel
  // buffers.
  const auto *plane = !owned && bitmap->kind != BMP_KIND_RGB ? static_cast<const qvPlane *>(bitmap->handle) : nullptr;
  const auto *buffer = !owned && bitmap->kind == BMP_KIND_RGB && !bitmap->external
                           ? static_cast<const qvPixelBuffer *>(bitmap->handle)
                           : nullptr;
  switch (id) {
    case 0:
      return bitmap->width;
    case 10:
      return bitmap->height;
    case 13:
      return bitmap->video;
    case 14:
      return bitmap->prepared;
    case 15:
      return reinterpret_cast<intptr_t>(bitmap->handle);
    case 9:
      // The caller's pixels are taken as tightly packed, so the row length equals the width.
      // bmp_lock reports the same pitch for them.
      if (bitmap->external) return bitmap->width;
      if (owned) {
        // The adapter's row value is divided by the bytes per pixel to give pixels: 2560 at 4
        // bytes is 640. A format without a byte size gives 0 and avoids a division by zero.
        int bytes = gfx_format_bytes(gfx_adapter_format());
        intptr_t row = gfx_adapter_invoke<qvGetBitMapAttrFn>(QVPW_GetBitMapAttr, bitmap->handle, 2, 0);
        return bytes > 0 ? row / bytes : 0;
      }
      // For planes this is in bytes, so a mask 16 pixels wide answers 2.
      if (plane != nullptr) return plane->row_bytes;
      return pix_get_attr(buffer, 9);
    case 16:
      if (bitmap->external) return PIXFMT_ARGB32;
      if (owned) return gfx_adapter_format();
      if (plane != nullptr) return bitmap->kind == BMP_KIND_MASK ? PIXFMT_MASK1 : PIXFMT_PLANE8;
      return pix_get_attr(buffer, 16);
    case 17:
      // The video flag is set only when an adapter made the bitmap, so 1 means that no active
      // adapter offers video bitmaps any longer.
      return bitmap->video && !gfx_adapter_has(QV_ADAPTER_VIDEO_BITMAPS) ? 1 : 0;
    case 18:
      if (bitmap->external || plane != nullptr) return 0;
      return pix_get_attr(buffer, 18);
    default:  // 19
      if (bitmap->external || plane != nullptr) return 0;
      if (owned) return os_get_system_attr(nullptr, 19);
      return buffer != nullptr ? buffer->bytes_per_row : 0;
  }
}

bool bmp_untouched(const qvBitmap *bitmap, int *out_format) {
  if (bitmap == nullptr || bitmap->kind != BMP_KIND_RGB || bitmap->external || bitmap->handle == nullptr ||
      adapter_owns_bitmaps())
    return false;
  const auto *buffer = static_cast<const qvPixelBuffer *>(bitmap->handle);
  // Shared pixels too: a fill that keeps them zero bytes changes no view.
  if (buffer->untouched == 0 || buffer->video) return false;
  *out_format = buffer->pixel_format;
  // The format is written just on this path; after false the caller's variable is unchanged.
  return true;
}

// Takes a bare handle, not a wrapper: 0 asks for the width, 1 for the height, and other values or
// a NULL handle give 0. Without an owning adapter the handle must be a pixel buffer, as planes are
// not told apart here.
intptr_t bmp_get_handle_attr(void *handle, int which) {
  if (handle == nullptr || (which != 0 && which != 1)) return 0;
  if (adapter_owns_bitmaps()) return gfx_adapter_invoke<qvGetBitMapAttrFn>(QVPW_GetBitMapAttr, handle, which, 0);
  const auto *buffer = static_cast<const qvPixelBuffer *>(handle);
  return which == 0 ? buffer->width : buffer->height;
}

// Does its work once: the prepared mark turns later calls into no-ops. The result is 0 in every
// case, so it says nothing about success.
int bmp_prepare_video(qvBitmap *bitmap) {
  if (bitmap == nullptr || !bitmap->video || bitmap->prepared) return 0;
  if (gfx_adapter_has(QV_ADAPTER_VIDEO_BITMAPS)) {
    gfx_adapter_invoke<qvDoVideoBitMapMethodFn>(QVPW_DoVideoBitMapMethod, bitmap->handle, 1, 1);
  }
  bitmap->prepared = 1;
  return 0;
}

// ---------------------------------------------------------------- locking

intptr_t bmp_lock(void *object, int flags, qvBitmapLock *lock) {
  *lock = qvBitmapLock{};
  // The record has been cleared by now, so each failing return leaves a handle of 0. bmp_unlock
  // and qvScopedLock depend on that to recognise a lock that was not taken.
  if (object == nullptr) return 0;
  bool raw = (flags & BMP_LOCK_RAW) != 0;
  auto *bitmap = raw ? nullptr : static_cast<qvBitmap *>(object);
  void *handle = raw ? object : bitmap->handle;
  if (bitmap != nullptr && bitmap->external) {
    lock->external = 1;
    lock->pixels = handle;
    lock->format = PIXFMT_ARGB32;
    lock->bytes_per_pixel = 4;
    lock->pitch = lock->width = bitmap->width;
    lock->height = bitmap->height;
    // Software and external locks have nothing to hand back, so 1 simply marks them as held. An
    // adapter's lock carries the adapter's own handle.
    return lock->handle = 1;
  }
  if (handle == nullptr) return 0;
  // The adapter is looked at once: locks run for every blit.
  const qvPluginBase *adapter = gfx_adapter();
  uintptr_t features = adapter != nullptr ? adapter->w[QVPW_DISPLAY_ADAPTER_FLAGS] : 0;
  if (features & QV_ADAPTER_OWNS_BITMAPS) {
    qvAdapterBitmapLock record{};
    intptr_t result = gfx_adapter_invoke<qvLockBitMapFn>(QVPW_LockBitMap, handle, flags & BMP_LOCK_READ, &record, 0);
    if (result == 0) return 0;
    fill_lock(lock, record.pixels, record.pixel_format, record.bytes_per_pixel, record.pitch, record.width,
              record.height);
    return lock->handle = result;
  }
  int32_t kind = raw ? raw_kind(handle) : bitmap->kind;
  if (kind == BMP_KIND_RGB) {
    // A video bitmap the adapter handles is no pixel buffer.
    if (bitmap != nullptr && bitmap->video && (features & QV_ADAPTER_VIDEO_BITMAPS)) return 0;
    auto *buffer = static_cast<qvPixelBuffer *>(handle);
    // This has to come before the pixel pointer is read below, because unshare replaces the
    // buffer. Read locks go on using the shared pixels, so a caller must not write through one.
    if (buffer->sharers > 0 && (flags & BMP_LOCK_READ) == 0) {
      // Shared pixels are written only after this bitmap has a copy of its
      // own; a raw handle names no bitmap to give one to.
      if (bitmap == nullptr || (buffer = unshare(bitmap)) == nullptr) return 0;
    }
    if (buffer->video) return 0;
    // Recorded before the pointer is given out, since bmp_untouched relies on knowing whether
    // pixels may have changed.
    pix_touch(buffer, (flags & BMP_LOCK_READ) == 0);
    // The pitch is turned from bytes into pixels: 2560 bytes per row at 4 bytes per pixel become
    // 640.
    fill_lock(lock, buffer->pixels, buffer->pixel_format, buffer->bytes_per_pixel,
              buffer->bytes_per_row / buffer->bytes_per_pixel, buffer->width, buffer->height);
    // A non-NULL buffer tells bmp_unlock that this lock did not come from the adapter.
    lock->reserved = buffer;
    return lock->handle = 1;
  }
  if (kind < BMP_KIND_ALPHA || kind > BMP_KIND_PALETTE) return 0;
  auto *plane = static_cast<qvPlane *>(handle);
  lock->pixels = plane->data;
  lock->pitch = plane->row_bytes;
  lock->plane = 1;
  // Through a wrapper the format, size and bytes per pixel stay 0, and the caller takes them from
  // the bitmap. A raw handle has no wrapper to ask, so they are filled from the plane.
  if (raw) {
    lock->width = plane->width;
    lock->height = plane->height;
    lock->bytes_per_pixel = 1;
    lock->format = kind == BMP_KIND_MASK ? PIXFMT_MASK1 : PIXFMT_PLANE8;
  }
  return lock->handle = 1;
}

void bmp_unlock(qvBitmapLock *lock) {
  if (lock->handle == 0 || lock->external) return;
  // Only a software lock keeps its pixel buffer.
  if (lock->reserved == nullptr && adapter_owns_bitmaps()) {
    gfx_adapter_invoke<qvUnLockBitMapFn>(QVPW_UnLockBitMap, lock->handle);
  }
  // Clearing the handle makes a second unlock of the same record do nothing.
  lock->handle = 0;
}

// The outputs are written only on success, so callers preset them. The result must be passed to
// bmp_unlock_plane.
intptr_t bmp_lock_plane(qvBitmap *bitmap, uint8_t **out_data, int *out_row_bytes, bool write) {
  if (bitmap == nullptr) return 0;
  uint8_t *data = nullptr;
  int row = 0;
  intptr_t handle = 0;
  if (adapter_owns_bitmaps()) {
    qvAdapterBitmapLock record{};
    handle = gfx_adapter_invoke<qvLockBitMapFn>(QVPW_LockBitMap, bitmap->handle, write ? 0 : 1, &record, 0);
    data = static_cast<uint8_t *>(record.pixels);
    row = record.pitch;
  } else if (bitmap->kind >= BMP_KIND_ALPHA && bitmap->kind <= BMP_KIND_PALETTE && bitmap->handle != nullptr) {
    const auto *plane = static_cast<const qvPlane *>(bitmap->handle);
    data = plane->data;
    row = plane->row_bytes;
    // Software planes need no lock, so the wrapper's address serves as a non-zero handle.
    // bmp_unlock_plane ignores it while no adapter owns bitmaps.
    handle = reinterpret_cast<intptr_t>(bitmap);
  }
  if (handle == 0) return 0;
  if (out_data != nullptr) *out_data = data;
  if (out_row_bytes != nullptr) *out_row_bytes = row;
  return handle;
}

// Locks a when it is given, otherwise b, and not both. The outputs are cleared first, so the data
// pointers show which one was locked. With a and b both NULL the answer is 1 with a zero handle:
// having no plane counts as success, and 0 is kept for a lock that failed.
int bmp_lock_first_plane(qvBitmap *a, qvBitmap *b, uint8_t **data_a, int *row_a, uint8_t **data_b, int *row_b,
                         bool write, intptr_t *out_handle) {
  for (uint8_t **data : {data_a, data_b}) {
    if (data != nullptr) *data = nullptr;
  }
  for (int *row : {row_a, row_b}) {
    if (row != nullptr) *row = 0;
  }
  if (out_handle != nullptr) *out_handle = 0;
  if (a == nullptr && b == nullptr) return 1;
  intptr_t handle = a != nullptr ? bmp_lock_plane(a, data_a, row_a, write) : bmp_lock_plane(b, data_b, row_b, write);
  if (out_handle != nullptr) *out_handle = handle;
  return handle != 0 ? 1 : 0;
}

void bmp_unlock_plane(intptr_t handle) {
  if (handle != 0 && adapter_owns_bitmaps()) gfx_adapter_invoke<qvUnLockBitMapFn>(QVPW_UnLockBitMap, handle);
}
