// The renderers that move the picture the image replaces: the image pushes
// it out of the area (effects 78-81), its halves slide apart from the
// middle line (open gates, 74 and 76), or the image's halves slide in from
// two edges and close over it (close gates, 75 and 77). Each draws any
// frame directly.
#pragma once

#include <cstdint>

struct qvTransition;

int32_t fx_render_push(qvTransition *t, int32_t *done);
int32_t fx_render_hopengate(qvTransition *t, int32_t *done);
int32_t fx_render_vopengate(qvTransition *t, int32_t *done);
int32_t fx_render_hclosegate(qvTransition *t, int32_t *done);
int32_t fx_render_vclosegate(qvTransition *t, int32_t *done);
