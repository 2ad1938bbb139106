// Draw tags: the display options (geometry) and display style (how a layer
// or drawn image looks) that every command showing an image reads from its
// last, optional table argument, and the library-wide defaults of both
// records. The reader of such tables is the display core's
// (display/layers/draw_tag_reader.h): this layer holds no VM.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/transform.h"

// One filter of a layer's filter set: whether it runs, its priority
// (higher runs first) and its arguments, integer-kind ones in `iargs` and
// floating-point ones in `fargs`, each in the order the filter lists them.
// The layer filters give the slots and arguments their meaning.
struct qvFilterSlot {
  uint8_t enabled;
  uint8_t priority;
  int32_t iargs[4];
  double fargs[4];
};

constexpr int GFX_FILTER_SLOTS = 21;
// The slot that "tint" and "tintcolor" fill: colour in iargs[0], level
// (0..255) in iargs[1].
constexpr int GFX_FILTER_TINT = 16;
constexpr uint32_t GFX_TINT_DEFAULT_COLOR = 0xFFFFFF;
constexpr int32_t GFX_TINT_DEFAULT_LEVEL = 128;

struct qvFilterSet {
  qvFilterSlot slots[GFX_FILTER_SLOTS];
};

struct qvDisplayOptions {
  qvTransform matrix;  // the effective matrix
  double scalex, scaley;
  int32_t width, height;  // target size, 0 = none
  double rotate;          // degrees, reduced by fmod 360
  qvTransform transform;  // as the script gave it in "transform"
  int32_t has_matrix;
  int32_t smoothscale;
  int32_t scaled_rotated;
  double anchorx, anchory;
};

struct qvShadowOptions {
  int32_t shadow;
  uint32_t shadowcolor;
  int32_t shadowpen;
  int32_t shadowsize;
  int32_t shadowdir;
  double shadowradius;
  double shadowsigma;
};

struct qvBorderOptions {
  int32_t border;
  uint32_t bordercolor;
  int32_t bordersize;
  int32_t borderpen;
};

constexpr int GFX_STYLE_NAME_SIZE = 256;

struct qvDisplayStyle {
  char name[GFX_STYLE_NAME_SIZE];
  int32_t hidden;
  int32_t insertpos;
  int32_t transparency;
  int32_t globaltransparency;
  qvShadowOptions shadow;
  qvBorderOptions border;
  qvFilterSet filters;
  int32_t special;
};

// Flags of the draw-tag reader; gfx_init_display_options reads
// DRAWTAGS_SMOOTH_ROTATED.
enum : int32_t {
  DRAWTAGS_DEFAULTS = 0x1,         // start from the library defaults
  DRAWTAGS_NEED_TABLE = 0x2,       // a non-table value is ERR_TABEXPECTED
  DRAWTAGS_NO_SIZE = 0x4,          // "width" and "height" are not read
  DRAWTAGS_NO_ROTATE = 0x8,        // "rotate" is not read
  DRAWTAGS_SMOOTH_ROTATED = 0x10,  // the default smoothscale only for rotated objects
};

// The library defaults: zeroed, then the non-zero defaults written.
void gfx_reset_draw_tag_defaults(void);
void gfx_default_display_options(qvDisplayOptions *out);
void gfx_default_display_style(qvDisplayStyle *out);
// New defaults (SetDrawTagsDefault); the default name is always empty.
void gfx_set_draw_tag_defaults(const qvDisplayOptions &options, const qvDisplayStyle &style);
// Copies the defaults (the style when given), sets the target size and,
// unless DRAWTAGS_SMOOTH_ROTATED, the smoothscale default.
void gfx_init_display_options(qvDisplayOptions *options, qvDisplayStyle *style, int32_t width, int32_t height,
                              int32_t smoothscale, int32_t flags);

// True when any filter slot of the set runs.
bool gfx_filters_enabled(const qvFilterSet &set);
