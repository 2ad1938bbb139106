// Shape requests and their paint fields.
#include "shapes/shape_request.h"

#include "display/window/display.h"
#include "shapes/pen_image.h"

// Fills a shape request in steps and passes its paint on to the pen image builder.
// draw_init_request clears the request and sets kind, style, identity matrix and palette mode;
// draw_setup_paint then derives the paint fields from the style and the colour set in between;
// draw_init_pen_job copies the result into a job. Each step reads what the earlier ones left, so
// the order matters.
void draw_init_request(qvShapeRequest *request, int32_t kind, qvDrawStyle *style) {
  *request = qvShapeRequest{};
  request->kind = kind;
  request->style = style;
  request->matrix = qvTransform{1, 0, 0, 1};
  request->palette_mode = draw_palette_settings().palette_mode;
}

void draw_setup_paint(qvShapeRequest *r) {
  const qvDrawStyle &s = *r->style;
  r->fill_type = s.fill_style;
  // Taken before the next line masks the byte away: 0x80FF0000 gives transparency 128 and colour
  // 0xFF0000. A second call on the same request would read 0 here.
  r->fill_transparency = static_cast<int32_t>(r->color >> 24);
  r->color &= 0xFFFFFF;
  const bool filled = s.fill_style != FILLNONE;
  r->border_on = filled && (s.form_style & FORM_BORDER) != 0 && s.border_size > 0;
  r->border_size = s.border_size;
  r->border_color = s.border_color & 0xFFFFFF;
  r->border_transparency = static_cast<int32_t>(s.border_color >> 24);
  r->shadow_on = filled && (s.form_style & FORM_SHADOW) != 0 && s.shadow_size > 0;
  r->shadow_size = s.shadow_size;
  r->shadow_color = s.shadow_color & 0xFFFFFF;
  r->shadow_transparency = static_cast<int32_t>(s.shadow_color >> 24);
  r->shadow_dir = s.shadow_dir;
  r->antialias = (s.form_style & FORM_ANTIALIAS) != 0;
  // Pens are opaque.
  const qvDisplayGlobals &g = disp_globals();
  if (r->from_layer == 0 && draw_target_uses_pens(g.current, g.output, r->palette_mode)) {
    r->fill_transparency = r->border_transparency = r->shadow_transparency = 0;
  }
}

// Needs the paint fields and the image size in place, since it copies them as they stand.
void draw_init_pen_job(qvPenImageJob *job, const qvShapeRequest &r, const qvDisplay *display, const qvBGPic *output) {
  *job = qvPenImageJob{};
  job->display = display;
  job->output = output;
  job->width = r.image_width;
  job->height = r.image_height;
  job->palette_mode = r.palette_mode;
  job->colour = r.color;
  job->shadow_colour = r.shadow_color;
  job->border_colour = r.border_color;
  job->draw_pen = r.style->draw_pen;
  job->shadow_pen = r.style->shadow_pen;
  job->border_pen = r.style->border_pen;
  job->antialias = r.antialias != 0;
  job->shadow_on = r.shadow_on != 0;
  job->border_on = r.border_on != 0;
  job->fill_type = r.fill_type;
  job->texture = r.style->texture;
  job->fill_value = r.fill_transparency;
  job->shadow_value = r.shadow_transparency;
  job->border_value = r.border_transparency;
}
