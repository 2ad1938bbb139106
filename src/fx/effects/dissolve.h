// The renderer that dissolves the image in (effect 139): every pixel gets a
// random threshold 0..254 once, a level rises by the step each frame, and
// a pixel shows the image once its threshold lies below the level.
#pragma once

#include <cstdint>

struct qvTransition;

int32_t fx_render_dissolve(qvTransition *t, int32_t *done);
void fx_free_dissolve(qvTransition *t, int32_t completed);
