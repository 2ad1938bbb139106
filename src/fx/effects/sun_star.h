// The renderers that reveal the image through a shape growing from its
// centre: an ellipse of the image's proportions until it covers the whole
// rectangle (effect 114), or a five-pointed star, one point up, until it
// is four times as wide as the image (98).
#pragma once

#include <cstdint>

struct qvTransition;

int32_t fx_render_sun(qvTransition *t, int32_t *done);
void fx_free_sun(qvTransition *t, int32_t completed);
int32_t fx_render_star(qvTransition *t, int32_t *done);
void fx_free_star(qvTransition *t, int32_t completed);
