// Putting a display's picture buffers into its window: a rectangle or the
// whole display, with BeginRefresh batching, autoscaling and the refresh a
// satellite asks for. The composed picture (second buffer) comes from the
// layer compositor's base copy while the display has no layers.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvBGPic;
struct qvImage;
struct qvBitmap;
struct qvDisplay;
struct qvDisplayListener;
struct qvVmState;

enum : uint32_t {
  GFX_BLIT_WHOLE_WHEN_SCALED = 0x1,  // a buffer not at the scaled size goes whole
  GFX_BLIT_FORCE = 0x80,             // shown even while BeginRefresh batches
};

int32_t gfx_blit_to_display(qvBitmap *source, int32_t sx, int32_t sy, qvDisplay *display, int32_t x, int32_t y,
                            int32_t width, int32_t height, qvBitmap *pixels, const uint32_t *palette, uint32_t flags);
// A rectangle of the display's picture, cut to the picture.
int32_t gfx_refresh_display_rect(qvVmState *L, int32_t sx, int32_t sy, qvDisplay *display, int32_t x, int32_t y,
                                 int32_t width, int32_t height);
// The whole display: margins, the recomposed picture (the back buffer while
// double buffering), then the videos playing straight on it.
int32_t gfx_refresh_display(qvVmState *L, qvDisplay *display, uint32_t flags);
// The double buffer's front buffer in the window: whole (asked for, the
// display's `whole_refresh`, autoscaling at the scaled size, or a full
// dirty list), else each live dirty box; the list is emptied.
int32_t gfx_present_buffer(qvDisplay *display, bool whole, uint32_t options);
// BeginRefresh and EndRefresh: while on, blits are skipped; ending shows
// the whole display once.
void gfx_begin_refresh(qvDisplay *display);
int32_t gfx_end_refresh(qvVmState *L, qvDisplay *display);

// A refresh that only the asking satellite is told of; 1344 for a
// satellite that no display holds.
int32_t disp_listener_refresh(qvDisplayListener *listener);

// The layer compositor's entry points as the picture side uses them (the
// compositor is layer_compose.cpp). Composing copies the picture's
// background into the target: the display's picture buffer (flag 4, or
// the display's own picture) or the picture's shown set (flag 8: its sized
// set), into the given set or the display's second buffer; then its
// visible layers, bottom up.
enum : int32_t {
  LAYER_COMPOSE_DISPLAY_BUFFER = 4,
  LAYER_COMPOSE_SIZED = 8,
  LAYER_COMPOSE_ONLY_SPRITES = 16,
};
int32_t layer_compose_rect(qvVmState *L, qvDisplay *display, qvBGPic *pic, qvImage *target, int32_t x, int32_t y,
                           int32_t width, int32_t height, int32_t flags);
// Recomposes a rectangle of the current display's picture and shows it.
int32_t layer_refresh_display_rect(qvVmState *L, int32_t x, int32_t y, int32_t width, int32_t height, int32_t flags);

// Sprite moves of a script mark the boxes they change on their display
// (cut to its picture) instead of recomposing each at once: a frame of many
// moves is then recomposed and shown once, as one box around them all when
// there are more than DISP_SPRITE_BOXES.
//
// While boxes are marked, only the second buffer (`pic2`) and the window
// are behind in them: the sprite lists and the picture buffer (`pic`, which
// a sprite never enters) are current. So the boxes are settled (recomposed
// and shown, in the order the moves were made) before anything else writes
// the picture buffer or reads or writes the second buffer or the window:
// - composing (layer_compose_rect: refreshes, snapshots, transitions'
//   first pictures, RemoveSprite and the other redraws);
// - putting pixels on the window (disp_present, gfx_blit_to_display);
// - drawing and reading on the display (draw_find_output: Plot, ReadPixel,
//   Cls, boxes, lines; disp_draw_image; text drawn straight into the
//   picture buffer; palette changes of a pen display);
// - grabbing the screen (disp_grab_screen: SaveSnapshot, brush grabs);
// - a new picture buffer (bgpic_set_display_background: resizes, Cls);
// - the pump's pass and disp_show_now (VWait, EndRefresh and the other
//   waits), which show what the script did.
// A whole refresh takes the boxes over; freeing the buffers drops them, as
// does a switch of the display to another picture (the switch shows the
// whole display). While BeginRefresh batches, settling brings only the
// second buffer up to date; while a transition runs, moves are settled at
// once, since its frames write the buffers on their own.
void disp_mark_sprite_rect(qvDisplay *display, int32_t x, int32_t y, int32_t width, int32_t height);
int32_t disp_settle_sprite_rects(qvVmState *L, qvDisplay *display);
// Every display's boxes, but those of displays that batch with BeginRefresh.
int32_t disp_settle_all_sprite_rects(qvVmState *L);
// A new video frame for the layer that shows the video: the layer takes
// the frame's pixels as its content and `frame` is left empty (the frame
// is freed when the layer is gone).
int32_t layer_replace_content(qvVmState *L, qvDisplay *display, void *layer, qvImage *frame);
int32_t layer_retransform_all(qvDisplay *display);
int32_t layer_apply_change(qvDisplay *display, void *layer, int32_t redraw);
int32_t layer_flush_dirty_rects(qvDisplay *display);
