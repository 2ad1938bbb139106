// What a display shows of a background picture: its two picture buffers,
// the fitting of a picture to a display that rescales, the window shape of
// transparent pictures, rebuilding a picture at another size and the
// output-target block around window updates.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "display/pictures/bgpic_scale.h"
#include "gfx/image/image.h"
#include "runtime/registry/registry.h"

struct qvBGPic;
struct qvImage;
struct qvBitmap;
struct qvDisplay;
struct qvVmState;

// The output-target block of a display: the image drawn into (its planes,
// palette and depth) with the target's kind and video flag.
struct qvTargetBlock {
  qvImage image;
  int32_t type, flag;
};

// Makes the display's buffers hold the picture's shown set: 0, 1522, 1648
// or the adapter's ChangeBufferSize result.
int32_t bgpic_set_display_background(qvDisplay *display, qvBGPic *pic);
// The buffer that shows the picture now (the composed one when the picture
// has layers), RGB or palette pixels with the picture's palette.
int32_t bgpic_display_buffers(qvDisplay *display, qvBGPic *pic, qvBitmap **out_rgb, qvBitmap **out_pixels,
                              const uint32_t **out_palette);
// The bitmaps holding the current look of a rectangle of a picture, layers
// included: the current display's second buffer when the picture is the
// one it shows unscaled, else new bitmaps of the picture's size (`fresh`:
// the caller frees them). 0, 1055 without a display, 1522, 1648 or the
// compositor's error.
int32_t bgpic_snapshot_buffers(qvBGPic *pic, int32_t x, int32_t y, int32_t width, int32_t height, qvBitmap **out_rgb,
                               qvBitmap **out_pixels, bool *out_fresh);
// What a picture switch in transition mode hands the transition: the new
// picture as the display now holds it (a copy of its display buffer, RGB or
// palette pixels, with a copy of the picture's palette and its depth), and
// the picture shown before as it looked, layers included, at the new
// picture's shown size (its own palette copy and depth). Both owned.
// `plain`: both pictures are plain RGB pictures of one size on a display
// that shows its first buffer as it is (no layers, sprites, scaling or
// videos on the window), and the window still shows the old look, which
// was not put into it again; the display's buffers need only that look
// for the transition's first frame.
struct qvBGPicSwitch {
  qvImage shown;
  qvImage old;
  bool plain;
};
// The core of showing a picture on the display (the picture looked up by
// reference, x and y its place, KEEPPOSITION or DISP_NOT_GIVEN for the
// setter's own): 1352 for a transparent picture while a video is recorded,
// then the attribute setter's switch. With `transition` the look of the
// display before the switch is taken first and put back into the window
// after it (unless the window still shows it), so that a transition starts
// from what was shown; the new and old images go to *transition. 0 or the
// first error (nothing is held then).
int32_t bgpic_switch_display(qvVmState *L, qvDisplay *display, qvObjectRef ref, int32_t x, int32_t y,
                             qvBGPicSwitch *transition);
int32_t bgpic_fit_to_display(qvDisplay *display, qvBGPic *pic, bool refresh);
int32_t bgpic_adapt_to_display(qvDisplay *display, qvBGPic *pic);
// The window shape (mask and alpha at the scaled size) of a transparent
// picture on an autoscaled display.
int32_t bgpic_scale_to_display(qvBGPic *pic, qvDisplay *display);
// Rebuilds the picture from its base set at the size (KEEPASPRAT allowed):
// 0, 1218 or 1055, or the scaler's error.
int32_t bgpic_resize(qvBGPic *pic, int32_t width, int32_t height, bool smooth);

// The output picture's size, 0 x 0 without one: the default size of the
// pictures the fill commands make.
void bgpic_output_size(int32_t *width, int32_t *height);

void bgpic_save_target(qvDisplay *display, qvTargetBlock *out);
void bgpic_restore_target(qvDisplay *display, const qvTargetBlock *saved);

// Makes a display current with its picture as the output picture and the
// display itself as the drawing target, and puts the current display, the
// output picture and the target block back when it goes, errors included.
class qvDisplayTargetScope {
 public:
  explicit qvDisplayTargetScope(qvDisplay *display);
  ~qvDisplayTargetScope();
  qvDisplayTargetScope(const qvDisplayTargetScope &) = delete;
  qvDisplayTargetScope &operator=(const qvDisplayTargetScope &) = delete;

 private:
  qvDisplay *display_;
  qvDisplay *current_;
  qvBGPic *output_;
  qvTargetBlock target_{};
};
