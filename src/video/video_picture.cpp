// Pictures: decoded frames into the two slots at the target size (YUV
// conversion, scaling, or a buffer swap), and a slot onto the display
// through a bitmap, queued as a pending window update from the workers.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "display/window/display.h"
#include "display/window/display_mailbox.h"
#include "display/window/display_present.h"
#include "gfx/image/image_scale.h"
#include "gfx/kernels/cpu_clones.h"
#include "gfx/kernels/yuv.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "platform/os/os_wakeup.h"
#include "quorvanta/error_codes.h"
#include "video/video_engine.h"

namespace {

size_t frame_words(int32_t width, int32_t height) {
  return static_cast<size_t>(width + 64) * static_cast<size_t>(height);
}

qvYuvPlanes yuv_planes(const qvVideoEngine *e) {
  return qvYuvPlanes{e->planes[0], e->planes[1], e->planes[2], e->pitches[0], e->pitches[1], e->pitches[2]};
}

// Byte-swaps a row of words: the one conversion of every picture drawn in
// the usual display format, which the compiler leaves scalar and which
// then took more than three times a plain copy of the frame.
void swap_row_sse2(const uint32_t *from, uint32_t *out, int32_t width) {
  int32_t i = 0;
  for (; i + 4 <= width; i += 4) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
    x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), x);
  }
  for (; i < width; i++) out[i] = __builtin_bswap32(from[i]);
}

[[gnu::target("avx2")]] void swap_row_avx2(const uint32_t *from, uint32_t *out, int32_t width) {
  const __m256i order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4,
                                         11, 10, 9, 8, 15, 14, 13, 12);
  int32_t i = 0;
  for (; i + 8 <= width; i += 8) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_shuffle_epi8(x, order));
  }
  for (; i < width; i++) out[i] = __builtin_bswap32(from[i]);
}

void swap_row(const uint32_t *from, uint32_t *out, int32_t width) {
  if (qv_vector_level() >= 1) {
    swap_row_avx2(from, out, width);
  } else {
    swap_row_sse2(from, out, width);
  }
}

// The words of a slot (bytes 0, R, G, B) in the bitmap's pixel format.
void convert_row(const uint32_t *from, void *to, int32_t width, int32_t format) {
  switch (format) {
    case PIXFMT_ARGB32:
      swap_row(from, static_cast<uint32_t *>(to), width);
      break;
    case PIXFMT_ABGR32: {
      auto *out = static_cast<uint32_t *>(to);
      for (int32_t i = 0; i < width; i++) out[i] = from[i] >> 8;
      break;
    }
    case PIXFMT_RGB565: {
      auto *out = static_cast<uint16_t *>(to);
      for (int32_t i = 0; i < width; i++) {
        const uint32_t p = __builtin_bswap32(from[i]);
        out[i] = static_cast<uint16_t>((p >> 8 & 0xF800) | (p >> 5 & 0x07E0) | (p >> 3 & 0x001F));
      }
      break;
    }
    default:
      std::memcpy(to, from, static_cast<size_t>(width) * 4);
      break;
  }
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
  for (qvVideoPicture &slot : e->slots) {
    slot.pixels = static_cast<uint32_t *>(os_alloc(frame_words(e->target_width, e->target_height) * 4, 1));
    if (slot.pixels == nullptr) {
      video_free_slots(e);
      return ERR_MEM;
    }
    slot.pitch = e->target_width + 64;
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
  }
}

void video_frame_to_slot(qvVideoEngine *e, const uint32_t *frame, int32_t pitch, int32_t width, int32_t height,
                         int32_t slot) {
  qvVideoPicture &p = e->slots[slot];
  if (p.pixels == nullptr) return;
  if (width == e->target_width && height == e->target_height) {
    for (int32_t y = 0; y < height; y++)
      std::memcpy(p.pixels + static_cast<size_t>(y) * e->target_width, frame + static_cast<size_t>(y) * pitch,
                  static_cast<size_t>(width) * 4);
  } else {
    gfx_scale_pixels(frame, 0, 0, width, height, p.pixels, 0, 0, e->target_width, e->target_height, pitch,
                     e->target_width, PIXFMT_ARGB32, e->smooth != 0);
  }
  p.pitch = e->target_width;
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
    return;
  }
  const int32_t pitch = e->pitches[0] > 0 ? e->pitches[0] / 4 : sw;
  if ((sw != tw || sh != th) || !from_server) {
    video_frame_to_slot(e, e->decode_buffer, pitch, sw, sh, slot);
    return;
  }
  // The driver wrote into the decode buffer: it becomes the slot's, and
  // the slot's buffer takes the next frame.
  std::swap(p.pixels, e->decode_buffer);
  p.pitch = pitch;
}

void video_copy_last_frame(qvVideoEngine *e, uint32_t *out, bool swapped) {
  const int32_t sw = e->source_width, sh = e->source_height, pitch = sw + 64;
  if (!e->rgb_frames) {
    const qvYuvPlanes planes = yuv_planes(e);
    if (planes.y != nullptr && planes.u != nullptr && planes.v != nullptr)
      gfx_yuv420_to_rgb(planes, out, pitch, PIXFMT_BGRA32, 4, sw, sh);
    return;
  }
  // A swapped frame now lives in the slot just written.
  const qvVideoPicture &p = e->slots[e->write_index];
  swapped = swapped && sw == e->target_width && sh == e->target_height && p.pixels != nullptr;
  const uint32_t *from = swapped ? p.pixels : e->decode_buffer;
  const int32_t from_pitch = e->pitches[0] > 0 ? e->pitches[0] / 4 : sw;
  for (int32_t y = 0; y < sh; y++)
    std::memcpy(out + static_cast<size_t>(y) * pitch, from + static_cast<size_t>(y) * from_pitch,
                static_cast<size_t>(sw) * 4);
}

namespace {

// Converts the pixels into a bitmap of their size: false when it cannot
// be locked.
bool fill_bitmap(qvBitmap *bitmap, const uint32_t *pixels, int32_t pitch, int32_t width, int32_t height) {
  qvScopedLock lock(bitmap, 0);
  if (!lock) return false;
  auto *out = static_cast<uint8_t *>(lock.lock.pixels);
  const size_t row_bytes = static_cast<size_t>(lock.lock.pitch) * lock.lock.bytes_per_pixel;
  for (int32_t y = 0; y < height; y++)
    convert_row(pixels + static_cast<size_t>(y) * pitch, out + y * row_bytes, width, lock.lock.format);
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
void post_picture(qvVideoEngine *e, const uint32_t *pixels, int32_t pitch, int32_t dx, int32_t dy, int32_t width,
                  int32_t height) {
  qvPendingUpdate *u = disp_mailbox_node(&e->mailbox);
  if (u == nullptr) return;
  if (u->frame.rgb != nullptr && (u->frame.width != width || u->frame.height != height)) img_free(&u->frame);
  if (u->frame.rgb == nullptr) u->frame.rgb = bmp_alloc_rgb(width, height, 0, nullptr);
  if (u->frame.rgb == nullptr || !fill_bitmap(u->frame.rgb, pixels, pitch, width, height)) return;
  fill_update(e, u, dx, dy, width, height);
  disp_mailbox_post(&e->mailbox, u);
  // No yield after the wake-up: the main thread is woken whether this
  // thread runs on or not, and this thread goes to wait for the next
  // picture's due time right after.
  os_post_wakeup_message(OS_WAKE_ONLY, 0);
}

}  // namespace

qvBitmap *video_bitmap_of(const uint32_t *pixels, int32_t pitch, int32_t width, int32_t height) {
  qvBitmap *bitmap = bmp_alloc_rgb(width, height, 0, nullptr);
  if (bitmap != nullptr && !fill_bitmap(bitmap, pixels, pitch, width, height)) {
    bmp_free_rgb(bitmap);
    return nullptr;
  }
  return bitmap;
}

void video_draw_picture(qvVideoEngine *e, qvDisplay *display, int32_t slot, bool from_thread) {
  const qvVideoPicture &p = e->slots[slot];
  if (e->suspended.load() || display == nullptr || p.pixels == nullptr) return;
  int32_t sx = 0, sy = 0, dx = 0, dy = 0, width = e->target_width, height = e->target_height;
  if (e->layer == nullptr && !clip_to_display(e, from_thread ? nullptr : display, &sx, &sy, &dx, &dy, &width, &height))
    return;
  const uint32_t *pixels = p.pixels + static_cast<size_t>(sy) * p.pitch + sx;
  if (from_thread) {
    post_picture(e, pixels, p.pitch, dx, dy, width, height);
    return;
  }
  qvBitmap *bitmap = video_bitmap_of(pixels, p.pitch, width, height);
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
