// The renderers that reveal (or, with `reverse`, hide) the image by copying
// rectangles of it into place without moving anything: stripes that grow
// sideways or downwards (effects 0-13), blinds (14-23), bars in 16-pixel
// cells (28) and quarters (29).
#pragma once

#include <cstdint>

struct qvTransition;

int32_t fx_render_hstripes(qvTransition *t, int32_t *done);
int32_t fx_render_vstripes(qvTransition *t, int32_t *done);
int32_t fx_render_hblinds(qvTransition *t, int32_t *done);
int32_t fx_render_vblinds(qvTransition *t, int32_t *done);
int32_t fx_render_bars(qvTransition *t, int32_t *done);
int32_t fx_render_quarters(qvTransition *t, int32_t *done);
