// The renderers that unroll the image like a roll of paper (effects 84-87):
// a curled band of lines, drawn from the image as if it were wound round a
// cylinder, moves down (84, 86) or to the right (85, 87) and leaves the
// flat image behind it. The wallpapers wind more lines onto the roll.
#pragma once

#include <cstdint>

struct qvTransition;

int32_t fx_render_roll(qvTransition *t, int32_t *done);
void fx_free_roll(qvTransition *t, int32_t completed);
