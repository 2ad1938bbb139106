// Table 3, graphics: pictures through the back ends, displays, bitmaps and
// pixel buffers for plugins.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "display/display.h"
#include "display/display_route.h"
#include "gfx/bitmap.h"
#include "gfx/gfx_formats.h"
#include "gfx/picture_load.h"
#include "gfx/picture_save.h"
#include "libs/brush/brush.h"
#include "objects/draw/raster.h"
#include "objects/icon/icon_app.h"
#include "objects/icon/icon_file.h"
#include "plugins/host/host_tables.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/registry.h"
#include "runtime/registry/tag_item.h"

namespace {

// Slot 0: width, height and the depth of a picture the built-in readers know.
int gfx_probe_picture(const char *file, int32_t *out_width, int32_t *out_height, int32_t *out_depth) {
  qvPictureFacts facts = {};
  // Only the built-in readers are asked. On failure the outputs keep the caller's values.
  if (file == nullptr || !plugin_probe_image(file, "inbuilt", nullptr, &facts)) return 0;
  if (out_width != nullptr) *out_width = facts.width;
  if (out_height != nullptr) *out_height = facts.height;
  if (out_depth != nullptr) *out_depth = facts.depth;
  return 1;
}

// Slot 1: the picture's pixels become R, G, B, A bytes unless tag 1 asks
// for the ARGB words as they are.
qvImageSource *gfx_load_picture(const char *file, const qvTagItem *tags, int32_t *out_width, int32_t *out_height,
                                int32_t *out_alpha, int32_t *out_error) {
  qvPictureRequest request = {};
  request.loaders = "inbuilt";
  request.flags = PICREQ_ALPHA | PICREQ_ALPHA_OPTIONAL | PICREQ_PACKED;
  bool raw = false;
  // The list ends at tag 0, and a null list is simply empty. Every entry is visited, so when a tag
  // is repeated the last one wins.
  for (const qvTagItem *t = tags; t != nullptr && t->tag != 0; ++t) {
    if (t->tag == QV_LOADTAG_RAW_ARGB) raw = t->value != 0;
    // A zero value keeps the built-in loaders.
    if (t->tag == QV_LOADTAG_LOADERS && t->value != 0) request.loaders = reinterpret_cast<const char *>(t->value);
    if (t->tag == QV_LOADTAG_SCALE) {
      double scale;
      // The tag value holds the bit pattern of a double, not a number to convert:
      // 0x4000000000000000 means 2.0. Copying the bytes keeps the pattern, where a cast would
      // change it.
      std::memcpy(&scale, &t->value, sizeof scale);
      // Written as a negation so that NaN is refused along with zero and negative scales. Nothing
      // has been loaded yet, so there is nothing to release.
      if (!(scale > 0)) {
        if (out_error != nullptr) *out_error = ERR_WRONGUSAGE;
        return nullptr;
      }
      request.scale = scale;
    }
  }
  qvImageSource *source = nullptr;
  int32_t width = 0, height = 0, pitch = 0, vector = 0;
  int32_t rc =
      file != nullptr ? plugin_load_image(file, &request, &source, &width, &height, &pitch, &vector) : ERR_WRONGUSAGE;
  // Written on success too, so a caller sees 0 there and need not clear it first.
  if (out_error != nullptr) *out_error = rc;
  if (rc != 0) return nullptr;
  // Alpha was requested as optional, so the picture must really have it; otherwise the fourth byte
  // is forced to 255 below.
  const bool alpha = (request.flags & PICREQ_ALPHA) != 0 && request.has_alpha != 0;
  uint32_t *pixels = plugin_image_pixels(source);
  if (!raw) {
    // In place: every ARGB word becomes its R, G, B, A bytes.
    const int32_t row = pitch > 0 ? pitch : width;
    for (int32_t y = 0; y < height; y++) {
      // The pitch counts pixels, not bytes, because it is added to a uint32_t pointer; a pitch of
      // 0 or less falls back to the width. Padding after the visible width is not touched.
      uint32_t *p = pixels + static_cast<size_t>(y) * static_cast<size_t>(row);
      for (int32_t x = 0; x < width; x++) {
        const uint32_t v = p[x];
        // The word 0x80102030 becomes the bytes 10, 20, 30, 80 in memory, or 10, 20, 30, FF
        // without alpha. The word is read before it is overwritten, which allows the change in
        // place.
        const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v),
                                  alpha ? static_cast<uint8_t>(v >> 24) : uint8_t{255}};
        std::memcpy(&p[x], bytes, 4);
      }
    }
  }
  if (out_width != nullptr) *out_width = width;
  if (out_height != nullptr) *out_height = height;
  if (out_alpha != nullptr) *out_alpha = alpha ? 1 : 0;
  // The pixels belong to this source. The plugin reaches them through slot 2 and gives the source
  // back through slot 3.
  return source;
}

// Slot 4: the brush's RGB bitmap (palette pixels with tag 2) and its alpha
// channel or mask, locked for writing (reading with tag 1).
struct qvHostBrushLock {
  qvBitmapLock pixels;
  // Its handle stays 0 when the brush has neither alpha nor mask; gfx_unlock_brush relies on that.
  qvBitmapLock plane;
};

// Returns the address of a heap record as the handle, or 0 on failure with no lock left held. The
// plugin must pass the handle to gfx_unlock_brush, which ends both locks and frees the record.
intptr_t gfx_lock_brush(int32_t id, void *handle, const qvTagItem *tags, qvPluginBrushLock *out) {
  qvBrush *brush = nullptr;
  if (out == nullptr || brush_get(qvObjectRef{id, handle}, 0, &brush) != 0) return 0;
  const qvTagItem *read = rt_find_tag(tags, 1), *pens = rt_find_tag(tags, 2);
  const int flags = read != nullptr && read->value != 0 ? BMP_LOCK_READ : 0;
  qvBitmap *image = pens != nullptr && pens->value != 0 ? brush->pens : brush->bitmap;
  // Alpha takes precedence over the mask; plane_is_alpha tells the plugin which of the two it got.
  qvBitmap *plane = brush->alpha != nullptr ? brush->alpha : brush->mask;
  auto *lock = new (std::nothrow) qvHostBrushLock{};
  // The tests run left to right, so the record and the bitmap are known to exist before locking. A
  // brush without the palette bitmap that tag 2 asks for ends here as well, and deleting a null
  // record is harmless.
  if (lock == nullptr || image == nullptr || bmp_lock(image, flags, &lock->pixels) == 0) {
    delete lock;
    return 0;
  }
  // The pixels are already locked at this point, so a failure has to undo that lock before the
  // record goes.
  if (plane != nullptr && bmp_lock(plane, flags, &lock->plane) == 0) {
    bmp_unlock(&lock->pixels);
    delete lock;
    return 0;
  }
  *out = {};
  out->pixels = lock->pixels.pixels;
  out->pitch = lock->pixels.pitch;
  out->format = lock->pixels.format;
  out->bytes_per_pixel = lock->pixels.bytes_per_pixel;
  out->plane = lock->plane.pixels;
  out->plane_pitch = lock->plane.pitch;
  out->plane_is_alpha = brush->alpha != nullptr ? 1 : 0;
  // The presence of tag 3 is enough, whatever its value; without it depth stays 0 from the reset
  // above.
  if (rt_find_tag(tags, 3) != nullptr) out->depth = brush->depth;
  return reinterpret_cast<intptr_t>(lock);
}

void gfx_unlock_brush(intptr_t handle) {
  auto *lock = reinterpret_cast<qvHostBrushLock *>(handle);
  if (lock == nullptr) return;
  // A zero handle means no plane was locked, so only the pixels need unlocking.
  if (lock->plane.handle != 0) bmp_unlock(&lock->plane);
  bmp_unlock(&lock->pixels);
  delete lock;
}

// Slots 8 and 10: listeners of the display with this id or handle.
qvDisplayListener *gfx_add_listener(int32_t id, void *handle, qvDisplayListenerFn callback, void *user_data,
                                    const qvTagItem *tags) {
  qvDisplay *display = nullptr;
  if (callback == nullptr || disp_find(qvObjectRef{id, handle}, &display) != 0) return nullptr;
  return disp_add_listener(display, callback, user_data, tags, 0);
}

// Goes from the listener to its display, then refreshes by that display's window. A null listener
// and one without a display give the same error.
int32_t gfx_refresh_listener_display(qvDisplayListener *listener) {
  qvDisplay *display = listener != nullptr ? disp_listener_display(listener) : nullptr;
  if (display == nullptr) return ERR_FINDDISPLAY;
  return disp_refresh_by_window(reinterpret_cast<const void *>(display->x11.window));
}

// Slot 13, display adapters.
int32_t gfx_set_display_adapter(qvPluginBase *record, uint32_t flags, const qvTagItem *tags) {
  if (record == nullptr) return ERR_WRONGUSAGE;
  return disp_set_adapter(record, flags, tags);
}

// Slot 16: the lock record {pixels, pitch, format, bytes per pixel, width, height}.
struct qvHostBitmapLock {
  void *pixels;
  int32_t pitch, format, bytes_per_pixel, width, height;
};

// Works like the brush lock: out receives a copy of the lock's facts, while the real lock stays on
// the heap behind the returned handle until gfx_unlock_bitmap.
intptr_t gfx_lock_bitmap(void *bitmap, const qvTagItem *tags, qvHostBitmapLock *out) {
  if (bitmap == nullptr || out == nullptr) return 0;
  const qvTagItem *read = rt_find_tag(tags, 1);
  auto *lock = new (std::nothrow) qvBitmapLock{};
  if (lock == nullptr) return 0;
  // The raw flag is set on every call; tag 1 with a non-zero value adds reading to it.
  if (bmp_lock(bitmap, BMP_LOCK_RAW | (read != nullptr && read->value != 0 ? BMP_LOCK_READ : 0), lock) == 0) {
    delete lock;
    return 0;
  }
  *out = {lock->pixels, lock->pitch, lock->format, lock->bytes_per_pixel, lock->width, lock->height};
  return reinterpret_cast<intptr_t>(lock);
}

void gfx_unlock_bitmap(intptr_t handle) {
  auto *lock = reinterpret_cast<qvBitmapLock *>(handle);
  if (lock == nullptr) return;
  bmp_unlock(lock);
  delete lock;
}

int32_t gfx_refresh_display_id(int32_t id) {
  qvDisplay *display = nullptr;
  if (disp_find(qvObjectRef{id, nullptr}, &display) != 0) return ERR_FINDDISPLAY;
  return disp_refresh_by_window(reinterpret_cast<const void *>(display->x11.window));
}

// Slot 20: the display's adapter handle (its window); NULL when unknown.
void *gfx_find_display(int32_t id, void *handle) {
  qvDisplay *display = nullptr;
  if (disp_find(qvObjectRef{id, handle}, &display) != 0 || display == nullptr) return nullptr;
  // A known display without a window still yields a non-null handle, the display record itself.
  return display->x11.window != nullptr ? static_cast<void *>(display->x11.window) : static_cast<void *>(display);
}

// Cuts a rectangle to both buffers; false when nothing is left.
bool clip_copy(const qvPluginPixels &src, int32_t &sx, int32_t &sy, const qvPluginPixels &dst, int32_t &dx, int32_t &dy,
               int32_t &width, int32_t &height) {
  // A negative start moves to 0, the other buffer's start moves by the same amount and the size
  // shrinks. With sx -3, dx 10 and width 20 the result is sx 0, dx 13 and width 17, so source and
  // target pixels still pair up.
  auto cut = [](int32_t &a, int32_t &b, int32_t &size) {
    if (a < 0) size += a, b -= a, a = 0;
  };
  cut(sx, dx, width);
  cut(sy, dy, height);
  // Cutting on the target side only raises the source start, so it cannot turn negative again and
  // one pass is enough.
  cut(dx, sx, width);
  cut(dy, sy, height);
  // The far edges. With 17 pixels left and a source 15 wide starting at 0, 15 remain. A start
  // beyond the edge makes the size negative, which the return below reports as nothing left.
  width = std::min({width, src.width - sx, dst.width - dx});
  height = std::min({height, src.height - sy, dst.height - dy});
  return width > 0 && height > 0;
}

// T is the pixel type, and pitch counts pixels of that type. The rectangle must already have been
// cut by clip_copy, since nothing is checked against the buffers here.
template <class T>
void copy_rows(const qvPluginPixels &src, int32_t sx, int32_t sy, const qvPluginPixels &dst, int32_t dx, int32_t dy,
               int32_t width, int32_t height, int32_t mode, uint32_t key) {
  for (int32_t y = 0; y < height; y++) {
    const T *s = static_cast<const T *>(src.pixels) + static_cast<size_t>(sy + y) * src.pitch + sx;
    T *d = static_cast<T *>(dst.pixels) + static_cast<size_t>(dy + y) * dst.pitch + dx;
    for (int32_t x = 0; x < width; x++) {
      // The key is narrowed to the pixel type, so for 16-bit pixels only its low 16 bits are
      // compared.
      if (mode == QV_COPYRECT_MASKED && s[x] == static_cast<T>(key)) continue;
      // Blending is built for 32-bit pixels only, as it takes its weight from the top byte;
      // gfx_copy_rect refuses it for 16-bit formats.
      if constexpr (sizeof(T) == 4) {
        if (mode == QV_COPYRECT_BLEND) {
          const uint32_t a = s[x] >> 24, v = s[x], o = d[x];
          // The result is opaque whatever the target's top byte held; the loop adds the three
          // colour channels.
          uint32_t out = 0xFF000000u;
          for (int shift = 0; shift < 24; shift += 8) {
            // Adding 127 rounds to the nearest value. Source 200 over target 100 with alpha 128 is
            // (25600 + 12700 + 127) / 255 = 150. Alpha 0 gives exactly the target channel and
            // alpha 255 the source channel.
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

// Slot 21: copy, keyed copy or blend between buffers of the same format.
int32_t gfx_copy_rect(const qvPluginPixels *src, int32_t sx, int32_t sy, const qvPluginPixels *dst, int32_t dx,
                      int32_t dy, int32_t width, int32_t height, int32_t mode, uint32_t key) {
  if (src == nullptr || dst == nullptr || src->format != dst->format) return ERR_WRONGUSAGE;
  // A rectangle wholly outside either buffer is a success with nothing to copy.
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
int32_t gfx_fill_rect(const qvPluginPixels *dst, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t argb) {
  if (dst == nullptr) return ERR_WRONGUSAGE;
  qvPluginPixels one = {nullptr, 0, INT32_MAX, INT32_MAX, dst->format};
  int32_t sx = 0, sy = 0;
  if (!clip_copy(one, sx, sy, *dst, x, y, width, height)) return 0;
  const uint32_t pixel = gfx_argb_to_pixel(argb, dst->format, true);
  const int bytes = gfx_format_bytes(dst->format);
  for (int32_t row = 0; row < height; row++) {
    // The pitch counts pixels, so the byte size is applied last: row 2, pitch 100, x 5 at 2 bytes
    // per pixel starts at byte 410.
    auto *line = static_cast<uint8_t *>(dst->pixels) + (static_cast<size_t>(y + row) * dst->pitch + x) * bytes;
    for (int32_t col = 0; col < width; col++) {
      if (bytes == 4) reinterpret_cast<uint32_t *>(line)[col] = pixel;
      if (bytes == 2) reinterpret_cast<uint16_t *>(line)[col] = static_cast<uint16_t>(pixel);
    }
  }
  // For other pixel sizes the loops above wrote nothing, and the call reports an error.
  return bytes == 4 || bytes == 2 ? 0 : ERR_WRONGUSAGE;
}

uint32_t gfx_argb_to_format(uint32_t argb, int32_t format) { return gfx_argb_to_pixel(argb, format, true); }
uint32_t gfx_format_to_argb(uint32_t pixel, int32_t format) { return gfx_pixel_to_argb(pixel, format, true); }

int32_t gfx_free_brush(int32_t id, void *handle) {
  return brush_free_by_id(rt_main_state(), qvObjectRef{id, handle}, true);
}

// Slot 31: a filled polygon of (x, y) pixel pairs in the target buffer of
// tag 2, through the draw library's rasteriser.
int32_t gfx_fill_polygon(const int32_t *points, int32_t count, uint32_t colour, uint32_t flags, const qvTagItem *tags) {
  const qvTagItem *target = rt_find_tag(tags, QV_POLYTAG_TARGET);
  // Fewer than three points enclose no area, and the target buffer has no default.
  if (points == nullptr || count < 3 || target == nullptr || target->value == 0) return ERR_WRONGUSAGE;
  const auto *buffer = reinterpret_cast<const qvPluginPixels *>(target->value);
  std::vector<qvPointD> fixed(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; i++) {
    // The rasteriser takes coordinates in units of 1/65536 pixel, so pixel 3 becomes 196608. The
    // product is formed as a double and cannot overflow an int32_t.
    fixed[i] = {points[2 * i] * 65536.0, points[2 * i + 1] * 65536.0};
  }
  qvRasterLocked locked = {};
  locked.pixels = buffer->pixels;
  locked.pitch = buffer->pitch;
  locked.format = buffer->format;
  locked.bytes_per_pixel = gfx_format_bytes(buffer->format);
  locked.width = buffer->width;
  locked.height = buffer->height;
  qvRasterJob job{};
  job.width = buffer->width;
  job.height = buffer->height;
  // The job only borrows the points and the locked record; both are locals and must outlive the
  // call to draw_rasterize.
  job.points = fixed.data();
  job.point_count = count;
  job.colour = colour;
  job.filled = true;
  // Bit 0 of flags asks for smooth edges.
  job.antialias = (flags & 0x1) != 0;
  job.locked = &locked;
  return draw_rasterize(job);
}

// Slot 36: ARGB pixels saved in an image format. Tags: 1 quality (90),
// 2 depth (32), 3 palette, 4 transparent colour.
int32_t gfx_save_picture(const char *file, const uint32_t *pixels, int32_t width, int32_t height, int32_t format,
                         const qvTagItem *tags) {
  if (file == nullptr || pixels == nullptr || width < 1 || height < 1) return ERR_WRONGUSAGE;
  qvSaveFormatCall call{};
  call.format = format;
  call.argb = pixels;
  call.width = width;
  call.height = height;
  call.file = file;
  call.quality = static_cast<int32_t>(rt_get_tag_value(tags, 1, 90));
  call.depth = static_cast<int32_t>(rt_get_tag_value(tags, 2, 32));
  call.palette = reinterpret_cast<const uint32_t *>(rt_get_tag_value(tags, 3, 0));
  const qvTagItem *transparent = rt_find_tag(tags, 4);
  // -1 means that no transparent colour was given; a tag holding 0 still passes 0 on.
  call.fill_or_pen = transparent != nullptr ? static_cast<int32_t>(transparent->value) : -1;
  // The alpha channel is used at depth 32, which is also the default; asking for 24 drops it.
  call.alpha = call.depth == 32;
  return gfx_save_image_format(call);
}

// Slots into services this program does not offer plugins: brush arrays,
// listeners' settings, brushes from pixel data, tag fills and
// lines, bitmap arrays and attributes, object brushes,
// palette reduction, scaling and special coordinates.
intptr_t gfx_none(void) { return 0; }
// For slots whose result is an error code. gfx_none serves those whose 0 reads as no handle or no
// result.
int32_t gfx_refused(void) { return ERR_WRONGUSAGE; }

// An entry's position is its slot number, which plugins call by. Unoffered services therefore keep
// a placeholder, and removing or inserting an entry would shift every slot after it.
const void *const kTable[] = {
    host_slot(gfx_probe_picture),
    host_slot(gfx_load_picture),
    host_slot(plugin_image_pixels),
    host_slot(plugin_image_release),
    host_slot(gfx_lock_brush),
    host_slot(gfx_unlock_brush),
    host_slot(gfx_none),  // 6 a brush as ARGB
    host_slot(gfx_none),  // 7 free that array
    host_slot(gfx_add_listener),
    host_slot(disp_remove_listener),
    host_slot(gfx_refresh_listener_display),
    host_slot(gfx_refused),  // 11 change a listener
    host_slot(gfx_none),     // 12 brush from pixel data
    host_slot(gfx_set_display_adapter),
    host_slot(icon_copy_app_images),
    host_slot(icon_free_images),
    host_slot(gfx_lock_bitmap),
    host_slot(gfx_unlock_bitmap),
    host_slot(disp_get_window_attrs),
    host_slot(gfx_refresh_display_id),
    host_slot(gfx_find_display),
    host_slot(gfx_copy_rect),
    host_slot(gfx_fill_rect),
    host_slot(gfx_refused),  // 23 fill with tags
    host_slot(gfx_refused),  // 24 line
    host_slot(gfx_none),     // 25 bitmap parts as ARGB
    host_slot(gfx_none),     // 26 bitmap attribute
    host_slot(gfx_argb_to_format),
    host_slot(gfx_format_to_argb),
    host_slot(gfx_free_brush),
    host_slot(gfx_none),  // 30 the brush of an object
    host_slot(gfx_fill_polygon),
    host_slot(icon_get_images),
    host_slot(icon_get_scaled_image),
    host_slot(icon_free_image),
    host_slot(gfx_none),  // 35 scale pixels
    host_slot(gfx_save_picture),
    host_slot(gfx_none),  // 37 reduce to a palette
    host_slot(gfx_none),  // 38 special coordinates
};
// Catches a missing or extra entry at build time, but not two entries in the wrong order.
static_assert(std::size(kTable) == QV_GRAPHICS_TABLE_SLOTS);

}  // namespace

// The table is constant and has static storage, so the pointer stays valid while the program runs.
const void *const *host_graphics_table(void) { return kTable; }
