// The renderers the effect table runs, by the file that holds each: the
// renderer of an effect, the function that frees its private block, and the
// few helpers of a renderer that its tests and benchmarks call. One header
// for all of them, beside the table that is their only other user.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvTransition;

// The renderers that reveal (or, with `reverse`, hide) the image by copying
// rectangles of it into place without moving anything: stripes that grow
// sideways or downwards (effects 0-13), blinds (14-23), bars in 16-pixel
// cells (28) and quarters (29).
int32_t fx_render_hstripes(qvTransition *t, int32_t *done);
int32_t fx_render_vstripes(qvTransition *t, int32_t *done);
int32_t fx_render_hblinds(qvTransition *t, int32_t *done);
int32_t fx_render_vblinds(qvTransition *t, int32_t *done);
int32_t fx_render_bars(qvTransition *t, int32_t *done);
int32_t fx_render_quarters(qvTransition *t, int32_t *done);

// The renderers that reveal (or, with `reverse`, hide) the image line by
// line: curtains that open from the middle line or close in from two edges
// (effects 24-27), bands that grow from one edge (30-33) and single lines
// in an interleaved order (34-37). Each row effect is the transpose of its
// column twin.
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

// The renderers that reveal (or, with `reverse`, hide) the image through a
// rectangle of the image's proportions: one that grows from the centre, an
// edge midpoint or a corner (effects 38-46), and a hole that shrinks
// towards the opposite point (88-96). Each frame draws only the ring
// between the previous rectangle and the current one.
int32_t fx_render_rect(qvTransition *t, int32_t *done);
int32_t fx_render_rectback(qvTransition *t, int32_t *done);

// The scroll effects (47-54): the image, or the layer itself, travels in
// from outside the picture to its place (or, reversed, out from its place)
// on the move engine, which draws each frame; the renderer only fills an
// embedded move job and steps it.
int32_t fx_render_scroll(qvTransition *t, int32_t *done);
void fx_free_scroll(qvTransition *t, int32_t completed);
// The layer notices of an asynchronous scroll: a layer replaced by a copy
// (code 0) is followed by the job.
int32_t fx_scroll_layer_notice(qvTransition *t, int32_t code, void *layer);

// The renderer of the stretch and zoom effects (55-69): the whole image,
// scaled to a rectangle that grows frame by frame from an edge, a centre
// line or an anchor point until it has the image's own size (with
// `reverse`, shrinking to nothing). Outside layer mode each frame lays the
// scaled copy over the old picture itself, so that a growing image with
// holes never shows its earlier, smaller copies. Draws any frame directly
// (state 2).
int32_t fx_render_stretch(qvTransition *t, int32_t *done);
// The position of frame n: how far the rectangle has grown (or, for the
// effects that grow from the right or bottom edge, where its edge lies).
int32_t fx_stretch_position(const qvTransition *t, int32_t n);
void fx_free_stretch(qvTransition *t, int32_t completed);

// The renderers of the flow effects (70-73): a band of the image advances
// from one edge, and every line between the band and the far edge shows a
// copy of one line next to it, so that the image streams across its area
// until it stands complete. Outside layer mode each frame is composed in a
// work image of the image's size (over the old picture where the image has
// holes) and the changed part is shown. Draws any frame directly (state 2).
int32_t fx_render_hflowtop(qvTransition *t, int32_t *done);
int32_t fx_render_hflowbottom(qvTransition *t, int32_t *done);
int32_t fx_render_vflowleft(qvTransition *t, int32_t *done);
int32_t fx_render_vflowright(qvTransition *t, int32_t *done);
void fx_free_flow(qvTransition *t, int32_t completed);

// The renderers that move the picture the image replaces: the image pushes
// it out of the area (effects 78-81), its halves slide apart from the
// middle line (open gates, 74 and 76), or the image's halves slide in from
// two edges and close over it (close gates, 75 and 77). Each draws any
// frame directly.
int32_t fx_render_push(qvTransition *t, int32_t *done);
int32_t fx_render_hopengate(qvTransition *t, int32_t *done);
int32_t fx_render_vopengate(qvTransition *t, int32_t *done);
int32_t fx_render_hclosegate(qvTransition *t, int32_t *done);
int32_t fx_render_vclosegate(qvTransition *t, int32_t *done);

// The renderers that reveal (or, with `reverse`, hide) the image in square
// blocks: one tile a frame in a random order fixed at the start (effect
// 82), or a staircase of squares sweeping from the top left corner along a
// diagonal front (83).
int32_t fx_render_puzzle(qvTransition *t, int32_t *done);
// Frees the puzzle's tile order.
void fx_free_puzzle(qvTransition *t, int32_t completed);
int32_t fx_render_diagonal(qvTransition *t, int32_t *done);
// The tile order the puzzle shows: for each tile in turn a number drawn
// with `drand48`, taken when free, else the largest free number below it,
// else the smallest above it. `order` receives a permutation of
// 0..count - 1. 0 or ERR_MEM.
int32_t fx_puzzle_order(int32_t *order, int32_t count);

// The renderers that unroll the image like a roll of paper (effects 84-87):
// a curled band of lines, drawn from the image as if it were wound round a
// cylinder, moves down (84, 86) or to the right (85, 87) and leaves the
// flat image behind it. The wallpapers wind more lines onto the roll.
int32_t fx_render_roll(qvTransition *t, int32_t *done);
void fx_free_roll(qvTransition *t, int32_t completed);

// The renderer that reveals the image behind a hand turning clockwise about
// its centre from 12 o'clock (effect 97): the hand's end walks along the
// image's border by the step each frame, and the wedge it sweeps joins the
// revealed area.
int32_t fx_render_clockwipe(qvTransition *t, int32_t *done);
void fx_free_clockwipe(qvTransition *t, int32_t completed);

// The renderers that reveal the image through a shape growing from its
// centre: an ellipse of the image's proportions until it covers the whole
// rectangle (effect 114), or a five-pointed star, one point up, until it
// is four times as wide as the image (98).
int32_t fx_render_sun(qvTransition *t, int32_t *done);
void fx_free_sun(qvTransition *t, int32_t completed);
int32_t fx_render_star(qvTransition *t, int32_t *done);
void fx_free_star(qvTransition *t, int32_t completed);

// The renderers of the strange pushes (99, 100), where two interlaced
// copies of the image push in from opposite sides and meet in the whole
// image, and of the zoom-in and zoom-out (118, 119), which shrink or blow up
// the old picture's centre and then grow the new picture out of it. All
// draw any frame directly (state 2).
int32_t fx_render_strangepush(qvTransition *t, int32_t *done);
void fx_free_strangepush(qvTransition *t, int32_t completed);
// The two interlaced coverage planes of the image (one with its even rows
// cleared, one with its odd rows), masks or, for an image with an alpha
// channel, alpha planes. 0 or ERR_LOCKBMAP, ERR_ALLOCALPHA, ERR_ALLOCMASK;
// planes made before a failure stay for fx_free_strangepush.
int32_t fx_prepare_strangepush_planes(qvTransition *t);
int32_t fx_render_zoominout(qvTransition *t, int32_t *done);

// The renderers that move whole pictures across the area: the old picture
// slides out leaving a plain colour behind and the image slides in from the
// opposite edge (effects 101-104), or the two share the area split by a
// travelling line, each showing a moving band of its rows (111, 112). Both
// draw any frame directly.
int32_t fx_render_slide(qvTransition *t, int32_t *done);
int32_t fx_render_card(qvTransition *t, int32_t *done);

// The renderer that reveals (or, with `reverse`, hides) the image along a
// rectangular spiral (effect 105): clockwise from the top right corner
// inward, in three rings of bands, each band swept by a small rectangle
// that advances by the step each frame.
int32_t fx_render_spiral(qvTransition *t, int32_t *done);

// The renderers that reveal (or, with `reverse`, hide) the image by copying
// growing rectangles of it into place: eight columns wiped in pairs up and
// down (effect 110), halves opening from their centre lines (108, 109),
// rectangles growing in two quarters and then the other two (107) and four
// rectangles growing from the corners (106). The last frame of each copies
// the whole image.
int32_t fx_render_upndown(qvTransition *t, int32_t *done);
int32_t fx_render_split(qvTransition *t, int32_t *done);
int32_t fx_render_quadrect(qvTransition *t, int32_t *done);
int32_t fx_render_swiss(qvTransition *t, int32_t *done);

// The cross-fade (effect 115): the old picture blended over the new image
// at a falling opacity in equal steps. In layer mode the layer's opacity
// (or, for palette pixels, its transparency) rises while the compositor
// shows it. When a display adapter can fade composed images itself and
// nothing on the display can interfere, every frame draws the composed
// image and leaves the fade to the adapter.
int32_t fx_render_crossfade(qvTransition *t, int32_t *done);
void fx_free_crossfade(qvTransition *t, int32_t completed);

// FADE (116) and BLEND (117): the picture passes through a solid colour.
// FADE tints the old picture to the colour and lets the new image emerge
// from it; BLEND shows the new image at once and runs the same tint over
// it, up to the colour and back. `parameter` is the colour (0xRRGGBB);
// RANDOMPARAMETER draws one with rand() and keeps it in the record, so a
// jump keeps the colour.
int32_t fx_render_fade(qvTransition *t, int32_t *done);
void fx_free_fade(qvTransition *t, int32_t completed);

// The renderers that build every frame from scaled copies of whole
// pictures: the old picture flattens like a turning coin down to one line
// and the image opens up from it over a plain colour (effects 124-127), or
// the image grows in from one edge squeezed to the part uncovered so far
// while the old picture is squeezed into the rest (120-123). Both draw any
// frame directly.
int32_t fx_render_flipcoin(qvTransition *t, int32_t *done);
int32_t fx_render_crush(qvTransition *t, int32_t *done);

// The renderer that turns the picture over like a page folded about its
// centre line (effects 128-131): the image's half next to the starting
// edge unfolds from it while the old picture's same half is squeezed
// towards the centre, then the image's other half unfolds from the centre
// to the far edge. Frames are drawn from scaled half-pictures; any frame can
// be drawn directly.
int32_t fx_render_turndown(qvTransition *t, int32_t *done);

// The renderer that shows the image as coarse square blocks shrinking
// frame by frame until it is sharp (effect 132), or first coarsens the old
// picture and then sharpens the image (133); hiding coarsens the image and
// then lets the old picture back. Each frame is one block size, whatever
// the speed.
int32_t fx_render_pixelzoom(qvTransition *t, int32_t *done);
void fx_free_pixelzoom(qvTransition *t, int32_t completed);

// The water effects (134-137): the old picture and the new image blend
// through concentric ripples from the centre that swell and die down; the
// last frame shows the new image undisturbed. The ids differ only in the
// wavelength.
int32_t fx_render_water(qvTransition *t, int32_t *done);
void fx_free_water(qvTransition *t, int32_t completed);

// STRUDEL (138): the old picture and the new image twisted together in a
// whirl that winds up to a full turn half-way and unwinds again while the
// mix moves from the old picture to the new image.
int32_t fx_render_strudel(qvTransition *t, int32_t *done);
void fx_free_strudel(qvTransition *t, int32_t completed);

// The renderer that dissolves the image in (effect 139): every pixel gets a
// random threshold 0..254 once, a level rises by the step each frame, and
// a pixel shows the image once its threshold lies below the level.
int32_t fx_render_dissolve(qvTransition *t, int32_t *done);
void fx_free_dissolve(qvTransition *t, int32_t completed);
