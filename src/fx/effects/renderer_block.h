// What every renderer that copies rectangles of the image shares: its
// private block, taken through the allocation seam and owned by the record,
// and the shape of one frame (the layer's marks cleared, the rectangles
// drawn, the frame presented and counted).
#pragma once

#include <cstdint>

#include "fx/fx_alloc.h"
#include "fx/fx_draw.h"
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
template <class Draw>
int32_t fx_draw_frame_or_jump(qvTransition *t, Draw draw) {
  if (t->state == 1) fx_begin_frame(t);
  if (int32_t rc = draw()) return rc;
  return t->state == 1 ? fx_end_frame(t) : 0;
}
