// Showing, hiding and removing layers with an effect, undoing an object's
// layer, and drawing an effect id.
#include "display/layers/layer.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "fx/effect_table.h"
#include "libs/transitionfx/transitionfx_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// ShowLayerFX, HideLayerFX and RemoveLayerFX: the layer, then the effect
// positionally or as the option table in second place.
int32_t layer_fx(qvVmState *L, int32_t kind, qvTransition *t) {
  rt_check_args(L, 1, 4);
  transitionfx_new_request(L, kind, t);
  t->reverse = kind == FXKIND_LAYER ? 0 : 1;
  t->object = qvObjectRef{layer_arg_to_index(L, 1, disp_globals().output), nullptr};
  if (transitionfx_has_options(L, 2))
    transitionfx_read_options(L, 2, t);
  else
    transitionfx_read_positional(L, 2, t);
  return 0;
}

}  // namespace

int32_t transitionfx_cmd_show_layer_fx(qvVmState *L) {
  qvTransition t;
  layer_fx(L, FXKIND_LAYER, &t);
  if (transitionfx_has_options(L, 2) && rt_get_option_flag(L, 2, "bgpicemu", false)) {
    // The layer stands for a change to this picture.
    t.bgpicemu = 1;
    qvObjectRef ref{};
    int given = 0;
    rt_get_option_object(L, 2, "bgpic", &ref, &given);
    if (given == 0) return ERR_MISSINGPARAMTR;
    if (int32_t rc = bgpic_get(ref, 0, &t.emu_bgpic)) return rc;
  }
  return transitionfx_run(&t);
}

int32_t transitionfx_cmd_hide_layer_fx(qvVmState *L) {
  qvTransition t;
  layer_fx(L, FXKIND_HIDELAYER, &t);
  return transitionfx_run(&t);
}

int32_t transitionfx_cmd_remove_layer_fx(qvVmState *L) {
  qvTransition t;
  layer_fx(L, FXKIND_REMOVELAYER, &t);
  return transitionfx_run(&t);
}

int32_t transitionfx_cmd_undo_fx(qvVmState *L) {
  rt_check_args(L, 2, 6);
  const qvDisplay *display = disp_globals().current;
  if (display == nullptr || display->layers_on == 0) return ERR_NOLAYERS;
  qvTransition t;
  transitionfx_new_request(L, FXKIND_REMOVELAYER, &t);
  t.reverse = 1;
  t.undo_type = rt_arg_int(L, 1);
  const qvObjectRef object = rt_arg_object_ref(L, 2);
  if (transitionfx_has_options(L, 3)) {
    transitionfx_read_options(L, 3, &t);
  } else {
    transitionfx_read_positional(L, 3, &t);
    t.undo_level = rt_opt_int(L, 6, 1);
  }
  // The level-th layer of the object, counted from the top.
  const qvBGPic *pic = disp_globals().output;
  int32_t position = 0, matches = 0;
  for (int32_t n = layer_count(pic); n >= 1 && position == 0; --n) {
    const qvLayer *layer = layer_get_nth(pic, n);
    if (static_cast<int32_t>(layer->type) == t.undo_type && layer->object.id == object.id &&
        layer->object.handle == object.handle && ++matches == t.undo_level)
      position = n;
  }
  if (position == 0) return ERR_FINDARRAY;
  t.object = qvObjectRef{position, nullptr};
  return transitionfx_run(&t);
}

int32_t transitionfx_cmd_get_random_fx(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const int32_t exclude = rt_arg_int(L, 1);
  vm_push_number(L, fx_random_effect(exclude));
  return 1;
}
