#include "display/window/display_present.h"

#include "display/window/display_mailbox.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "display/pictures/bgpic.h"
#include "display/window/bgpic_display.h"
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "display/window/display_route.h"
#include "gfx/filters/colour_filters.h"
#include "gfx/image/image_scale.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/masks.h"
#include "platform/x11/x11_draw.h"
#include "quorvanta/error_codes.h"

namespace {

// The software-scaled copy, kept by size for every display.
struct qvScaledCache {
  qvImage image{};  // its RGB pixels or palette pixels, whichever was asked for last
  int32_t allocations = 0;
};
qvScaledCache cache;

// What the pump looks at each pass: the attached mailboxes (main thread
// only), and the mark that some display's list of pending updates may have
// grown since the pump last walked them (set by the queuing threads after
// they link an update).
struct qvPumpState {
  qvFrameMailbox *mailboxes = nullptr;
  std::atomic<bool> queued{false};
};
qvPumpState pump;

// A rectangle of a picture: RGB, or palette pixels when the image has no
// RGB pixels. The image's planes are lent.
struct qvPresented {
  qvImage image;
  int32_t sx, sy, dx, dy, width, height;
};

// The palette pixels of the rectangle's picture with the palette they are
// shown through.
qvImage pens_of(const qvPresented &p, const uint32_t *palette) {
  qvImage pens = img_of_planes(nullptr, p.image.pixels, nullptr, nullptr);
  pens.palette = const_cast<uint32_t *>(palette);
  return pens;
}

int32_t picture_width(const qvPresented &p) {
  return p.image.rgb != nullptr ? p.image.rgb->width : p.image.pixels->width;
}
int32_t picture_height(const qvPresented &p) {
  return p.image.rgb != nullptr ? p.image.rgb->height : p.image.pixels->height;
}

uintptr_t handle_of(const qvBitmap *bitmap) {
  return bitmap != nullptr ? reinterpret_cast<uintptr_t>(bmp_get_handle(bitmap)) : 0;
}

// Makes the cache hold a bitmap of the size (of the source's kind): false
// when the allocation fails.
bool cache_fit(int32_t width, int32_t height, bool palette) {
  if (cache.image.width != width || cache.image.height != height) img_free(&cache.image);
  qvBitmap *&slot = palette ? cache.image.pixels : cache.image.rgb;
  if (slot != nullptr) return true;
  slot = palette ? bmp_alloc_palette(width, height, 0) : bmp_alloc_rgb(width, height, 0, nullptr);
  if (slot == nullptr) return false;
  cache.image.width = width;
  cache.image.height = height;
  cache.allocations++;
  return true;
}

// The whole picture scaled into the cache; false when nothing can be shown.
bool make_scaled_copy(const qvPresented &from, qvDisplay *display, int32_t width, int32_t height, qvPresented *out) {
  const bool palette = from.image.rgb == nullptr;
  if (!cache_fit(width, height, palette)) return false;
  // Only the plane of the source's kind is scaled into, and shown.
  const qvImage into =
      img_of_planes(palette ? nullptr : cache.image.rgb, palette ? cache.image.pixels : nullptr, nullptr, nullptr);
  if (gfx_scale_image(from.image, 0, 0, &into, picture_width(from), picture_height(from), width, height,
                      display->x11.smooth_scale != 0, display, nullptr) != 0)
    return false;
  *out = qvPresented{into, 0, 0, 0, 0, width, height};
  return true;
}

// What one present tells the satellites, and what a satellite's block holds
// locked until its call returns.
struct qvSatelliteContext {
  qvPresented caller;
  qvPresented window;
  const uint32_t *palette;
  int32_t pen;
  qvSatellitePresent block;
  qvBitmapLock lock;
  intptr_t plane;
  qvImage converted;
  const uint8_t *overlay;
  int32_t overlay_pitch;
};

void fill_rgb(qvSatelliteContext &c, qvBitmap *bitmap, int32_t sx, int32_t sy) {
  c.block.src_x = sx;
  c.block.src_y = sy;
  if (gfx_adapter_has(QV_ADAPTER_OWNS_BITMAPS)) {
    c.block.kind = 3;
    c.block.pixels = reinterpret_cast<uintptr_t>(bmp_get_handle(bitmap));
  } else if (bitmap->video != 0 && bitmap->prepared == 0) {
    c.block.kind = 2;
    c.block.pixels = reinterpret_cast<uintptr_t>(bmp_get_handle(bitmap));
  } else if (bmp_lock(bitmap, BMP_LOCK_READ, &c.lock) != 0) {
    c.block.kind = 1;
    c.block.pixels = reinterpret_cast<uintptr_t>(c.lock.pixels);
    c.block.pitch = c.lock.pitch;
    c.block.format = c.lock.format;
  }
}

const void *make_satellite_block(qvDisplayListener *l, void *context) {
  auto &c = *static_cast<qvSatelliteContext *>(context);
  const qvPresented &p = l->want_unscaled != 0 ? c.caller : c.window;
  c.block = qvSatellitePresent{};
  c.block.overlay_mask = reinterpret_cast<uintptr_t>(c.overlay);
  c.block.overlay_pitch = c.overlay_pitch;
  c.block.width = picture_width(p);
  c.block.height = picture_height(p);
  c.block.dst_x = p.dx;
  c.block.dst_y = p.dy;
  c.block.update_width = p.width;
  c.block.update_height = p.height;
  if (p.image.rgb != nullptr) {
    fill_rgb(c, p.image.rgb, p.sx, p.sy);
  } else if (l->want_pixels != 0) {
    c.block.palette = c.palette;
    c.block.src_x = p.sx;
    c.block.src_y = p.sy;
    if (gfx_adapter_has(QV_ADAPTER_OWNS_BITMAPS)) {
      c.block.kind = 3;
      c.block.pixels = reinterpret_cast<uintptr_t>(bmp_get_handle(p.image.pixels));
    } else {
      uint8_t *data = nullptr;
      int row_bytes = 0;
      c.plane = bmp_lock_plane(p.image.pixels, &data, &row_bytes, false);
      c.block.kind = 4;
      c.block.pixels = reinterpret_cast<uintptr_t>(data);
      c.block.pitch = row_bytes;
      c.block.format = 14;
    }
  } else if (gfx_palette_to_rgb(pens_of(p, c.palette), p.sx, p.sy, p.width, p.height, -1, false, &c.converted) == 0) {
    // The converted bitmap holds only the rectangle.
    c.block.palette = c.palette;
    fill_rgb(c, c.converted.rgb, 0, 0);
  }
  return &c.block;
}

void release_satellite_block(void *context) {
  auto &c = *static_cast<qvSatelliteContext *>(context);
  if (c.lock.handle != 0) bmp_unlock(&c.lock);
  c.lock = qvBitmapLock{};
  if (c.plane != 0) bmp_unlock_plane(c.plane);
  c.plane = 0;
  img_free(&c.converted);
}

void driver_blit(const qvPresented &p, qvDisplay *display, const uint32_t *palette, uint32_t options) {
  if (p.image.rgb != nullptr) {
    x11_blt_bitmap(p.image.rgb, p.sx, p.sy, display, p.dx, p.dy, p.width, p.height, 0, 0, nullptr, nullptr,
                   static_cast<int>(options));
    return;
  }
  qvScopedPlane plane(p.image.pixels, false);
  if (plane.handle == 0) return;
  const qvX11Plane x11_plane{plane.data, p.image.pixels->width, p.image.pixels->height, plane.row_bytes};
  x11_blt_bitmap(nullptr, p.sx, p.sy, display, p.dx, p.dy, p.width, p.height, 0, 0, &x11_plane, palette,
                 static_cast<int>(options));
}

// The adapter's block gets the matrix in a 48-byte block of its own: four
// doubles and 16 zero bytes.
struct qvTransformBlock {
  double words[6];
};

void fill_transform(qvBltBitMapBlock &block, const qvPresentTransform *transform, qvTransformBlock *matrix) {
  if (transform == nullptr) {
    block.transform_word = -1;
    return;
  }
  *matrix = qvTransformBlock{
      {transform->matrix[0], transform->matrix[1], transform->matrix[2], transform->matrix[3], 0.0, 0.0}};
  block.transform = matrix->words;
  block.transform_value = transform->value;
  std::memcpy(block.transform_bytes, transform->bytes, sizeof(block.transform_bytes));
  block.transform_word = transform->extra;
}

int32_t adapter_blit(const qvPresented &p, qvDisplay *display, int32_t scaled_width, int32_t scaled_height,
                     uint32_t options, qvBitmap *mask, qvBitmap *alpha, const uint32_t *palette, int32_t pen,
                     const qvPresentTransform *transform) {
  qvBltBitMapBlock block{};
  qvTransformBlock matrix{};
  fill_transform(block, transform, &matrix);
  block.src_x = p.sx;
  block.src_y = p.sy;
  block.dst_x = p.dx;
  block.dst_y = p.dy;
  block.width = p.width;
  block.height = p.height;
  block.scaled_width = scaled_width;
  block.scaled_height = scaled_height;
  block.smooth = display->x11.smooth_scale;
  block.mask = handle_of(mask);
  block.alpha = handle_of(alpha);
  uint32_t operation = (options & DISP_PRESENT_SCALED_COPY) != 0 ? QV_BLT_SCALED_COPY : 0;
  qvBitmap *source = p.image.rgb;
  qvImage converted{};
  if (source == nullptr && gfx_adapter_has(QV_ADAPTER_PALETTE_BLIT)) {
    source = p.image.pixels;
    operation |= QV_BLT_PALETTE_SOURCE;
    block.palette = palette;
    block.pen = pen;
  } else if (source == nullptr) {
    if (int rc = gfx_palette_to_rgb(pens_of(p, palette), p.sx, p.sy, p.width, p.height, pen, true, &converted))
      return rc;
    source = converted.rgb;
    block.src_x = block.src_y = 0;
    block.mask = handle_of(converted.mask);
  }
  if (source->video != 0) operation |= QV_BLT_VIDEO_SOURCE;
  const auto rc = static_cast<int32_t>(gfx_adapter_invoke<qvBltBitMapFn>(QVPW_BltBitMap, bmp_get_handle(source),
                                                                         static_cast<void *>(display->x11.window),
                                                                         &block, operation, intptr_t{0}));
  img_free(&converted);
  return rc;
}

bool wants_window_picture(const qvDisplay *display) {
  for (const qvDisplayListener *l = display->listeners; l != nullptr; l = l->next)
    if (l->want_unscaled == 0) return true;
  return false;
}

}  // namespace

int32_t disp_present(qvBitmap *source, int32_t sx, int32_t sy, qvDisplay *display, int32_t dx, int32_t dy,
                     int32_t width, int32_t height, int32_t scaled_width, int32_t scaled_height, uint32_t options,
                     qvBitmap *mask, qvBitmap *alpha, qvBitmap *palette_pixels, const uint32_t *palette, int32_t pen,
                     const qvPresentTransform *transform) {
  const qvPresented caller{img_of_planes(source, source != nullptr ? nullptr : palette_pixels, nullptr, nullptr),
                           sx,
                           sy,
                           dx,
                           dy,
                           width,
                           height};
  if (caller.image.rgb == nullptr && caller.image.pixels == nullptr) return 0;
  // Sprite boxes still to be shown go out first, so that the window takes
  // its updates in the order they were made.
  if (display->sprite_boxes.count != 0)
    if (int32_t rc = disp_settle_sprite_rects(nullptr, display)) return rc;
  ++display->presents;
  if ((options & DISP_PRESENT_DRIVER_ONLY) != 0) {
    driver_blit(caller, display, palette, options);
    return 0;
  }
  const bool satellites = (options & DISP_PRESENT_NO_SATELLITES) == 0 && display->listeners != nullptr;
  const bool has_adapter = gfx_adapter() != nullptr;
  const bool adapter_scales = gfx_adapter_has(DISP_ADAPTER_SCALES);
  const bool open = display->state == DISPSTATE_OPEN;

  qvPresented window = caller;  // what the window shows
  qvPresented presented = caller;
  int32_t block_width = 0, block_height = 0;
  if (scaled_width > 0 && scaled_height > 0) {
    const bool need_copy =
        (has_adapter && !adapter_scales) || (!has_adapter && open) || (satellites && wants_window_picture(display));
    if (need_copy && !make_scaled_copy(caller, display, scaled_width, scaled_height, &window)) return 0;
    if (adapter_scales) {
      block_width = scaled_width;
      block_height = scaled_height;
    } else if (need_copy) {
      presented = window;
      options |= DISP_PRESENT_SCALED_COPY;
      mask = alpha = nullptr;
    }
  }

  int32_t rc = 0;
  if (has_adapter) {
    if (open || (gfx_adapter_has(DISP_ADAPTER_DRAWS_CLOSED) && display->x11.window != nullptr))
      rc = adapter_blit(presented, display, block_width, block_height, options, mask, alpha, palette, pen, transform);
  } else if (display->hard_dbuf == 0) {
    driver_blit(presented, display, palette, options);
  }

  if (satellites) {
    // Where videos play straight on the display, their frames cover the
    // picture in the window.
    qvBitmap *overlay = nullptr;
    if (!has_adapter && (options & DISP_PRESENT_NO_OVERLAY) == 0)
      overlay = disp_services()->media.overlay_mask(display->bgpic, display);
    {
      qvScopedPlane overlay_plane(overlay, false);
      qvSatelliteContext context{
          caller, window, palette, pen, {}, {}, 0, qvImage{}, overlay_plane.data, overlay_plane.row_bytes};
      disp_notify_each(display, DISP_NOTIFY_PRESENT,
                       qvNotifyData{make_satellite_block, release_satellite_block, &context});
    }
    bmp_free_mask(overlay);
  }
  return rc;
}

namespace {

constexpr uint32_t kClippedOptions = DISP_PRESENT_CLIPPED | DISP_PRESENT_NO_OVERLAY;

// A palette display shows the frame through its picture's palette.
[[gnu::noinline]] int32_t present_through_palette(qvBitmap *source, int32_t sx, int32_t sy, qvDisplay *display,
                                                  int32_t dx, int32_t dy, int32_t width, int32_t height) {
  const qvBGPic *pic = display->bgpic;
  qvBitmap *pens = bmp_alloc_palette(width, height, 1);
  if (pens == nullptr) return ERR_ALLOCCHUNKY;
  bmp_update_plane_rect(source, sx, sy, pens, 0, 0, width, height,
                        qvPlaneUpdate{pic->palette, pic->depth, true, true, 0});
  const int32_t rc = disp_present(nullptr, 0, 0, display, dx, dy, width, height, 0, 0, kClippedOptions, nullptr,
                                  nullptr, pens, pic->palette, -1, nullptr);
  bmp_free_palette(pens);
  return rc;
}

// disp_present_clipped, inline in the pump's pass.
inline int32_t present_clipped(qvBitmap *source, int32_t sx, int32_t sy, qvDisplay *display, int32_t dx, int32_t dy,
                               int32_t width, int32_t height) {
  if (display->pic.pixels != nullptr && display->bgpic != nullptr)
    return present_through_palette(source, sx, sy, display, dx, dy, width, height);
  return disp_present(source, sx, sy, display, dx, dy, width, height, 0, 0, kClippedOptions, nullptr, nullptr, nullptr,
                      nullptr, -1, nullptr);
}

}  // namespace

int32_t disp_present_clipped(qvBitmap *source, int32_t sx, int32_t sy, qvDisplay *display, int32_t dx, int32_t dy,
                             int32_t width, int32_t height) {
  return present_clipped(source, sx, sy, display, dx, dy, width, height);
}

void disp_queue_update(qvDisplay *display, qvPendingUpdate *update) {
  update->next = nullptr;
  os_lock_mutex(display->lock);
  auto **tail = reinterpret_cast<qvPendingUpdate **>(&display->pending);
  while (*tail != nullptr) tail = &(*tail)->next;
  __atomic_store_n(tail, update, __ATOMIC_RELEASE);
  os_unlock_mutex(display->lock);
  pump.queued.store(true, std::memory_order_release);
}

namespace {

// Unlinks the owner's updates (display lock held) into a list.
qvPendingUpdate *unlink_owner(qvDisplay *display, const void *owner) {
  qvPendingUpdate *taken = nullptr;
  auto **link = reinterpret_cast<qvPendingUpdate **>(&display->pending);
  while (*link != nullptr) {
    qvPendingUpdate *u = *link;
    if (u->owner == owner) {
      __atomic_store_n(link, u->next, __ATOMIC_RELEASE);
      u->next = taken;
      taken = u;
    } else {
      link = &u->next;
    }
  }
  return taken;
}

void free_updates(qvPendingUpdate *u) {
  while (u != nullptr) {
    qvPendingUpdate *next = u->next;
    img_free(&u->frame);
    std::free(u);
    u = next;
  }
}

}  // namespace

void disp_drop_pending_of(qvDisplay *display, const void *owner) {
  if (display->lock == nullptr) return;
  os_lock_mutex(display->lock);
  qvPendingUpdate *taken = unlink_owner(display, owner);
  os_unlock_mutex(display->lock);
  free_updates(taken);
}

void disp_replace_pending(qvDisplay *display, qvPendingUpdate *update) {
  update->next = nullptr;
  os_lock_mutex(display->lock);
  qvPendingUpdate *taken = unlink_owner(display, update->owner);
  auto **tail = reinterpret_cast<qvPendingUpdate **>(&display->pending);
  while (*tail != nullptr) tail = &(*tail)->next;
  __atomic_store_n(tail, update, __ATOMIC_RELEASE);
  os_unlock_mutex(display->lock);
  pump.queued.store(true, std::memory_order_release);
  free_updates(taken);
}

namespace {

inline int32_t area_width(const qvDisplay *display) {
  return display->x11.width - display->margin_left - display->margin_right;
}
inline int32_t area_height(const qvDisplay *display) {
  return display->x11.height - display->margin_top - display->margin_bottom;
}

// The update's rectangle lies inside its frame and the display's area, as
// the poster fitted it: only a display that shrank since leaves something
// to cut.
inline bool fits_area(const qvDisplay *display, const qvImage &frame, const qvPendingUpdate *u) {
  const int32_t dx = u->x, dy = u->y, width = u->width, height = u->height;
  return (dx | dy) >= 0 && width > 0 && height > 0 && width <= frame.width && height <= frame.height &&
         int64_t{dx} + width <= area_width(display) && int64_t{dy} + height <= area_height(display);
}

int32_t present_update(qvDisplay *display, const qvImage &frame, const qvPendingUpdate *u) {
  if (fits_area(display, frame, u))
    return disp_present_clipped(frame.rgb, 0, 0, display, u->x, u->y, u->width, u->height);
  int32_t sx = 0, sy = 0, dx = u->x, dy = u->y, width = u->width, height = u->height;
  gfx_clip_blit(nullptr, &sx, &sy, &dx, &dy, &width, &height, frame.width, frame.height, area_width(display),
                area_height(display), false);
  if (width <= 0 || height <= 0) return 0;
  return disp_present_clipped(frame.rgb, sx, sy, display, dx, dy, width, height);
}

bool autoscaled(const qvDisplay *display) {
  return display->scale_flags.autoscale != 0 && display->scale_width > 0 && display->scale_height > 0;
}

// An update through a display adapter: the frame is taken out of the node
// when the adapter keeps it.
int32_t flush_to_adapter(qvVmState *L, qvDisplay *display, qvPendingUpdate *u) {
  const qvImage frame = u->frame;
  qvVideoOutput *out = u->video_output;
  if (out != nullptr) {
    // The adapter keeps drawing the video's latest frame.
    img_move(&out->frame, &u->frame);
    out->x = u->x;
    out->y = u->y;
    out->width = u->width;
    out->height = u->height;
    out->layer_path = 0;
  }
  if (autoscaled(display)) {
    qvDisplayTargetScope scope(display);
    if (out != nullptr) out->layer_path = 1;
    const int32_t rc = layer_refresh_display_rect(L, u->x, u->y, u->width, u->height, 16);
    if (out != nullptr) out->layer_path = 0;
    return rc;
  }
  return !img_is_empty(frame) ? present_update(display, frame, u) : 0;
}

// One update; the frame is taken out of the node when something else now
// owns it.
[[gnu::noinline]] int32_t flush_update(qvVmState *L, qvDisplay *display, qvPendingUpdate *u) {
  if (u->target != nullptr) return layer_replace_content(L, display, u->target, &u->frame);
  // Without a video output to keep the frame or a scaled display to redraw
  // through the layers, an adapter presents it as the driver does: the
  // adapter is looked up only when it could make a difference.
  if ((u->video_output != nullptr || autoscaled(display)) && gfx_adapter() != nullptr)
    return flush_to_adapter(L, display, u);
  return !img_is_empty(u->frame) ? present_update(display, u->frame, u) : 0;
}

// A video's frame for the display itself, fitted to its area: what
// flush_update does with it, in the pump's pass without a call of its own.
inline int32_t flush_posted(qvVmState *L, qvDisplay *display, qvPendingUpdate *u) {
  if (u->target == nullptr && u->video_output == nullptr && display->scale_flags.autoscale == 0 &&
      u->frame.rgb != nullptr && fits_area(display, u->frame, u))
    return present_clipped(u->frame.rgb, 0, 0, display, u->x, u->y, u->width, u->height);
  return flush_update(L, display, u);
}

qvPendingUpdate *take_pending(qvDisplay *display) {
  // Most passes find nothing: they look without the lock (the list's links
  // are stored atomically under it).
  if (display->lock == nullptr || __atomic_load_n(&display->pending, __ATOMIC_ACQUIRE) == nullptr) return nullptr;
  os_lock_mutex(display->lock);
  auto *u = static_cast<qvPendingUpdate *>(display->pending);
  __atomic_store_n(&display->pending, nullptr, __ATOMIC_RELEASE);
  os_unlock_mutex(display->lock);
  return u;
}

}  // namespace

// ---------------------------------------------------------------- mailboxes

namespace {

qvPendingUpdate *node_of(uintptr_t word) {
  return reinterpret_cast<qvPendingUpdate *>(word & ~(kMailboxNotTaken | kMailboxGivenBack));
}
uintptr_t word_of(const qvPendingUpdate *node) { return reinterpret_cast<uintptr_t>(node); }

// Main thread, `newer` holds a post: it is the latest, and a post still in
// the middle is older (it was made while `newer` was empty, and `newer` stays
// marked until the pump clears it here): that node goes back unshown.
[[gnu::noinline]] qvPendingUpdate *take_newer(qvFrameMailbox *box) {
  // The middle is read before `newer` is taken: a post the poster makes in
  // the middle once `newer` is empty again is newer than this one.
  const uintptr_t older = box->middle.load(std::memory_order_acquire);
  box->front = node_of(box->newer.exchange(word_of(box->front), std::memory_order_acq_rel));
  if ((older & kMailboxNotTaken) != 0)
    box->middle.store((older & ~kMailboxNotTaken) | kMailboxGivenBack, std::memory_order_release);
  return box->front;
}

// Main thread: takes the latest post not taken yet into `front`, giving the
// last one taken back, and answers it; NULL when there is none.
inline qvPendingUpdate *take_post(qvFrameMailbox *box) {
  // Only the pump clears a mark, so a mark it reads stays until it acts.
  if ((box->newer.load(std::memory_order_relaxed) & kMailboxNotTaken) != 0) return take_newer(box);
  const uintptr_t word = box->middle.load(std::memory_order_acquire);
  if ((word & kMailboxNotTaken) == 0) return nullptr;
  // The poster leaves a marked middle alone: a store hands the last node back.
  box->middle.store(word_of(box->front), std::memory_order_release);
  return box->front = node_of(word);
}

// Walks the attached mailboxes: a mailbox with nothing posted costs two
// loads of one cache line. After an error the posts are taken unshown.
inline int32_t flush_mailboxes(qvVmState *L) {
  int32_t rc = 0;
  for (qvFrameMailbox *box = pump.mailboxes; box != nullptr; box = box->next) {
    if (box->display == nullptr) continue;
    qvPendingUpdate *u = take_post(box);
    if (u != nullptr && rc == 0) rc = flush_posted(L, box->display, u);
  }
  return rc;
}

}  // namespace

void disp_attach_mailbox(qvFrameMailbox *box, qvDisplay *display) {
  bool listed = false;
  for (const qvFrameMailbox *b = pump.mailboxes; b != nullptr && !listed; b = b->next) listed = b == box;
  if (!listed) {
    box->next = pump.mailboxes;
    pump.mailboxes = box;
  }
  box->display = display;
}

void disp_detach_mailbox(qvFrameMailbox *box) {
  for (qvFrameMailbox **link = &pump.mailboxes; *link != nullptr; link = &(*link)->next)
    if (*link == box) {
      *link = box->next;
      break;
    }
  box->next = nullptr;
  box->display = nullptr;
  free_updates(node_of(box->middle.exchange(0)));
  free_updates(node_of(box->newer.exchange(0)));
  free_updates(box->back);
  free_updates(box->front);
  box->back = box->front = nullptr;
}

void disp_mailbox_drop(qvFrameMailbox *box) { take_post(box); }

qvPendingUpdate *disp_mailbox_new_node(qvFrameMailbox *box) {
  // The node of a post the pump gave back unshown: the middle is the
  // poster's while it holds no post.
  const uintptr_t word = box->middle.load(std::memory_order_acquire);
  if ((word & (kMailboxNotTaken | kMailboxGivenBack)) == kMailboxGivenBack) {
    box->middle.store(0, std::memory_order_relaxed);
    box->back = node_of(word);
  } else {
    box->back = static_cast<qvPendingUpdate *>(std::calloc(1, sizeof(qvPendingUpdate)));
  }
  return box->back;
}

void disp_mailbox_post_newer(qvFrameMailbox *box, qvPendingUpdate *node) {
  // The new post goes to `newer`, in place of one there the pump did not
  // take; only the exchange tells whether it did.
  box->back = node_of(box->newer.exchange(word_of(node) | kMailboxNotTaken, std::memory_order_acq_rel));
}

void disp_drop_pending(qvDisplay *display) {
  free_updates(take_pending(display));
  // The display goes: its mailboxes present nothing more.
  for (qvFrameMailbox *box = pump.mailboxes; box != nullptr; box = box->next)
    if (box->display == display) {
      disp_mailbox_drop(box);
      box->display = nullptr;
    }
}

namespace {

// Presents every display's pending updates in order: 0 or the first error
// (the rest of that display's updates are then dropped). Out of line: most
// passes find nothing queued, and the pass keeps a small frame.
[[gnu::noinline]] int32_t flush_pending_lists(qvVmState *L) {
  // The exchange clears the mark and makes every update linked before it
  // was set visible; one linked later sets it again.
  if (!pump.queued.exchange(false, std::memory_order_acq_rel)) return 0;
  for (qvDisplay &d : disp_globals().list) {
    qvPendingUpdate *u = take_pending(&d);
    int32_t rc = 0;
    while (u != nullptr) {
      qvPendingUpdate *next = u->next;
      if (rc == 0) rc = flush_update(L, &d, u);
      img_free(&u->frame);
      std::free(u);
      u = next;
    }
    if (rc != 0) {
      // The displays after the failing one still hold theirs.
      pump.queued.store(true, std::memory_order_relaxed);
      return rc;
    }
  }
  return 0;
}

}  // namespace

int32_t disp_flush_async_updates(qvVmState *L) {
  if (int32_t rc = disp_settle_all_sprite_rects(L)) return rc;
  // The displays' lists are walked only when something was queued since
  // the last walk.
  if (pump.queued.load(std::memory_order_relaxed)) {
    if (int32_t rc = flush_pending_lists(L)) return rc;
  }
  return flush_mailboxes(L);
}

void disp_fill_borders(qvDisplay *display) {
  const int32_t left = display->margin_left, top = display->margin_top;
  const int32_t right = display->margin_right, bottom = display->margin_bottom;
  const int32_t width = display->x11.width, height = display->x11.height;
  constexpr int32_t kOption = 32;
  if (left > 0) disp_fill_rect(display, -left, -top, left, height, 0, kOption);
  if (top > 0) disp_fill_rect(display, -left, -top, width, top, 0, kOption);
  if (right > 0) disp_fill_rect(display, width - left - right, -top, right, height, 0, kOption);
  if (bottom > 0) disp_fill_rect(display, -left, height - top - bottom, width, bottom, 0, kOption);
}

void disp_fill_borders_native(qvDisplay *display) {
  if (gfx_adapter() == nullptr) disp_fill_borders(display);
}

int32_t disp_scaled_cache_allocations(void) { return cache.allocations; }

void disp_free_scaled_cache(void) {
  img_free(&cache.image);
  cache = qvScaledCache{};
}
