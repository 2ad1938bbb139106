// The renderer that reveals the image behind a hand turning clockwise about
// its centre from 12 o'clock (effect 97): the hand's end walks along the
// image's border by the step each frame, and the wedge it sweeps joins the
// revealed area.
#pragma once

#include <cstdint>

struct qvTransition;

int32_t fx_render_clockwipe(qvTransition *t, int32_t *done);
void fx_free_clockwipe(qvTransition *t, int32_t completed);
