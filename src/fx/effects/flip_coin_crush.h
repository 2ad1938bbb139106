// The renderers that build every frame from scaled copies of whole
// pictures: the old picture flattens like a turning coin down to one line
// and the image opens up from it over a plain colour (effects 124-127), or
// the image grows in from one edge squeezed to the part uncovered so far
// while the old picture is squeezed into the rest (120-123). Both draw any
// frame directly.
#pragma once

#include <cstdint>

struct qvTransition;

// The flip-coin's private block.
struct qvFlipCoinState {
  int32_t counter;  // progress in pixels
  // The rectangle the picture took at the last frame of the first half.
  int32_t last_x, last_y, last_width, last_height;
};

int32_t fx_render_flipcoin(qvTransition *t, int32_t *done);
int32_t fx_render_crush(qvTransition *t, int32_t *done);
