// The palette settings commands and the pen commands, which hand their
// work to pal_object_palette_op on the selected palette target.
#include <cstdlib>

#include "display/layers/layer.h"
#include "display/window/display.h"
#include "libs/palette/palette_commands.h"
#include "libs/palette/palette_op.h"
#include "palette/palette.h"
#include "palette/palette_settings.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "shapes/draw_style.h"

namespace {

// The range is checked in 64 bits before narrowing; 4294967301 would otherwise be cut to 5 and
// accepted.
int32_t pen_arg(qvVmState *L, int idx, int32_t *out) {
  const int64_t pen = rt_arg_int64(L, idx);
  if (pen < 0 || pen > 255) return ERR_PENRANGE;
  *out = static_cast<int32_t>(pen);
  return 0;
}

// The draw library's pens follow the palette settings' text pens for the
// three it has.
void pens_changed(void) {
  // The bullet pen is not handed to the draw library; it lives only in the settings. Each change
  // of a text pen must end here, or the two would disagree.
  const qvTextPens &t = pal_settings().textpens;
  draw_set_pens(t.pen, t.shadowpen, t.borderpen);
  pal_settings_install();
}

// Stores a setting from 0 to `limit` inclusive and installs the settings. An out-of-range value
// leaves the field as it was.
int32_t choice(qvVmState *L, int32_t limit, int32_t *field) {
  rt_check_args(L, 1, 1);
  const int64_t v = rt_arg_int64(L, 1);
  if (v < 0 || v > limit) return ERR_WRONGUSAGE;
  *field = static_cast<int32_t>(v);
  pal_settings_install();
  return 0;
}

// Starts an operation on the target chosen by SelectPalette. Fields the caller does not fill stay
// zero, and the options table at `options_idx` can still redirect the operation to another object.
qvPaletteOpArgs on_target(int32_t op, int options_idx) {
  qvPaletteOpArgs a{};
  a.type = pal_settings().targettype;
  a.ref = pal_settings().targetref;
  a.op = op;
  a.options_idx = options_idx;
  return a;
}

// The same for commands that name a palette object as their first argument, whatever target is
// selected. The remaining arguments therefore start at 2.
qvPaletteOpArgs on_palette(qvVmState *L, int32_t op, int options_idx) {
  qvPaletteOpArgs a{};
  a.type = PALETTE_TYPE;
  a.ref = rt_arg_object_ref(L, 1);
  a.op = op;
  a.options_idx = options_idx;
  return a;
}

int32_t run(qvVmState *L, const qvPaletteOpArgs &a) {
  int32_t out = 0;
  return pal_object_palette_op(L, a, &out);
}

// For operations with a result: one number is pushed and 1 returned, while an error code is
// returned with nothing pushed.
int32_t run_push(qvVmState *L, const qvPaletteOpArgs &a) {
  int32_t out = 0;
  if (int32_t rc = pal_object_palette_op(L, a, &out)) return rc;
  vm_push_number(L, out);
  return 1;
}

}  // namespace

int32_t palette_cmd_set_palette_mode(qvVmState *L) { return choice(L, 1, &pal_settings().palettemode); }
int32_t palette_cmd_set_dither_mode(qvVmState *L) { return choice(L, 1, &pal_settings().dithermode); }
int32_t palette_cmd_set_transparent_threshold(qvVmState *L) {
  return choice(L, 255, &pal_settings().transparentthreshold);
}

int32_t palette_cmd_select_palette(qvVmState *L) {
  rt_check_args(L, 1, 2);
  // The type is stored unchecked; an unknown one shows up as ERR_WRONGUSAGE when a pen command
  // uses it. Without a second argument the reference stays empty, which for a display means the
  // current one.
  const int32_t type = rt_arg_int(L, 1);
  qvObjectRef ref{0, nullptr};
  if (vm_type_of(L, 2) != VM_TNONE && vm_type_of(L, 2) != VM_TNIL) {
    if (type == PALETTE_TARGET_LAYER) {
      // A layer is kept by its position: the pen commands look it up again,
      // so a layer removed meanwhile is reported there.
      const qvDisplay *display = disp_globals().current;
      if (display == nullptr || display->layers_on == 0) return ERR_NOLAYERS;
      ref.id = layer_arg_to_index(L, 2, display->bgpic);
    } else {
      ref = rt_arg_object_ref(L, 2);
    }
  }
  // Both are written together after the lookups have passed, so ERR_NOLAYERS leaves the previous
  // target selected.
  pal_settings().targettype = type;
  pal_settings().targetref = ref;
  return 0;
}

namespace {

// SetDrawPen, SetShadowPen, SetBorderPen and SetBulletPen.
int32_t set_text_pen(qvVmState *L, uint32_t qvTextPens::*field, uint32_t qvTextPens::*also) {
  rt_check_args(L, 1, 1);
  int32_t pen = 0;
  if (int32_t rc = pen_arg(L, 1, &pen)) return rc;
  qvTextPens &t = pal_settings().textpens;
  t.*field = static_cast<uint32_t>(pen);
  if (also != nullptr) t.*also = static_cast<uint32_t>(pen);
  pens_changed();
  return 0;
}

}  // namespace

// The bullet pen follows the draw pen, so a separate bullet pen has to be set afterwards:
// SetBulletPen(5) followed by SetDrawPen(2) leaves both at 2.
int32_t palette_cmd_set_draw_pen(qvVmState *L) { return set_text_pen(L, &qvTextPens::pen, &qvTextPens::bulletpen); }
int32_t palette_cmd_set_shadow_pen(qvVmState *L) { return set_text_pen(L, &qvTextPens::shadowpen, nullptr); }
int32_t palette_cmd_set_border_pen(qvVmState *L) { return set_text_pen(L, &qvTextPens::borderpen, nullptr); }
int32_t palette_cmd_set_bullet_pen(qvVmState *L) { return set_text_pen(L, &qvTextPens::bulletpen, nullptr); }

int32_t palette_cmd_set_pen(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvPaletteOpArgs a = on_target(PALOP_SET_PEN, 3);
  a.pen = rt_arg_int(L, 1);
  // Read as 64 bits so that colours above 0x7FFFFFFF fit; the operation then masks off the top
  // byte.
  a.colour = static_cast<uint32_t>(rt_arg_int64(L, 2));
  return run(L, a);
}

int32_t palette_cmd_get_pen(qvVmState *L) {
  rt_check_args(L, 1, 2);
  qvPaletteOpArgs a = on_target(PALOP_GET_PEN, 2);
  a.pen = rt_arg_int(L, 1);
  return run_push(L, a);
}

int32_t palette_cmd_read_pen(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvPaletteOpArgs a = on_target(PALOP_READ_PIXEL, 3);
  a.x = rt_arg_int(L, 1);
  a.y = rt_arg_int(L, 2);
  // Answers -1 before the target or the options are looked at, so a negative position gives no
  // error even when the target is invalid. Positions past the right or bottom edge get the same
  // answer from pixel_op.
  if (a.x < 0 || a.y < 0) {
    vm_push_number(L, -1);
    return 1;
  }
  return run_push(L, a);
}

int32_t palette_cmd_write_pen(qvVmState *L) {
  rt_check_args(L, 3, 4);
  qvPaletteOpArgs a = on_target(PALOP_WRITE_PIXEL, 4);
  a.x = rt_arg_int(L, 1);
  a.y = rt_arg_int(L, 2);
  a.pen = rt_arg_int(L, 3);
  // A negative position is ignored like any other outside the image, again without checking target
  // or pen.
  if (a.x < 0 || a.y < 0) return 0;
  return run(L, a);
}

int32_t palette_cmd_set_transparent_pen(qvVmState *L) {
  rt_check_args(L, 1, 2);
  qvPaletteOpArgs a = on_target(PALOP_SET_TRANSPARENT_PEN, 2);
  a.pen = rt_arg_int(L, 1);
  return run(L, a);
}

int32_t palette_cmd_set_depth(qvVmState *L) {
  rt_check_args(L, 1, 2);
  qvPaletteOpArgs a = on_target(PALOP_SET_DEPTH, 2);
  a.depth = rt_arg_int(L, 1);
  return run(L, a);
}

int32_t palette_cmd_set_palette(qvVmState *L) {
  rt_check_args(L, 1, 2);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  // Must live until run returns, since `a` only points at it.
  uint32_t colors[PALETTE_COLOURS];
  qvPaletteOpArgs a = on_target(PALOP_SET_PALETTE, 2);
  if (int32_t rc = pal_set_palette_source(ref, colors, &a)) return rc;
  return run(L, a);
}

int32_t palette_cmd_set_cycle_table(qvVmState *L) {
  rt_check_args(L, 1, 2);
  qvPaletteOpArgs a = on_target(PALOP_SET_CYCLE_TABLE, 2);
  // The table read here is owned by this command until the operation takes it over, so each
  // failure after this line has to free it.
  if (int32_t rc = pal_read_cycle_table(L, 1, PALETTE_COLOURS, &a.cycles, &a.cyclecount)) return rc;
  const int32_t rc = run(L, a);
  // The object keeps the table only when the operation succeeded.
  if (rc != 0) std::free(a.cycles);
  return rc;
}

int32_t palette_cmd_set_palette_pen(qvVmState *L) {
  rt_check_args(L, 3, 4);
  qvPaletteOpArgs a = on_palette(L, PALOP_SET_PEN, 4);
  a.pen = rt_arg_int(L, 2);
  a.colour = static_cast<uint32_t>(rt_arg_int64(L, 3));
  return run(L, a);
}

int32_t palette_cmd_get_palette_pen(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvPaletteOpArgs a = on_palette(L, PALOP_GET_PEN, 3);
  a.pen = rt_arg_int(L, 2);
  return run_push(L, a);
}

int32_t palette_cmd_set_palette_depth(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvPaletteOpArgs a = on_palette(L, PALOP_SET_DEPTH, 3);
  // The depth is not checked here; set_depth refuses anything outside 1 to 8.
  a.depth = rt_arg_int(L, 2);
  return run(L, a);
}

int32_t palette_cmd_set_palette_transparent_pen(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvPaletteOpArgs a = on_palette(L, PALOP_SET_TRANSPARENT_PEN, 3);
  // -1 is passed on as it is and removes the transparent pen.
  a.pen = rt_arg_int(L, 2);
  return run(L, a);
}
