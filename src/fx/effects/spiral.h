// The renderer that reveals (or, with `reverse`, hides) the image along a
// rectangular spiral (effect 105): clockwise from the top right corner
// inward, in three rings of bands, each band swept by a small rectangle
// that advances by the step each frame.
#pragma once

#include <cstdint>

struct qvTransition;

int32_t fx_render_spiral(qvTransition *t, int32_t *done);
