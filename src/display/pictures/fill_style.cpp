// Fill styles: the gradient readers and writer, texture copies through the
// brush seam, and painting and rendering fills.
#include "display/pictures/fill_style.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gfx/image/image_scale.h"
#include "gfx/image/object_image.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/gradient.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/masks.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/readers.h"
#include "vm/vm.h"
#include "vm/vm_number.h"
#include "vm/vm_services.h"

namespace {

constexpr int32_t kBrushType = 3;

// Restores the stack top on every way out of a reader.
struct qvStackMark {
  qvVmState *L;
  int top;
  explicit qvStackMark(qvVmState *state) : L(state), top(vm_get_top(state)) {}
  ~qvStackMark() { vm_set_top(L, top); }
  qvStackMark(const qvStackMark &) = delete;
  qvStackMark &operator=(const qvStackMark &) = delete;
};

// Turns an index relative to the top into a fixed one, so later pushes do not shift it: with five
// values on the stack, -1 becomes 5.
int absolute(qvVmState *L, int idx) { return idx < 0 ? vm_get_top(L) + idx + 1 : idx; }

// A number of the table, kept only when it lies in 0 .. 1.
int32_t read_fraction(qvVmState *L, int idx, const char *key, double *field) {
  if (key == nullptr) return 0;
  double value = 0;
  if (rt_get_option_number(L, idx, key, &value) == 0) return 0;
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(value >= 0.0 && value <= 1.0)) return ERR_WRONGUSAGE;
  *field = value;
  return 0;
}

// The colour table {colour, position, ...} at the stack top.
int32_t read_stops(qvVmState *L, const char *key, qvGradient *gradient, int *stops_given) {
  // Pairs are read from index 0: for {red, 0, blue, 1} the loop takes indices 0 to 3, finds nil at
  // index 4 and ends with n at 2.
  const int table = vm_get_top(L);
  vm_services.set_error_name(key);
  int32_t n = 0;
  for (;; ++n) {
    vm_raw_get_index(L, table, 2 * n);
    if (vm_type_of(L, -1) == VM_TNIL) break;
    // Tested after the nil check, so a table with exactly the maximum number of stops is accepted
    // and only one more is an error.
    if (n == RT_GRADIENT_MAX_STOPS) return ERR_INTERNAL;
    if (vm_type_of(L, -1) != VM_TNUMBER) return ERR_NUMTABLEARG;
    const uint32_t colour = vm_double_to_bits32(vm_to_number(L, -1));
    vm_raw_get_index(L, table, 2 * n + 1);
    if (vm_type_of(L, -1) == VM_TNIL) return ERR_MISSINGPARAMTR;
    if (vm_type_of(L, -1) != VM_TNUMBER) return ERR_NUMTABLEARG;
    const double position = vm_to_number(L, -1);
    if (!(position >= 0.0 && position <= 1.0)) return ERR_WRONGUSAGE;
    gradient->stops[n] = qvGradientStop{colour, position};
    // Updated for each pair, so after an error the count still matches the stops already stored.
    gradient->stop_count = n + 1;
    // Drops the colour and position, keeping the stack level however many stops there are.
    vm_set_top(L, table);
  }
  gradient->stop_count = n;
  // A single stop gives nothing to blend towards and is refused, while an empty table is valid and
  // leaves the gradient with no stops.
  if (n == 1) return ERR_WRONGUSAGE;
  if (n > 0) *stops_given = 1;
  return 0;
}

// The texture to paint: the fill's copies, or the brush itself (copied into
// the fill first when it keeps them).
int32_t texture_of(qvFillStyle *fill, bool keep, qvImage *out) {
  // Once the fill has its own copy the brush is not looked up again, so later changes to the
  // brush, or its deletion, do not reach the fill.
  if (img_is_empty(fill->texture_image)) {
    qvImage brush{};
    if (int32_t rc = bgpic_brush_image(fill->texture, &brush)) return rc;
    // The caller gets the brush's own planes here, valid only while the brush keeps them, and the
    // fill stays unchanged.
    if (!keep) {
      *out = brush;
      return 0;
    }
    if (int32_t rc = bgpic_fill_take_texture(fill, brush)) return rc;
  }
  *out = fill->texture_image;
  // The result is a borrowed view of the fill's image, so it must not claim the palette.
  out->owns_palette = false;
  return 0;
}

int32_t paint_texture(qvFillStyle *fill, qvBitmap *rgb, qvBitmap *pixels, uint32_t *raw, int32_t width, int32_t height,
                      bool keep) {
  qvImage texture{};
  if (int32_t rc = texture_of(fill, keep, &texture)) return rc;
  // The tile starts at the fill's texture offset and only borrows the planes; its raw values stay
  // null unless the block below reads them.
  qvTile tile{img_of_planes(texture.rgb, texture.pixels, nullptr, nullptr), fill->texture_x, fill->texture_y, nullptr,
              0};
  tile.texture.palette = texture.palette;
  tile.texture.width = texture.width;
  tile.texture.height = texture.height;
  // Palette pixels take only a palette texture.
  if (pixels != nullptr && texture.pixels == nullptr) return ERR_PALETTEFILL;
  uint32_t *values = nullptr;
  if (raw != nullptr && texture.pixels == nullptr) {
    // A raw buffer is tiled from the texture's own values.
    values = bmp_read_rgb_rect(texture.rgb, 0, 0, texture.width, texture.height, 0);
    if (values == nullptr) return ERR_MEM;
    tile.raw = values;
    tile.raw_stride = texture.width;
  }
  bmp_tile(rgb, pixels, raw, 0, 0, width, height, tile);
  os_free(values);
  return 0;
}

}  // namespace

int32_t bgpic_brush_image(qvObjectRef ref, qvImage *out) {
  *out = qvImage{};
  // Without a registered brush type every lookup is a miss, reported as an array error for a
  // handle and otherwise as a missing brush with its id.
  if (!rt_object_has_image(kBrushType)) {
    if (ref.handle != nullptr) return ERR_FINDARRAY;
    vm_services.set_error_arg(ref.id);
    return ERR_FINDBRUSH;
  }
  qvShownImage shown{};
  if (int32_t rc = rt_object_image(kBrushType, ref, 0, 0, &shown)) return rc;
  // The texture is read after this returns: only planes the brush keeps do.
  if (shown.made) {
    img_free(&shown.image);
    return ERR_WRONGUSAGE;
  }
  *out = shown.image;
  // The planes belong to the brush, so dropping these pointers leaks nothing.
  out->mask = out->alpha = nullptr;
  out->owns_palette = false;
  return 0;
}

int32_t bgpic_fill_take_texture(qvFillStyle *fill, const qvImage &brush) {
  qvImage made{};
  // The colour plane alone: the palette pixels with their palette, else the
  // RGB pixels.
  const bool pens = brush.pixels != nullptr;
  qvImage colours = img_of_planes(pens ? nullptr : brush.rgb, brush.pixels, nullptr, nullptr);
  colours.palette = pens ? brush.palette : nullptr;
  // The copy is built in a local image, so a failure returns before the fill's existing texture is
  // touched.
  if (int rc = gfx_copy_image(colours, 0, 0, brush.width, brush.height, false, false, nullptr, nullptr, &made))
    return rc;
  // Tiling repeats at this size, so it has to be the brush's.
  made.width = brush.width;
  made.height = brush.height;
  img_move(&fill->texture_image, &made);
  return 0;
}

int32_t bgpic_fill_copy(const qvFillStyle &from, qvFillStyle *to) {
  *to = from;
  // The assignment above also copied the source's plane pointers. Clearing them keeps the two
  // fills from owning the same bitmaps, and means a failed copy leaves a target that can be freed
  // without harming the source. The target must not own a texture beforehand, since its old
  // pointers are overwritten unfreed.
  to->texture_image = qvImage{};
  if (img_is_empty(from.texture_image)) return 0;
  return bgpic_fill_take_texture(to, from.texture_image);
}

void bgpic_fill_free(qvFillStyle *fill) { img_free(&fill->texture_image); }

int32_t bgpic_read_gradient_options(qvVmState *L, int idx, qvGradient *gradient, int keep, int reset) {
  idx = absolute(L, idx);
  if (reset != 0) bgpic_init_gradient(gradient, keep);
  // The style has to be read first, because bgpic_read_fill_options uses it to decide whether the
  // centre, balance and border keys count.
  rt_get_option_int(L, idx, "gradientstyle", &gradient->style);
  rt_get_option_uint(L, idx, "gradientstartcolor", &gradient->startcolor);
  rt_get_option_uint(L, idx, "gradientendcolor", &gradient->endcolor);
  rt_get_option_int(L, idx, "gradientangle", &gradient->angle);
  int stops_given = 0;
  return bgpic_read_fill_options(L, idx, gradient, "gradientcenterx", "gradientcentery", "gradientbalance",
                                 "gradientborder", "gradientcolors", &stops_given);
}

int32_t bgpic_read_fill_options(qvVmState *L, int idx, qvGradient *gradient, const char *key_center_x,
                                const char *key_center_y, const char *key_balance, const char *key_border,
                                const char *key_colors, int *stops_given) {
  idx = absolute(L, idx);
  // For other styles these keys are skipped entirely, so even an out-of-range value there raises
  // no error.
  if (gradient->style == GRADIENT_RADIAL || gradient->style == GRADIENT_CONICAL) {
    if (int32_t rc = read_fraction(L, idx, key_center_x, &gradient->centerx)) return rc;
    if (int32_t rc = read_fraction(L, idx, key_center_y, &gradient->centery)) return rc;
    if (int32_t rc = read_fraction(L, idx, key_balance, &gradient->balance)) return rc;
    if (int32_t rc = read_fraction(L, idx, key_border, &gradient->border)) return rc;
  }
  if (key_colors == nullptr) return 0;
  // Set before the first push, because read_stops can return with the table, a colour and a
  // position still on the stack.
  const qvStackMark mark(L);
  vm_push_string(L, key_colors);
  vm_get_table(L, idx);
  if (vm_type_of(L, -1) == VM_TNIL) return 0;
  if (vm_type_of(L, -1) != VM_TTABLE) {
    vm_services.set_error_arg(idx);
    return ERR_TABEXPECTED;
  }
  return read_stops(L, key_colors, gradient, stops_given);
}

int32_t bgpic_read_gradient_args(qvVmState *L, int n, qvGradient *gradient) {
  // Saved across the reset, since the caller passes the style in through the same record.
  const int32_t style = gradient->style;
  bgpic_init_gradient(gradient, 0);
  gradient->style = style;
  // The two shorthand styles fix the angle themselves, so argument n is ignored for them: style 1
  // becomes linear at 90 degrees.
  if (style == 0 || style == 1) {
    gradient->style = GRADIENT_LINEAR;
    gradient->angle = style == 0 ? 0 : 90;
  } else if (style == GRADIENT_LINEAR || style == GRADIENT_CONICAL) {
    gradient->angle = rt_opt_int(L, n, 0);
  }
  // The options always sit at n + 1, even for styles that take no angle, so argument n keeps its
  // place.
  if (vm_get_top(L) < n + 1) return 0;
  if (vm_type_of(L, n + 1) != VM_TTABLE) {
    vm_services.set_error_arg(n + 1);
    return ERR_TABEXPECTED;
  }
  int stops_given = 0;
  return bgpic_read_fill_options(L, n + 1, gradient, "centerx", "centery", "balance", "border", "colors", &stops_given);
}

void bgpic_push_fill_style(qvVmState *L, const char *prefix, const qvGradient *gradient) {
  char key[256];
  // Every call overwrites the same buffer, so a returned key must be used before the next one is
  // built.
  auto name = [&](const char *field) {
    std::snprintf(key, sizeof key, "%s%s", prefix, field);
    return key;
  };
  rt_set_field_int(L, name("style"), gradient->style);
  rt_set_field_uint(L, name("startcolor"), gradient->startcolor);
  rt_set_field_uint(L, name("endcolor"), gradient->endcolor);
  rt_set_field_int(L, name("angle"), gradient->angle);
  rt_set_field_number(L, name("centerx"), gradient->centerx);
  rt_set_field_number(L, name("centery"), gradient->centery);
  rt_set_field_number(L, name("balance"), gradient->balance);
  rt_set_field_number(L, name("border"), gradient->border);
  if (gradient->stop_count == 0) return;
  vm_push_string(L, name("colors"));
  vm_new_table(L);
  // Clamped so that a bad count in the record cannot read past the stops array.
  const int count = gradient->stop_count < RT_GRADIENT_MAX_STOPS ? gradient->stop_count : RT_GRADIENT_MAX_STOPS;
  for (int i = 0; i < count; ++i) {
    vm_push_number(L, gradient->stops[i].color);
    // Pairs are written from index 0, colour then position, the layout read_stops expects: stop 1
    // lands at indices 2 and 3.
    vm_raw_set_index(L, -2, 2 * i);
    vm_push_number(L, gradient->stops[i].position);
    vm_raw_set_index(L, -2, 2 * i + 1);
  }
  // The key and the new table lie above the result table, which is therefore at -3; storing them
  // pops both.
  vm_set_table(L, -3);
}

int32_t disp_fill_picture(qvFillStyle *fill, qvBitmap *rgb, qvBitmap *pixels, uint32_t *raw, int32_t width,
                          int32_t height, bool keep_texture) {
  // In each case a raw buffer takes precedence, then palette pixels, then RGB, so callers pass one
  // target and null for the others.
  switch (fill->fill_type) {
    case FILLGRADIENT:
      if (raw != nullptr) {
        gfx_render_gradient(raw, 4, PIXFMT_ARGB32, 0, 0, width, height, width, fill->gradient);
        return 0;
      }
      if (pixels != nullptr) return ERR_PALETTEFILL;
      // A style the renderer does not know writes nothing: a new picture
      // starts black instead of showing what its memory held before.
      if (!gfx_gradient_style_known(fill->gradient.style)) bmp_fill_rect(rgb, 0, 0, width, height, 0);
      return bmp_fill_gradient(rgb, 0, 0, width, height, &fill->gradient);
    case FILLTEXTURE:
      return paint_texture(fill, rgb, pixels, raw, width, height, keep_texture);
    // Also reached for FILLNONE, which therefore paints the colour field instead of leaving the
    // target as it was.
    default:
      if (raw != nullptr) {
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        // The top byte is cleared, so 0xFF102030 is stored as 0x102030.
        for (size_t i = 0; i < count; ++i) raw[i] = fill->color & 0xFFFFFFu;
      } else if (pixels != nullptr) {
        // Only the low byte serves as the pen, so a colour of 257 paints pen 1.
        bmp_fill_plane_rect(pixels, 0, 0, width, height, static_cast<uint8_t>(fill->color));
      } else {
        bmp_fill_rect(rgb, 0, 0, width, height, fill->color & 0xFFFFFFu);
      }
      return 0;
  }
}

int32_t bgpic_render_fill(const uint32_t *argb, qvFillStyle *fill, int32_t pen, int32_t width, int32_t height,
                          int32_t modulo, qvBitmap **out_rgb, qvBitmap **out_mask, qvBitmap **out_alpha,
                          qvBitmap **out_pixels) {
  *out_rgb = nullptr;
  // Outputs are cleared up front, so an error return leaves no stale pointer with the caller.
  if (out_mask != nullptr) *out_mask = nullptr;
  if (out_alpha != nullptr) *out_alpha = nullptr;
  if (out_pixels != nullptr) *out_pixels = nullptr;
  qvImage pic{};
  if (argb != nullptr) {
    if (int rc = bmp_from_argb(argb, pen, width, height, modulo, true, 0, nullptr, &pic.rgb, &pic.mask,
                               out_alpha != nullptr ? &pic.alpha : nullptr))
      return rc;
    // A fill could only show through a mask or alpha channel, so without either, or without a
    // fill, the converted picture is handed over as it is.
    if (fill == nullptr || fill->fill_type == FILLNONE || (pic.mask == nullptr && pic.alpha == nullptr)) {
      *out_rgb = pic.rgb;
      if (out_mask != nullptr) {
        *out_mask = pic.mask;
      } else if (pic.mask != nullptr) {
        // A caller that gave no place for the mask cannot free it, so it is released here.
        bmp_free_mask(pic.mask);
      }
      if (out_alpha != nullptr) *out_alpha = pic.alpha;
      return 0;
    }
  }
  // With neither picture nor fill this is a success with null outputs, so callers must check the
  // bitmap as well as the return code.
  if (fill == nullptr || fill->fill_type == FILLNONE) return 0;
  int32_t rc = 0;
  bool palette_output = false;
  // The texture is resolved before allocating because its kind decides the output: palette pixels
  // only when nothing lies on top and the caller can receive them. This also leaves a copy in the
  // fill, which the painting below uses.
  if (fill->fill_type == FILLTEXTURE) {
    qvImage texture{};
    rc = texture_of(fill, true, &texture);
    palette_output = rc == 0 && argb == nullptr && texture.pixels != nullptr && out_pixels != nullptr;
  }
  qvImage filled{};
  if (rc == 0 && palette_output) {
    filled.pixels = bmp_alloc_palette(width, height, 0);
    if (filled.pixels == nullptr) rc = ERR_ALLOCCHUNKY;
  } else if (rc == 0) {
    filled.rgb = bmp_alloc_rgb(width, height, 0, nullptr);
    if (filled.rgb == nullptr) rc = ERR_BITMAP;
  }
  if (rc == 0) rc = disp_fill_picture(fill, filled.rgb, filled.pixels, nullptr, width, height, true);
  if (rc != 0) {
    img_free(&pic);
    img_free(&filled);
    return rc;
  }
  if (pic.rgb != nullptr) {
    // The alpha channel wins over the mask when the picture has both, as it carries partial
    // coverage.
    if (pic.alpha != nullptr) {
      bmp_blit_alpha_any(pic.rgb, 0, 0, filled.rgb, 0, 0, width, height, pic.alpha);
    } else {
      bmp_blit_masked(pic.rgb, 0, 0, filled.rgb, 0, 0, width, height, pic.mask);
    }
    // The picture is now blended into the filled bitmap, so its own planes are no longer needed
    // and the result is opaque.
    img_free(&pic);
  }
  *out_rgb = filled.rgb;
  if (out_pixels != nullptr) *out_pixels = filled.pixels;
  return 0;
}
