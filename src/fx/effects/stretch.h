// The renderer of the stretch and zoom effects (55-69): the whole image,
// scaled to a rectangle that grows frame by frame from an edge, a centre
// line or an anchor point until it has the image's own size (with
// `reverse`, shrinking to nothing). Outside layer mode each frame lays the
// scaled copy over the old picture itself, so that a growing image with
// holes never shows its earlier, smaller copies. Draws any frame directly
// (state 2).
#pragma once

#include <cstdint>

struct qvTransition;

int32_t fx_render_stretch(qvTransition *t, int32_t *done);
// The position of frame n: how far the rectangle has grown (or, for the
// effects that grow from the right or bottom edge, where its edge lies).
int32_t fx_stretch_position(const qvTransition *t, int32_t n);
void fx_free_stretch(qvTransition *t, int32_t completed);
