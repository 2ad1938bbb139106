// GetAttribute of background pictures, clip regions and asynchronous
// drawing objects, and the installation of the graphics library's
// handlers.
#include <cstdint>

#include "display/pictures/bgpic.h"
#include "display/pictures/screen_sprite.h"
#include "display/window/async_draw.h"
#include "display/window/display.h"
#include "gfx/store/clip_region.h"
#include "libs/graphics/clip_regions.h"
#include "libs/graphics/get_attribute.h"
#include "libs/graphics/pointers.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Operation codes handed to a job's query callback, not attribute numbers; the callback has to
// understand the same values.
constexpr int32_t kAsyncFrames = 2, kAsyncCurrentFrame = 3;

// Returns 1, the number of values pushed, so that a case can return the call's result directly.
int32_t number(qvVmState *L, double value) {
  vm_push_number(L, value);
  return 1;
}

int32_t picture_attribute(qvVmState *L, const qvAttributeQuery &q) {
  qvBGPic *pic = nullptr;
  if (int32_t rc = bgpic_get(rt_arg_object_ref(L, q.ref_index), 0, &pic)) return rc;
  // The sized image wins over the base when there is one, so width, height, mask and alpha below
  // all describe that same image.
  const qvImage *set = pic->sized != nullptr ? pic->sized : pic->base;
  // A palette marks a picture of pens; depth and transparent pen are taken from the picture only
  // in that case.
  const bool pens = pic->palette != nullptr;
  switch (q.attribute) {
    case ATTR_WIDTH:
      return number(L, set->width);
    case ATTR_HEIGHT:
      return number(L, set->height);
    case ATTR_TRANSPARENTCOLOR:
      // Pictures keep their transparency in a mask or an alpha channel.
      return number(L, -1);
    case ATTR_LAYERS:
      return number(L, pic->layer_count);
    case ATTR_TYPE:
      return number(L, pic->vector != 0 ? 1 : 0);
    case ATTR_HASMASK:
      return number(L, set->mask != nullptr);
    case ATTR_HASALPHA:
      return number(L, set->alpha != nullptr);
    case ATTR_CLIPREGION: {
      const qvBGPic *out = disp_globals().output;
      const qvClipRegion *clip = out != nullptr ? out->clip : nullptr;
      // -1 stands for both cases without a region: no output picture at all, or an output picture
      // whose clip is null.
      return clip != nullptr ? graphics_push_object(L, &clip->header) : number(L, -1);
    }
    case ATTR_LOADER:
      vm_push_string(L, "inbuilt");
      return 1;
    case ATTR_SPRITES:
      return number(L, sprite_count_on_screen(pic));
    case ATTR_DEPTH:
      // Without a palette the answer is 24 whatever pic->depth holds; a palette picture with depth
      // 8 answers 8.
      return number(L, pens ? pic->depth : 24);
    case ATTR_PALETTE:
      return graphics_push_palette_table(L, pic->palette, pic->depth);
    case ATTR_TRANSPARENTPEN:
      // -1 tells the script that there is no such pen, as pens exist only with a palette.
      return number(L, pens ? pic->transparent_pen : -1);
    case ATTR_CYCLE:
      return graphics_push_cycle_table(L, nullptr, 0);
    default:
      return ERR_UNKNOWNATTR;
  }
}

int32_t clip_region_attribute(qvVmState *L, const qvAttributeQuery &q) {
  qvClipRegion *region = nullptr;
  if (int32_t rc = graphics_find_clip_region(rt_arg_object_ref(L, q.ref_index), &region, 0)) return rc;
  switch (q.attribute) {
    case ATTR_WIDTH:
      return number(L, region->width);
    case ATTR_HEIGHT:
      return number(L, region->height);
    case ATTR_XPOS:
      return number(L, region->x);
    case ATTR_YPOS:
      return number(L, region->y);
    default:
      return ERR_UNKNOWNATTR;
  }
}

int32_t pointer_attribute(qvVmState *L, const qvAttributeQuery &q) {
  qvPointer *pointer = nullptr;
  // The lookup turns detached pointers away, so a pointer that was freed while a display still
  // shows it answers with an error here, not with its old size.
  if (int32_t rc = graphics_find_pointer(rt_arg_object_ref(L, q.ref_index), &pointer)) return rc;
  switch (q.attribute) {
    case ATTR_WIDTH:
      return number(L, pointer->width);
    case ATTR_HEIGHT:
      return number(L, pointer->height);
    case ATTR_TYPE:
      return number(L, pointer->kind);
    default:
      return ERR_UNKNOWNATTR;
  }
}

int32_t async_draw_attribute(qvVmState *L, const qvAttributeQuery &q) {
  qvAsyncDraw *job = nullptr;
  if (int32_t rc = disp_find_async_draw(rt_arg_object_ref(L, q.ref_index), &job)) return rc;
  switch (q.attribute) {
    case ATTR_TYPE:
      return number(L, job->kind);
    case ATTR_NUMFRAMES:
    case ATTR_CURFRAME: {
      // Both attributes share one path and differ only in the code sent to the job: ATTR_NUMFRAMES
      // asks with 2, ATTR_CURFRAME with 3.
      const int32_t op = q.attribute == ATTR_NUMFRAMES ? kAsyncFrames : kAsyncCurrentFrame;
      // The callback is optional. A job without one answers -1 to both questions, and the call
      // itself still succeeds.
      return number(L, job->query != nullptr ? static_cast<double>(job->query(op, 0, job->user)) : -1);
    }
    default:
      return ERR_UNKNOWNATTR;
  }
}

}  // namespace

// The handlers above have internal linkage, so GetAttribute reaches them only through this
// registration by object type. A new object type needs its handler entered here, and each handler
// finds its object through q.ref_index and returns either 1 or an error code.
void graphics_install_attribute_handlers(void) {
  graphics_install_display_attributes();
  graphics_install_layer_attributes();
  rt_set_attribute_handler(ATTR_TYPE_BGPIC, picture_attribute);
  rt_set_attribute_handler(ATTR_TYPE_CLIPREGION, clip_region_attribute);
  rt_set_attribute_handler(ATTR_TYPE_POINTER, pointer_attribute);
  rt_set_attribute_handler(ATTR_TYPE_ASYNCDRAW, async_draw_attribute);
}
