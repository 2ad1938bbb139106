// The render core: one layout options record into pixels. Every way of
// putting text on the screen ends here (Print, NPrint, TextOut, text
// objects and the redraw of text layers). The text is laid out into
// fragments, aligned, drawn by the run drawing into an image as large as
// its inked box with the effect margins, and the image is drawn into the
// current target or handed back.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/image/draw_tags.h"
#include "gfx/image/image.h"
#include "text/layout/text_layout.h"

struct qvBGPic;
struct qvDisplay;
struct qvVmState;

// Object types a text stands for.
enum : int32_t {
  TEXT_MODE_OBJECT = 8,
  TEXT_MODE_TEXTOUT = 9,
  TEXT_MODE_PRINT = 11,
};

// Flags of text_render.
enum : uint32_t {
  TEXT_RENDER_LAYER_SIZE = 0x8,   // the transform from the layer's stored size
  TEXT_RENDER_INTO_LAYER = 0x10,  // the finished image goes into the layer
  TEXT_RENDER_NO_PLACE = 0x20,    // with INTO_LAYER: not placed
  TEXT_RENDER_SCALE_BOX = 0x40,   // boxx and boxy scale with the font
};

// What a text object receives: the image (the receiver's to free with
// img_free: RGB pixels with an alpha channel, or palette pixels with their
// palette and transparent pen) and where its top-left corner lies relative
// to the text position.
struct qvTextImage {
  qvImage image;
  int32_t offset_x, offset_y;
};

// With TEXT_RENDER_INTO_LAYER the layer content is the layer's base
// placement (its stored place and size) and the image out record, when
// given, receives the image for the layer with its place in offset_x and
// offset_y; a scalable font is rendered at the transform's scale.
// 0 or an error code. The options' wraptable and tabtrace are filled and
// kept for mode 8 and INTO_LAYER; otherwise the ones this call made are
// freed and cleared.
int32_t text_render(qvVmState *L, void *layer_content, qvTextOptions *options, int32_t mode, int32_t palette_mode,
                    const qvDisplayOptions *display_options, const qvDisplayStyle *display_style, uint32_t flags,
                    qvTextImage *image_out);

// How a rendered text meets a transform: its place (in and out at *x, *y)
// from the transformed bounds of the stored size (the size the text has at
// the unscaled font) about the options' anchor; the image transformed by
// `residual`, what the scaled font did not do (the whole matrix for a
// font that cannot scale or a rotation, a mirror for negative factors, or
// nothing). The image's planes and size are replaced, the old planes
// freed; its palette and transparent pen stay. 0 or the transform's error
// (the image as it was).
int32_t text_transform_output(qvImage *image, int32_t stored_width, int32_t stored_height,
                              const qvDisplayOptions &options, const qvTransform &residual, int32_t *x, int32_t *y);

// Adds a value to a set of at most 256 and gives its 1-based index in
// *out_index (when given): a stored value its index, a new one the next
// index while fewer than 256 are stored. The 257th distinct value sets the
// count to 257 and is not stored; above 256 the set stays as it is (and
// *out_index is 0).
void text_collect_unique(uint32_t value, uint32_t table[256], int32_t *count, int32_t *out_index);

// Text on a target that takes pens is drawn into the draw library's pen
// image (which the text library does not link; the program connects it):
// (display, output, width, height, palette mode, pens, count) -> 0 and the
// image of palette pixels with their palette and transparent pen (the
// caller's, img_free), or ERR_PENRANGE, ERR_ALLOCCHUNKY or ERR_MEM (the
// image left empty): the make_pen_image slot of the text services table.
using qvTextPenImageFn = int32_t (*)(const qvDisplay *display, const qvBGPic *output, int32_t width, int32_t height,
                                     int32_t palette_mode, const uint32_t *pens, int32_t count, qvImage *out);

// The test-only switch that sends every text to the full path, how many
// texts the direct path drew, and how many renderings were asked for: the
// tests compare the two paths' pixels, which only the render core can
// choose between.
void text_set_direct_path(bool allowed);
int64_t text_direct_path_count(void);
int64_t text_render_count(void);
