/*
 * Brings a display's window up to date from its picture buffers, either a rectangle or the whole
 * picture. The refresh functions pick a buffer, cut the rectangle to the picture and end in
 * gfx_blit_to_display, which first settles marked sprite boxes and then hands over to
 * disp_present. Sprite moves take a detour: they are collected in the display's `sprite_boxes`,
 * and settling recomposes those areas into `pic2` and shows them through the same blit. While
 * `refresh_mode` is set, blits without the force flag do nothing, so a batch must be closed by
 * gfx_end_refresh, which shows everything once.
 */
#include "display/window/display_refresh.h"

#include <algorithm>

#include "display/display_services.h"
#include "display/pictures/bgpic.h"
#include "display/window/box_list.h"
#include "display/window/display.h"
#include "display/window/display_present.h"
#include "display/window/display_route.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"

namespace {

// Contains the bits of kBufferPresent and GFX_BLIT_WHOLE_WHEN_SCALED, so a whole refresh of a
// scaled display takes the scaling branch of the blit.
constexpr uint32_t kWholeDisplay = 0x1009;
constexpr uint32_t kBufferPresent = 0x1000;
constexpr int32_t kComposeBaseOnly = 0x20;

bool scaled_output(const qvDisplay *display) { return display->scale_width > 0 && display->scale_height > 0; }

const uint32_t *palette_of(const qvDisplay *display) {
  return display->bgpic != nullptr ? display->bgpic->palette : nullptr;
}

// Without a shown picture the size is 0 by 0, so callers clip against an empty area instead of
// following a null pointer.
void picture_size(const qvDisplay *display, int32_t *width, int32_t *height) {
  const qvImage *shown = display->bgpic != nullptr ? display->bgpic->shown : nullptr;
  *width = shown != nullptr ? shown->width : 0;
  *height = shown != nullptr ? shown->height : 0;
}

// A rectangle of the display's picture recomposed and shown, cut to the
// output picture's size.
int32_t refresh_rect_on(qvVmState *L, qvDisplay *display, const qvBGPic *out, int32_t x, int32_t y, int32_t width,
                        int32_t height, int32_t flags) {
  if (display == nullptr || out == nullptr || out->shown == nullptr) return 0;
  const int32_t shown_width = out->shown->width, shown_height = out->shown->height;
  // The sums are 64-bit so that a large x plus width can't wrap. At x = -5 a width of 5 ends
  // before column 0 and is skipped, while a width of 6 still reaches it.
  if (int64_t{x} + width < 1 || int64_t{y} + height < 1 || x >= shown_width || y >= shown_height) return 0;
  int32_t sx = x, sy = y;
  gfx_clip_blit(nullptr, &sx, &sy, &x, &y, &width, &height, shown_width, shown_height, shown_width, shown_height,
                false);
  // Composing has to come before the blit, which reads the same rectangle back from `pic2`. On an
  // error the window keeps what it showed.
  if (int32_t rc = disp_services()->compose_rect(L, display, display->bgpic, nullptr, x, y, width, height, flags))
    return rc;
  return gfx_blit_to_display(display->pic2.rgb, x, y, display, x, y, width, height, display->pic2.pixels,
                             palette_of(display), GFX_BLIT_WHOLE_WHEN_SCALED);
}

}  // namespace

int32_t gfx_blit_to_display(qvBitmap *source, int32_t sx, int32_t sy, qvDisplay *display, int32_t x, int32_t y,
                            int32_t width, int32_t height, qvBitmap *pixels, const uint32_t *palette, uint32_t flags) {
  // Tested before the settling below, so a batched blit leaves the marked boxes waiting.
  if (display->refresh_mode != 0 && (flags & GFX_BLIT_FORCE) == 0) return 0;
  // Marked sprite boxes go out first, so that the window takes the updates
  // in the order they were made.
  if (display->sprite_boxes.count != 0) {
    // This can't recurse without end: settling sets the count to 0 before its own redraws come
    // back through here.
    if (int32_t rc = disp_settle_sprite_rects(nullptr, display)) return rc;
  }
  const qvBitmap *picture = source != nullptr ? source : pixels;
  if (picture == nullptr) return 0;
  int32_t scaled_width = 0, scaled_height = 0;
  if ((flags & GFX_BLIT_WHOLE_WHEN_SCALED) != 0 && scaled_output(display) &&
      (picture->width != display->scale_width || picture->height != display->scale_height)) {
    // The scaled window is rebuilt from the whole picture.
    sx = sy = x = y = 0;
    // The rectangle asked for is widened to the whole picture: with a 320x200 picture and a
    // 640x400 scale size, even a 10x10 update presents all 320x200 pixels at 640x400. In the other
    // cases the scaled size stays 0 by 0.
    width = picture->width;
    height = picture->height;
    scaled_width = display->scale_width;
    scaled_height = display->scale_height;
  }
  return disp_present(source, sx, sy, display, x, y, width, height, scaled_width, scaled_height, flags, nullptr,
                      nullptr, pixels, palette, -1, nullptr);
}

// Reads `pic`, the buffer without sprites, and composes nothing, unlike refresh_rect_on, which
// shows `pic2`.
int32_t gfx_refresh_display_rect(qvVmState *, int32_t sx, int32_t sy, qvDisplay *display, int32_t x, int32_t y,
                                 int32_t width, int32_t height) {
  int32_t picture_width = 0, picture_height = 0;
  picture_size(display, &picture_width, &picture_height);
  gfx_clip_blit(nullptr, &sx, &sy, &x, &y, &width, &height, picture_width, picture_height, picture_width,
                picture_height, false);
  if (width <= 0 || height <= 0) return 0;
  return gfx_blit_to_display(display->pic.rgb, sx, sy, display, x, y, width, height, display->pic.pixels,
                             palette_of(display), GFX_BLIT_WHOLE_WHEN_SCALED);
}

int32_t gfx_refresh_display(qvVmState *L, qvDisplay *display, uint32_t flags) {
  // Suspended double buffering still counts as double buffering here, so the back buffer is
  // presented rather than a new composition.
  const bool composed = display->dbuf_on == 0 && display->dbuf_suspended == 0;
  // A running transition draws its own frames over the plain picture.
  const int32_t compose = composed && disp_services()->media.transition_running() ? kComposeBaseOnly : 0;
  // The whole picture is recomposed with its sprites below: it covers the
  // boxes their moves marked.
  if (composed && compose == 0) display->sprite_boxes.count = 0;
  disp_fill_borders_native(display);
  int32_t rc = 0;
  if (composed) {
    int32_t width = 0, height = 0;
    picture_size(display, &width, &height);
    rc = layer_compose_rect(L, display, display->bgpic, nullptr, 0, 0, width, height, compose);
    if (rc == 0)
      rc = gfx_blit_to_display(display->pic2.rgb, 0, 0, display, 0, 0, width, height, display->pic2.pixels,
                               palette_of(display), flags | kWholeDisplay);
  } else {
    rc = gfx_present_buffer(display, true, flags | kBufferPresent);
  }
  // Videos are refreshed even when the picture failed, and the picture's error takes precedence in
  // the result.
  const int32_t videos = disp_services()->media.refresh_videos(display);
  return rc != 0 ? rc : videos;
}

int32_t gfx_present_buffer(qvDisplay *display, bool whole, uint32_t options) {
  // In hardware mode the adapter shows its own buffers.
  if (display->hard_dbuf != 0) return 0;
  qvBitmap *rgb = display->back2.rgb, *pixels = display->back2.pixels;
  if (rgb == nullptr && pixels == nullptr) return 0;
  // `scaled` also forces the whole buffer out below, so the dirty boxes, which are cut to the
  // unscaled size, are used only when it is false.
  const bool scaled = display->scale_flags.autoscale != 0 && scaled_output(display);
  int32_t width = 0, height = 0;
  if (scaled) {
    width = display->scale_width;
    height = display->scale_height;
  } else {
    picture_size(display, &width, &height);
    if (const qvImage *own = display->dbuf_bgpic != nullptr ? display->dbuf_bgpic->shown : nullptr) {
      // The buffer's own picture can be smaller than the display's, and the smaller size in each
      // direction keeps the blit inside both.
      width = std::min(width, own->width);
      height = std::min(height, own->height);
    }
  }
  options |= GFX_BLIT_WHOLE_WHEN_SCALED;
  const qvBoxList &dirty = display->dirty;
  const bool full = dirty.capacity > 0 && dirty.count >= dirty.capacity;
  int32_t rc = 0;
  if (whole || display->whole_refresh != 0 || scaled || full) {
    rc = gfx_blit_to_display(rgb, 0, 0, display, 0, 0, width, height, pixels, palette_of(display), options);
  } else {
    for (int32_t i = 0; i < dirty.count && rc == 0; ++i) {
      const qvBox &b = dirty.boxes[i];
      // Dead boxes stay in the list with a marker in x1, so they must be skipped before their
      // bounds are used.
      if (b.x1 == LAYER_BOX_DEAD) continue;
      // A box reaching past the picture is cut to it.
      int32_t x = b.x1, y = b.y1, w = b.x2 - b.x1 + 1, h = b.y2 - b.y1 + 1, sx = x, sy = y;
      gfx_clip_blit(nullptr, &sx, &sy, &x, &y, &w, &h, width, height, width, height, false);
      if (w <= 0 || h <= 0) continue;
      rc = gfx_blit_to_display(rgb, sx, sy, display, x, y, w, h, pixels, palette_of(display), options);
    }
  }
  // Emptied after an error too, and when a batch skipped the blits; the whole refresh that ends
  // the batch covers those boxes.
  display->dirty.count = 0;
  return rc;
}

// A flag and not a counter: nested calls don't add up, and the first gfx_end_refresh ends the
// batch.
void gfx_begin_refresh(qvDisplay *display) { display->refresh_mode = 1; }

int32_t gfx_end_refresh(qvVmState *L, qvDisplay *display) {
  // Cleared before the refresh, since the blit would otherwise return without showing anything.
  display->refresh_mode = 0;
  const int32_t rc = gfx_refresh_display(L, display, 0);
  // The batch ends with its picture on the screen.
  disp_show_now();
  return rc;
}

int32_t disp_listener_refresh(qvDisplayListener *listener) {
  qvDisplay *display = disp_listener_display(listener);
  if (display == nullptr) return ERR_FINDDISPLAY;
  // Names the asking satellite for the length of this refresh only; it is reset on failure as
  // well.
  display->listener_busy = listener;
  const int32_t rc = gfx_refresh_display(nullptr, display, 2);
  display->listener_busy = nullptr;
  return rc;
}

int32_t layer_refresh_display_rect(qvVmState *L, int32_t x, int32_t y, int32_t width, int32_t height, int32_t flags) {
  return refresh_rect_on(L, disp_globals().current, disp_globals().output, x, y, width, height, flags);
}

void disp_mark_sprite_rect(qvDisplay *display, int32_t x, int32_t y, int32_t width, int32_t height) {
  int32_t picture_width = 0, picture_height = 0;
  picture_size(display, &picture_width, &picture_height);
  // Cut to the picture here, so that the bounds never overflow.
  const int64_t x1 = std::max<int64_t>(x, 0), y1 = std::max<int64_t>(y, 0);
  // Inclusive bounds again: x = -4 with width 10 marks columns 0 to 5. With no picture x2 becomes
  // -1, and the test below marks nothing.
  const int64_t x2 = std::min<int64_t>(int64_t{x} + width, picture_width) - 1;
  const int64_t y2 = std::min<int64_t>(int64_t{y} + height, picture_height) - 1;
  if (x2 < x1 || y2 < y1) return;
  const qvBox box{static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2),
                  static_cast<int32_t>(y2)};
  qvSpriteBoxes &marked = display->sprite_boxes;
  // Boxes of a picture the display no longer shows are gone with it: the
  // switch to the new one showed the whole display.
  if (marked.count != 0 && marked.picture != display->bgpic) marked.count = 0;
  if (marked.count == 0) {
    marked.picture = display->bgpic;
    marked.bounds = box;
  } else {
    // The bounds grow with each box from the first one on, so they already surround all of them if
    // the array runs out.
    marked.bounds = qvBox{std::min(marked.bounds.x1, box.x1), std::min(marked.bounds.y1, box.y1),
                          std::max(marked.bounds.x2, box.x2), std::max(marked.bounds.y2, box.y2)};
  }
  // One more box than fits sets the count to DISP_SPRITE_BOXES + 1, where it stays. That value
  // means that only `bounds` is complete, as the extra boxes are not stored.
  if (marked.count < DISP_SPRITE_BOXES)
    marked.boxes[marked.count++] = box;
  else
    marked.count = DISP_SPRITE_BOXES + 1;
}

int32_t disp_settle_sprite_rects(qvVmState *L, qvDisplay *display) {
  qvSpriteBoxes &marked = display->sprite_boxes;
  if (marked.count == 0) return 0;
  // Emptied first: the redraws below compose and show, which settle too.
  const int32_t count = marked.count;
  marked.count = 0;
  const qvBGPic *out = display->bgpic;
  // Boxes marked on another picture are dropped without a redraw, and this is not an error.
  if (out != marked.picture) return 0;
  if (count > DISP_SPRITE_BOXES) {
    const qvBox b = marked.bounds;
    return refresh_rect_on(L, display, out, b.x1, b.y1, b.x2 - b.x1 + 1, b.y2 - b.y1 + 1, 0);
  }
  qvBox boxes[DISP_SPRITE_BOXES];
  // Works on a copy, because with the count at 0 a new mark would write over the array from its
  // first slot.
  std::copy(marked.boxes, marked.boxes + count, boxes);
  int32_t rc = 0;
  for (int32_t i = 0; i < count; ++i) {
    const qvBox &b = boxes[i];
    const int32_t err = refresh_rect_on(L, display, out, b.x1, b.y1, b.x2 - b.x1 + 1, b.y2 - b.y1 + 1, 0);
    // A failed box doesn't stop the others, since their marks are already gone; the first error is
    // returned.
    if (rc == 0) rc = err;
  }
  return rc;
}

int32_t disp_settle_all_sprite_rects(qvVmState *L) {
  int32_t rc = 0;
  for (qvDisplay &d : rt_objects(disp_globals().list.first())) {
    // A batching display keeps its marks, which its closing whole refresh or a later settling
    // takes care of.
    if (d.sprite_boxes.count == 0 || d.refresh_mode != 0) continue;
    const int32_t err = disp_settle_sprite_rects(L, &d);
    if (rc == 0) rc = err;
  }
  return rc;
}
