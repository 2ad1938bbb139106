// Layer filters: the 21 image filters a layer (or a display style, which
// seeds new layers) carries, chosen by name in the "filters" option of a
// style table, each with an on/off state, a priority and arguments. The
// compositor draws a cached filtered copy of the content, kept in the
// placement record until its inputs change; border masks go through the
// geometry filters only, so border and content stay aligned.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "display/layers/layer.h"

struct qvBitmap;
struct qvImage;
struct qvVmState;

// The filter table's order.
enum : int {
  LAYER_FILTER_BLUR,
  LAYER_FILTER_CHARCOAL,
  LAYER_FILTER_CONTRAST,
  LAYER_FILTER_EDGE,
  LAYER_FILTER_EMBOSS,
  LAYER_FILTER_GAMMA,
  LAYER_FILTER_GRAYSCALE,
  LAYER_FILTER_INVERT,
  LAYER_FILTER_MODULATE,
  LAYER_FILTER_MONOCHROME,
  LAYER_FILTER_OILPAINT,
  LAYER_FILTER_PIXELATE,
  LAYER_FILTER_SEPIATONE,
  LAYER_FILTER_SHARPEN,
  LAYER_FILTER_SOLARIZE,
  LAYER_FILTER_SWIRL,
  LAYER_FILTER_TINT,
  LAYER_FILTER_WATERRIPPLE,
  LAYER_FILTER_XFLIP,
  LAYER_FILTER_YFLIP,
  LAYER_FILTER_QUANTIZE,
};
static_assert(LAYER_FILTER_TINT == GFX_FILTER_TINT && LAYER_FILTER_QUANTIZE + 1 == GFX_FILTER_SLOTS);

// Argument kinds: an integer (truncated), an integer given as a number or
// a percentage of 255, a floating-point number.
enum : char { LAYER_ARG_INT = 'I', LAYER_ARG_PERCENT = 'P', LAYER_ARG_FLOAT = 'F' };

// One row of the filter table.
struct qvLayerFilterInfo {
  const char *name;
  const char *kinds;       // one letter per argument, in order
  double defaults[5];      // per argument, in the same order
  bool on_palette_colors;  // colour filter that changes a palette's colours
  bool on_palette_pixels;  // geometry filter that moves palette pixels
  bool geometry;
};
const qvLayerFilterInfo &layer_filter_info(int slot);

// Reads the "filters" key of the option table at `idx` into the set.
// Returns 1 and sets *given when a list was read; 0 with *error 0 when the
// key is absent or nil; 0 with *error ERR_TABEXPECTED2, ERR_NOFILTERNAME
// or ERR_UNKNOWNFILTER (name recorded) otherwise, the slots written before
// the bad element keeping their new values. Fields of the wrong type raise
// (ERR_NUMTABLEARG, ERR_STRTABLEARG, the percent reader's errors).
int32_t layer_parse_filters(qvVmState *L, int idx, qvLayerFilter *set, int *given, int32_t *error);
// The draw tags' parser: 0 or the error code.
int32_t layer_parse_style_filters(qvVmState *L, int idx, qvFilterSet *set);

bool layer_has_filters(const qvLayerFilter *set);
bool layer_has_color_filter(const qvLayerFilter *set);
bool layer_has_geometry_filter(const qvLayer *layer);

// Applies the enabled filters in place, highest priority first, equal
// priorities in table order. With palette pixels the colour filters work on
// the palette's 256 colours and the geometry filters on the pens; filters
// that have no meaning there are left out. With `geometry_only` (border
// masks) only the filters that move pixels run. 0 or the first error.
// The image's planes and palette are changed, the image itself not.
int32_t layer_apply_filters(const qvLayerFilter *set, const qvImage &image, int32_t width, int32_t height,
                            bool geometry_only);

// Builds the placement's filtered copy when the layer has filters and the
// placement holds none: the (part of the) content as drawn, filtered. The
// copy stays until its inputs change. 0 or the error (no copy then).
int32_t layer_prepare_filtered(qvVmState *L, qvLayer *layer, qvLayerExtra *p, bool use_transformed);

// With layers off: a style's filters and transparency on a freshly
// rendered image (which the layer would otherwise apply). 0, the filters'
// error or ERR_ALLOCALPHA.
int32_t gfx_apply_style_effects(const qvDisplayStyle *style, qvImage *image, int32_t width, int32_t height);
