// The shape commands (Box, Circle, Ellipse, Arc, Polygon, Line) and the
// pixel commands (Plot, ReadPixel, Cls).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/layers/draw_tag_reader.h"
#include "display/layers/layer.h"
#include "display/layers/layer_dirty.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_display.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "display/window/display_route.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/bitmap.h"
#include "libs/draw/draw_commands.h"
#include "libs/draw/pixels.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "shapes/draw_style.h"
#include "shapes/line.h"
#include "shapes/shape_geometry.h"
#include "shapes/shape_image.h"
#include "shapes/shape_render.h"
#include "vm/vm.h"

namespace {

// Where the optional arguments after the fixed ones stand: the colour,
// the options table, and the first legacy number (0 when absent).
struct Tail {
  uint32_t colour = 0;
  // Stack positions start at 1, so 0 can stand for an absent argument here and in `legacy`.
  int options = 0;
  int legacy = 0;
};

// The first optional argument is the colour, or, as a table, the options;
// after a colour a table is the options and a number the first legacy
// value.
Tail read_tail(qvVmState *L, int first) {
  Tail t;
  const int top = vm_get_top(L);
  if (first > top) return t;
  if (vm_type_of(L, first) == VM_TTABLE) {
    t.options = first;
    return t;
  }
  // A number in this place is always the colour, so legacy values can follow only after one.
  // Box(x, y, w, h, colour, 8, 45) has first = 5, legacy = 6 and its rotation at 7.
  t.colour = rt_arg_colour(L, first);
  if (first + 1 <= top) {
    if (vm_type_of(L, first + 1) == VM_TTABLE) {
      t.options = first + 1;
    } else {
      t.legacy = first + 1;
    }
  }
  return t;
}

// The draw tags of the shape's box, from the options table or, in older
// scripts, a rotation in degrees at `rotation_idx`.
int32_t read_options(qvVmState *L, const Tail &t, int rotation_idx, int32_t width, int32_t height, int32_t flags,
                     qvDisplayOptions *options, qvDisplayStyle *style) {
  // Without an options table the index points just past the last argument, so no argument is
  // mistaken for one.
  const int idx = t.options != 0 ? t.options : vm_get_top(L) + 1;
  if (int32_t rc =
          disp_read_display_options(L, idx, width, height, width, height, 0, options, style, DRAWTAGS_DEFAULTS | flags))
    return rc;
  // A table rules out the legacy rotation. Callers may pass legacy + 1 unchecked, since an index
  // above the top is ignored here.
  if (t.options == 0 && rotation_idx != 0 && rotation_idx <= vm_get_top(L)) {
    // The remainder keeps the sign of the angle: 725 becomes 5 and -370 becomes -10.
    const double angle = std::fmod(vm_check_number(L, rotation_idx), 360.0);
    gfx_make_transform(&options->matrix, 0, 0, width, 1, 1, angle, height);
    // The transform counts only with this flag set, so both are written together.
    options->has_matrix = 1;
  }
  return 0;
}

// The result keeps pointers to `o` and `s`, not copies. Both must outlive the draw call, which is
// why the commands hold them as locals and pass the result straight on.
qvShapeArgs shape_args(int32_t x, int32_t y, uint32_t colour, const qvDisplayOptions &o, const qvDisplayStyle &s) {
  qvShapeArgs a{};
  a.style = draw_style_defaults();
  a.x = x;
  a.y = y;
  a.colour = colour;
  a.palette_mode = draw_palette_settings().palette_mode;
  a.options = &o;
  a.display_style = &s;
  return a;
}

// The centre pixel adds one to twice the radius: radius 10 gives 21. The sum is made in 64 bits,
// so a radius near INT32_MAX is capped instead of overflowing.
int32_t size_of(int64_t radius) { return static_cast<int32_t>(std::min<int64_t>(2 * radius + 1, INT32_MAX)); }

struct Target {
  qvDisplay *display;
  qvBGPic *output;
};
Target target() { return {disp_globals().current, disp_globals().output}; }

}  // namespace

// The older argument order after the colour is corner level, then rotation. Sizes are checked
// before the options are read, because the options depend on them.
int32_t draw_cmd_box(qvVmState *L) {
  rt_check_args(L, 4, 7);
  const int32_t x = rt_arg_int(L, 1), y = rt_arg_int(L, 2), w = rt_arg_int(L, 3), h = rt_arg_int(L, 4);
  const Tail t = read_tail(L, 5);
  if (w <= 0 || h <= 0) return ERR_WRONGUSAGE;
  int32_t corners[4] = {0, 0, 0, 0};
  qvDisplayOptions o{};
  qvDisplayStyle s{};
  if (int32_t rc = read_options(L, t, t.legacy != 0 ? t.legacy + 1 : 0, w, h, 0, &o, &s)) return rc;
  if (t.options != 0) {
    int32_t level = 0;
    // The common level is spread over the corners first, so that a corner named on its own can
    // then override it.
    if (rt_get_option_int(L, t.options, "roundlevel", &level) != 0) std::fill(corners, corners + 4, level);
    const char *keys[4] = {"cornera", "cornerb", "cornerc", "cornerd"};
    for (int i = 0; i < 4; ++i) rt_get_option_int(L, t.options, keys[i], &corners[i]);
  } else if (t.legacy != 0) {
    std::fill(corners, corners + 4, rt_arg_int(L, t.legacy));
  }
  return draw_box(L, shape_args(x, y, t.colour, o, s), w, h, corners);
}

// The circle is drawn as an ellipse with equal radii, told apart by its shape type. Its options
// are read with DRAWTAGS_NO_ROTATE, and the number after the colour is passed on as the rotation.
int32_t draw_cmd_circle(qvVmState *L) {
  rt_check_args(L, 3, 5);
  const int32_t x = rt_arg_int(L, 1), y = rt_arg_int(L, 2), r = rt_arg_int(L, 3);
  const Tail t = read_tail(L, 4);
  if (r <= 0) return ERR_WRONGUSAGE;
  qvDisplayOptions o{};
  qvDisplayStyle s{};
  if (int32_t rc = read_options(L, t, t.legacy, size_of(r), size_of(r), DRAWTAGS_NO_ROTATE, &o, &s)) return rc;
  return draw_ellipse(L, shape_args(x, y, t.colour, o, s), SHAPE_CIRCLE, r, r);
}

int32_t draw_cmd_ellipse(qvVmState *L) {
  rt_check_args(L, 4, 6);
  const int32_t x = rt_arg_int(L, 1), y = rt_arg_int(L, 2), rx = rt_arg_int(L, 3), ry = rt_arg_int(L, 4);
  const Tail t = read_tail(L, 5);
  if (rx <= 0 || ry <= 0) return ERR_WRONGUSAGE;
  qvDisplayOptions o{};
  qvDisplayStyle s{};
  // An ellipse has no legacy value of its own, so the first number after the colour is already the
  // rotation.
  if (int32_t rc = read_options(L, t, t.legacy, size_of(rx), size_of(ry), 0, &o, &s)) return rc;
  return draw_ellipse(L, shape_args(x, y, t.colour, o, s), SHAPE_ELLIPSE, rx, ry);
}

int32_t draw_cmd_arc(qvVmState *L) {
  rt_check_args(L, 6, 9);
  const int32_t x = rt_arg_int(L, 1), y = rt_arg_int(L, 2), rx = rt_arg_int(L, 3), ry = rt_arg_int(L, 4);
  const int32_t start = rt_arg_int(L, 5), end = rt_arg_int(L, 6);
  const Tail t = read_tail(L, 7);
  // Negative angles are refused, but no upper bound is applied here.
  if (rx <= 0 || ry <= 0 || start < 0 || end < 0) return ERR_WRONGUSAGE;
  int32_t clockwise = 1;
  qvDisplayOptions o{};
  qvDisplayStyle s{};
  // The direction comes first among the legacy numbers and the rotation second, hence legacy + 1.
  if (int32_t rc = read_options(L, t, t.legacy != 0 ? t.legacy + 1 : 0, size_of(rx), size_of(ry), 0, &o, &s)) return rc;
  if (t.options != 0) {
    rt_get_option_int(L, t.options, "clockwise", &clockwise);
  } else if (t.legacy != 0) {
    clockwise = rt_arg_int(L, t.legacy);
  }
  // A direction other than 0 counts as clockwise, so -1 and 5 are both passed on as 1.
  return draw_arc(L, shape_args(x, y, t.colour, o, s), rx, ry, start, end, clockwise != 0 ? 1 : 0);
}

int32_t draw_cmd_polygon(qvVmState *L) {
  rt_check_args(L, 4, 6);
  const int32_t x = rt_arg_int(L, 1), y = rt_arg_int(L, 2);
  vm_check_table(L, 3);
  const int32_t count = rt_arg_int(L, 4);
  const Tail t = read_tail(L, 5);
  // The count is limited before the table is read, so the reader is never asked for more than
  // DRAW_MAX_POINTS points.
  if (count < 2 || count > DRAW_MAX_POINTS) return ERR_WRONGUSAGE;
  std::vector<qvPointD> points;
  int32_t min_x = 0, min_y = 0, w = 0, h = 0;
  if (int32_t rc = draw_read_polygon_points(L, 3, count, &points, &min_x, &min_y, &w, &h)) return rc;
  qvDisplayOptions o{};
  qvDisplayStyle s{};
  if (int32_t rc = read_options(L, t, t.legacy, w, h, 0, &o, &s)) return rc;
  // The shape is placed by the corner of its bounding box, not by the script's origin: with x =
  // 100 and a smallest x of -20 the box starts at 80.
  const qvShapeArgs a = shape_args(x + min_x, y + min_y, t.colour, o, s);
  return draw_polygon(L, a, SHAPE_POLYGON, w, h, points.data(), static_cast<int32_t>(points.size()));
}

// Unlike the other shapes, a line carries its options and style inside the request, so they need
// no separate locals. The legacy numbers are thickness, then rotation.
int32_t draw_cmd_line(qvVmState *L) {
  rt_check_args(L, 4, 7);
  qvLineRequest line{};
  line.x1 = rt_arg_int(L, 1), line.y1 = rt_arg_int(L, 2), line.x2 = rt_arg_int(L, 3), line.y2 = rt_arg_int(L, 4);
  const Tail t = read_tail(L, 5);
  line.colour = t.colour;
  line.thickness = 1;
  line.palette_mode = draw_palette_settings().palette_mode;
  // The extent of a line across the whole coordinate range does not fit
  // an int32: it is cut to the largest one.
  const auto extent = [](int32_t a, int32_t b) {
    // Both end points count, in either direction: from 10 to 4 is 7 pixels. The difference is
    // taken in 64 bits, where it cannot overflow.
    return static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{b} - a) + 1, INT32_MAX));
  };
  const int32_t w = extent(line.x1, line.x2), h = extent(line.y1, line.y2);
  if (int32_t rc =
          read_options(L, t, t.legacy != 0 ? t.legacy + 1 : 0, w, h, DRAWTAGS_NO_SIZE, &line.options, &line.style))
    return rc;
  if (t.options != 0) {
    rt_get_option_int(L, t.options, "thickness", &line.thickness);
    // The arrowhead can be set only through the options table; otherwise it keeps the 0 from the
    // request's initialisation.
    rt_get_option_int(L, t.options, "arrowhead", &line.arrowhead);
  } else if (t.legacy != 0) {
    line.thickness = rt_arg_int(L, t.legacy);
  }
  return draw_line(L, draw_style_defaults(), line);
}

int32_t draw_cmd_plot(qvVmState *L) {
  rt_check_args(L, 2, 3);
  const int32_t x = rt_arg_int(L, 1), y = rt_arg_int(L, 2);
  const uint32_t colour = vm_get_top(L) >= 3 ? rt_arg_colour(L, 3) : 0;
  return draw_plot(L, x, y, colour, draw_palette_settings().palette_mode, draw_style_defaults()->draw_pen);
}

int32_t draw_cmd_read_pixel(qvVmState *L) {
  rt_check_args(L, 2, 2);
  uint32_t value = 0;
  if (int32_t rc = draw_read_pixel(rt_arg_int(L, 1), rt_arg_int(L, 2), &value)) return rc;
  vm_push_number(L, value);
  // One result has been pushed for the script; on an error the code is returned earlier and
  // nothing is pushed.
  return 1;
}

// Clearing depends on the selected target. The display, or a picture selected for layers, loses
// its layers and gets its background back; other targets have their planes filled with the colour,
// which is black when none is given.
int32_t draw_cmd_cls(qvVmState *L) {
  rt_check_args(L, 0, 1);
  const uint32_t colour = vm_get_top(L) >= 1 ? rt_arg_colour(L, 1) : 0;
  const Target tg = target();
  if (tg.display == nullptr) return 0;
  qvDisplay *d = tg.display;
  if (d->target_type == TARGET_DISPLAY || d->target_type == TARGET_PICTURE) {
    // The display returns to its background picture; the colour is unused.
    if (tg.output == nullptr) return 0;
    if (d->layers_on != 0) {
      // The first layer is fetched anew on each pass because the previous one has been removed. A
      // failed removal stops the command, leaving the remaining layers and the background as they
      // are.
      while (qvLayer *layer = layer_first(tg.output))
        if (int32_t rc = layer_remove(L, layer, true, nullptr, nullptr, true)) return rc;
    }
    if (int32_t rc = bgpic_set_display_background(d, tg.output)) return rc;
    return gfx_refresh_display(L, d, 0);
  }
  // An adapter that double-buffers in hardware keeps the back buffer: it
  // clears it itself.
  if (d->dbuf_on != 0 && d->hard_dbuf != 0 && d->dbuf_suspended == 0) return disp_clear(d, colour);
  return draw_clear_target(L, colour, draw_palette_settings().palette_mode, draw_style_defaults()->draw_pen);
}
