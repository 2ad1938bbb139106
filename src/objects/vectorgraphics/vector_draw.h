// Path drawing: one drawing job (a path's stream with the drawing state,
// the draw library's style, a colour and an engine) measured, rendered
// into coverage and drawn onto the current output target.
//
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "objects/draw/draw_style.h"
#include "objects/vectorgraphics/vector_path.h"
#include "quorvanta/plugin.h"

struct qvVmState;

struct qvVectorDraw {
  int32_t x, y, width, height;  // the resolved placement
  const uint8_t *stream;        // NULL: nothing to draw
  int32_t capacity;
  qvPathStyle style;
  qvDrawStyle drawstyle;
  uint32_t colour;       // 0xTTRRGGBB, TT the transparency
  qvPluginBase *engine;  // NULL: the built-in engine
};

// The image size of path extents: ceil(x2) - floor(x1) by ceil(y2) -
// floor(y1), worked out in 64 bits. 0 and the size; ERR_WRONGUSAGE for a
// coordinate that is not finite, ERR_EMPTYPATH for a zero side, ERR_BITMAP
// for a side no bitmap can have.
int32_t vec_extents_size(double x1, double y1, double x2, double y2, int32_t *width, int32_t *height);

// Whether every coordinate of the stream's items (in `limit` bytes) is
// finite.
bool vec_stream_finite(const uint8_t *stream, size_t limit);

// Draws the job at (x, y) (special coordinates resolved with the image
// size) onto the current display's output target: 0 or an error code
// (ERR_EMPTYPATH, ERR_WRONGUSAGE for a coordinate that is not finite, the
// size errors above, ERR_LOCKBMAP, ERR_DRAWPATH when the engine fails).
int32_t vec_draw_path(qvVmState *L, int32_t x, int32_t y, qvVectorDraw *job);

// A job sharing the path's stream, with the current engine and drawing
// state and the draw library's current style.
qvVectorDraw vec_make_job(const qvPath *path, uint32_t colour);

// A job from the path's own stream, the current engine and drawing state
// and the draw library's current style, drawn at (x, y).
int32_t vec_draw_path_ref(qvVmState *L, const qvPath *path, int32_t x, int32_t y, uint32_t colour);
