// Pen images: the palette-pixel image a shape, line, text or path is drawn
// into before it is shown, when the output works with pens or a few pens
// can stand for a solid drawing's colours; and the small predicates the
// same callers share.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "gfx/image/image.h"

struct qvBitmap;

// What the callers know of the draw tags' display style: whether one was
// given, whether it has an effect list, and its transparency.
struct qvPenStyleView {
  bool has_effects;
  int32_t transparency;
};

enum : int32_t {
  DRAWF_NO_DIRECT = 0x400,  // never draw straight into the target
};

// Pen mode, and the output picture or the display's drawing target has a
// palette.
bool draw_target_uses_pens(const qvDisplay *display, const qvBGPic *output, int32_t palette_mode);
// The entry of the first 2^depth palette colours nearest to the colour
// (squared distance; an exact match at once, the first of equals); -1 when
// none is closer than 196000.
int32_t draw_nearest_pen(uint32_t colour, const uint32_t *palette, int32_t depth);
// The nearest pen of the palette in remap mode; the draw pen in pen mode.
int32_t draw_pen_for_color(uint32_t colour, const uint32_t *palette, int32_t depth);
bool draw_style_allows_direct(const qvPenStyleView *style, int32_t draw_flags);
bool draw_can_render_direct(int32_t x_offset, int32_t y_offset, int32_t fill_type, const qvPenStyleView *style,
                            int32_t draw_flags);
bool draw_options_have_effects(const qvPenStyleView *style);

struct qvPenImageJob {
  const qvDisplay *display;
  const qvBGPic *output;
  int32_t width, height;
  int32_t palette_mode;
  uint32_t colour, shadow_colour, border_colour;
  uint32_t draw_pen, shadow_pen, border_pen;
  // Colours (colour route) or pens (pen route) to stand for; none: the
  // shape's colour, shadow and border.
  const uint32_t *list;
  int32_t list_length;
  bool antialias, shadow_on, border_on;
  int32_t fill_type;
  qvObjectRef texture;
  // In: the transparencies; out: 255 minus the pen to write.
  int32_t fill_value, shadow_value, border_value;
  const qvPenStyleView *style;  // NULL: none given
  int32_t draw_flags;
};

struct qvShapeRequest;
// A job for a shape whose paint fields are set: its image size, colours,
// the pens of its style and its transparencies, the palette mode of the
// request.
void draw_init_pen_job(qvPenImageJob *job, const qvShapeRequest &request, const qvDisplay *display,
                       const qvBGPic *output);

// Decides and makes the pen image: palette pixels of the job's size with
// their palette (256 entries, owned) and transparent pen. *made false:
// none was made and the caller draws in colour. 0, ERR_PENRANGE,
// ERR_ALLOCCHUNKY, ERR_MEM or the texture brush's lookup error; on failure
// the image is left empty. The caller frees it with img_free.
int32_t draw_prepare_pen_image(qvPenImageJob *job, qvImage *out, bool *made);
// The pen image of a drawing that writes the listed pens (text, whose
// pens come from its tags): the target's palette, a transparent pen not
// listed, filled with it. 0, ERR_PENRANGE (a pen beyond the picture's
// depth, or no pen left for transparency), ERR_ALLOCCHUNKY or ERR_MEM;
// the image (img_free) is the caller's, and left empty on failure.
int32_t draw_make_pen_list_image(const qvDisplay *display, const qvBGPic *output, int32_t width, int32_t height,
                                 int32_t palette_mode, const uint32_t *pens, int32_t count, qvImage *out);
