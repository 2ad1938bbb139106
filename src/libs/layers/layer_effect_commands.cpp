// The single-purpose layer commands: front ends that hand a style table to
// the style setter, and SetLayerBorder and SetLayerShadow, which change the
// layer directly.
#include <initializer_list>

#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_style.h"
#include "display/window/display.h"
#include "libs/layers/layers_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"
#include "vm/vm_api.h"
#include "vm/vm_aux.h"

namespace {

// Pairs a key of the style table with the stack index of the script argument that supplies its
// value.
struct qvStyleArg {
  const char *key;
  int idx;
};

// SetLayerStyle(layer, {key = argument, ...}) with the arguments as the
// script gave them; arguments beyond the stack are left out.
int32_t style_front_end(qvVmState *L, std::initializer_list<qvStyleArg> fields) {
  // Taken before anything is pushed, so it counts the script's arguments alone. RotateLayer called
  // with two arguments has a top of 2, and its "smoothscale" entry with index 3 is skipped instead
  // of picking up a value pushed here.
  const int top = vm_get_top(L);
  vm_push_copy(L, 1);
  vm_new_table(L);
  for (const qvStyleArg &f : fields) {
    if (f.idx > top) continue;
    vm_push_string(L, f.key);
    vm_push_copy(L, f.idx);
    vm_set_table(L, -3);
  }
  // The copy of the layer argument sits at top + 1 and the table at top + 2, the two values the
  // setter is told to read.
  const int32_t rc = layer_apply_style_pairs(L, top + 1, 2, false);
  vm_set_top(L, top);
  return rc;
}

// The layer of argument 1 after the target checks.
int32_t direct_layer(qvVmState *L, qvLayer **out) {
  // Resolves the argument against the output picture and leaves *out null with ERR_LAYERRANGE when
  // no layer has that position.
  qvBGPic *pic = disp_globals().output;
  const int32_t n = layer_arg_to_index(L, 1, pic);
  if (int32_t rc = layer_check_target()) return rc;
  *out = layer_get_nth(pic, n);
  return *out != nullptr ? 0 : ERR_LAYERRANGE;
}

struct qvRect {
  int32_t x, y, w, h;
};
// Measures the layer as currently shown. The border and shadow commands call it before and after a
// change to learn which area to redraw.
qvRect bounds_of(qvVmState *L, qvLayer *layer) {
  qvRect r{};
  layer_get_bounds(L, layer, layer->shown, &r.x, &r.y, &r.w, &r.h);
  return r;
}

}  // namespace

// Builds its table by hand because the "transform" value is itself a table made from four
// arguments, which style_front_end cannot express.
int32_t layers_cmd_transform_layer(qvVmState *L) {
  rt_check_args(L, 5, 6);
  const int top = vm_get_top(L);
  vm_push_copy(L, 1);
  vm_new_table(L);
  vm_push_string(L, "transform");
  vm_new_table(L);
  for (int i = 0; i < 4; ++i) {
    // Arguments 2 to 5 become elements 0 to 3 of the inner table, so its indices start at 0.
    vm_push_copy(L, 2 + i);
    vm_raw_set_index(L, -2, i);
  }
  // Takes the inner table and its key off the stack, which leaves the style table on top again for
  // the optional "smoothscale" field.
  vm_set_table(L, -3);
  if (top >= 6) {
    vm_push_string(L, "smoothscale");
    vm_push_copy(L, 6);
    vm_set_table(L, -3);
  }
  const int32_t rc = layer_apply_style_pairs(L, top + 1, 2, false);
  vm_set_top(L, top);
  return rc;
}

int32_t layers_cmd_rotate_layer(qvVmState *L) {
  rt_check_args(L, 2, 3);
  return style_front_end(L, {{"rotate", 2}, {"smoothscale", 3}});
}

int32_t layers_cmd_scale_layer(qvVmState *L) {
  rt_check_args(L, 3, 4);
  return style_front_end(L, {{"width", 2}, {"height", 3}, {"smoothscale", 4}});
}

int32_t layers_cmd_set_layer_anchor(qvVmState *L) {
  rt_check_args(L, 3, 3);
  return style_front_end(L, {{"anchorx", 2}, {"anchory", 3}});
}

int32_t layers_cmd_set_layer_tint(qvVmState *L) {
  rt_check_args(L, 3, 3);
  return style_front_end(L, {{"tintcolor", 2}, {"tint", 3}});
}

int32_t layers_cmd_set_layer_transparency(qvVmState *L) {
  rt_check_args(L, 2, 2);
  return style_front_end(L, {{"transparency", 2}});
}

// A table sets filters, while nil or 0 removes them through "clearfilters". Another number is a
// usage error.
int32_t layers_cmd_set_layer_filter(qvVmState *L) {
  rt_check_args(L, 2, 2);
  if (vm_type_of(L, 2) == VM_TTABLE) return style_front_end(L, {{"filters", 2}});
  // Nil is tested first so that rt_arg_int is not asked to read it as a number.
  if (vm_type_of(L, 2) != VM_TNIL && rt_arg_int(L, 2) != 0) return ERR_WRONGUSAGE;
  const int top = vm_get_top(L);
  vm_push_copy(L, 1);
  vm_new_table(L);
  rt_set_field_int(L, "clearfilters", 1);
  const int32_t rc = layer_apply_style_pairs(L, top + 1, 2, false);
  vm_set_top(L, top);
  return rc;
}

int32_t layers_cmd_set_layer_border(qvVmState *L) {
  rt_check_args(L, 2, 4);
  const bool on = rt_arg_int(L, 2) != 0;
  // Read as 64 bits and then cut to 32, so a colour with its top bit set keeps its bit pattern.
  const auto colour = static_cast<uint32_t>(rt_opt_int64(L, 3, 0));
  const int32_t size = rt_opt_int(L, 4, 2);
  if (size < 1) return ERR_WRONGUSAGE;
  qvLayer *layer = nullptr;
  if (int32_t rc = direct_layer(L, &layer)) return rc;
  // Switching off a border that is not on ends here, with no cache dropped and nothing redrawn.
  if (!on && layer->border.border == 0) return 0;
  // The old area must be measured before the fields change, or the pixels of the previous border
  // could stay on screen.
  qvRect r = bounds_of(L, layer);
  layer_drop_effect_caches(layer, 1 | 2);
  if (on) {
    layer->border.border = 1;
    layer->border.bordersize = size;
    layer->border.bordercolor = colour;
    const qvRect after = bounds_of(L, layer);
    // The redraw has to cover both the old and the new extent. When switching off, the old one
    // alone is used.
    layer_rect_union(&r.x, &r.y, &r.w, &r.h, after.x, after.y, after.w, after.h);
  } else {
    layer->border.border = 0;
  }
  return layer_refresh_rect(L, r.x, r.y, r.w, r.h);
}

int32_t layers_cmd_set_layer_shadow(qvVmState *L) {
  rt_check_args(L, 2, 7);
  const bool on = rt_arg_int(L, 2) != 0;
  // The default 0x80000000 does not fit a signed 32-bit integer, hence the 64-bit read and the
  // cast.
  const auto colour = static_cast<uint32_t>(rt_opt_int64(L, 3, 0x80000000LL));
  const double radius = vm_get_top(L) >= 4 ? vm_check_number(L, 4) : 5.0;
  const double size = vm_get_top(L) >= 5 ? vm_check_number(L, 5) : 4.0;
  const double direction = vm_get_top(L) >= 6 ? vm_check_number(L, 6) : 3.0;
  // Without a seventh argument sigma follows the radius: the default radius of 5 gives about 1.67,
  // a radius of 9 gives 3.
  const double sigma = vm_get_top(L) >= 7 ? vm_check_number(L, 7) : radius / 3.0;
  // Written as !(sigma > 0) so that NaN is refused along with zero and negative values. A size of
  // 0 is accepted. The check also applies when the shadow is being switched off.
  if (size < 0 || radius < 1 || !(sigma > 0)) return ERR_WRONGUSAGE;
  qvLayer *layer = nullptr;
  if (int32_t rc = direct_layer(L, &layer)) return rc;
  if (!on && layer->shadow.shadow == 0) return 0;
  qvRect r = bounds_of(L, layer);
  layer_drop_effect_caches(layer, 1);
  if (on) {
    layer->shadow.shadow = 1;
    layer->shadow.shadowcolor = colour;
    // The cast drops the fraction, so a size of 4.9 is stored as 4. The direction is cut the same
    // way.
    layer->shadow.shadowsize = static_cast<int32_t>(size);
    layer->shadow.shadowradius = radius;
    layer->shadow.shadowsigma = sigma;
    layer->shadow.shadowdir = static_cast<int32_t>(direction);
    const qvRect after = bounds_of(L, layer);
    layer_rect_union(&r.x, &r.y, &r.w, &r.h, after.x, after.y, after.w, after.h);
  } else {
    // Only the flag is cleared. The other shadow fields keep their values until the next
    // switch-on, which overwrites them all.
    layer->shadow.shadow = 0;
  }
  return layer_refresh_rect(L, r.x, r.y, r.w, r.h);
}
