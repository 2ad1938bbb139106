// The renderer that turns the picture over like a page folded about its
// centre line (effects 128-131): the image's half next to the starting
// edge unfolds from it while the old picture's same half is squeezed
// towards the centre, then the image's other half unfolds from the centre
// to the far edge. Frames are drawn from scaled half-pictures; any frame can
// be drawn directly.
#pragma once

#include <cstdint>

struct qvTransition;

int32_t fx_render_turndown(qvTransition *t, int32_t *done);
