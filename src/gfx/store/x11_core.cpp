/*
 * Fills the table of callbacks through which the X11 driver reaches the core's bitmaps, planes,
 * colours and adapter flags. Both lock callbacks claim a free slot in one shared table and record
 * the object there; the matching unlock finds the slot by that object, ends the lock and empties
 * the slot. A lock that is not unlocked keeps its slot taken.
 */
#include "gfx/store/x11_core.h"

#include "gfx/store/adapter_view.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "platform/x11/x11_services.h"
#include "quorvanta/error_codes.h"

namespace {

// The driver unlocks by bitmap, the core by lock: the few locks the driver
// holds at once are kept here (main thread only).
struct Held {
  // NULL marks a free slot, so slot_of(nullptr) finds one to claim, and a null object can never be
  // recorded as held.
  void *object;
  qvBitmapLock lock;
  intptr_t plane;
};
// Bitmap and plane locks share these slots: with eight held, a ninth fails, as 0 from lock_bitmap
// and ERR_MEM from lock_plane.
constexpr int kHeld = 8;
Held held[kHeld];

Held *slot_of(void *object) {
  for (Held &h : held) {
    if (h.object == object) return &h;
  }
  return nullptr;
}

int lock_bitmap(void *bitmap, qvX11PixelLock *out) {
  *out = qvX11PixelLock{};
  Held *slot = slot_of(nullptr);
  if (bitmap == nullptr || slot == nullptr) return 0;
  if (bmp_lock(bitmap, BMP_LOCK_READ, &slot->lock) == 0) return 0;
  // Claimed only once the lock has succeeded, so a refused lock leaves the slot free.
  slot->object = bitmap;
  out->pixels = static_cast<uint8_t *>(slot->lock.pixels);
  out->locked = 1;
  out->pixel_format = slot->lock.format;
  out->bytes_per_pixel = slot->lock.bytes_per_pixel;
  out->row_length = slot->lock.pitch;
  out->width = slot->lock.width;
  out->height = slot->lock.height;
  return 1;
}

void unlock_bitmap(void *bitmap) {
  Held *slot = bitmap != nullptr ? slot_of(bitmap) : nullptr;
  if (slot == nullptr) return;
  bmp_unlock(&slot->lock);
  *slot = Held{};
}

// Success is 0 here, the reverse of lock_bitmap, which returns 1.
int lock_plane(void *object, int, qvX11Plane *out) {
  auto *bitmap = static_cast<qvBitmap *>(object);
  Held *slot = slot_of(nullptr);
  if (bitmap == nullptr || slot == nullptr) return ERR_MEM;
  uint8_t *data = nullptr;
  int row_bytes = 0;
  intptr_t handle = bmp_lock_plane(bitmap, &data, &row_bytes, false);
  if (handle == 0 || data == nullptr) return ERR_MEM;
  *slot = Held{object, qvBitmapLock{}, handle};
  *out = qvX11Plane{data, bitmap->width, bitmap->height, row_bytes};
  return 0;
}

void unlock_plane(void *object, int) {
  Held *slot = object != nullptr ? slot_of(object) : nullptr;
  if (slot == nullptr) return;
  bmp_unlock_plane(slot->plane);
  *slot = Held{};
}

uint32_t argb_to_pixel(uint32_t argb, int format) { return gfx_argb_to_pixel(argb, format, false); }

}  // namespace

qvX11GraphicsCore gfx_x11_core(void) {
  qvX11GraphicsCore core{};
  core.lock_bitmap = lock_bitmap;
  core.unlock_bitmap = unlock_bitmap;
  core.lock_plane = lock_plane;
  core.unlock_plane = unlock_plane;
  core.argb_to_pixel = argb_to_pixel;
  core.resolve_adapter_bitmap_flags = plugin_adapter_bitmap_flags;
  return core;
}
