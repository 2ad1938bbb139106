// Drawing paths onto the display, and vector brushes.
#include "libs/brush/brush_api.h"
#include "libs/vectorgraphics/vector_brush.h"
#include "libs/vectorgraphics/vectorgraphics_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vector/vector_draw.h"
#include "vector/vector_path.h"
#include "vm/vm.h"

int32_t vectorgraphics_cmd_draw_path(qvVmState *L) {
  rt_check_args(L, 3, 5);
  qvPath *path = nullptr;
  if (int32_t rc = vec_get_path(rt_arg_object_ref(L, 1), &path)) return rc;
  const int32_t x = rt_arg_int(L, 2), y = rt_arg_int(L, 3);
  // A table in place of the colour is the options table; the colour then
  // stays 0. Colours carry their transparency in the top byte.
  uint32_t colour = 0;
  int options = 0;
  const int top = vm_get_top(L);
  if (top >= 4 && vm_type_of(L, 4) == VM_TTABLE) {
    options = 4;
  } else if (top >= 4) {
    colour = static_cast<uint32_t>(rt_arg_int64(L, 4));
    if (top >= 5) options = 5;
  }
  return vec_draw_path_ref(L, path, x, y, colour, options);
}

int32_t vectorgraphics_cmd_path_to_brush(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  qvObjectRef ref = brush_new_ref(id);
  if (int32_t rc = vec_path_brush(L, &ref, 2)) return rc;
  return id.nil != 0 ? rt_push_object_ref(L, ref) : 0;
}
