// Drawing into something other than the window: a background picture (or,
// through the brushes' select routine, a brush, an anim frame or a layer)
// becomes the output target of the drawing commands until the selection
// ends. The display's target block and the output picture say what is
// selected; the graphics core reads the target through its views.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "display/display_services.h"
#include "gfx/gfx_services.h"
#include "gfx/image/image.h"
#include "gfx/store/gfx_state.h"
#include "runtime/registry/registry.h"

struct qvBGPic;
struct qvBitmap;
struct qvDisplay;
struct qvVmState;

// Target kinds of the display's target block.
enum : int32_t {
  TARGET_PICTURE = 1,  // a picture selected in layer mode
  TARGET_BITMAP = 3,
  TARGET_DISPLAY = 21,
};

enum : int32_t {
  SELMODE_NORMAL = 0,
  SELMODE_LAYERS = 2,
};

// The image a selection draws into, as the object's lookup found it.
struct qvSelectedImage {
  int32_t type;  // object type: 1 picture, 3 brush, 4 anim, 22 layer
  qvObjectRef ref;
  int32_t index;  // frame or layer value, 0 for none
  void *object;
  qvImage image;  // the object's planes, palette, size and depth (still the object's)
  int32_t video;  // the bitmap is a video bitmap
};

// The common select routine of the image objects: the display services'
// select_target (the brush library's, or the built-in one below).
// The built-in routine: the picture part that every installed routine
// hands pictures to.
int32_t bgpic_select_picture(qvVmState *L, int32_t type, qvObjectRef ref, int32_t kind, int32_t index, int32_t mode,
                             int32_t option);
int32_t bgpic_select_target(qvVmState *L, int32_t type, qvObjectRef ref, int32_t kind, int32_t index, int32_t mode,
                            int32_t option);

// The first steps of every selection: `already` when that object is the
// target in that kind (nothing to do); otherwise an active selection is
// ended unless double buffering is on. 0 or the error of that end.
int32_t bgpic_select_begin(qvDisplay *display, int32_t kind, int32_t type, qvObjectRef ref, int32_t index,
                           bool *already);
// Makes the image the display's target: the selection wrapper becomes the
// output picture, the drawing state is saved, double buffering is
// suspended. A palette image is drawn into through its pen plane (kind 3
// only: ERR_NOPALETTEIMAGE otherwise). 0, ERR_NOPALETTEIMAGE or ERR_MEM.
int32_t bgpic_select_image(qvDisplay *display, const qvSelectedImage &image, int32_t kind, int32_t mode,
                           int32_t option);
// SelectBGPic in layer mode: the picture (NULL: the display's own) becomes
// the output picture and new layers go into it. 0, ERR_FINDBGPIC and the
// lookup's errors, ERR_NOLAYERS or ERR_SELECTBGPIC.
int32_t bgpic_select_layers(qvDisplay *display, const qvObjectRef *ref);
// Ends any selection and makes the display the output target again; the
// dirty boxes of a picture selection stay for the caller with `keep_dirty`.
// 0 or the error of the commit or redraw.
int32_t bgpic_end_select(qvDisplay *display, bool keep_dirty);

// Makes the display's picture-size back buffers the drawing target with
// double buffering on (the adapter's hardware word and the mode word).
void gfx_target_double_buffer(qvDisplay *display, int32_t hard, int32_t mode);

// Whether the reference names the picture selected on the current display
// (kind 1), or the picture whose bitmaps a selection draws into.
bool bgpic_is_selected(qvObjectRef ref);
// The select mode and option of the last selection (drawing into a brush
// in SELMODE_COMBO also draws its mask and alpha channel).
int32_t bgpic_select_mode(void);
int32_t bgpic_select_option(void);
// The current display's target as the graphics core reads it.
qvGfxTarget bgpic_target_view(void);
// Back to the built-in select routine and mode 0 (tests).
void bgpic_select_reset(void);
