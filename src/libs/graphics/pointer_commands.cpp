// The mouse-pointer commands: CreatePointer, FreePointer, SetPointer,
// MovePointer, HidePointer and ShowPointer.
#include <cstdint>

#include "display/window/display.h"
#include "display/window/display_object.h"
#include "display/window/display_route.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "libs/graphics/graphics_commands.h"
#include "libs/graphics/pointers.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kBrush = 3, kSprite = 32, kPointer = 36;

// The frame of an image as ARGB words: alpha from the alpha channel, else
// from the mask, else opaque; palette pixels through their palette with
// the transparent pen clear.
uint32_t *argb_of(const qvImage &image) {
  // The array belongs to the caller, who releases it with os_free; null is treated as lack of
  // memory.
  return bmp_to_argb_array(image.rgb, 0, 0, image.width, image.height, image.mask, image.alpha, image.pixels,
                           image.palette, img_pen(image), 0, 0);
}

qvDisplay *current_display(void) { return disp_globals().current; }

}  // namespace

int32_t graphics_cmd_create_pointer(qvVmState *L) {
  rt_check_args(L, 3, 6);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const int32_t type = rt_arg_int(L, 2);
  qvPointer *pointer = nullptr;
  if (type == kPointer) {
    const int32_t kind = rt_arg_int(L, 3);
    if (kind != STDPTR_SYSTEM && kind != STDPTR_BUSY) return ERR_WRONGUSAGE;
    // With a null picture the creation keeps the given kind and does not look at the hot spot, so
    // the zeros here have no effect.
    if (int32_t rc = graphics_create_pointer(L, id.id, id.nil != 0, nullptr, POINTER_SYSTEM_SIZE, POINTER_SYSTEM_SIZE,
                                             0, 0, kind, &pointer))
      return rc;
  } else if (type == kBrush || type == kSprite) {
    const qvObjectRef ref = rt_arg_object_ref(L, 3);
    // The hot spot's place depends on the type. A brush has it at arguments 4 and 5; a sprite has
    // its frame at 4, which moves the hot spot to 5 and 6. A missing coordinate becomes -1, which
    // the creation turns into the centre.
    int hot = 4, frame = 1;
    if (type == kSprite) frame = rt_opt_int(L, hot++, 1);
    const int32_t hot_x = rt_opt_int(L, hot, -1), hot_y = rt_opt_int(L, hot + 1, -1);
    qvShownImage shown;
    if (int32_t rc = gfx_lookup_image(type, ref, OBJGET_NO_COPY, frame, &shown)) return rc;
    const qvImage &image = shown.image;
    uint32_t *argb = argb_of(image);
    if (argb == nullptr) return ERR_MEM;
    const int32_t rc = graphics_create_pointer(L, id.id, id.nil != 0, argb, image.width, image.height, hot_x, hot_y,
                                               STDPTR_CUSTOM, &pointer);
    // Freed before the result is tested, so the array goes on failure as well as on success. The
    // driver therefore must not hold on to it after the creation returns.
    os_free(argb);
    if (rc != 0) return rc;
  } else {
    return ERR_WRONGUSAGE;
  }
  // A script that chose an id already knows its pointer and gets no result; only a nil id returns
  // a reference, made from the handle.
  if (id.nil == 0) return 0;
  return rt_push_object_ref(L, qvObjectRef{0, pointer->header.handle});
}

int32_t graphics_cmd_free_pointer(qvVmState *L) {
  rt_check_args(L, 1, 1);
  // The true asks for the lookup's error when there is no such pointer, whereas the creation frees
  // an old pointer of the same id without complaint.
  return graphics_free_pointer(L, rt_arg_object_ref(L, 1), true);
}

int32_t graphics_cmd_set_pointer(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return graphics_set_pointer(L, rt_arg_object_ref(L, 1));
}

int32_t graphics_cmd_move_pointer(qvVmState *L) {
  rt_check_args(L, 2, 2);
  qvDisplay *d = current_display();
  if (d == nullptr) return ERR_WRONGUSAGE;
  const auto *shown = static_cast<const qvPointer *>(d->pointer);
  // A display without a pointer of its own counts like one with a standard pointer: both use
  // POINTER_SYSTEM_SIZE for the size.
  const bool custom = shown != nullptr && shown->kind == STDPTR_CUSTOM;
  const int32_t width = custom ? shown->width : POINTER_SYSTEM_SIZE;
  const int32_t height = custom ? shown->height : POINTER_SYSTEM_SIZE;
  const int32_t x = gfx_resolve_x(rt_arg_int(L, 1), width, 0, 0);
  const int32_t y = gfx_resolve_y(rt_arg_int(L, 2), height, 0, 0);
  // The position is resolved in unscaled coordinates first and scaled afterwards, with the
  // fraction cut off: x = 33 at scale_x 1.5 gives 49.5 and moves to 49.
  disp_move_pointer(d, static_cast<int32_t>(x * d->scale_x), static_cast<int32_t>(y * d->scale_y));
  return 0;
}

namespace {

// HidePointer and ShowPointer: the display's hidden mark and the driver.
int32_t show_pointer(qvVmState *L, int max_args, bool show) {
  rt_check_args(L, 0, max_args);
  qvDisplay *d = current_display();
  if (d == nullptr) return ERR_WRONGUSAGE;
  // The mark is kept on the display besides telling the driver; graphics_set_pointer clears it
  // too, so setting a pointer ends an earlier HidePointer.
  d->pointer_hidden = show ? 0 : 1;
  disp_show_pointer(d, show ? 1 : 0);
  return 0;
}

}  // namespace

int32_t graphics_cmd_hide_pointer(qvVmState *L) { return show_pointer(L, 0, false); }

int32_t graphics_cmd_show_pointer(qvVmState *L) { return show_pointer(L, 1, true); }
