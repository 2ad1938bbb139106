// The effect table: each effect id's row (qvFxEffect, transition.h), which
// holds its renderer and every fact about the effect that the runner, the
// layer work set and the asynchronous job read. The table is constant
// data, typed in once, one line per effect or range of alike effects; the
// runner keeps a pointer to the row once the effect is final.
#pragma once

#include <cstdint>

#include "fx/transition.h"

// The row of an id that has one (0 up to the table's last id), or NULL.
const qvFxEffect *fx_effect(int32_t id);
// The row of an id, or for an id without one the empty row (no renderer,
// every fact false): what the runner keeps in the record.
const qvFxEffect *fx_effect_or_none(int32_t id);
// The renderer of an id as the runner calls it: the table's, unless a test
// replaced it. NULL for an id without one.
qvFxRenderer fx_effect_renderer(int32_t id);
// The layer-notice hook of an id as the asynchronous job calls it: the
// table's, unless a test replaced it.
qvFxLayerNotice fx_effect_layer_notice(int32_t id);
// The id `reverse` runs instead (the id itself when it has no twin).
int32_t fx_twin_effect(int32_t id);
// Whether an id (final or not) moves or shows the old picture.
bool fx_is_old_picture_effect(int32_t id);
// Whether the old picture is captured for the id in the mode.
bool fx_captures_old_picture(int32_t id, bool layer_mode);

// A random effect id with `drand48`: every id 0..139 but 113; with
// `exclude_old_picture` none of the old-picture effects.
int32_t fx_random_effect(int32_t exclude_old_picture);

// Test seam: the renderer the runner calls for one id instead of the
// table's (NULL puts the table's back); fx_reset_test_renderers clears all.
// It sits beside the table because the runner looks renderers up there
// alone; the runner's own paths (jumps, layer notices, errors of a frame)
// are tested with renderers that fail or count on purpose.
void fx_set_test_renderer(int32_t id, qvFxRenderer renderer);
// The same for the layer-notice hook; fx_reset_test_renderers clears both.
void fx_set_test_layer_notice(int32_t id, qvFxLayerNotice notice);
void fx_reset_test_renderers(void);
