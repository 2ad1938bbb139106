// The draw-tag reader: the geometry tags and their precedence, the style
// tags with their clamps, and the shadow, border and filter groups.
#include "display/layers/draw_tag_reader.h"

#include <cmath>
#include <cstring>

#include "display/layers/layer_filters.h"
#include "gfx/gfx_services.h"
#include "gfx/kernels/geometry.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"
#include "vm/vm_number.h"

namespace {

// The type of table[field] (VM_TNIL when absent).
int field_type(qvVmState *L, int idx, const char *field) {
  // The key is pushed before the lookup, which would shift a relative index, so idx must be
  // absolute. The final pop leaves the stack as it was.
  vm_push_string(L, field);
  vm_get_table(L, idx);
  const int type = vm_type_of(L, -1);
  vm_pop(L, 1);
  return type;
}

// Limits a value to 0 to 255 after the integer conversion: 300 becomes 255 and -4 becomes 0.
int32_t clamp_byte(double n) {
  const int32_t v = vm_double_to_int32(n);
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Uses the scale factors and rotation already stored in the options, so those must be final before
// this is called.
void make_matrix(qvDisplayOptions *o, int32_t width, int32_t height, int32_t src_width, int32_t src_height) {
  gfx_make_transform(&o->matrix, width, height, src_width, o->scalex, o->scaley, o->rotate, src_height);
}

// Geometry: "transform", else the scale factors or target size and the
// rotation. 0 or ERR_WRONGUSAGE.
int32_t read_geometry(qvVmState *L, int idx, int32_t src_width, int32_t src_height, int32_t def_smooth,
                      qvDisplayOptions *o, int32_t flags) {
  int given = 0;
  qvTransform t{};
  // An explicit transform wins outright: the scale, size and rotation tags are not even read. A
  // zero sx or sy would flatten the image to nothing and is refused.
  if (rt_get_option_transform(L, idx, "transform", &t, &given) != 0) {
    if (t.sx == 0 || t.sy == 0) return ERR_WRONGUSAGE;
    o->transform = t;
    o->matrix = t;
    o->has_matrix = 1;
    return 0;
  }
  bool geometry = false;
  int scale_given = 0;
  rt_get_option_number(L, idx, "scalex", &o->scalex, &scale_given);
  rt_get_option_number(L, idx, "scaley", &o->scaley, &scale_given);
  // Scale factors take precedence over a target size, so width and height are only looked at when
  // no factor was given and the flags allow a size.
  if (scale_given != 0) {
    if (o->scalex == 0 || o->scaley == 0) return ERR_WRONGUSAGE;
    geometry = true;
  } else if ((flags & DRAWTAGS_NO_SIZE) == 0) {
    rt_get_option_int_saturated(L, idx, "width", &o->width);
    rt_get_option_int_saturated(L, idx, "height", &o->height);
    if (o->width != 0) {
      geometry = true;
      // A target of 200 for a source 100 wide gives a scalex of 2.0. An unknown source width of 0
      // would divide by zero, so the factor is then left alone, as it is when the sizes are equal.
      if (src_width != 0 && o->width != src_width) o->scalex = static_cast<double>(o->width) / src_width;
    }
    if (o->height != 0) {
      geometry = true;
      if (src_height != 0 && o->height != src_height) o->scaley = static_cast<double>(o->height) / src_height;
    }
  }
  int rotate_given = 0;
  if ((flags & DRAWTAGS_NO_ROTATE) == 0 && rt_get_option_number(L, idx, "rotate", &o->rotate, &rotate_given) != 0) {
    geometry = true;
    // Whole turns drop out and the sign stays: 450 becomes 90, -450 becomes -90. A rotation of 360
    // becomes 0 but still counts as geometry, so the matrix is built anyway.
    o->rotate = std::fmod(o->rotate, 360.0);
    if (o->rotate != 0) {
      if ((flags & DRAWTAGS_SMOOTH_ROTATED) != 0) o->smoothscale = def_smooth;
      if (o->scalex != 1 || o->scaley != 1) o->scaled_rotated = 1;
    }
  }
  if (geometry) {
    make_matrix(o, o->width, o->height, src_width, src_height);
  } else {
    // Without any geometry tag a matrix flag left in the caller's record is cleared, which matters
    // when the record was not reset to defaults first.
    o->has_matrix = 0;
  }
  return 0;
}

int32_t read_style(qvVmState *L, int idx, qvDisplayStyle *s) {
  rt_get_option_int_saturated(L, idx, "hidden", &s->hidden);
  double n = 0;
  if (rt_get_option_number_percent(L, idx, "transparency", 255, 0, &n) != 0) s->transparency = clamp_byte(n);
  qvFilterSlot &tint = s->filters.slots[GFX_FILTER_TINT];
  if (rt_get_option_number_percent(L, idx, "tint", 255, 0, &n) != 0) {
    // The strength also switches the filter: a tint of 0 disables the slot, and anything from 1 to
    // 255 enables it.
    tint.iargs[1] = clamp_byte(n);
    tint.enabled = tint.iargs[1] != 0 ? 1 : 0;
  }
  uint32_t tint_color = static_cast<uint32_t>(tint.iargs[0]);
  if (rt_get_option_uint(L, idx, "tintcolor", &tint_color) != 0) tint.iargs[0] = static_cast<int32_t>(tint_color);
  int given = 0;
  int32_t pos = s->insertpos;
  // A number is taken as a stack position directly; a field of another type goes to the layer
  // option reader, which turns it into a position.
  if (field_type(L, idx, "insertpos") == VM_TNUMBER) {
    rt_get_option_int_saturated(L, idx, "insertpos", &pos, &given);
  } else {
    rt_get_option_layer(L, idx, "insertpos", &pos, &given);
  }
  if (given != 0) {
    if (pos < 0) return ERR_INVINSERT;
    const int32_t layers = gfx_services()->layer_count();
    // Anything beyond the stack means the place just above the top: with 3 layers, 9 becomes 4.
    // When the count is 0 the position stays as given, and layer_new limits it against the real
    // stack.
    if (layers > 0 && pos > layers) pos = layers + 1;
    s->insertpos = pos;
  }
  rt_get_option_int_saturated(L, idx, "globaltransparency", &s->globaltransparency);
  if (int32_t rc = disp_read_shadow_options(L, idx, &s->shadow, nullptr)) return rc;
  if (int32_t rc = disp_read_border_options(L, idx, false, &s->border, nullptr)) return rc;
  if (field_type(L, idx, "filters") > VM_TNIL) {
    if (int32_t rc = layer_parse_style_filters(L, idx, &s->filters)) return rc;
  }
  // A summary of all effects, so it has to be computed after the shadow, border and filter groups
  // are read. The name and insert position do not count as effects.
  s->special = s->hidden != 0 || s->transparency != 0 || gfx_filters_enabled(s->filters) || s->shadow.shadow != 0 ||
                       s->border.border != 0
                   ? 1
                   : 0;
  char *name = nullptr;
  size_t length = 0;
  if (rt_get_option_strdup(L, idx, "name", 0, &name, &length) != 0 && name != nullptr) {
    // The fixed buffer needs room for the terminator, so a length equal to its size is already too
    // long. The result is kept in a flag because the string copy must be freed before either
    // return.
    const bool too_long = length >= GFX_STYLE_NAME_SIZE;
    if (!too_long) {
      std::memcpy(s->name, name, length);
      s->name[length] = '\0';
    }
    os_free(name);
    if (too_long) return ERR_NAMETOOLONG;
  }
  return 0;
}

}  // namespace

int32_t disp_read_display_options(qvVmState *L, int idx, int32_t src_width, int32_t src_height, int32_t def_width,
                                  int32_t def_height, int32_t def_smooth, qvDisplayOptions *options,
                                  qvDisplayStyle *style, int32_t flags) {
  // A default size equal to the source size needs no scaling, so it is turned into 0, which stands
  // for no default size below.
  if (def_width == src_width) def_width = 0;
  if (def_height == src_height) def_height = 0;
  // Without DRAWTAGS_DEFAULTS the records keep what the caller put there, and the tags only
  // override the fields that are present.
  if ((flags & DRAWTAGS_DEFAULTS) != 0)
    gfx_init_display_options(options, style, def_width, def_height, def_smooth, flags);
  const int top = vm_get_top(L);
  // Only a table that is the very last argument counts. A table at idx with more arguments after
  // it is treated as if no tags were given.
  bool table = idx == top && vm_type_of(L, idx) == VM_TTABLE;
  if (idx == top && !table && (flags & DRAWTAGS_NEED_TABLE) != 0) {
    rt_set_error_arg(idx);
    return ERR_TABEXPECTED;
  }
  if (!table) {
    if (def_width != 0 || def_height != 0) make_matrix(options, def_width, def_height, src_width, src_height);
    return 0;
  }
  idx = vm_get_top(L);  // an absolute index for the readers
  if (int32_t rc = read_geometry(L, idx, src_width, src_height, def_smooth, options, flags)) return rc;
  rt_get_option_int_saturated(L, idx, "smoothscale", &options->smoothscale);
  rt_get_option_number(L, idx, "anchorx", &options->anchorx);
  rt_get_option_number(L, idx, "anchory", &options->anchory);
  for (double anchor : {options->anchorx, options->anchory}) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused along
    // with values outside 0 to 1.
    if (!(anchor >= 0 && anchor <= 1)) return ERR_WRONGUSAGE;
  }
  if (style == nullptr) return 0;
  return read_style(L, idx, style);
}

int32_t disp_read_shadow_options(qvVmState *L, int idx, qvShadowOptions *s, int *given) {
  rt_get_option_int_saturated(L, idx, "shadow", &s->shadow, given);
  // A shadow that is off ends the parsing here, so the other shadow fields are neither read nor
  // checked.
  if (s->shadow == 0) return 0;
  rt_get_option_uint(L, idx, "shadowcolor", &s->shadowcolor);
  rt_get_option_int_saturated(L, idx, "shadowpen", &s->shadowpen);
  rt_get_option_int_saturated(L, idx, "shadowdir", &s->shadowdir);
  rt_get_option_int_saturated(L, idx, "shadowsize", &s->shadowsize);
  rt_get_option_number(L, idx, "shadowradius", &s->shadowradius);
  rt_get_option_number(L, idx, "shadowsigma", &s->shadowsigma);
  if (s->shadowradius < 1 || s->shadowsize < 0 || !(s->shadowsigma > 0)) return ERR_WRONGUSAGE;
  return 0;
}

int32_t disp_read_border_options(qvVmState *L, int idx, bool text_mode, qvBorderOptions *b, int *given) {
  rt_get_option_int_saturated(L, idx, "border", &b->border, given);
  rt_get_option_uint(L, idx, "bordercolor", &b->bordercolor);
  rt_get_option_int_saturated(L, idx, "borderpen", &b->borderpen);
  rt_get_option_int_saturated(L, idx, "bordersize", &b->bordersize);
  if (text_mode) {
    // These tags write the same fields as bordercolor and bordersize, so the last one present
    // wins: outlinethickness overrides edgesize, which overrides bordersize.
    rt_get_option_uint(L, idx, "edgecolor", &b->bordercolor);
    rt_get_option_int_saturated(L, idx, "edgesize", &b->bordersize);
    rt_get_option_int_saturated(L, idx, "outlinethickness", &b->bordersize);
  }
  // The size only has to be positive when the border is on; with the border off, a size of 0 or
  // less passes.
  if (b->border != 0 && b->bordersize <= 0) return ERR_WRONGUSAGE;
  return 0;
}
