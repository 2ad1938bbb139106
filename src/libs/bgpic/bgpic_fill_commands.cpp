// The commands that make background pictures from a fill style.
#include "libs/bgpic/bgpic_commands.h"

#include "display/pictures/bgpic_fill.h"
#include "display/window/bgpic_display.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"
#include "vm/vm_number.h"

namespace {

// The optional size at arguments n and n + 1, the output picture's size by
// default; below 1 is refused.
int32_t read_size(qvVmState *L, int n, int32_t *width, int32_t *height) {
  // The defaults are written into the outputs first, so an argument the script leaves out falls
  // back to its own output: with only a width of 100 given, the height stays the output picture's.
  bgpic_output_size(width, height);
  *width = rt_opt_int(L, n, *width);
  *height = rt_opt_int(L, n + 1, *height);
  return *width < 1 || *height < 1 ? ERR_BADDIMENSIONS : 0;
}

// Only a nil id gets something back. Such a picture has no number, so the script needs its record
// as a handle, while a numbered one is reached by its id.
int32_t push_made(qvVmState *L, const qvNewObjectId &id, qvBGPic *pic) {
  return id.nil != 0 ? rt_push_object_ref(L, qvObjectRef{0, pic}) : 0;
}

}  // namespace

int32_t bgpic_cmd_create_gradient_bgpic(qvVmState *L) {
  rt_check_args(L, 4, 8);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  qvGradient gradient{};
  gradient.style = rt_arg_int(L, 2);
  gradient.startcolor = vm_double_to_bits32(vm_check_number(L, 3));
  gradient.endcolor = vm_double_to_bits32(vm_check_number(L, 4));
  int32_t width = 0, height = 0;
  // Nothing has been allocated yet, so the size and gradient errors can simply return. The size
  // takes arguments 5 and 6, which puts the gradient's own arguments at 7.
  if (int32_t rc = read_size(L, 5, &width, &height)) return rc;
  if (int32_t rc = bgpic_read_gradient_args(L, 7, &gradient)) return rc;
  qvBGPic *pic = nullptr;
  if (int32_t rc = bgpic_create_gradient(L, id.id, id.nil != 0, width, height, gradient, &pic)) return rc;
  return push_made(L, id, pic);
}

int32_t bgpic_cmd_create_textured_bgpic(qvVmState *L) {
  rt_check_args(L, 2, 6);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const qvObjectRef brush = rt_arg_object_ref(L, 2);
  int32_t width = 0, height = 0;
  if (int32_t rc = read_size(L, 3, &width, &height)) return rc;
  // Without offsets the texture starts at 0, 0.
  const int32_t x = rt_opt_int(L, 5, 0), y = rt_opt_int(L, 6, 0);
  qvBGPic *pic = nullptr;
  if (int32_t rc = bgpic_create_textured(L, id.id, id.nil != 0, brush, width, height, x, y, &pic)) return rc;
  return push_made(L, id, pic);
}
