/*
 * Runs an image or layer in from outside the picture by handing one embedded move job to the move
 * engine. State 0 allocates and fills the job, which then lives in the transition's private data;
 * state 1 steps it through the job's own frame callback, which also receives `done`. Freeing
 * settles the layer's position first and then calls the job's free callback. Layer notices are
 * passed on to the same job.
 */
#include "fx/effects/effects.h"

#include "anim/move.h"
#include "display/layers/layer_position.h"
#include "display/window/display.h"
#include "display/window/draw_image.h"
#include "fx/effects/renderer_block.h"
#include "fx/layer_work.h"
#include "gfx/kernels/geometry.h"

namespace {

constexpr int32_t kFirst = 47;

// Where each effect comes in from: the outside coordinate, or 0 for the
// record's own place on that axis.
struct Side {
  int32_t x, y;
};
// Indexed by effect - 47, in effect order. Effect 49 takes {0, TOPOUT}: x stays the record's own
// and only y starts outside.
constexpr Side kSides[] = {
    {LEFTOUT, 0},       {RIGHTOUT, 0},         {0, TOPOUT},          {0, BOTTOMOUT},
    {RIGHTOUT, TOPOUT}, {RIGHTOUT, BOTTOMOUT}, {LEFTOUT, BOTTOMOUT}, {LEFTOUT, TOPOUT},
};

qvMoveJob *job_of(qvTransition *t) { return static_cast<qvMoveJob *>(t->private_data); }

int32_t start(qvTransition *t) {
  if (t->layer != nullptr) fx_begin_frame(t);
  qvMoveJob *job = nullptr;
  if (int32_t rc = fx_new_block(t, &job)) return rc;
  job->vm = t->vm;
  if (t->layer != nullptr)
    job->layer = t->layer;
  else
    job->image = t->image;  // lent: the engine never frees an embedded job's images
  job->type = MOVEOBJ_IMAGE;
  // An out-of-range parameter is also reset in the record, not only in the job.
  if (t->parameter < MOVEFX_NONE || t->parameter > MOVEFX_UPPERCURVE) t->parameter = MOVEFX_NONE;
  job->effect = t->parameter;
  const Side side = kSides[t->effect - kFirst];
  const int32_t out_x = side.x != 0 ? side.x : t->x, out_y = side.y != 0 ? side.y : t->y;
  // Reverse swaps the two ends: effect 47 then runs from t->x to LEFTOUT, while y is t->y at both
  // ends.
  job->start_x = t->reverse != 0 ? t->x : out_x;
  job->start_y = t->reverse != 0 ? t->y : out_y;
  job->target_x = t->reverse != 0 ? out_x : t->x;
  job->target_y = t->reverse != 0 ? out_y : t->y;
  job->width = t->image.width;
  job->height = t->image.height;
  job->speed = t->step;
  job->embedded = 1;
  const qvDisplay *d = disp_globals().current;
  if (t->kind == FXKIND_BGPIC && d != nullptr && d->layers_on != 0) job->draw_flags |= DRAWF_BACKGROUNDALWAYS;
  job->layer_space = t->cropped;
  return sprite_run_move(job, nullptr);
}

}  // namespace

int32_t fx_render_scroll(qvTransition *t, int32_t *done) {
  if (t->state == 0) return start(t);
  if (t->state != 1) return 0;
  if (t->bgpicemu != 0) {
    // The refresh takes its size from t->image, so the emulated size is lent to it and the real
    // one put back before the job is stepped.
    const int32_t width = t->image.width, height = t->image.height;
    t->image.width = t->emu_width;
    t->image.height = t->emu_height;
    fx_refresh_sources(t, 2);
    t->image.width = width;
    t->image.height = height;
  }
  qvMoveJob *job = job_of(t);
  // The engine draws and counts; an error of its frame is not the run's.
  if (job->frame_step != nullptr) job->frame_step(job, done);
  return 0;
}

void fx_free_scroll(qvTransition *t, int32_t completed) {
  if (t->layer != nullptr && t->layer_changed == 0) {
    const int32_t flags = (completed != 0 ? LAYER_MOVE_NO_REDRAW : 0) | (t->cropped != 0 ? LAYER_MOVE_SHOWN_ONLY : 0);
    layer_set_position(t->vm, t->layer, nullptr, t->layer_x, t->layer_y, flags, nullptr);
  }
  // The job is null when state 0 never got its block.
  qvMoveJob *job = job_of(t);
  if (job != nullptr && job->free_step != nullptr) job->free_step(job, completed);
}

int32_t fx_scroll_layer_notice(qvTransition *t, int32_t code, void *layer) {
  qvMoveJob *job = job_of(t);
  if (job != nullptr) sprite_move_layer_notify(code, reinterpret_cast<intptr_t>(layer), job);
  return 0;
}
