// SetBrushPen, GetBrushPen, SetBrushPalette, SetBrushTransparentPen and
// SetBrushDepth: one request each to the installed palette operation.
#include "libs/brush/brush_commands.h"
#include "libs/brush/brush_palette.h"
#include "libs/system/system_api.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"
#include "vm/vm_number.h"

namespace {

// A request for the brush at argument 1; an options table may follow the
// operation's own arguments at `options_idx`.
qvBrushPaletteRequest request(qvVmState *L, int32_t op, int options_idx) {
  // Zeroed first, so fields an operation has no argument for reach it as 0.
  qvBrushPaletteRequest r{};
  r.op = op;
  r.brush = rt_arg_object_ref(L, 1);
  // With three arguments and options_idx 4 the result is 0. A fourth argument that is not a table
  // also gives 0 and is ignored rather than refused.
  r.options_idx = vm_get_top(L) >= options_idx && vm_type_of(L, options_idx) == VM_TTABLE ? options_idx : 0;
  return r;
}

}  // namespace

int32_t brush_cmd_set_brush_pen(qvVmState *L) {
  rt_check_args(L, 3, 4);
  qvBrushPaletteRequest r = request(L, BRUSH_PALOP_SET_PEN, 4);
  r.pen = rt_arg_int(L, 2);
  // The colour travels as its 32-bit pattern, unlike the pen, which is read as a signed integer.
  r.colour = vm_double_to_bits32(vm_check_number(L, 3));
  return lib_services()->brush_palette_op(L, r, nullptr);
}

int32_t brush_cmd_get_brush_pen(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvBrushPaletteRequest r = request(L, BRUSH_PALOP_GET_PEN, 3);
  r.pen = rt_arg_int(L, 2);
  int32_t colour = 0;
  // A nonzero code returns before anything is pushed, so the colour reaches the script only on
  // success.
  if (int32_t rc = lib_services()->brush_palette_op(L, r, &colour)) return rc;
  // The cast back to unsigned keeps colours with the top bit set positive: -1 becomes 4294967295.
  vm_push_number(L, static_cast<uint32_t>(colour));
  return 1;
}

int32_t brush_cmd_set_brush_palette(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvBrushPaletteRequest r = request(L, BRUSH_PALOP_SET_PALETTE, 3);
  r.palette = rt_arg_object_ref(L, 2);
  return lib_services()->brush_palette_op(L, r, nullptr);
}

int32_t brush_cmd_set_brush_transparent_pen(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvBrushPaletteRequest r = request(L, BRUSH_PALOP_SET_TRANSPARENT_PEN, 3);
  // The pen is passed on without a range check here; the same holds for the depth in
  // brush_cmd_set_brush_depth.
  r.pen = rt_arg_int(L, 2);
  return lib_services()->brush_palette_op(L, r, nullptr);
}

int32_t brush_cmd_set_brush_depth(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvBrushPaletteRequest r = request(L, BRUSH_PALOP_SET_DEPTH, 3);
  r.depth = rt_arg_int(L, 2);
  return lib_services()->brush_palette_op(L, r, nullptr);
}
