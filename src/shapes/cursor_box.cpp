#include "shapes/cursor_box.h"

#include "gfx/image/draw_tags.h"
#include "shapes/draw_style.h"
#include "shapes/shape_render.h"

int32_t draw_cursor_box(qvVmState *L, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                        int32_t pen) {
  // A style of its own: the script's fill and form styles are for its own
  // shapes, not for the cursor.
  qvDrawStyle style = *draw_style_defaults();
  style.fill_style = FILLCOLOR;
  style.form_style = FORM_NORMAL;
  style.draw_pen = static_cast<uint32_t>(pen);
  style.line_width = 1;
  qvDisplayOptions options;
  qvDisplayStyle display_style;
  gfx_default_display_options(&options);
  gfx_default_display_style(&display_style);
  const qvShapeArgs a{&style, x, y, colour, draw_palette_settings().palette_mode, &options, &display_style, 0, nullptr};
  const int32_t corners[4] = {0, 0, 0, 0};
  return draw_box(L, a, width, height, corners);
}
