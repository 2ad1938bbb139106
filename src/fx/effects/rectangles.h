// The renderers that reveal (or, with `reverse`, hide) the image through a
// rectangle of the image's proportions: one that grows from the centre, an
// edge midpoint or a corner (effects 38-46), and a hole that shrinks
// towards the opposite point (88-96). Each frame draws only the ring
// between the previous rectangle and the current one.
#pragma once

#include <cstdint>

struct qvTransition;

int32_t fx_render_rect(qvTransition *t, int32_t *done);
int32_t fx_render_rectback(qvTransition *t, int32_t *done);
