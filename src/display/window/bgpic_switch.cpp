// Switching the display to another picture, plain (DisplayBGPic) or for a
// transition, which needs what was shown before the switch and the new
// picture as the display holds it.
#include <cstring>

#include "display/display_services.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_display.h"
#include "display/window/display.h"
#include "display/window/display_attributes.h"
#include "display/window/display_geometry.h"
#include "display/window/display_refresh.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/readers.h"
#include "vm/vm.h"

namespace {

bool layer_scaled(const qvDisplay *display) {
  return display->scale_flags.layerscale != 0 && display->scale_width > 0 && display->scale_height > 0;
}

// Whether the display's first buffer is the whole look of its picture as
// the window shows it: RGB at the picture's shown size, no layers or
// sprites composed over it, no scaling between the buffer and the window,
// and no video drawn straight on the window.
bool buffer_is_look(const qvDisplay *display) {
  const qvBGPic *pic = display->bgpic;
  const bool autoscaled = display->scale_flags.autoscale != 0 && display->scale_width > 0 && display->scale_height > 0;
  return pic != nullptr && display->pic.rgb != nullptr && pic->layer_count == 0 && pic->sprites == nullptr &&
         !layer_scaled(display) && !autoscaled && display->pic.width == pic->shown->width &&
         display->pic.height == pic->shown->height && !disp_services()->media.videos_busy(display, true, false);
}

// A copy of the palette (256 entries) into the image, which then owns it.
int32_t own_palette_copy(const uint32_t *palette, qvImage *image) {
  if (palette == nullptr) return 0;
  auto *copy = static_cast<uint32_t *>(os_alloc(256 * sizeof(uint32_t), 0));
  if (copy == nullptr) return ERR_MEM;
  std::memcpy(copy, palette, 256 * sizeof(uint32_t));
  image->palette = copy;
  image->owns_palette = true;
  return 0;
}

// The look of the display's picture now, layers included, at its shown
// size, in bitmaps of the kind of the display's first buffer. A buffer
// that is the whole look is shared, not copied: it is what composing it
// would give.
int32_t take_snapshot(qvDisplay *display, qvImage *out) {
  qvBGPic *pic = display->bgpic;
  const qvImage &shown = *pic->shown;
  const bool palette = img_is_palette(display->pic);
  qvImage snap{};
  if (buffer_is_look(display)) {
    snap.rgb = bmp_share_rgb(display->pic.rgb);
    if (snap.rgb != nullptr) {
      snap.width = shown.width;
      snap.height = shown.height;
      snap.depth = 24;
      *out = snap;
      return 0;
    }
  }
  snap.width = shown.width;
  snap.height = shown.height;
  snap.depth = palette ? pic->depth : 24;
  qvBitmap *plane = nullptr;
  bool is_palette = false;
  if (int32_t rc = bmp_alloc_rgb_or_palette(shown.width, shown.height, palette, &plane, &is_palette)) return rc;
  (palette ? snap.pixels : snap.rgb) = plane;
  if (palette)
    if (int32_t rc = own_palette_copy(pic->palette, &snap)) {
      img_free(&snap);
      return rc;
    }
  qvImage compose = snap;
  compose.palette = pic->palette;
  if (int32_t rc = layer_compose_rect(nullptr, display, pic, &compose, 0, 0, shown.width, shown.height,
                                      layer_scaled(display) ? LAYER_COMPOSE_SIZED : 0)) {
    img_free(&snap);
    return rc;
  }
  *out = snap;
  return 0;
}

// The attribute setter's switch with {"bgpic" = ref, "x", "y"}; the window
// is refreshed unless `quiet`.
int32_t set_picture(qvVmState *L, qvDisplay *display, qvObjectRef ref, int32_t x, int32_t y, bool quiet) {
  const int top = vm_get_top(L);
  vm_new_table(L);
  vm_push_string(L, "bgpic");
  if (ref.handle != nullptr)
    vm_push_pointer(L, ref.handle);
  else
    vm_push_number(L, ref.id);
  vm_raw_set(L, -3);
  if (x != KEEPPOSITION) rt_set_field_int(L, "x", x);
  if (y != KEEPPOSITION) rt_set_field_int(L, "y", y);
  const int32_t rc = disp_set_attributes(L, vm_get_top(L), display, quiet);
  vm_set_top(L, top);
  return rc;
}

// The new picture as the display now holds it: a copy of its first buffer
// with the picture's palette and depth.
int32_t take_shown(qvDisplay *display, qvImage *out) {
  qvBGPic *pic = display->bgpic;
  qvImage copy{};
  if (int32_t rc = img_copy(display->pic, &copy)) return rc;
  copy.width = display->pic.width;
  copy.height = display->pic.height;
  copy.depth = img_is_palette(copy) ? pic->depth : 24;
  if (img_is_palette(copy))
    if (int32_t rc = own_palette_copy(pic->palette, &copy)) {
      img_free(&copy);
      return rc;
    }
  *out = copy;
  return 0;
}

}  // namespace

int32_t bgpic_switch_display(qvVmState *L, qvDisplay *display, qvObjectRef ref, int32_t x, int32_t y,
                             qvBGPicSwitch *transition) {
  if (display == nullptr) return ERR_WRONGUSAGE;
  qvBGPic *pic = nullptr;
  if (int32_t rc = bgpic_get(ref, 0, &pic)) return rc;
  if (disp_globals().recording != 0 && bgpic_has_transparency(pic)) return ERR_VIDRECTRANS;
  if (transition == nullptr) return set_picture(L, display, ref, x, y, false);

  *transition = qvBGPicSwitch{};
  // Whether the window shows the first buffer as it is, and goes on
  // showing it through the quiet switch (no new size, no scaling).
  const bool window_was_buffer = buffer_is_look(display);
  qvImage old{};
  if (int32_t rc = take_snapshot(display, &old)) return rc;
  const int32_t new_width = pic->shown->width, new_height = pic->shown->height;
  if (!layer_scaled(display) && (old.width != new_width || old.height != new_height)) {
    qvImage scaled{};
    const int32_t rc = img_scale(old, 0, 0, old.width, old.height, new_width, new_height, false, nullptr, &scaled);
    if (rc != 0) {
      img_free(&old);
      return rc;
    }
    scaled.depth = old.depth;
    scaled.palette = old.palette;
    scaled.owns_palette = old.owns_palette;
    old.owns_palette = false;
    img_free(&old);
    old = scaled;
  }
  // The new picture does not reach the window before the transition.
  int32_t rc = set_picture(L, display, ref, x, y, true);
  if (rc == 0) {
    rc = take_shown(display, &transition->shown);
    // Switched all the same: the window shows what the display holds.
    if (rc != 0) gfx_refresh_display(L, display, 0);
  }
  if (rc != 0) {
    img_free(&old);
    return rc;
  }
  // The transition starts from what was shown: the window still shows it
  // when it showed the first buffer and the switch kept its size.
  transition->plain = window_was_buffer && buffer_is_look(display) && old.rgb != nullptr &&
                      old.width == display->pic.width && old.height == display->pic.height;
  if (!transition->plain)
    gfx_blit_to_display(old.rgb, 0, 0, display, 0, 0, old.width, old.height, old.pixels, old.palette, 0);
  transition->old = old;
  return 0;
}
