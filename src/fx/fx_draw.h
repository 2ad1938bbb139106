// How a renderer's frames reach the screen: every rectangle an effect
// copies goes through fx_copy_rect, and every frame starts with
// fx_begin_frame and ends with fx_end_frame, so that the way a run draws
// (straight onto the display, into an explicit target, or later into a
// layer's work images) is decided here once and not in each renderer.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "fx/layer_work.h"
#include "gfx/image/image.h"

struct qvTransition;

// The layer being shown becomes visible with the first frame.
void fx_begin_frame(qvTransition *t);
// Copies the rectangle (sx, sy, width, height) of the image to (x + sx,
// y + sy) of the shown picture (or of the record's target).
void fx_copy_rect(qvTransition *t, int32_t sx, int32_t sy, int32_t width, int32_t height);
// The layer-mode copy's mode bits: a reveal copies, a hide clears the
// coverage; nothing is shown while replaying, or where the frame is shown
// whole at its end.
uint32_t fx_copy_mode(const qvTransition *t);
// The same for an image the renderer made (a scaled copy, a work image):
// its rectangle (sx, sy, width, height) goes to (x + dx, y + dy), through
// its own mask, alpha and pen.
void fx_draw_image(qvTransition *t, const qvImage &src, int32_t sx, int32_t sy, int32_t width, int32_t height,
                   int32_t dx, int32_t dy);
// Draws the rectangle of `src` to (dx, dy) of the image `to` (a work
// image, a flattened copy) through src's mask, alpha channel and pen, cut
// to both images; nothing is shown.
void fx_compose(const qvImage &src, int32_t sx, int32_t sy, int32_t width, int32_t height, const qvImage &to,
                int32_t dx, int32_t dy);
// The effects that move whole pictures (the image, the picture it replaces,
// or a scaled copy of either, each RGB or palette pixels with its own
// palette) place them on the area the effect changes: the shown picture's
// corner (in layer mode the corner of the layer's work set), so `x` and
// `y` are not added. Draws the rectangle (sx, sy, width, height) of
// `picture` at (dx, dy), opaque; `mode` is the layer blit mode (0 copies
// and shows the rectangle, 8 only copies).
void fx_draw_picture(qvTransition *t, const qvImage &picture, int32_t sx, int32_t sy, int32_t width, int32_t height,
                     int32_t dx, int32_t dy, int32_t mode);
// The rectangle (sx, sy, width, height) of `picture` scaled (nearest
// neighbour) to new_width x new_height and drawn at (dx, dy) like
// fx_draw_picture; an empty new size draws nothing. The copy is made in a
// scratch image kept between calls (fx_free_draw_scratch lets it go); the
// scaling counts as an allocation of the allocation seam. 0 or the
// scaling's error.
int32_t fx_draw_scaled(qvTransition *t, const qvImage &picture, int32_t sx, int32_t sy, int32_t width, int32_t height,
                       int32_t new_width, int32_t new_height, int32_t dx, int32_t dy, int32_t mode);
// Frees the scratch image of fx_draw_scaled (at the end of every run).
void fx_free_draw_scratch(void);
// fx_fill_rect (layer_work.h) fills a rectangle of the box.
// The pen nearest to `colour` in a palette picture's palette; 0 for an RGB
// picture.
int32_t fx_fill_pen(const qvImage &picture, uint32_t colour);
// The blit mode of a frame's draws: 8 (not presented) in a jump and while
// the frame is replayed silently or presented once from the back buffer.
int32_t fx_blit_mode(const qvTransition *t);
// Draws the rectangle (sx, sy, width, height) of any image set (the image
// itself, a curl, a pixelated copy or a composed scratch) to (x, y) of the
// shown picture (or of the record's target), with the run's draw flags and
// the picture's clip; pen -1: none.
void fx_draw_rect(qvTransition *t, const qvImage &image, int32_t sx, int32_t sy, int32_t x, int32_t y, int32_t width,
                  int32_t height, int32_t pen);
// Presents what the frame drew where the draws themselves did not reach the
// window, and counts the frame. 0 or the presenting call's error.
int32_t fx_end_frame(qvTransition *t);

// The end of a frame whose draws presented nothing: in layer mode the
// layer's whole placement is shown (unless silent), directly as
// fx_end_frame; the frame is counted. 0 or the presenting call's error.
int32_t fx_end_frame_whole(qvTransition *t);

// Whether the frames of a synchronous picture run showed its whole image in
// the window. fx_cover_begin starts counting what fx_copy_rect shows, for
// a run that draws its image opaque, at the corner, at the display's size,
// straight into the first buffer and the window (else nothing is counted);
// any other draw of the run (fx_draw_*, fx_fill_rect: fx_cover_spoil), a
// clip, a sprite or layers showing up stop the count. fx_cover_whole is
// true when the rectangles counted cover the image and the window still
// shows them; fx_cover_end ends the count.
//
// While the count runs (on the X11 driver, with no planes selected beside
// the display's), fx_copy_rect puts its rectangles straight from the image
// into the window and leaves the first buffer behind: it takes them when
// the count ends or stops, before the run's other draws, and before the
// next rectangle when anything else has shown the window meanwhile (then
// the whole window is shown again from it). fx_cover_behind tells whether
// the buffer lacks rectangles; fx_cover_drop ends the count without
// copying them, for a caller that replaces the buffer at once.
void fx_cover_begin(qvTransition *t);
bool fx_cover_whole(const qvTransition *t);
bool fx_cover_behind(const qvTransition *t);
void fx_cover_end(void);
void fx_cover_drop(void);
void fx_cover_spoil(const qvTransition *t);

// Test seam: called with every rectangle fx_copy_rect is given (before it
// is drawn); NULL: none.
using qvFxRectHook = void (*)(const qvTransition *t, int32_t sx, int32_t sy, int32_t width, int32_t height);
void fx_set_rect_hook(qvFxRectHook hook);
