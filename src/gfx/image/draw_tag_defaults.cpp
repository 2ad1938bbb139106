// The library-wide defaults of the draw tags' display options and display
// style (SetDrawTagsDefault), which every reader of a command's draw tags
// starts from.
#include "gfx/image/draw_tags.h"

#include "gfx/kernels/geometry.h"

namespace {

struct qvDrawTagDefaults {
  qvDisplayOptions options;
  qvDisplayStyle style;
};

// Static storage starts the scales at 0, so gfx_reset_draw_tag_defaults must run before readers
// take the defaults.
qvDrawTagDefaults defaults;

}  // namespace

void gfx_reset_draw_tag_defaults(void) {
  // Clearing first drops whatever gfx_set_draw_tag_defaults stored earlier.
  defaults = qvDrawTagDefaults{};
  qvDisplayOptions &o = defaults.options;
  gfx_matrix_identity(&o.matrix);
  o.scalex = o.scaley = 1.0;
  qvShadowOptions &sh = defaults.style.shadow;
  sh.shadowcolor = 0x80000000u;
  sh.shadowsize = 4;
  sh.shadowdir = 3;
  sh.shadowradius = 5.0;
  // A third of the radius, about 1.67.
  sh.shadowsigma = 5.0 / 3.0;
  defaults.style.border.bordersize = 2;
  // Only the arguments are set; `enabled` stays 0, so gfx_filters_enabled is still false for the
  // default style.
  qvFilterSlot &tint = defaults.style.filters.slots[GFX_FILTER_TINT];
  tint.iargs[0] = static_cast<int32_t>(GFX_TINT_DEFAULT_COLOR);
  tint.iargs[1] = GFX_TINT_DEFAULT_LEVEL;
}

void gfx_default_display_options(qvDisplayOptions *out) { *out = defaults.options; }
void gfx_default_display_style(qvDisplayStyle *out) { *out = defaults.style; }

void gfx_set_draw_tag_defaults(const qvDisplayOptions &options, const qvDisplayStyle &style) {
  defaults.options = options;
  defaults.style = style;
  // A name in the caller's style is dropped, so commands starting from the defaults do not inherit
  // it.
  defaults.style.name[0] = '\0';
}

void gfx_init_display_options(qvDisplayOptions *options, qvDisplayStyle *style, int32_t width, int32_t height,
                              int32_t smoothscale, int32_t flags) {
  gfx_default_display_options(options);
  if (style != nullptr) gfx_default_display_style(style);
  // The size follows the copy, which would otherwise overwrite it.
  options->width = width;
  options->height = height;
  // With the flag set, the library default's smoothscale copied above stays and the argument is
  // ignored.
  if ((flags & DRAWTAGS_SMOOTH_ROTATED) == 0) options->smoothscale = smoothscale;
}

// Looks at `enabled` alone, so a slot with only a priority or arguments does not count.
bool gfx_filters_enabled(const qvFilterSet &set) {
  for (const qvFilterSlot &slot : set.slots) {
    if (slot.enabled != 0) return true;
  }
  return false;
}
