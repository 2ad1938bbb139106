// Path drawing: one drawing job (a path's stream with the drawing state,
// the draw library's style, a colour and an engine) measured, rendered
// into coverage, coloured with a plain colour, a gradient or a texture,
// given its border and shadow, and drawn onto the current output target or
// handed back as image parts.
//
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/image/image.h"
#include "quorvanta/plugin.h"
#include "runtime/registry/readers.h"  // qvTransform
#include "shapes/draw_style.h"
#include "vector/vector_path.h"

struct qvBitmap;
struct qvDisplayOptions;
struct qvVmState;

struct qvVectorDraw {
  int32_t x, y, width, height;  // the resolved placement
  uint8_t *stream;              // NULL: nothing to draw; text items are re-bound in place
  int32_t capacity;
  qvPathStyle style;
  qvDrawStyle drawstyle;
  uint32_t colour;       // 0xTTRRGGBB, TT the transparency
  qvPluginBase *engine;  // NULL: the built-in engine
};

// The image parts of a drawing for callers that keep them (path brushes):
// nothing is drawn.
struct qvVectorRender {
  // In: the job is the stroked outline of a path that fills (a path
  // layer's border): a pass of the filled shape joins the stroke's
  // coverage, so that the outline has no hole.
  bool fill_pass;
  // Out, the caller's (img_free): RGB pixels with an alpha channel.
  qvImage image;
  // Out: the image's top-left relative to the drawing position.
  int32_t offset_x, offset_y;
  // Out: the point a transform turns about (the untransformed image's
  // corner in path coordinates) and the transformed bounds' minimum.
  double anchor_x, anchor_y;
  double origin_x, origin_y;
};

// Draw flags of the layers' drawing (as the draw-picture routine's).
enum : int32_t {
  VEC_DRAW_NO_SHOW = 0x01,     // insert the layer but draw nothing
  VEC_DRAW_RERENDER = 0x08,    // a layer's content rendered again
  VEC_DRAW_PLACE_ONLY = 0x10,  // into a given layer: no new layer
  // The resolved position times the display's scale factors (placements
  // of a display that scales its layers).
  VEC_DRAW_SCALE_POSITION = 0x40,
};

struct qvDisplayStyle;

// What a drawing takes besides the job.
struct qvVectorDrawArgs {
  // The display options; NULL: read from the table at `options_arg` (0:
  // none) with the image size, else the draw-tag defaults.
  const qvDisplayOptions *options = nullptr;
  int options_arg = 0;
  qvVectorRender *render = nullptr;  // hand the parts back instead of drawing
  // The display style; NULL: the one read with the options, else the
  // defaults.
  const qvDisplayStyle *style = nullptr;
  int32_t flags = 0;  // VEC_DRAW_
  // With VEC_DRAW_PLACE_ONLY (and no render record): the layer whose shown
  // content the drawing becomes, placed and refreshed by the layers.
  struct qvLayer *layer = nullptr;
  // The point a transform turns about, in path coordinates; NULL: the
  // options' anchor fractions of the untransformed image.
  const double *anchor = nullptr;
};

// The image size of path extents: ceil(x2) - floor(x1) by ceil(y2) -
// floor(y1), worked out in 64 bits. 0 and the size; ERR_WRONGUSAGE for a
// coordinate that is not finite, ERR_EMPTYPATH for a zero side, ERR_BITMAP
// for a side no bitmap can have.
int32_t vec_extents_size(double x1, double y1, double x2, double y2, int32_t *width, int32_t *height);

// Whether every coordinate of the stream's items (in `limit` bytes) is
// finite.
bool vec_stream_finite(const uint8_t *stream, size_t limit);

// Re-binds the text items of the stream (in `limit` bytes) to the engine:
// each item's key is replaced by the key of the engine's handle of the
// loaded font that owns it (made on first use). 0, ERR_VFONT when no
// loaded font owns a key or the engine gives no handle, or ERR_MEM.
int32_t vec_rebind_text(uint8_t *stream, size_t limit, qvPluginBase *engine);

// Draws the job at (x, y) (special coordinates resolved with the image
// size and the options' anchor) onto the current display's output target,
// or into the render record: 0 or an error code (ERR_EMPTYPATH,
// ERR_WRONGUSAGE for a coordinate that is not finite, the text items'
// re-binding errors, the size errors
// above, the options reader's errors, ERR_LOCKBMAP, ERR_ALLOCALPHA, the
// texture brush's lookup error, ERR_DRAWPATH when the engine fails). With
// layers on (and neither VEC_DRAW_RERENDER nor VEC_DRAW_PLACE_ONLY) a
// VECTORPATH layer owning a copy of the job takes the image, the border and
// shadow move into its display style (ERR_PENRANGE for a pen beyond the
// target's palette) and the layer turns the path. On failure nothing stays
// allocated.
int32_t vec_draw_path(qvVmState *L, int32_t x, int32_t y, qvVectorDraw *job, const qvVectorDrawArgs &args = {});

// The bounding box of the rectangle (0, 0) .. (w - 1, h - 1) turned by the
// transform {sx, rx, ry, sy} about (anchor_x x w, anchor_y x h): x + min,
// y + min, and max - min + 1 as width and height (either may be NULL).
void vec_transformed_bounds(const double *transform, double *out_x, double *out_y, double *out_width, double x,
                            double y, double w, double h, double anchor_x, double anchor_y, double *out_height);

// Fills the rectangle of the RGB bitmap with the job's gradient (FILLGRADIENT),
// its texture brush tiled from the style's texture offsets (FILLTEXTURE;
// scaled with the path when the matrix {sx, rx, ry, sy} scales without
// turning), or else the colour. 0, ERR_LOCKBMAP or the texture's lookup
// or scaling error.
int32_t vec_fill_pattern(const qvVectorDraw &job, qvBitmap *rgb, int32_t x, int32_t y, int32_t width, int32_t height,
                         const qvTransform &matrix);

// A job sharing the path's stream, with the current engine and drawing
// state and the draw library's current style.
qvVectorDraw vec_make_job(const qvPath *path, uint32_t colour);

// A job from the path's own stream, the current engine and drawing state
// and the draw library's current style, drawn at (x, y); the options table
// at `options_arg` (0: none).
int32_t vec_draw_path_ref(qvVmState *L, const qvPath *path, int32_t x, int32_t y, uint32_t colour, int options_arg = 0);
