// The renderer that shows the image as coarse square blocks shrinking
// frame by frame until it is sharp (effect 132), or first coarsens the old
// picture and then sharpens the image (133); hiding coarsens the image and
// then lets the old picture back. Each frame is one block size, whatever
// the speed.
#pragma once

#include <cstdint>

struct qvTransition;

int32_t fx_render_pixelzoom(qvTransition *t, int32_t *done);
void fx_free_pixelzoom(qvTransition *t, int32_t completed);
