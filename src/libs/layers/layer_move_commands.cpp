// AddMove, DoMove, ClearMove and NextFrame.
#include "display/layers/layer.h"
#include "display/layers/layer_style.h"
#include "display/window/display.h"
#include "libs/layers/layer_move_queue.h"
#include "libs/layers/layers_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"
#include "vm/vm_api.h"

namespace {

// These kinds take a layer as argument 3. MOVE_INSERTBRUSH is not among them, since its argument 3
// is the brush and its layer position comes in argument 6.
bool names_layer(int32_t kind) {
  return kind == MOVE_LAYER || kind == MOVE_HIDELAYER || kind == MOVE_REMOVELAYER || kind == MOVE_NEXTFRAME2;
}

int32_t queue_arg(qvVmState *L, qvMoveQueue **out) { return layer_find_move_queue(rt_arg_object_ref(L, 1), out); }

}  // namespace

int32_t layers_cmd_add_move(qvVmState *L) {
  rt_check_args(L, 3, 6);
  const bool nil_queue = vm_type_of(L, 1) == VM_TNIL;
  const qvObjectRef ref = nil_queue ? qvObjectRef{} : rt_arg_object_ref(L, 1);
  qvMoveEntry e{};
  e.kind = rt_arg_int(L, 2);
  const qvBGPic *pic = disp_globals().output;
  // MOVE_UNDO shifts the arguments: 3 is the object type, 4 the object and 5 the occurrence, where
  // the other kinds have object, x and y.
  if (e.kind == MOVE_UNDO) {
    e.x = rt_arg_int(L, 3);
    e.object = rt_arg_object_ref(L, 4);
  } else {
    // A layer is stored as its position with a null handle, which layer_entry looks up again when
    // the queue runs.
    e.object = names_layer(e.kind) ? qvObjectRef{layer_arg_to_index(L, 3, pic), nullptr} : rt_arg_object_ref(L, 3);
    e.x = rt_opt_int(L, 4, 0);
  }
  e.y = rt_opt_int(L, 5, 0);
  if (e.kind == MOVE_INSERTBRUSH && vm_get_top(L) >= 6) {
    e.extra = layer_arg_to_index(L, 6, pic);
  } else {
    e.extra = rt_opt_int(L, 6, 0);
  }
  qvMoveQueue *queue = nullptr;
  if (int32_t rc = layer_add_move(L, ref, nil_queue, e, &queue)) return rc;
  // Only a nil first argument returns a value to the script: the new queue's handle, needed to run
  // or clear it later.
  return nil_queue ? rt_push_object_ref(L, qvObjectRef{0, queue->header.handle}) : 0;
}

int32_t layers_cmd_do_move(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const qvDisplay *d = disp_globals().current;
  // Refused before the queue is looked up, so no entry is touched without a current display that
  // has layers on.
  if (d == nullptr || d->layers_on == 0) return ERR_NOLAYERS;
  if (int32_t rc = layer_check_target()) return rc;
  qvMoveQueue *queue = nullptr;
  if (int32_t rc = queue_arg(L, &queue)) return rc;
  return layer_do_move(L, queue);
}

int32_t layers_cmd_clear_move(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvMoveQueue *queue = nullptr;
  if (int32_t rc = queue_arg(L, &queue)) return rc;
  return layer_clear_move(L, queue);
}

int32_t layers_cmd_next_frame(qvVmState *L) {
  rt_check_args(L, 1, 4);
  qvBGPic *pic = disp_globals().output;
  const int32_t n = layer_arg_to_index(L, 1, pic);
  // An omitted coordinate becomes LAYER_USE_POSITION, the value queued frame entries also pass.
  const int32_t x = rt_opt_int(L, 2, LAYER_USE_POSITION), y = rt_opt_int(L, 3, LAYER_USE_POSITION);
  const int32_t frame = rt_opt_int(L, 4, 0);
  if (int32_t rc = layer_check_target()) return rc;
  qvLayer *layer = layer_get_nth(pic, n);
  if (layer == nullptr) return ERR_LAYERRANGE;
  if (layer->type != LAYER_ANIM && layer->type != LAYER_TEXTOUT) return ERR_NOANMLAYER;
  return layer_call_move_callback(L, layer, x, y, frame, false);
}
