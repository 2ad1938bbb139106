// The commands of the layers library.
#include "libs/layers/layers_commands.h"

#include "display/layers/layer.h"
#include "display/layers/layer_style.h"
#include "display/window/display.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm_api.h"

// Switches layers on for the current display and sets or reads layer styles, leaving the work to
// the layer module and returning its error codes.
int32_t layers_cmd_enable_layers(qvVmState *L) {
  rt_check_args(L, 0, 0);
  qvDisplay *display = disp_globals().current;
  if (display == nullptr) return ERR_WRONGUSAGE;
  return layer_enable(display);
}

int32_t layers_cmd_set_layer_style(qvVmState *L) {
  rt_check_args(L, 2, -1);
  if (int32_t rc = layer_apply_style_args(L, vm_get_top(L), false)) return rc;
  return 0;
}

int32_t layers_cmd_get_layer_style(qvVmState *L) {
  rt_check_args(L, 1, 1);
  if (int32_t rc = layer_check_target()) return rc;
  qvBGPic *pic = disp_globals().output;
  // A number or a name is accepted. The layer is looked up before anything is pushed, so a bad
  // position leaves no half-made result.
  const int32_t n = layer_arg_to_index(L, 1, pic);
  qvLayer *layer = layer_get_nth(pic, n);
  if (layer == nullptr) return ERR_LAYERRANGE;
  layer_push_style(L, layer);
  return 1;
}
