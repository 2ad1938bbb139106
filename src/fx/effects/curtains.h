// The renderers that reveal (or, with `reverse`, hide) the image line by
// line: curtains that open from the middle line or close in from two edges
// (effects 24-27), bands that grow from one edge (30-33) and single lines
// in an interleaved order (34-37). Each row effect is the transpose of its
// column twin.
#pragma once

#include <cstdint>

struct qvTransition;

int32_t fx_render_vopencurtain(qvTransition *t, int32_t *done);
int32_t fx_render_vclosecurtain(qvTransition *t, int32_t *done);
int32_t fx_render_hopencurtain(qvTransition *t, int32_t *done);
int32_t fx_render_hclosecurtain(qvTransition *t, int32_t *done);
int32_t fx_render_revealleft(qvTransition *t, int32_t *done);
int32_t fx_render_revealright(qvTransition *t, int32_t *done);
int32_t fx_render_revealtop(qvTransition *t, int32_t *done);
int32_t fx_render_revealbottom(qvTransition *t, int32_t *done);
int32_t fx_render_vlines2(qvTransition *t, int32_t *done);
int32_t fx_render_hlines2(qvTransition *t, int32_t *done);
int32_t fx_render_hlines(qvTransition *t, int32_t *done);
int32_t fx_render_vlines(qvTransition *t, int32_t *done);
