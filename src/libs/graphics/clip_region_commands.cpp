/*
 * Reads script arguments for creating, activating and freeing clip regions and hands the work to
 * the region list. Creation takes either a plain rectangle or a brush whose mask and size give the
 * shape. The brush's mask is only borrowed, and the region made from it gets its own copy.
 */
#include "libs/graphics/clip_regions.h"
#include "libs/graphics/graphics_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kBox = 14;
constexpr int32_t kMask = 28;

}  // namespace

int32_t graphics_cmd_create_clip_region(qvVmState *L) {
  rt_check_args(L, 2, -1);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const int32_t type = rt_arg_int(L, 2);
  int32_t x = 0, y = 0, width = 0, height = 0;
  qvBitmap *mask = nullptr;
  if (type == kBox) {
    x = rt_arg_int(L, 3);
    y = rt_arg_int(L, 4);
    width = rt_arg_int(L, 5);
    height = rt_arg_int(L, 6);
  } else if (type == kMask) {
    const qvObjectRef brush = rt_arg_object_ref(L, 3);
    x = rt_arg_int(L, 4);
    y = rt_arg_int(L, 5);
    if (int32_t rc = graphics_brush_mask(L, brush, &mask, &width, &height)) return rc;
    // A brush can be found and still have no mask; that is an error here, since a null mask would
    // create a plain rectangle.
    if (mask == nullptr) return ERR_NOMASKBRUSH;
  } else {
    return ERR_WRONGUSAGE;
  }
  qvClipRegion *region = nullptr;
  if (int32_t rc = graphics_create_clip_region(L, id.id, id.nil != 0, x, y, width, height, mask, &region)) return rc;
  // Only a region created with Nil returns a handle; a numbered one is named by its id.
  if (id.nil == 0) return 0;
  return rt_push_object_ref(L, qvObjectRef{0, region->header.handle});
}

int32_t graphics_cmd_set_clip_region(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return graphics_set_clip_region(rt_arg_object_ref(L, 1));
}

int32_t graphics_cmd_free_clip_region(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return graphics_free_clip_region(L, rt_arg_object_ref(L, 1), true);
}
