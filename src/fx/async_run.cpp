#include "fx/async_run.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "display/events/event.h"
#include "display/layers/async_draw_step.h"
#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_create.h"
#include "display/pictures/bgpic.h"
#include "display/window/async_draw.h"
#include "display/window/display.h"
#include "display/window/display_route.h"
#include "fx/effect_table.h"
#include "fx/fetch_layer_image.h"
#include "fx/finish_transition.h"
#include "fx/fx_alloc.h"
#include "fx/layer_work.h"
#include "fx/transition.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"

namespace {

bool in_layer_mode(const qvTransition *t) { return t->layer_mode != 0 && t->layer != nullptr; }

// Scripts run between frames: the layer may be gone, or the display. A
// run that lost them ends as stopped and touches neither.
bool still_there(qvTransition *t) {
  if (t->layer != nullptr && !layer_alive(t->layer)) t->layer = nullptr;
  const qvDisplay *d = disp_globals().current;
  if (d == nullptr || d->bgpic == nullptr) return false;
  return t->layer != nullptr ||
         (t->kind != FXKIND_LAYER && t->kind != FXKIND_HIDELAYER && t->kind != FXKIND_REMOVELAYER);
}

void free_private_block(qvTransition *t) {
  if (t->private_data == nullptr) return;
  if (t->free_private != nullptr) t->free_private(t, 0);
  std::free(t->private_data);
  t->private_data = nullptr;
}

// The renderer from its first frame again.
int32_t restart_renderer(qvTransition *t) {
  free_private_block(t);
  t->step = t->speed;
  t->state = 0;
  t->frame = 0;
  t->frames = 0;
  const int32_t rc = t->renderer(t, nullptr);
  t->state = 1;
  return rc;
}

// Frames drawn into the work set without being shown, until frame n.
int32_t replay(qvTransition *t, int32_t n) {
  t->silent = 1;
  int32_t rc = 0;
  int32_t done = 0;
  while (t->frame < n && done == 0 && rc == 0) rc = t->renderer(t, &done);
  t->silent = 0;
  return rc;
}

// The work set's coverage from the coverage kept beside it and the image's
// own, and its pixels from the image.
void rebuild_work_set(qvTransition *t) {
  qvImage &work = fx_work_set(t);
  const qvImage &image = t->image;
  const int32_t w = work.width, h = work.height;
  if (work.mask != nullptr && t->work_mask != nullptr) {
    bmp_combine_mask(t->work_mask, 0, 0, work.mask, 0, 0, w, h, MASKVANILLACOPY, nullptr, 0);
    if (image.mask != nullptr) bmp_combine_mask(image.mask, 0, 0, work.mask, 0, 0, w, h, MASKAND, nullptr, 0);
  } else if (work.alpha != nullptr && t->work_alpha != nullptr) {
    bmp_blit_plane(t->work_alpha, 0, 0, work.alpha, 0, 0, w, h, PLANE_COPY, 0);
    if (image.alpha != nullptr) bmp_blit_plane(image.alpha, 0, 0, work.alpha, 0, 0, w, h, PLANE_AND, 0);
  }
  bmp_blit_any(image.rgb, image.pixels, 0, 0, work.rgb, work.pixels, 0, 0, w, h);
}

// The record's layer changed in place (code 1) or was replaced by a copy
// (code 0): its image is fetched again; a new size rebuilds the work set
// and starts the renderer over at the same progress.
intptr_t layer_changed(qvTransition *t, int32_t code, qvLayer *layer) {
  if (layer != t->layer) return 0;
  if (!in_layer_mode(t)) {
    // Only the scroll effects move a layer outside layer mode.
    if (code == ADQ_LAYER_CHANGED && t->cropped != 0) {
      t->crop_undone = 1;
      t->layer_changed = 1;
      return ERR_INTERNAL;
    }
    if (code == ADQ_LAYER_REMOVED) {
      auto *copy = reinterpret_cast<qvLayer *>(layer->node.prev);
      if (copy != nullptr && copy->node.prev != nullptr) t->layer = copy;
    }
    return 0;
  }
  qvLayer *target = layer;
  if (code == ADQ_LAYER_REMOVED) {
    auto *copy = reinterpret_cast<qvLayer *>(layer->node.prev);
    if (copy == nullptr || copy->node.prev == nullptr) return 0;
    target = copy;
  }
  const int32_t old_width = t->image.width, old_height = t->image.height;
  // The work set is held aside while the layer's image is fetched again:
  // the compositor's cache it sits in would be fetched instead.
  qvImage old_work{};
  img_move(&old_work, &layer->shown->xf);
  fx_free_layer_cache_sets(target);
  t->layer = target;
  fx_free_sources(t);
  t->x = target->shown->x;
  t->y = target->shown->y;
  int32_t rc = fx_fetch_layer_image(t, target);
  const bool same = rc == 0 && t->image.width == old_width && t->image.height == old_height;
  if (same) img_move(&target->shown->xf, &old_work);
  img_free(&old_work);
  if (rc != 0) return rc;
  const int32_t old_frame = t->frame, old_frames = t->frames;
  int32_t goal = old_frame;
  if (!same) {
    if (t->work_mask != nullptr) bmp_free_mask(t->work_mask);
    if (t->work_alpha != nullptr) bmp_free_alpha(t->work_alpha);
    t->work_mask = t->work_alpha = nullptr;
    if ((rc = fx_prepare_layer_work(t, 0))) return rc;
    if (t->bgpicemu != 0) {
      img_free(&t->old_image);
      qvBitmap *plane = nullptr;
      if ((rc = fx_alloc_rgb_or_palette(t->image.width, t->image.height, false, &plane))) return rc;
      t->old_image.rgb = plane;
      t->old_image.width = t->image.width;
      t->old_image.height = t->image.height;
      t->old_image.depth = 24;
      if (qvBGPic *emu = fx_emulated_picture(t)) emu->modified = 1;
      fx_refresh_sources(t, 2);
    }
    if ((rc = restart_renderer(t))) return rc;
    goal = 0;
    if (old_frame > 0 && old_frames > 0) {
      goal = static_cast<int32_t>(std::lround(static_cast<double>(t->frames) * old_frame / old_frames));
      goal = std::max(1, std::min(goal, t->frames));
    }
  }
  if (goal > 0) {
    t->rebuilding = same ? 0 : 1;
    rc = fx_goto_frame(t, goal, same ? 0 : 1);
    t->rebuilding = 0;
  }
  return rc;
}

void job_finish(void *user, int32_t completed) {
  auto *t = static_cast<qvTransition *>(user);
  if (!still_there(t)) t->stopped = 1;
  fx_finish_transition(t, completed);
}

void job_free(void *user, int32_t completed) {
  auto *t = static_cast<qvTransition *>(user);
  if (t->layer != nullptr && !layer_alive(t->layer)) t->layer = nullptr;
  // At shutdown the displays (and the pictures they own) went first: the
  // lock of a picture freed with them is gone with it.
  if (disp_globals().list.first() == nullptr) t->lock_counter = nullptr;
  fx_free_transition(t, completed);
}

int32_t job_frame(void *user, int32_t *done) { return fx_async_frame(static_cast<qvTransition *>(user), done); }

intptr_t job_query(int32_t code, intptr_t arg, void *user) {
  return fx_async_event(code, arg, static_cast<qvTransition *>(user));
}

}  // namespace

int32_t fx_start_async(qvTransition *t, qvAsyncDraw **out) {
  *out = nullptr;
  if (!fx_alloc_admit()) return ERR_MEM;
  return disp_add_async_draw(ADF_FX, job_frame, 0, job_finish, job_free, job_query, t, out);
}

int32_t fx_drive_async(qvTransition *t, qvAsyncDraw *job) {
  qvVmState *vm = t->vm;
  const qvObjectRef ref{0, job};
  for (;;) {
    int error = 0;
    if (evt_poll(vm, 1, &error) != 0) {
      // Stopped: the job no script holds a handle of goes with the run.
      if (disp_async_draw_alive(job)) disp_free_async_draw(vm, ref, 0);
      return error;
    }
    if (!disp_async_draw_alive(job)) return 0;
    const bool finishing = job->finished != 0;
    if (int32_t rc = disp_step_async_draw(vm, job, finishing)) {
      if (disp_async_draw_alive(job)) disp_free_async_draw(vm, ref, 0);
      return rc;
    }
    if (finishing || !disp_async_draw_alive(job)) return 0;
    disp_frame_wait(0);
  }
}

int32_t fx_async_frame(qvTransition *t, int32_t *done) {
  if (!still_there(t)) {
    t->stopped = 1;
    *done = 1;
    return 0;
  }
  qvBGPic *emu = fx_emulated_picture(t);
  if (t->bgpicemu != 0 && t->scroll_family == 0 && !fx_row(t).old_picture && emu != nullptr && emu->modified != 0 &&
      in_layer_mode(t)) {
    fx_refresh_sources(t, 2);
    if (int32_t rc = fx_goto_frame(t, t->frame, 0)) return rc;
    layer_refresh(t->vm, t->layer, false);
  } else if (in_layer_mode(t)) {
    t->x = t->layer->shown->x;
    t->y = t->layer->shown->y;
  }
  return t->renderer(t, done);
}

intptr_t fx_async_event(int32_t code, intptr_t arg, qvTransition *t) {
  switch (code) {
    case ADQ_LAYER_REMOVED:
    case ADQ_LAYER_CHANGED: {
      auto *layer = reinterpret_cast<qvLayer *>(arg);
      if (qvFxLayerNotice notice = fx_effect_layer_notice(t->effect)) notice(t, code, layer);
      return layer_changed(t, code, layer);
    }
    case ADQ_FRAME_COUNT:
      return t->frames;
    case ADQ_CURRENT_FRAME:
      return t->frame;
    case ADQ_JUMP:
      return fx_goto_frame(t, *reinterpret_cast<const int32_t *>(arg), 0);
    case ADQ_REDRAW:
      if (t->layer != nullptr && layer_alive(t->layer)) layer_refresh(t->vm, t->layer, false);
      return 0;
    case ADQ_LAYER:
      *reinterpret_cast<void **>(arg) = t->layer;
      return 0;
    case ADQ_FX_BITMAP:
      if (t->bgpicemu != 0) *reinterpret_cast<void **>(arg) = fx_emulated_picture(t);
      return 0;
    case ADQ_LAYER_REFRESH:
      t->silent = static_cast<int32_t>(arg);
      return 0;
    default:
      return 0;
  }
}

int32_t fx_goto_frame(qvTransition *t, int32_t n, int32_t force) {
  if (fx_row(t).jump) {
    t->frame = n;
    t->state = 2;
    int32_t scratch = 0;
    const int32_t rc = t->renderer(t, &scratch);
    t->state = 1;
    return rc;
  }
  if (!in_layer_mode(t)) return 0;
  if (force == 0 && n == t->frame) {
    rebuild_work_set(t);
    return 0;
  }
  // Forward: the renderer's own state goes on from where it is, so that
  // what it drew at random at its start stays. Back (or forced): from the
  // start again.
  if (force == 0 && n > t->frame) return replay(t, n);
  qvImage &work = fx_work_set(t);
  const uint32_t reset = FXBLIT_COVERAGE | FXBLIT_NO_PRESENT | (t->reverse != 0 ? uint32_t{FXBLIT_VISIBLE} : 0u);
  fx_layer_blit(work, 0, 0, work, 0, 0, work.width, work.height, t, reset);
  if (t->frame > 0 && t->rebuilding == 0)
    if (int32_t rc = restart_renderer(t)) return rc;
  t->frame = 0;
  t->state = 1;
  const int32_t rc = replay(t, n);
  t->frame = n;
  return rc;
}
