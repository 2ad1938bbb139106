// The renderers of the strange pushes (99, 100), where two interlaced
// copies of the image push in from opposite sides and meet in the whole
// image, and of the zoom-in and zoom-out (118, 119), which shrink or blow up
// the old picture's centre and then grow the new picture out of it. All
// draw any frame directly (state 2).
#pragma once

#include <cstdint>

struct qvTransition;

int32_t fx_render_strangepush(qvTransition *t, int32_t *done);
void fx_free_strangepush(qvTransition *t, int32_t completed);
// The two interlaced coverage planes of the image (one with its even rows
// cleared, one with its odd rows), masks or, for an image with an alpha
// channel, alpha planes. 0 or ERR_LOCKBMAP, ERR_ALLOCALPHA, ERR_ALLOCMASK;
// planes made before a failure stay for fx_free_strangepush.
int32_t fx_prepare_strangepush_planes(qvTransition *t);

int32_t fx_render_zoominout(qvTransition *t, int32_t *done);
