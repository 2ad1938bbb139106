// The renderers that move whole pictures across the area: the old picture
// slides out leaving a plain colour behind and the image slides in from the
// opposite edge (effects 101-104), or the two share the area split by a
// travelling line, each showing a moving band of its rows (111, 112). Both
// draw any frame directly.
#pragma once

#include <cstdint>

struct qvTransition;

int32_t fx_render_slide(qvTransition *t, int32_t *done);
int32_t fx_render_card(qvTransition *t, int32_t *done);
