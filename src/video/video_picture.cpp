// Pictures: decoded frames into the two slots at the target size (YUV
// conversion, scaling, or a buffer swap), and a slot onto the display
// through a bitmap, queued as a pending window update from the workers.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "display/window/display.h"
#include "display/window/display_mailbox.h"
#include "display/window/display_present.h"
#include "gfx/image/image_scale.h"
#include "gfx/kernels/yuv.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "platform/os/os_wakeup.h"
#include "quorvanta/error_codes.h"
#include "video/video_convert.h"
#include "video/video_engine.h"

namespace {

size_t frame_words(int32_t width, int32_t height) {
  return static_cast<size_t>(width + 64) * static_cast<size_t>(height);
}

qvYuvPlanes yuv_planes(const qvVideoEngine *e) {
  return qvYuvPlanes{e->planes[0], e->planes[1], e->planes[2], e->pitches[0], e->pitches[1], e->pitches[2]};
}

// The part of the video's rectangle inside the display's drawing area. The
// refresh thread passes no display: the main thread changes the display's
// size and margins whenever it likes, so the thread cuts off only what lies
// left of or above the area, and the pump, which presents the picture on the
// main thread, clips it to the area of that moment.
bool clip_to_display(const qvVideoEngine *e, const qvDisplay *display, int32_t *sx, int32_t *sy, int32_t *dx,
                     int32_t *dy, int32_t *width, int32_t *height) {
  const int32_t area_width =
      display != nullptr ? display->x11.width - display->margin_left - display->margin_right : INT32_MAX;
  const int32_t area_height =
      display != nullptr ? display->x11.height - display->margin_top - display->margin_bottom : INT32_MAX;
  *sx = 0;
  *sy = 0;
  *dx = e->x;
  *dy = e->y;
  *width = e->target_width;
  *height = e->target_height;
  if (*dx < 0) {
    *sx -= *dx;
    *width += *dx;
    *dx = 0;
  }
  if (*dy < 0) {
    *sy -= *dy;
    *height += *dy;
    *dy = 0;
  }
  *width = std::min(*width, area_width - *dx);
  *height = std::min(*height, area_height - *dy);
  return *width > 0 && *height > 0;
}

}  // namespace

int32_t video_alloc_slots(qvVideoEngine *e) {
  video_free_slots(e);
  // A slot also takes a 32-bit frame at its source size (see keeps_source).
  const size_t words = std::max(frame_words(e->target_width, e->target_height),
                                e->rgb_frames ? frame_words(e->source_width, e->source_height) : 0);
  for (qvVideoPicture &slot : e->slots) {
    slot.pixels = static_cast<uint32_t *>(os_alloc(words * 4, 1));
    if (slot.pixels == nullptr) {
      video_free_slots(e);
      return ERR_MEM;
    }
    slot.capacity = words;
    slot.pitch = e->target_width + 64;
    slot.width = e->target_width;
    slot.height = e->target_height;
    slot.due = 0;
    slot.time = 0;
    slot.position = 0;
  }
  return 0;
}

void video_free_slots(qvVideoEngine *e) {
  for (qvVideoPicture &slot : e->slots) {
    os_free(slot.pixels);
    slot.pixels = nullptr;
    slot.capacity = 0;
  }
}

namespace {

// The decode buffer, which holds the frame the driver just wrote, becomes
// the slot's buffer, and the slot's buffer takes the next frame.
void take_decoded(qvVideoEngine *e, qvVideoPicture &p, int32_t pitch) {
  std::swap(p.pixels, e->decode_buffer);
  std::swap(p.capacity, e->decode_capacity);
  p.pitch = pitch;
  p.width = e->source_width;
  p.height = e->source_height;
}

}  // namespace

void video_frame_to_slot(qvVideoEngine *e, const uint32_t *frame, int32_t pitch, int32_t width, int32_t height,
                         int32_t slot) {
  qvVideoPicture &p = e->slots[slot];
  if (p.pixels == nullptr) return;
  // A buffer that came from the decode buffer may be too small for the
  // target size.
  const size_t needed = static_cast<size_t>(e->target_width) * static_cast<size_t>(e->target_height);
  if (p.capacity < needed) {
    os_free(p.pixels);
    p.capacity = frame_words(e->target_width, e->target_height);
    p.pixels = static_cast<uint32_t *>(os_alloc(p.capacity * 4, 1));
    if (p.pixels == nullptr) {
      p.capacity = 0;
      return;
    }
  }
  if (width == e->target_width && height == e->target_height) {
    for (int32_t y = 0; y < height; y++)
      std::memcpy(p.pixels + static_cast<size_t>(y) * e->target_width, frame + static_cast<size_t>(y) * pitch,
                  static_cast<size_t>(width) * 4);
  } else {
    gfx_scale_pixels(frame, 0, 0, width, height, p.pixels, 0, 0, e->target_width, e->target_height, pitch,
                     e->target_width, PIXFMT_ARGB32, e->smooth != 0);
  }
  p.pitch = e->target_width;
  p.width = e->target_width;
  p.height = e->target_height;
}

void video_store_picture(qvVideoEngine *e, int32_t slot, bool from_server) {
  qvVideoPicture &p = e->slots[slot];
  if (p.pixels == nullptr) return;
  const int32_t sw = e->source_width, sh = e->source_height;
  const int32_t tw = e->target_width, th = e->target_height;
  if (!e->rgb_frames) {
    const qvYuvPlanes planes = yuv_planes(e);
    if (planes.y == nullptr || planes.u == nullptr || planes.v == nullptr) return;
    if (sw == tw && sh == th) {
      gfx_yuv420_to_rgb(planes, p.pixels, tw, PIXFMT_BGRA32, 4, tw, th);
    } else if (!e->smooth) {
      gfx_yuv420_to_rgb_scaled(planes, p.pixels, tw, PIXFMT_BGRA32, sw, sh, tw, th);
    } else {
      if (e->yuv_scratch == nullptr) e->yuv_scratch = static_cast<uint32_t *>(os_alloc(frame_words(sw, sh) * 4, 0));
      if (e->yuv_scratch == nullptr) return;
      gfx_yuv420_to_rgb(planes, e->yuv_scratch, sw, PIXFMT_BGRA32, 4, sw, sh);
      gfx_scale_pixels(e->yuv_scratch, 0, 0, sw, sh, p.pixels, 0, 0, tw, th, sw, tw, PIXFMT_ARGB32, true);
    }
    p.pitch = tw;
    p.width = tw;
    p.height = th;
    return;
  }
  const int32_t pitch = e->pitches[0] > 0 ? e->pitches[0] / 4 : sw;
  if (sw != tw || sh != th) {
    if (e->smooth.load()) {
      video_frame_to_slot(e, e->decode_buffer, pitch, sw, sh, slot);
      return;
    }
    // Kept at the source size: the draw scales it as it converts it for
    // the display, so the scaled picture is written once, into the bitmap
    // the window is given.
    if (from_server) {
      take_decoded(e, p, pitch);
      return;
    }
    // Every buffer holds a source-size frame: the decode buffer is made
    // for one, and the slots are made for the larger of the two sizes.
    for (int32_t y = 0; y < sh; y++)
      std::memcpy(p.pixels + static_cast<size_t>(y) * sw, e->decode_buffer + static_cast<size_t>(y) * pitch,
                  static_cast<size_t>(sw) * 4);
    p.pitch = sw;
    p.width = sw;
    p.height = sh;
    return;
  }
  if (!from_server) {
    video_frame_to_slot(e, e->decode_buffer, pitch, sw, sh, slot);
    return;
  }
  take_decoded(e, p, pitch);
}

void video_copy_last_frame(qvVideoEngine *e, uint32_t *out, bool swapped) {
  const int32_t sw = e->source_width, sh = e->source_height, pitch = sw + 64;
  if (!e->rgb_frames) {
    const qvYuvPlanes planes = yuv_planes(e);
    if (planes.y != nullptr && planes.u != nullptr && planes.v != nullptr)
      gfx_yuv420_to_rgb(planes, out, pitch, PIXFMT_BGRA32, 4, sw, sh);
    return;
  }
  // A frame handed over lives in the slot written last (the one just
  // written, or the one before the write index moved on), at its source
  // size; a frame scaled into its slot is still in the decode buffer.
  const qvVideoPicture &p = e->slots[swapped ? e->write_index : 1 - e->write_index];
  const bool in_slot = p.pixels != nullptr && p.width == sw && p.height == sh;
  const uint32_t *from = in_slot ? p.pixels : e->decode_buffer;
  const int32_t from_pitch = in_slot ? p.pitch : e->pitches[0] > 0 ? e->pitches[0] / 4 : sw;
  for (int32_t y = 0; y < sh; y++)
    std::memcpy(out + static_cast<size_t>(y) * pitch, from + static_cast<size_t>(y) * from_pitch,
                static_cast<size_t>(sw) * 4);
}

namespace {

// What a draw reads: the rectangle sx, sy, width, height of the picture as
// it is shown (shown_width x shown_height), from pixels held at
// held_width x held_height (the source size of a frame the draw scales).
struct qvDrawSource {
  const uint32_t *pixels;
  int32_t pitch;
  int32_t held_width, held_height;
  int32_t shown_width, shown_height;
  int32_t sx, sy, width, height;
};

qvDrawSource whole_source(const uint32_t *pixels, int32_t pitch, int32_t width, int32_t height) {
  return qvDrawSource{pixels, pitch, width, height, width, height, 0, 0, width, height};
}

// Converts the rectangle into a bitmap of its size: false when it cannot
// be locked.
bool fill_bitmap(qvBitmap *bitmap, const qvDrawSource &s) {
  qvScopedLock lock(bitmap, 0);
  if (!lock) return false;
  auto *out = static_cast<uint8_t *>(lock.lock.pixels);
  const size_t row_bytes = static_cast<size_t>(lock.lock.pitch) * lock.lock.bytes_per_pixel;
  if (s.held_width != s.shown_width || s.held_height != s.shown_height)
    return video_convert_scaled(s.pixels, s.pitch, s.held_width, s.held_height, s.shown_width, s.shown_height, s.sx,
                                s.sy, s.width, s.height, out, row_bytes, lock.lock.format, lock.lock.bytes_per_pixel);
  const uint32_t *pixels = s.pixels + static_cast<size_t>(s.sy) * s.pitch + s.sx;
  for (int32_t y = 0; y < s.height; y++)
    video_convert_row(pixels + static_cast<size_t>(y) * s.pitch, out + y * row_bytes, s.width, lock.lock.format);
  return true;
}

void fill_update(qvVideoEngine *e, qvPendingUpdate *u, int32_t dx, int32_t dy, int32_t width, int32_t height) {
  u->video_output = static_cast<qvVideoOutput *>(e->sprite_link);
  u->frame.width = width;
  u->frame.height = height;
  u->frame.depth = 24;
  u->x = dx;
  u->y = dy;
  u->width = width;
  u->height = height;
  u->target = e->layer;
  u->owner = e;
}

// The refresh thread's picture through the engine's mailbox: drawn into
// the bitmap of an earlier picture that came back when the size allows.
void post_picture(qvVideoEngine *e, const qvDrawSource &source, int32_t dx, int32_t dy) {
  const int32_t width = source.width, height = source.height;
  qvPendingUpdate *u = disp_mailbox_node(&e->mailbox);
  if (u == nullptr) return;
  if (u->frame.rgb != nullptr && (u->frame.width != width || u->frame.height != height)) img_free(&u->frame);
  if (u->frame.rgb == nullptr) u->frame.rgb = bmp_alloc_rgb(width, height, 0, nullptr);
  if (u->frame.rgb == nullptr || !fill_bitmap(u->frame.rgb, source)) return;
  fill_update(e, u, dx, dy, width, height);
  disp_mailbox_post(&e->mailbox, u);
  // No yield after the wake-up: the main thread is woken whether this
  // thread runs on or not, and this thread goes to wait for the next
  // picture's due time right after.
  os_post_wakeup_message(OS_WAKE_ONLY, 0);
}

}  // namespace

namespace {

qvBitmap *bitmap_of(const qvDrawSource &source) {
  qvBitmap *bitmap = bmp_alloc_rgb(source.width, source.height, 0, nullptr);
  if (bitmap != nullptr && !fill_bitmap(bitmap, source)) {
    bmp_free_rgb(bitmap);
    return nullptr;
  }
  return bitmap;
}

}  // namespace

qvBitmap *video_bitmap_of(const uint32_t *pixels, int32_t pitch, int32_t width, int32_t height) {
  return bitmap_of(whole_source(pixels, pitch, width, height));
}

void video_draw_picture(qvVideoEngine *e, qvDisplay *display, int32_t slot, bool from_thread) {
  const qvVideoPicture &p = e->slots[slot];
  if (e->suspended.load() || display == nullptr || p.pixels == nullptr) return;
  int32_t sx = 0, sy = 0, dx = 0, dy = 0, width = e->target_width, height = e->target_height;
  if (e->layer == nullptr && !clip_to_display(e, from_thread ? nullptr : display, &sx, &sy, &dx, &dy, &width, &height))
    return;
  const qvDrawSource source{p.pixels,         p.pitch, p.width, p.height, e->target_width,
                            e->target_height, sx,      sy,      width,    height};
  if (from_thread) {
    post_picture(e, source, dx, dy);
    return;
  }
  qvBitmap *bitmap = bitmap_of(source);
  if (bitmap == nullptr) return;
  if (e->layer != nullptr) {
    // Shown after whatever the refresh thread posted before.
    disp_mailbox_drop(&e->mailbox);
    auto *u = static_cast<qvPendingUpdate *>(std::calloc(1, sizeof(qvPendingUpdate)));
    if (u == nullptr) {
      bmp_free_rgb(bitmap);
      return;
    }
    u->frame.rgb = bitmap;
    fill_update(e, u, dx, dy, width, height);
    disp_replace_pending(display, u);
    os_post_wakeup_message(OS_WAKE_ONLY, 0);
    return;
  }
  disp_present_clipped(bitmap, 0, 0, display, dx, dy, width, height);
  bmp_free_rgb(bitmap);
}

void video_drop_updates(qvVideoEngine *e) {
  disp_mailbox_drop(&e->mailbox);
  if (e->display != nullptr) disp_drop_pending_of(e->display, e);
}
