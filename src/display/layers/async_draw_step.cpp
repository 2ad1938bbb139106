/*
 * Runs one step of a drawing job and merges the layer that the job shows into its display's dirty
 * area. Callbacks and queries run code that can free the job, so control passes through a liveness
 * check before the job is touched again.
 */
#include "display/layers/async_draw_step.h"

#include "display/layers/layer.h"
#include "display/layers/layer_dirty.h"
#include "display/pictures/bgpic.h"
#include "display/window/async_draw.h"
#include "display/window/display.h"

namespace {

bool on_picture_target(const qvAsyncDraw *job) {
  return job->display != nullptr && job->display->target_type == BGPIC_TYPE;
}

}  // namespace

int32_t disp_step_async_draw(qvVmState *L, qvAsyncDraw *job, bool finishing) {
  const qvObjectRef ref{0, job};
  if (finishing) {
    if (job->finish != nullptr) job->finish(job->user, 1);
    // The finish callback may have freed the job's owner, and the job with it.
    if (!disp_async_draw_alive(job)) return 0;
    return disp_free_async_draw(L, ref, 1);
  }
  // Decided once, before the frame callback runs, so the opening refresh query with 1 and the
  // closing one with 0 depend on the same answer.
  const bool picture = on_picture_target(job);
  if (picture) disp_query_async_draw(job, ADQ_LAYER_REFRESH, 1);
  if (!disp_async_draw_alive(job)) return 0;
  if (int32_t rc = job->frame(job->user, &job->finished)) return rc;
  if (!disp_async_draw_alive(job) || !picture) return 0;
  disp_query_async_draw(job, ADQ_LAYER_REFRESH, 0);
  if (!disp_async_draw_alive(job)) return 0;
  void *layer = nullptr;
  // The query writes the layer pointer through the address passed as an integer; it stays null
  // when there is no layer to mark.
  disp_query_async_draw(job, ADQ_LAYER, reinterpret_cast<intptr_t>(&layer));
  if (layer != nullptr && disp_async_draw_alive(job)) disp_add_layer_dirty(L, job->display, layer);
  return 0;
}

void disp_add_layer_dirty(qvVmState *L, qvDisplay *display, void *layer) {
  auto *l = static_cast<qvLayer *>(layer);
  layer_add_dirty_bounds(L, &display->dirty, l, l->shown);
}
