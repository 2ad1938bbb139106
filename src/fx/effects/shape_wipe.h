// The accumulated wipe the clock, sun and star renderers share: each frame
// a polygon is clipped to the image and filled into a 1-bit wipe mask, the
// image's own transparency is merged into the wipe, and the image is laid
// over the old picture through it for the frame's dirty box. A renderer
// gives its polygon, its box and its merge rule; the dissolve and pixel
// zoom renderers take the scratch image from here too.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"
#include "gfx/store/gfx_planes.h"

struct qvTransition;

struct qvFxWipe {
  qvImage scratch;       // RGB, or palette pixels over a palette old picture
  qvBitmap *wipe_mask;   // the area revealed so far
  qvBitmap *wipe_alpha;  // the image's alpha inside it (images with alpha, not reverse)
  qvPoint *points;       // the polygon, clipped in place; capacity points
  qvPoint *clip_points;  // the other buffer of the clip passes
  int32_t *crossings;    // the fill's crossing positions, one per clipped point
  int32_t capacity;
  int32_t count;  // points of the last clipped polygon
};

// How the image's own transparency joins the wipe: the first that applies
// of the transparent pen, the mask and the alpha channel; or the pen and
// then the mask or else the alpha channel.
enum class qvFxMerge : uint8_t { first_of, pen_then_plane };

// The composition image of the image's size, palette pixels when the old
// picture is palette pixels: 0, ERR_BITMAP or ERR_ALLOCCHUNKY.
int32_t fx_alloc_scratch(const qvTransition *t, qvImage *scratch);
// The scratch, the wipe mask, point buffers for polygons of up to `most`
// points and, for an image with an alpha channel that is not being hidden,
// the wipe's alpha channel: 0, ERR_BITMAP, ERR_ALLOCCHUNKY, ERR_ALLOCMASK,
// ERR_MEM or ERR_ALLOCALPHA. What was allocated stays for fx_wipe_free.
int32_t fx_wipe_alloc(const qvTransition *t, qvFxWipe *w, int32_t most);
void fx_wipe_free(qvFxWipe *w);
// A jump starts from nothing revealed.
void fx_wipe_clear(qvFxWipe *w);
// Clips the polygon (at most `most` points) to the image; the result is
// points[0 .. count). No point of the result lies outside the image.
void fx_wipe_clip(const qvTransition *t, qvFxWipe *w, const qvPoint *polygon, int32_t n);
// Fills the clipped polygon into the wipe mask; `whole` when the shape has
// closed over the image: the whole mask, since the polygon's edges leave
// stray pixels out and a polygon flattened onto one row or column by the
// clip fills nothing.
void fx_wipe_fill(qvFxWipe *w, bool whole);
// Merges the image's transparency into the wipe (not when hiding) and lays
// the image through it over the old picture for the box; in layer mode the
// wipe becomes the work set's coverage there.
void fx_wipe_show(qvTransition *t, qvFxWipe *w, qvFxMerge merge, int32_t bx, int32_t by, int32_t width, int32_t height,
                  uint32_t blit_mode);

// A layer-mode hide: the renderers cut their shapes out of the layer.
bool fx_hides_layer(const qvTransition *t);
// Layer mode, hiding: what the wipe holds is cut out of the work set's
// coverage (its mask, or its alpha channel, which keeps the image's own
// alpha elsewhere).
void fx_wipe_cut(qvTransition *t, qvFxWipe *w);

// Layer mode, the end of a frame that changed the work set's planes in
// place: the whole work set shown (nothing while silent) and the frame
// counted. 0 or the present's error.
int32_t fx_end_work_frame(qvTransition *t);
// Layer mode, a jump: the work set as the run starts it, without showing
// it: no coverage for a reveal; for a hide the image whole with its own
// transparency, so that a masked image never shows what lies outside its
// mask.
void fx_reset_work(qvTransition *t);
