// The layer commands that move, show, hide, reorder and remove layers.
#include <vector>

#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_dirty.h"
#include "display/layers/layer_position.h"
#include "display/layers/layer_style.h"
#include "display/window/display.h"
#include "libs/layers/layers_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"
#include "vm/vm_api.h"

namespace {

// Implements the layer commands that change the output picture's stack, from showing and moving to
// removal. The commands check the argument count first, and those that look up a layer themselves,
// as well as Undo, call layer_check_target before reading a position. They turn a name or position
// into an index on the current output picture, then leave the change to the shared layer
// functions. Moves within the stack end in a refresh of the moved layer, while RemoveLayer gathers
// its dirty boxes and flushes them once.
constexpr int32_t kMaxRemoved = 256;

qvBGPic *output() { return disp_globals().output; }

// The layer named by the argument (position or name), checked for range.
int32_t layer_at_arg(qvVmState *L, int idx, qvLayer **out, int32_t *position) {
  // Callers run layer_check_target first. A null from layer_get_nth is the range check, and
  // position is written only on success.
  const int32_t n = layer_arg_to_index(L, idx, output());
  *out = layer_get_nth(output(), n);
  if (*out == nullptr) return ERR_LAYERRANGE;
  if (position != nullptr) *position = n;
  return 0;
}

// LayerToBack and LayerToFront: to = 1 or the top.
int32_t to_end(qvVmState *L, bool front) {
  rt_check_args(L, 1, 2);
  if (int32_t rc = layer_check_target()) return rc;
  qvLayer *layer = nullptr;
  int32_t n = 0;
  if (int32_t rc = layer_at_arg(L, 1, &layer, &n)) return rc;
  // With the argument left out, the layer trades places with the one at the end. Of 5 layers,
  // LayerToFront on 2 swaps 2 and 5; a second argument of 0 moves layer 2 through the stack
  // instead.
  const bool swap = rt_opt_int(L, 2, 1) != 0;
  const int32_t end = front ? layer_count(output()) : 1;
  if (swap) return n != end ? layer_swap(L, n, end) : 0;
  // Here 0 asks for the front and 1 for the back. A zero result ends the command without a
  // refresh.
  if (layer_move_in_stack(layer, front ? 0 : 1) == 0) return 0;
  return layer_refresh(L, layer, false);
}

}  // namespace

int32_t layers_cmd_show_layer(qvVmState *L) {
  rt_check_args(L, 1, 3);
  return layer_set_visible(L, rt_opt_int(L, 2, LAYER_USE_POSITION), rt_opt_int(L, 3, LAYER_USE_POSITION), false);
}

int32_t layers_cmd_hide_layer(qvVmState *L) {
  rt_check_args(L, 1, 2);
  return layer_set_visible(L, LAYER_USE_POSITION, LAYER_USE_POSITION, true);
}

int32_t layers_cmd_translate_layer(qvVmState *L) {
  rt_check_args(L, 3, 3);
  if (int32_t rc = layer_check_target()) return rc;
  qvLayer *layer = nullptr;
  if (int32_t rc = layer_at_arg(L, 1, &layer, nullptr)) return rc;
  // Both flags make the numbers offsets: 5 and -3 shift the layer by that much from where it is.
  layer_set_position(L, layer, nullptr, rt_arg_int(L, 2), rt_arg_int(L, 3),
                     LAYER_MOVE_RELATIVE_X | LAYER_MOVE_RELATIVE_Y, nullptr);
  return 0;
}

int32_t layers_cmd_swap_layers(qvVmState *L) {
  rt_check_args(L, 2, 2);
  if (int32_t rc = layer_check_target()) return rc;
  const int32_t a = layer_arg_to_index(L, 1, output()), b = layer_arg_to_index(L, 2, output());
  // Compares the resolved positions, so a name and a number for the same layer count as equal too.
  // SetLayerZPos accepts equal positions as a no-op instead.
  if (a == b) return ERR_WRONGUSAGE;
  return layer_swap(L, a, b);
}

int32_t layers_cmd_layer_to_back(qvVmState *L) { return to_end(L, false); }
int32_t layers_cmd_layer_to_front(qvVmState *L) { return to_end(L, true); }

int32_t layers_cmd_set_layer_zpos(qvVmState *L) {
  rt_check_args(L, 2, 2);
  if (int32_t rc = layer_check_target()) return rc;
  const int32_t n = layer_arg_to_index(L, 1, output()), position = layer_arg_to_index(L, 2, output());
  // A position of 0 passes and reaches layer_move_in_stack as the same value to_end uses for the
  // front.
  if (n < 0 || position < 0) return ERR_WRONGUSAGE;
  if (n == position) return 0;
  qvLayer *layer = layer_get_nth(output(), n);
  if (layer == nullptr) return ERR_LAYERRANGE;
  if (layer_move_in_stack(layer, position) == 0) return 0;
  return layer_refresh(L, layer, false);
}

int32_t layers_cmd_remove_layer(qvVmState *L) {
  rt_check_args(L, 1, 1);
  if (int32_t rc = layer_check_target()) return rc;
  std::vector<qvLayer *> named;
  int32_t cursor = 0;
  int32_t rc = 0;
  // Collects every match before removing anything, because the cursor walks the stack that removal
  // would change. A cursor of -1 ends the walk.
  do {
    qvLayer *layer = nullptr;
    bool grouped = false;
    // An error here leaves the loop but not the command: layers collected so far are still
    // removed, and the error is returned at the end.
    if ((rc = layer_resolve_ref(L, 1, output(), &layer, &cursor, &grouped)) != 0) break;
    // This return and the next come before the first removal, so the stack stays untouched. The
    // 257th match fails here.
    if (static_cast<int32_t>(named.size()) == kMaxRemoved) return ERR_INTERNAL;
    if (layer_async_drawn(layer)) return ERR_REMADLAYER;
    named.push_back(layer);
  } while (cursor != -1);
  bool display_list = false;
  qvBoxList *list = layer_command_boxes(&display_list);
  for (qvLayer *layer : named) layer_remove(L, layer, false, nullptr, list, true);
  // The flush runs even after a lookup error, but its own error is kept only when there was none
  // before.
  if (list != nullptr && !named.empty())
    if (int32_t flushed = layer_flush_dirty_rects(L, list); rc == 0) rc = flushed;
  return rc;
}

int32_t layers_cmd_remove_layers(qvVmState *L) {
  rt_check_args(L, 0, 0);
  return layer_clear_stack(L, false);
}

int32_t layers_cmd_free_layers(qvVmState *L) {
  rt_check_args(L, 0, 1);
  // The flag defaults to true; FreeLayers with 0 makes the same call as RemoveLayers.
  return layer_clear_stack(L, rt_opt_int(L, 1, 1) != 0);
}

int32_t layers_cmd_undo(qvVmState *L) {
  rt_check_args(L, 1, 4);
  if (int32_t rc = layer_check_target()) return rc;
  const auto type = static_cast<uint32_t>(rt_arg_int(L, 1));
  qvObjectRef ref{};
  // An absent or nil second argument leaves ref zeroed, so a script can skip it and still give the
  // count that follows.
  if (vm_get_top(L) >= 2 && vm_type_of(L, 2) != VM_TNIL) ref = rt_arg_object_ref(L, 2);
  const int32_t n = rt_opt_int(L, 3, 1);
  const bool no_redraw = rt_opt_int(L, 4, 0) != 0;
  return layer_remove_by_object(L, type, ref, n, no_redraw, nullptr);
}
