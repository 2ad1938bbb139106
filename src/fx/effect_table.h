// The table that ties each effect id to its renderer, and the id lists the
// runner reads: the twin that `reverse` swaps in, whether a renderer draws
// any frame directly (a jump) or is replayed, the effects that move or show
// the picture under the image and when that old picture is captured. The
// table is constant data, typed in once; the predicates beside it are the
// other id lists of the runner, each written once.
#pragma once

#include <cstdint>

#include "fx/transition.h"

// When the old picture is captured for an effect.
enum class qvFxCapture : uint8_t { never, always, layer_mode_only, direct_only };

// Handed on by the asynchronous job's layer notices (layer replaced by a
// copy, or changed in place) to the engine an effect runs on; NULL: none.
using qvFxLayerNotice = int32_t (*)(qvTransition *t, int32_t code, void *layer);

struct qvFxEffect {
  qvFxRenderer renderer;  // NULL: no effect has this id
  qvFxFreePrivate free_private;
  int16_t twin;      // the id `reverse` swaps in, or -1
  bool jump;         // draws any frame directly (state 2)
  bool old_picture;  // moves or shows the picture under the image
  qvFxCapture captured;
  qvFxLayerNotice layer_notice;
};

// The row of an id (0..140), or NULL for any other id.
const qvFxEffect *fx_effect(int32_t id);
// The renderer of an id as the runner calls it: the table's, unless a test
// replaced it. NULL for an id without one.
qvFxRenderer fx_effect_renderer(int32_t id);
// The layer-notice hook of an id as the asynchronous job calls it: the
// table's, unless a test replaced it.
qvFxLayerNotice fx_effect_layer_notice(int32_t id);
// The id `reverse` runs instead (the id itself when it has no twin).
int32_t fx_twin_effect(int32_t id);
bool fx_is_old_picture_effect(int32_t id);
bool fx_draws_any_frame(int32_t id);
// The fading effects (cross-fade, fade, blend, water, strudel).
bool fx_is_fading_effect(int32_t id);
bool fx_is_scroll_effect(int32_t id);
// Effects whose reverse runs force layer mode.
bool fx_reverse_forces_layer_mode(int32_t id);
// Effects that take the image with its mask or alpha as it is: no
// flattening over the background first.
bool fx_keeps_transparency(int32_t id);
// Effects that hide a layer by showing the picture under it with the layer
// still in it (the old picture is captured with the layer).
bool fx_old_picture_keeps_layer(int32_t id, bool layer_mode);
// Effects that mix the old picture's pixels with the new picture's: on a
// palette display both must be in the new picture's pens.
bool fx_mixes_old_picture_pens(int32_t id);
// Whether the old picture is captured for the id in the mode.
bool fx_captures_old_picture(int32_t id, bool layer_mode);

// A random effect id with `drand48`: every id 0..139 but 113; with
// `exclude_old_picture` none of the old-picture effects.
int32_t fx_random_effect(int32_t exclude_old_picture);

// Test seam: the renderer the runner calls for one id instead of the
// table's (NULL puts the table's back); fx_reset_test_renderers clears all.
void fx_set_test_renderer(int32_t id, qvFxRenderer renderer);
// The same for the layer-notice hook; fx_reset_test_renderers clears both.
void fx_set_test_layer_notice(int32_t id, qvFxLayerNotice notice);
void fx_reset_test_renderers(void);
