// The renderers of the flow effects (70-73): a band of the image advances
// from one edge, and every line between the band and the far edge shows a
// copy of one line next to it, so that the image streams across its area
// until it stands complete. Outside layer mode each frame is composed in a
// work image of the image's size (over the old picture where the image has
// holes) and the changed part is shown. Draws any frame directly (state 2).
#pragma once

#include <cstdint>

struct qvTransition;

int32_t fx_render_hflowtop(qvTransition *t, int32_t *done);
int32_t fx_render_hflowbottom(qvTransition *t, int32_t *done);
int32_t fx_render_vflowleft(qvTransition *t, int32_t *done);
int32_t fx_render_vflowright(qvTransition *t, int32_t *done);
void fx_free_flow(qvTransition *t, int32_t completed);
