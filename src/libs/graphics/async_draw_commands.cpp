#include <algorithm>

#include "display/layers/async_draw_step.h"
#include "display/pictures/bgpic.h"
#include "display/window/async_draw.h"
#include "display/window/display.h"
#include "gfx/store/gfx_state.h"
#include "libs/graphics/graphics_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"
#include "vm/vm_number.h"

namespace {

constexpr int32_t kBrushTarget = 3;

// The output targets that refuse drawing jobs. A selected anim frame is a
// brush target too; the display keeps no word that tells them apart, so it
// is refused as a brush.
int32_t check_target(const qvDisplay *display) {
  if (display == nullptr) return 0;
  switch (display->target_type) {
    case TARGET_MASK:
      return ERR_SELECTMASK;
    case TARGET_ALPHACHANNEL:
      return ERR_SELECTALPHACHANNEL;
    case kBrushTarget:
      return display->dbuf_on != 0 ? ERR_ENDDOUBLEBUFFER : ERR_SELECTBRUSH;
    default:
      return 0;
  }
}

int32_t find_job(qvVmState *L, int idx, qvAsyncDraw **out) {
  // Jobs have no id and are named by their handle. A number names no job
  // and gets the job message with the number; the handle of a job that is
  // gone gets ERR_FINDARRAY, as every handle that matches nothing does,
  // rather than the job message.
  return disp_find_async_draw(rt_arg_object_ref(L, idx), out);
}

// Finishes and frees the job: True.
int32_t finish_job(qvVmState *L, qvAsyncDraw *job) {
  if (int32_t rc = disp_step_async_draw(L, job, true)) return rc;
  vm_push_boolean(L, 1);
  return 1;
}

// AsyncDrawFrame(id, frame): a jump to the frame, or the next frame.
int32_t draw_frame(qvVmState *L, qvDisplay *display, qvAsyncDraw *job, double frame) {
  if (display == nullptr || display->layers_on == 0) return ERR_NOLAYERS;
  int32_t n = std::max(0, vm_double_to_int32(frame));
  const auto current = static_cast<int32_t>(disp_query_async_draw(job, ADQ_CURRENT_FRAME, 0));
  const auto total = static_cast<int32_t>(disp_query_async_draw(job, ADQ_FRAME_COUNT, 0));
  if (n == 0 || n > total) {
    if (job->finished != 0) return finish_job(L, job);
    if (n > total) return ERR_ANIMFRAME;
  }
  if (n == current) {
    vm_push_boolean(L, 0);
    return 1;
  }
  if (n == current + 1 || n == 0) {
    if (int32_t rc = disp_step_async_draw(L, job, false)) return rc;
    vm_push_boolean(L, 0);
    return 1;
  }
  if (auto rc = static_cast<int32_t>(disp_query_async_draw(job, ADQ_JUMP, reinterpret_cast<intptr_t>(&n)))) return rc;
  if (!disp_async_draw_alive(job)) return ERR_FINDARRAY;
  if (display->target_type == BGPIC_TYPE) {
    void *layer = nullptr;
    disp_query_async_draw(job, ADQ_LAYER, reinterpret_cast<intptr_t>(&layer));
    if (layer != nullptr && disp_async_draw_alive(job)) disp_add_layer_dirty(L, display, layer);
  } else {
    disp_query_async_draw(job, ADQ_REDRAW, 0);
  }
  const int32_t finished = n == total ? 1 : 0;
  if (disp_async_draw_alive(job)) job->finished = finished;
  vm_push_boolean(L, finished);
  return 1;
}

}  // namespace

int32_t graphics_cmd_async_draw_frame(qvVmState *L) {
  const int args = vm_get_top(rt_check_args(L, 1, 2));
  qvDisplay *display = disp_globals().current;
  if (int32_t rc = check_target(display)) return rc;
  qvAsyncDraw *job = nullptr;
  if (int32_t rc = find_job(L, 1, &job)) return rc;
  if (job->display != display) return ERR_ADFWRONGDISP;
  if (args == 2) return draw_frame(L, display, job, vm_check_number(L, 2));
  const int32_t was = job->finished;
  if (int32_t rc = disp_step_async_draw(L, job, was != 0)) return rc;
  vm_push_boolean(L, was != 0 ? 1 : 0);
  return 1;
}

int32_t graphics_cmd_cancel_async_draw(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return disp_free_async_draw(L, rt_arg_object_ref(L, 1), 0);
}

int32_t graphics_cmd_finish_async_draw(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvAsyncDraw *job = nullptr;
  if (int32_t rc = find_job(L, 1, &job)) return rc;
  const int32_t finished = job->finished;
  if (job->finish != nullptr) job->finish(job->user, finished);
  if (!disp_async_draw_alive(job)) return 0;
  return disp_free_async_draw(L, qvObjectRef{0, job}, finished);
}
