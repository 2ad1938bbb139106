// Layer mode: an effect on a layer that cannot simply be painted over on
// the display (translucent, shadowed, bordered, filtered, clipped or
// overlapped, a scaling display, an asynchronous run) draws into work
// images that stand in for the layer's cached image, and the compositor
// shows the partly revealed layer in its place among the others.
//
// The work set is the cached image the compositor draws first for the
// layer's shown placement: `layer->shown->xf`. While it is installed
// (`layer_prepared`) the compositor draws it as it is; it goes with
// fx_free_layer_cache_sets, after which the layer is rendered afresh.
//
// The layer's transition words live in these fields of qvLayer:
//   pending mark           deferred
//   transition alpha       fx_shadow_level   (0 none, else value + 1)
//   border fade value      fx_border_level   (0 none, else value + 1)
//   border-stays mark      fx_native_border  (the border is drawn from the
//                                             object, not from the work set)
//   compose-override mark  fx_force_remap
//   picture-change mark    fx_busy           (the layer stands for a picture
//                                             change: "bgpicemu")
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"

struct qvLayer;
struct qvTransition;

// Mode bits of fx_layer_blit (and fx_layer_present, which gets 0x20).
enum : uint32_t {
  FXBLIT_ACCUMULATE = 0x1,    // coverage is added (mask OR, keyed alpha) instead of copied
  FXBLIT_THROUGH = 0x2,       // pixels only where the source mask is set, or blended by its alpha
  FXBLIT_COVERAGE = 0x4,      // coverage only: the rectangle made invisible, no pixels move
  FXBLIT_NO_PRESENT = 0x8,    // the result is not shown
  FXBLIT_KEEP_SECOND = 0x10,  // work_mask / work_alpha stay as they are
  FXBLIT_BACK_BUFFER = 0x20,  // shown through the back buffer even on a scaled display
  FXBLIT_VISIBLE = 0x40,      // with FXBLIT_COVERAGE: the rectangle made visible
};

// The layer's work set (its shown placement's cached image).
qvImage &fx_work_set(qvTransition *t);

// Installs the work set at the image's size: cleared coverage (a reveal
// starts from an invisible layer), or for a hide the whole image. `first`
// on the run's own preparation, 0 when a running job rebuilds it. 0,
// ERR_ALLOCCHUNKY, ERR_MEM, ERR_BITMAP, ERR_ALLOCALPHA or ERR_ALLOCMASK.
int32_t fx_prepare_layer_work(qvTransition *t, int32_t first);
// The alpha plane 255 where the mask is set and 0 elsewhere; without a mask
// a copy of `second`; without either 255 everywhere.
void fx_fill_alpha_from_mask(qvBitmap *alpha, qvBitmap *mask, qvBitmap *second, int32_t width, int32_t height);
// Frees the cached image (RGB, mask, alpha, palette pixels, palette) of each
// of the layer's placements and its filtered copies.
void fx_free_layer_cache_sets(qvLayer *layer);

// Copies the rectangle (sx, sy, width, height) of `src` to (dx, dy) of the
// work set `dst` by the mode bits, then (unless FXBLIT_NO_PRESENT, or
// without a record or layer) shows it at the record's place. A negative
// source position draws nothing. 0 or the present's error.
int32_t fx_layer_blit(const qvImage &src, int32_t sx, int32_t sy, qvImage &dst, int32_t dx, int32_t dy, int32_t width,
                      int32_t height, qvTransition *t, uint32_t mode);
// Shows the rectangle (sx, sy, width, height) of the work set at (x, y)
// of the picture: composed from the layer stack where anything else takes
// part, else straight into the window. 0 or the drawing call's error.
int32_t fx_layer_present(qvTransition *t, const qvImage &src, int32_t sx, int32_t sy, int32_t x, int32_t y,
                         int32_t width, int32_t height, uint32_t mode);
// Fills a rectangle of the image's box with the colour (RGB) or pen
// (palette pixels): the work set in layer mode, else the display. 0 or the
// present's error.
int32_t fx_fill_rect(qvTransition *t, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour, int32_t pen,
                     uint32_t mode);
// Copies a rectangle between two images of one kind, clipped to both; a
// negative source position shrinks the rectangle and moves the
// destination by as much.
void fx_blit_clipped(const qvImage &src, int32_t sx, int32_t sy, const qvImage &dst, int32_t dx, int32_t dy,
                     int32_t width, int32_t height);
// Refreshes the sources a picture-change run depends on: bit 1 the old
// picture from the shown picture when it changed, bit 2 the image from the
// emulated picture when it changed. Gives the bits it refreshed.
int32_t fx_refresh_sources(qvTransition *t, int32_t flags);
// The emulated picture of a "bgpicemu" run, found again by its handle (the
// script may free it between frames), or NULL.
struct qvBGPic;
qvBGPic *fx_emulated_picture(const qvTransition *t);
