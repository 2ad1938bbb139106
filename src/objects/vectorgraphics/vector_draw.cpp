// Path drawing onto the current output target.
#include "objects/vectorgraphics/vector_draw.h"

#include <cmath>

#include "display/display.h"
#include "gfx/bitmap.h"
#include "gfx/geometry.h"
#include "objects/draw/pen_image.h"
#include "objects/draw/shape_geometry.h"
#include "objects/draw/shape_image.h"
#include "objects/vectorgraphics/vector_engine.h"
#include "quorvanta/error_codes.h"

namespace {

// One side of the image, from doubles a script supplied.
int32_t side_of(double low, double high, int32_t *out) {
  // NaN has to be caught here: it compares false with everything, so it would pass both checks
  // below and reach the integer conversion.
  if (!std::isfinite(low) || !std::isfinite(high)) return ERR_WRONGUSAGE;
  // Rounding outwards keeps partly covered edge pixels: from -0.5 to 10.2 gives 11 - (-1) = 12.
  const double side = std::ceil(high) - std::floor(low);
  if (side <= 0) return ERR_EMPTYPATH;
  // Also keeps the conversion below within int32_t, since the side is still a double here.
  if (side > DRAW_MAX_IMAGE_SIDE) return ERR_BITMAP;
  *out = static_cast<int32_t>(side);
  return 0;
}

// Where an item's doubles start and how many it has.
struct qvItemDoubles {
  size_t offset;
  int count;
};

// Offsets count from the start of the item, whose first int is its code. A curve's six doubles
// therefore begin at bytes 8, 16, 24, 32, 40 and 48. Codes not listed get a count of 0, and
// vec_stream_finite steps over them unchecked.
qvItemDoubles doubles_of(int32_t code) {
  switch (code) {
    case VEC_ITEM_MOVETO:
    case VEC_ITEM_LINETO:
      return {8, 2};
    case VEC_ITEM_CURVETO:
      return {8, 6};
    case VEC_ITEM_ARC:
      return {4, 6};
    case VEC_ITEM_BOX:
      return {4, 4};
    default:
      return {0, 0};
  }
}

bool fills(const qvDrawStyle &style) { return style.fill_style != FILLNONE; }

}  // namespace

int32_t vec_extents_size(double x1, double y1, double x2, double y2, int32_t *width, int32_t *height) {
  if (int32_t rc = side_of(x1, x2, width)) return rc;
  return side_of(y1, y2, height);
}

bool vec_stream_finite(const uint8_t *stream, size_t limit) {
  size_t at = 0;
  // A size of 0 ends the walk, and the bytes after that point are not examined. An empty stream
  // therefore counts as finite.
  while (size_t size = vec_item_size(stream + at, limit - at)) {
    const qvItemDoubles d = doubles_of(vec_read_int(stream + at));
    for (int i = 0; i < d.count; i++)
      if (!std::isfinite(vec_read_double(stream + at + d.offset + 8 * static_cast<size_t>(i)))) return false;
    at += size;
  }
  return true;
}

// Measures the path, renders its coverage into an alpha plane of that size and shows the plane in
// the job's colour. The job is changed on the way: it receives the resolved position and size, and
// may lose its anti-alias flag.
int32_t vec_draw_path(qvVmState *L, int32_t x, int32_t y, qvVectorDraw *job) {
  if (job->stream == nullptr) return ERR_EMPTYPATH;
  // The engines turn coordinates into fixed point, where NaN has no value.
  if (!vec_stream_finite(job->stream, static_cast<size_t>(job->capacity))) return ERR_WRONGUSAGE;
  qvPluginBase *engine = job->engine != nullptr ? job->engine : vec_builtin_engine();
  // Pens carry no partial coverage: palette targets get hard edges.
  const qvDisplayGlobals &g = disp_globals();
  if (draw_target_uses_pens(g.current, g.output, draw_palette_settings().palette_mode))
    job->drawstyle.form_style &= ~static_cast<uint32_t>(FORM_ANTIALIAS);
  const int antialias = (job->drawstyle.form_style & FORM_ANTIALIAS) != 0 ? 1 : 0;
  const int fill_only = fills(job->drawstyle) ? 1 : 0;
  // The job's line width has no part in a filled path, so a fixed 1 is passed both for measuring
  // and for drawing.
  const int32_t line_width = fill_only != 0 ? 1 : job->drawstyle.line_width;

  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // Measured with the same style, anti-aliasing and line width as the drawing below; if they
  // differed, the path might not fit the image.
  vec_engine_extents(engine, job->stream, job->style, antialias, 0, 0, fill_only, line_width, nullptr, &x1, &y1, &x2,
                     &y2);
  int32_t width = 0, height = 0;
  if (int32_t rc = vec_extents_size(x1, y1, x2, y2, &width, &height)) return rc;
  const double left = std::floor(x1), top = std::floor(y1);

  job->width = width;
  job->height = height;
  // The path keeps its distance from its own origin: with a resolved x of 100 and x1 at 2.3, the
  // image goes to 102.
  job->x = gfx_resolve_x(x, width, 0, 0) + static_cast<int32_t>(left);
  job->y = gfx_resolve_y(y, height, 0, 0) + static_cast<int32_t>(top);

  qvShapeImage image;
  if (int32_t rc = draw_make_shape_image(width, height, false, &image)) return rc;
  // Coverage straight into the alpha plane.
  uint8_t *plane = nullptr;
  int pitch = 0;
  // The plane stays locked until the unlock below, so no return may come in between; that is why a
  // failed drawing is reported after it.
  const intptr_t lock = bmp_lock_plane(image.alpha, &plane, &pitch, true);
  if (lock == 0) return ERR_LOCKBMAP;
  const qvVectorState state = vec_make_state(job->style, antialias);
  qvVectorDrawRequest request{};
  request.stream = job->stream;
  request.state = &state;
  request.fillonly = fill_only;
  request.linewidth = line_width;
  request.buffer = plane;
  request.pitch = pitch;
  request.width = width;
  request.height = height;
  // Moves the path's top left corner into the image: with x1 at -3.4, left is -4 and the shift 4,
  // so that edge lands at 0.6.
  request.ax = request.bx = -left;
  request.ay = request.by = -top;
  const int32_t drawn = vec_engine_draw(engine, &request);
  // The transparency byte lowers the coverage: 0 opaque, 255 invisible.
  const uint32_t opacity = 255 - (job->colour >> 24);
  for (int32_t row = 0; drawn != 0 && opacity != 255 && row < height; row++) {
    uint8_t *line = plane + static_cast<ptrdiff_t>(row) * pitch;
    // Adding 127 rounds to the nearest value. With a transparency of 0x80 the opacity is 127, and
    // coverage 200 becomes (25400 + 127) / 255 = 100, where plain division would give 99.
    for (int32_t col = 0; col < width; col++) line[col] = static_cast<uint8_t>((line[col] * opacity + 127) / 255);
  }
  bmp_unlock_plane(lock);
  if (drawn == 0) return ERR_DRAWPATH;
  // The transparency byte is dropped because the coverage already includes it.
  image.colour = job->colour & 0xFFFFFF;
  draw_show_shape_image(L, image, job->x, job->y);
  return 0;
}

// The stream is borrowed, so the path must stay alive and unchanged while the job is in use.
// Position and size remain zero until vec_draw_path works them out.
qvVectorDraw vec_make_job(const qvPath *path, uint32_t colour) {
  qvVectorDraw job{};
  job.stream = path->stream;
  job.capacity = path->capacity;
  job.style = vec_lib_state().style;
  job.drawstyle = draw_state().style;
  job.colour = colour;
  job.engine = vec_current_engine();
  return job;
}

int32_t vec_draw_path_ref(qvVmState *L, const qvPath *path, int32_t x, int32_t y, uint32_t colour) {
  qvVectorDraw job = vec_make_job(path, colour);
  return vec_draw_path(L, x, y, &job);
}
