// What every renderer that copies rectangles of the image shares: its
// private block, taken through the allocation seam and owned by the record,
// and the shape of one frame (the layer's marks cleared, the rectangles
// drawn, the frame presented and counted).
#pragma once

#include <cstdint>
#include <type_traits>

#include "fx/fx_alloc.h"
#include "fx/fx_draw.h"
#include "fx/layer_work.h"
#include "fx/transition.h"
#include "quorvanta/error_codes.h"

// A zero-filled block of the renderer's type in `private_data`; 0 or
// ERR_MEM.
template <class Block>
int32_t fx_new_block(qvTransition *t, Block **out) {
  *out = static_cast<Block *>(fx_alloc(sizeof(Block)));
  if (*out == nullptr) return ERR_MEM;
  t->private_data = *out;
  return 0;
}

template <class Block>
Block &fx_block(qvTransition *t) {
  return *static_cast<Block *>(t->private_data);
}

// One state-1 call: `draw` copies the frame's rectangles; 0 or the
// present's error.
template <class Draw>
int32_t fx_draw_frame(qvTransition *t, Draw draw) {
  fx_begin_frame(t);
  draw();
  return fx_end_frame(t);
}

// States 1 and 2 of the renderers that can draw any frame directly: a frame
// begins and ends as every frame does, while a jump (state 2) draws the
// picture of `frame` frames without presenting it and leaves `frame` as it
// is. `draw` gives 0 or an error code, which ends the call at once.
// `end` ends a frame: fx_end_frame, or fx_end_frame_whole where the
// frame's draws presented nothing; `draw` may choose it.
using qvFxEndFrame = int32_t (*)(qvTransition *);
template <class Draw>
int32_t fx_draw_frame_or_jump(qvTransition *t, Draw draw, qvFxEndFrame end = fx_end_frame) {
  if (t->state == 1) fx_begin_frame(t);
  if constexpr (std::is_invocable_v<Draw, qvFxEndFrame &>) {
    if (int32_t rc = draw(end)) return rc;
  } else {
    if (int32_t rc = draw()) return rc;
  }
  return t->state == 1 ? end(t) : 0;
}

// A picture-change layer's sources composed again where their pictures
// changed since the last frame (bit 1 the old picture, bit 2 the image);
// 0 for every other run.
inline int32_t fx_refresh_emulated(qvTransition *t, int32_t flags) {
  return t->bgpicemu != 0 ? fx_refresh_sources(t, flags) : 0;
}

// A renderer that finds its frame count by running its frames without
// drawing: state-1 calls with `counting` set until it says the last frame
// was reached. `frames` is their number; the run stands at frame 0, in
// state 0, with `counting` cleared.
inline void fx_count_frames(qvTransition *t, qvFxRenderer renderer, int32_t *counting) {
  *counting = 1;
  t->state = 1;
  t->frame = 0;
  for (int32_t finished = 0; finished == 0;) renderer(t, &finished);
  t->frames = t->frame;
  t->state = 0;
  t->frame = 0;
  *counting = 0;
}

// The step of the spiral and the clock wipe: 15, 10 or 5 pixels for the
// named speeds, a given step up to 30, else 1.
inline int32_t fx_sweep_step(int32_t speed) {
  switch (speed) {
    case FX_FASTSPEED:
      return 15;
    case FX_NORMALSPEED:
      return 10;
    case FX_SLOWSPEED:
      return 5;
    default:
      return speed < 1 ? 1 : speed > 30 ? 30 : speed;
  }
}
