// The renderers that reveal (or, with `reverse`, hide) the image by copying
// growing rectangles of it into place: eight columns wiped in pairs up and
// down (effect 110), halves opening from their centre lines (108, 109),
// rectangles growing in two quarters and then the other two (107) and four
// rectangles growing from the corners (106). The last frame of each copies
// the whole image.
#pragma once

#include <cstdint>

struct qvTransition;

int32_t fx_render_upndown(qvTransition *t, int32_t *done);
int32_t fx_render_split(qvTransition *t, int32_t *done);
int32_t fx_render_quadrect(qvTransition *t, int32_t *done);
int32_t fx_render_swiss(qvTransition *t, int32_t *done);
