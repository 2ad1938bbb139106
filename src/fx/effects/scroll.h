// The scroll effects (47-54): the image, or the layer itself, travels in
// from outside the picture to its place (or, reversed, out from its place)
// on the move engine, which draws each frame; the renderer only fills an
// embedded move job and steps it.
#pragma once

#include <cstdint>

struct qvTransition;

int32_t fx_render_scroll(qvTransition *t, int32_t *done);
void fx_free_scroll(qvTransition *t, int32_t completed);
// The layer notices of an asynchronous scroll: a layer replaced by a copy
// (code 0) is followed by the job.
int32_t fx_scroll_layer_notice(qvTransition *t, int32_t code, void *layer);
