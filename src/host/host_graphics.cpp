// Table 3, graphics: pictures through the back ends, brushes, displays,
// bitmap locks and icons for plugins; the slots on the plugins' own pixel
// buffers are in host_pixels.cpp.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "display/window/display.h"
#include "display/window/display_geometry.h"
#include "display/window/display_route.h"
#include "gfx/image/image_scale.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "host/host_graphics.h"
#include "host/host_tables.h"
#include "icons/icon_app.h"
#include "icons/icon_file.h"
#include "libs/brush/brush.h"
#include "libs/brush/brush_make.h"
#include "media/pictures/picture_load.h"
#include "media/pictures/picture_save.h"
#include "platform/os/os_thread.h"
#include "platform/x11/x11_window.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/registry.h"
#include "runtime/registry/tag_item.h"
#include "shapes/raster.h"
#include "vm/vm_number.h"

namespace {

// Slot 0: width, height and the depth of a picture the built-in readers know.
int gfx_probe_picture(const char *file, int32_t *out_width, int32_t *out_height, int32_t *out_depth) {
  // Each output pointer is optional. On failure none of them is written, so the caller's variables
  // keep their old values.
  qvPictureFacts facts = {};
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
  // The whole list is walked up to the terminating tag 0, so when a tag appears twice the later
  // value wins. A scale that fails the check ends the call at once, before any file is opened.
  for (const qvTagItem *t = tags; t != nullptr && t->tag != 0; ++t) {
    if (t->tag == QV_LOADTAG_RAW_ARGB) raw = t->value != 0;
    if (t->tag == QV_LOADTAG_LOADERS && t->value != 0) request.loaders = reinterpret_cast<const char *>(t->value);
    if (t->tag == QV_LOADTAG_SCALE) {
      double scale;
      // The tag value carries the bit pattern of a double rather than a pointer to one, so it is
      // copied bytewise; a cast would convert the integer instead.
      std::memcpy(&scale, &t->value, sizeof scale);
      // Written as a negated comparison so that NaN is refused together with zero and negative
      // scales.
      if (!(scale > 0)) {
        if (out_error != nullptr) *out_error = ERR_WRONGUSAGE;
        return nullptr;
      }
      request.scale = scale;
    }
  }
  qvImageSource *source = nullptr;
  int32_t width = 0, height = 0, pitch = 0, vector = 0;
  int32_t rc = file != nullptr ? picture_load_by_plugin(file, &request, &source, &width, &height, &pitch, &vector)
                               : ERR_WRONGUSAGE;
  if (out_error != nullptr) *out_error = rc;
  if (rc != 0) return nullptr;
  // Read after the load, because has_alpha starts at zero in the cleared request and only the load
  // can raise it. The result decides both the fourth byte below and what out_alpha reports.
  const bool alpha = (request.flags & PICREQ_ALPHA) != 0 && request.has_alpha != 0;
  uint32_t *pixels = plugin_image_pixels(source);
  if (!raw) {
    // In place: every ARGB word becomes its R, G, B, A bytes.
    const int32_t row = pitch > 0 ? pitch : width;
    // The pitch counts pixels here, not bytes, because it is added to a uint32_t pointer. A pitch
    // of zero or less falls back to the width, which means tightly packed rows.
    for (int32_t y = 0; y < height; y++) {
      uint32_t *p = pixels + static_cast<size_t>(y) * static_cast<size_t>(row);
      for (int32_t x = 0; x < width; x++) {
        const uint32_t v = p[x];
        // The word 0x80FF4020 becomes the bytes FF, 40, 20, 80. Shifting makes the memory order
        // the same on any byte order. Without alpha the last byte is forced to 255, whatever the
        // word held there; raw mode skips this, so its top byte arrives unchanged.
        const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v),
                                  alpha ? static_cast<uint8_t>(v >> 24) : uint8_t{255}};
        std::memcpy(&p[x], bytes, 4);
      }
    }
  }
  if (out_width != nullptr) *out_width = width;
  if (out_height != nullptr) *out_height = height;
  if (out_alpha != nullptr) *out_alpha = alpha ? 1 : 0;
  return source;
}

// Slot 4: the brush's RGB bitmap (palette pixels with tag 2) and its alpha
// channel or mask, locked for writing (reading with tag 1).
struct qvHostBrushLock {
  // The lock on the colour or palette pixels; it is held for as long as the record exists.
  qvBitmapLock pixels;
  // The lock on the alpha channel or mask. It stays zeroed when the brush has neither, and
  // gfx_unlock_brush tells that case by its zero handle.
  qvBitmapLock plane;
};

// Takes one or two bitmap locks and answers the address of the heap record that holds them, or 0
// on failure with no lock left behind. The caller must give a nonzero answer back to
// gfx_unlock_brush exactly once.
intptr_t gfx_lock_brush(int32_t id, void *handle, const qvTagItem *tags, qvPluginBrushLock *out) {
  qvBrush *brush = nullptr;
  if (out == nullptr || brush_get(qvObjectRef{id, handle}, 0, &brush) != 0) return 0;
  const qvTagItem *read = rt_find_tag(tags, 1), *pens = rt_find_tag(tags, 2);
  const int flags = read != nullptr && read->value != 0 ? BMP_LOCK_READ : 0;
  qvBitmap *image = pens != nullptr && pens->value != 0 ? brush->image.pixels : brush->image.rgb;
  // Alpha goes before the mask when a brush has both; plane_is_alpha below tells the plugin which
  // one it received.
  qvBitmap *plane = brush->image.alpha != nullptr ? brush->image.alpha : brush->image.mask;
  auto *lock = new (std::nothrow) qvHostBrushLock{};
  // The three failures share one exit: a failed allocation, a brush without the requested kind of
  // pixels, and a refused lock. Deleting a null record is harmless, and no lock is held yet at
  // this point.
  if (lock == nullptr || image == nullptr || bmp_lock(image, flags, &lock->pixels) == 0) {
    delete lock;
    return 0;
  }
  // The first lock is already held here, so it must be undone before leaving, or the bitmap would
  // stay locked with nobody holding the record.
  if (plane != nullptr && bmp_lock(plane, flags, &lock->plane) == 0) {
    bmp_unlock(&lock->pixels);
    delete lock;
    return 0;
  }
  *out = {};
  // The plugin's structure is filled only now that both locks are held, so a failed call leaves it
  // untouched. With no plane, its pointer and pitch come from the zeroed lock.
  out->pixels = lock->pixels.pixels;
  out->pitch = lock->pixels.pitch;
  out->format = lock->pixels.format;
  out->bytes_per_pixel = lock->pixels.bytes_per_pixel;
  out->plane = lock->plane.pixels;
  out->plane_pitch = lock->plane.pitch;
  out->plane_is_alpha = brush->image.alpha != nullptr ? 1 : 0;
  // Without tag 3 the depth keeps the cleared value from above.
  if (rt_find_tag(tags, 3) != nullptr) out->depth = brush->image.depth;
  return reinterpret_cast<intptr_t>(lock);
}

// Undoes gfx_lock_brush in reverse order, the plane first and then the pixels, and frees the
// record. The handle is dead afterwards; 0 is accepted and ignored.
void gfx_unlock_brush(intptr_t handle) {
  auto *lock = reinterpret_cast<qvHostBrushLock *>(handle);
  if (lock == nullptr) return;
  if (lock->plane.handle != 0) bmp_unlock(&lock->plane);
  bmp_unlock(&lock->pixels);
  delete lock;
}

// Slot 6: the brush as a new ARGB array, scaled by the desktop's factor
// with flag 1 of tag 4.
uint32_t *gfx_brush_argb(int32_t id, void *handle, const qvTagItem *tags) {
  qvBrush *b = nullptr;
  if (brush_get(qvObjectRef{id, handle}, 0, &b) != 0) return nullptr;
  // A transparent pen has meaning only where palette pixels exist, so a brush with RGB pixels
  // alone is never treated as keyed, even if it has a transparent colour set.
  const bool keyed_pens = b->image.pixels != nullptr && b->transparent != BRUSH_NO_TRANSPARENT;
  uint32_t *argb = bmp_to_argb_array(b->image.rgb, 0, 0, b->image.width, b->image.height, b->image.mask, b->image.alpha,
                                     b->image.pixels, b->image.palette,
                                     keyed_pens ? static_cast<int>(b->transparent) : -1, -1, BMP_LOCK_READ);
  if (argb == nullptr) return nullptr;
  int32_t width = b->image.width, height = b->image.height;
  const uintptr_t flags = rt_get_tag_value(tags, QV_BRUSHARGB_FLAGS, 0);
  if ((flags & QV_BRUSHARGB_SYSTEM_SCALE) != 0) {
    const double scale = x11_get_system_scale();
    // Adding 0.5 rounds to the nearest pixel: a width of 33 at a factor of 1.5 gives 49.5 + 0.5 =
    // 50. The lower bound of 1 keeps a small brush from vanishing at factors below one.
    const int32_t w = std::max(1, vm_double_to_int32(width * scale + 0.5));
    const int32_t h = std::max(1, vm_double_to_int32(height * scale + 0.5));
    if (w != width || h != height) {
      void *scaled = gfx_scale_pixels(argb, 0, 0, width, height, nullptr, 0, 0, w, h, width, 0, 10,
                                      (flags & QV_BRUSHARGB_SMOOTH) != 0);
      // The unscaled array is freed before the result is tested, so a failed scaling leaks nothing
      // and simply answers null.
      os_free(argb);
      if (scaled == nullptr) return nullptr;
      argb = static_cast<uint32_t *>(scaled);
      width = w;
      height = h;
    }
  }
  // Opaque is reported only when none of the three sources of transparency exists: no mask, no
  // alpha channel and no keyed pen. It does not look at the pixel values, so a brush with a fully
  // solid alpha channel still answers 0.
  const int32_t opaque = b->image.mask == nullptr && b->image.alpha == nullptr && !keyed_pens ? 1 : 0;
  const uint32_t outs[] = {QV_BRUSHARGB_WIDTH, QV_BRUSHARGB_HEIGHT, QV_BRUSHARGB_OPAQUE};
  // Width and height are those of the returned array, after any scaling, and so may differ from
  // the size of the brush itself.
  const int32_t values[] = {width, height, opaque};
  // Each of these tags holds the address of an int32_t. A missing tag reads as 0 and its output is
  // skipped.
  for (int i = 0; i < 3; i++)
    if (auto *out = reinterpret_cast<int32_t *>(rt_get_tag_value(tags, outs[i], 0))) *out = values[i];
  return argb;
}

// Slot 12: a brush from the plugin's pixels, or drawn by its callback.
int32_t gfx_brush_from_pixels(int32_t id, void **handle, int32_t width, int32_t height, const qvTagItem *tags) {
  // The size is checked at four bytes per pixel even for palette input, which needs only one.
  if (width < 1 || height < 1 || !bmp_size_fits(width, height, 4)) return ERR_WRONGUSAGE;
  qvBrushImageDesc desc{};
  desc.flags = static_cast<uint32_t>(rt_get_tag_value(tags, QV_BRUSHPIX_FLAGS, 0));
  const bool pens = (desc.flags & QV_BRUSHPIX_PALETTE) != 0;
  desc.pixels = reinterpret_cast<const void *>(rt_get_tag_value(tags, QV_BRUSHPIX_PIXELS, 0));
  desc.pitch = static_cast<intptr_t>(rt_get_tag_value(tags, QV_BRUSHPIX_PITCH, 0));
  // The pitch is in bytes, and leaving it out means packed rows: a width of 100 gives 100 for
  // palette pixels and 400 for ARGB.
  if (desc.pitch == 0) desc.pitch = static_cast<intptr_t>(width) * (pens ? 1 : 4);
  desc.transparent = static_cast<uint32_t>(rt_get_tag_value(tags, QV_BRUSHPIX_TRANSPARENT_COLOR, 0));
  desc.render = reinterpret_cast<qvSourceRenderFn>(rt_get_tag_value(tags, QV_BRUSHPIX_RENDER, 0));
  desc.user = reinterpret_cast<void *>(rt_get_tag_value(tags, QV_BRUSHPIX_USER, 0));
  desc.free = reinterpret_cast<qvSourceFreeFn>(rt_get_tag_value(tags, QV_BRUSHPIX_FREE, 0));
  // The natural size defaults to the requested size, so a plugin names it only when its source has
  // a different one.
  desc.natural_width = static_cast<int32_t>(rt_get_tag_value(tags, QV_BRUSHPIX_NATURAL_WIDTH, width));
  desc.natural_height = static_cast<int32_t>(rt_get_tag_value(tags, QV_BRUSHPIX_NATURAL_HEIGHT, height));
  desc.depth = static_cast<int32_t>(rt_get_tag_value(tags, QV_BRUSHPIX_DEPTH, 8));
  desc.palette = reinterpret_cast<const uint32_t *>(rt_get_tag_value(tags, QV_BRUSHPIX_PALETTE_WORDS, 0));
  const intptr_t row = static_cast<intptr_t>(width) * (pens ? 1 : 4);
  // The pitch must cover a full row, which also refuses negative pitches. Palette input needs its
  // colour table and a depth from 1 to 8, and a vector brush needs a callback to draw it.
  if (desc.pitch < row || (pens && (desc.palette == nullptr || desc.depth < 1 || desc.depth > 8)) ||
      ((desc.flags & QV_BRUSHPIX_VECTOR) != 0 && desc.render == nullptr))
    return ERR_WRONGUSAGE;
  // The plugin's flag word is handed on unchanged, so the public bits and the internal ones must
  // be equal. Changing one side alone stops the build here.
  static_assert(QV_BRUSHPIX_ALPHA == BRUSHDESC_ALPHA && QV_BRUSHPIX_TRANSPARENT == BRUSHDESC_TRANSPARENT &&
                QV_BRUSHPIX_VECTOR == BRUSHDESC_VECTOR && QV_BRUSHPIX_PALETTE == BRUSHDESC_PALETTE);
  // The address of the caller's handle variable goes into the reference just as a non-null mark
  // that a handle is wanted. The real handle is read back from the reference on success; on
  // failure the caller's variable is left alone.
  qvObjectRef ref{id, handle != nullptr ? static_cast<void *>(handle) : nullptr};
  const int32_t rc = brush_from_image_desc(rt_main_state(), &ref, desc, width, height);
  if (rc == 0 && handle != nullptr) *handle = ref.handle;
  return rc;
}

// Slot 30: the brush that slot 12 made with this object as the user data
// of its drawing callback.
void *gfx_object_brush(const void *object, int32_t *out_id, void **out_handle) {
  if (object == nullptr) return nullptr;
  for (qvBrush &b : rt_objects(brush_first())) {
    // Detached brushes and those without a drawing callback are passed over before the comparison,
    // so an object that merely supplies pixels is not found. The first match in list order wins.
    if (b.detached != 0 || b.source == nullptr || b.source->render == nullptr || b.source->handle != object) continue;
    if (out_id != nullptr) *out_id = b.header.id;
    if (out_handle != nullptr) *out_handle = b.header.handle;
    return &b;
  }
  return nullptr;
}

// Slots 8 and 10: listeners of the display with this id or handle.
qvDisplayListener *gfx_add_listener(int32_t id, void *handle, qvDisplayListenerFn callback, void *user_data,
                                    const qvTagItem *tags) {
  qvDisplay *display = nullptr;
  if (callback == nullptr || disp_find(qvObjectRef{id, handle}, &display) != 0) return nullptr;
  return disp_add_listener(display, callback, user_data, tags, 0);
}

int32_t gfx_refresh_listener_display(qvDisplayListener *listener) {
  // The display is looked up from the listener on each call, and a null listener and one without a
  // display end in the same error.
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
  // The field order matters twice: plugins read the record by layout, and gfx_lock_bitmap fills it
  // by position.
  void *pixels;
  int32_t pitch, format, bytes_per_pixel, width, height;
};

// The handle is the address of a plain qvBitmapLock, not of a qvHostBrushLock, so it must go to
// gfx_unlock_bitmap; the two unlock slots cannot stand in for each other.
intptr_t gfx_lock_bitmap(void *bitmap, const qvTagItem *tags, qvHostBitmapLock *out) {
  if (bitmap == nullptr || out == nullptr) return 0;
  const qvTagItem *read = rt_find_tag(tags, 1);
  auto *lock = new (std::nothrow) qvBitmapLock{};
  if (lock == nullptr) return 0;
  // The lock is always raw; tag 1 with a nonzero value adds the read flag. On failure the record
  // is freed and the caller's structure is not written.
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
  // A display that has no window answers with its own address, so null is left to mean that no
  // display was found.
  return display->x11.window != nullptr ? static_cast<void *>(display->x11.window) : static_cast<void *>(display);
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
  // Fewer than three points enclose no area, and there is no default target, so both are usage
  // errors.
  if (points == nullptr || count < 3 || target == nullptr || target->value == 0) return ERR_WRONGUSAGE;
  const auto *buffer = reinterpret_cast<const qvPluginPixels *>(target->value);
  std::vector<qvPointD> fixed(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; i++) {
    // Pixel coordinates are scaled by 65536 for the rasteriser: x = 10 becomes 655360.0. Point 1
    // comes from array elements 2 and 3. Multiplying by a double also avoids the overflow that a
    // large int32_t would cause.
    fixed[i] = {points[2 * i] * 65536.0, points[2 * i + 1] * 65536.0};
  }
  qvRasterLocked locked = {};
  locked.pixels = buffer->pixels;
  locked.pitch = buffer->pitch;
  locked.format = buffer->format;
  // The pixel size is derived from the format, since the plugin's buffer is not asked for it.
  locked.bytes_per_pixel = gfx_format_bytes(buffer->format);
  locked.width = buffer->width;
  locked.height = buffer->height;
  qvRasterJob job{};
  job.width = buffer->width;
  job.height = buffer->height;
  // The job only points at the vector and at the lock record below, so both must stay alive until
  // draw_rasterize returns.
  job.points = fixed.data();
  job.point_count = count;
  job.colour = colour;
  job.filled = true;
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
  call.image.width = width;
  call.image.height = height;
  call.file = file;
  call.quality = static_cast<int32_t>(rt_get_tag_value(tags, 1, 90));
  call.image.depth = static_cast<int32_t>(rt_get_tag_value(tags, 2, 32));
  call.image.palette = reinterpret_cast<uint32_t *>(rt_get_tag_value(tags, 3, 0));
  const qvTagItem *transparent = rt_find_tag(tags, 4);
  // The tag is searched for rather than read with a default, so that a transparent colour of 0
  // stays distinct from none, which is passed as -1.
  call.fill_or_pen = transparent != nullptr ? static_cast<int32_t>(transparent->value) : -1;
  // Alpha is saved only at depth 32, which is also the default; a plugin that asks for 24 gets a
  // picture without it.
  call.alpha = call.image.depth == 32;
  return gfx_save_image_format(call);
}

// The position in this array is the slot number plugins call by, so gfx_fill_polygon must stay at
// 31 and gfx_save_picture at 36. Inserting or reordering entries would send plugins to the wrong
// function.
const void *const kTable[] = {
    host_slot(gfx_probe_picture),
    host_slot(gfx_load_picture),
    host_slot(plugin_image_pixels),
    host_slot(plugin_image_release),
    host_slot(gfx_lock_brush),
    host_slot(gfx_unlock_brush),
    host_slot(gfx_brush_argb),
    host_slot(host_free_array),
    host_slot(gfx_add_listener),
    host_slot(disp_remove_listener),
    host_slot(gfx_refresh_listener_display),
    host_slot(disp_satellite_resize),
    host_slot(gfx_brush_from_pixels),
    host_slot(gfx_set_display_adapter),
    host_slot(icon_copy_app_images),
    host_slot(icon_free_images),
    host_slot(gfx_lock_bitmap),
    host_slot(gfx_unlock_bitmap),
    host_slot(disp_get_window_attrs),
    host_slot(gfx_refresh_display_id),
    host_slot(gfx_find_display),
    host_slot(host_copy_rect),
    host_slot(host_fill_rect),
    host_slot(host_fill_rect_tags),
    host_slot(host_line),
    host_slot(host_bitmap_argb),
    host_slot(host_bitmap_attr),
    host_slot(gfx_argb_to_format),
    host_slot(gfx_format_to_argb),
    host_slot(gfx_free_brush),
    host_slot(gfx_object_brush),
    host_slot(gfx_fill_polygon),
    host_slot(icon_get_images),
    host_slot(icon_get_scaled_image),
    host_slot(icon_free_image),
    host_slot(host_scale_pixels),
    host_slot(gfx_save_picture),
    host_slot(host_reduce_to_palette),
    host_slot(host_special_coordinate),
};
// This catches a missing or extra entry, but not two entries that were swapped.
static_assert(std::size(kTable) == QV_GRAPHICS_TABLE_SLOTS);

}  // namespace

const void *const *host_graphics_table(void) { return kTable; }
