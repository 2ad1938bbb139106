// Single pixels of a brush, whole brushes to and from script tables, and
// the switches between the RGB and palette forms.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "display/pictures/palette_fetch.h"
#include "gfx/filters/colour_filters.h"
#include "gfx/filters/quantize.h"
#include "gfx/image/image_scale.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "libs/brush/brush.h"
#include "libs/brush/brush_commands.h"
#include "libs/brush/brush_edit.h"
#include "libs/brush/brush_options.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"
#include "vm/vm_number.h"

namespace {

// Transparency kinds as scripts pass them. brush_cmd_rgb_array_to_brush tests for both,
// brush_cmd_remove_brush_palette for the mask kind; a number that matches neither raises no error
// in them.
constexpr int32_t kKindMask = 28;
constexpr int32_t kKindAlpha = 30;

// The smallest depth 1..8 whose 2^depth pens hold n colours.
int32_t depth_for_colours(int64_t n) {
  // Starting at 1 gives a single colour a depth of 1, and the loop stops at 8 however large n is.
  // For n = 5 it passes 2 and 4 and ends at 8 pens, depth 3.
  int32_t depth = 1;
  while (depth < 8 && (int64_t{1} << depth) < n) ++depth;
  return depth;
}

// The transparent field counts only while the brush has palette pixels. Testing both here lets
// callers ask about RGB brushes as well.
bool has_transparent_pen(const qvBrush *b) {
  return b->image.pixels != nullptr && b->transparent != BRUSH_NO_TRANSPARENT;
}
// -1 stands for no transparent pen, the form in which the quantizer and the palette conversion are
// given it.
int32_t transparent_pen(const qvBrush *b) { return has_transparent_pen(b) ? static_cast<int32_t>(b->transparent) : -1; }

uint8_t plane_at(const qvScopedPlane &p, int x, int y) { return p.data[static_cast<ptrdiff_t>(y) * p.row_bytes + x]; }
// One bit per pixel, the leftmost pixel in the highest bit: x = 10 lies in byte 1 under 0x80 >> 2
// = 0x20.
bool bit_at(const qvScopedPlane &p, int x, int y) {
  return (p.data[static_cast<ptrdiff_t>(y) * p.row_bytes + (x >> 3)] & (0x80 >> (x & 7))) != 0;
}
void set_bit(const qvScopedPlane &p, int x, int y, bool on) {
  // Seven other pixels share this byte, so the bit is merged in and their bits stay as they were.
  uint8_t &byte = p.data[static_cast<ptrdiff_t>(y) * p.row_bytes + (x >> 3)];
  const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
  byte = on ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

void store_pixel(const qvBitmapLock &lock, int x, int y, uint32_t pixel) {
  // The pitch counts pixels, not bytes, hence the extra factor: a pitch of 100 at 4 bytes puts row
  // 2 at byte 800. Pixel sizes other than 4 and 2 store nothing.
  auto *row = static_cast<uint8_t *>(lock.pixels) + static_cast<ptrdiff_t>(y) * lock.pitch * lock.bytes_per_pixel;
  if (lock.bytes_per_pixel == 4) {
    std::memcpy(row + x * 4, &pixel, 4);
  } else if (lock.bytes_per_pixel == 2) {
    const auto value = static_cast<uint16_t>(pixel);
    std::memcpy(row + x * 2, &value, 2);
  }
}

// What RGBArrayToBrush and PenArrayToBrush read first: the new id, the
// size (both sides at least 1, ERR_BADDIMENSIONS; the whole within a
// bitmap, ERR_BITMAP) and width x height numbers of the table at argument
// 2 in row order (ERR_NOTENOUGHPIXELS at the first missing or non-numeric
// entry). The brush a numbered id names goes before the table is read, so
// that a failure leaves no brush under the id.
struct qvArrayArgs {
  qvNewObjectId id;
  int32_t width, height;
  // For a nil id this holds the handle request. Callers copy it and give brush_create the copy's
  // address, then use the copy to find the brush and push its handle.
  qvObjectRef ref;
  std::vector<double> values;
};

int32_t read_array(qvVmState *L, qvArrayArgs *a) {
  a->id = rt_arg_new_object_id(L, 1);
  if (vm_type_of(L, 2) != VM_TTABLE) return ERR_WRONGUSAGE;
  a->width = rt_arg_int(L, 3);
  a->height = rt_arg_int(L, 4);
  if (a->width < 1 || a->height < 1) return ERR_BADDIMENSIONS;
  // Both size tests come before brush_free_by_id, so a refused size leaves the old brush in place.
  if (!bmp_size_fits(a->width, a->height, 4)) return ERR_BITMAP;
  a->ref = brush_new_ref(a->id);
  if (a->id.nil == 0)
    if (int32_t rc = brush_free_by_id(L, a->ref, false)) return rc;
  // Widened before multiplying, so the product is formed in 64 bits.
  const int64_t count = static_cast<int64_t>(a->width) * a->height;
  try {
    a->values.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc &) {
    // Running out of memory becomes an error code here instead of an exception that leaves the
    // command.
    return ERR_MEM;
  }
  for (int64_t i = 0; i < count; ++i) {
    // Entries count from 0: in an array 4 wide, the pixel at x = 1, y = 2 is entry 2 * 4 + 1 = 9.
    // The value is copied before the pop, and the pop comes before the error return, so the stack
    // is level either way.
    vm_raw_get_index(L, 2, static_cast<int>(i));
    const bool number = vm_type_of(L, -1) == VM_TNUMBER;
    if (number) a->values[static_cast<size_t>(i)] = vm_to_number(L, -1);
    vm_pop(L, 1);
    if (!number) return ERR_NOTENOUGHPIXELS;
  }
  return 0;
}

}  // namespace

int32_t brush_cmd_read_brush_pixel(qvVmState *L) {
  rt_check_args(L, 3, 3);
  qvBrush *b = nullptr;
  if (int32_t rc = brush_get(rt_arg_object_ref(L, 1), 0, &b)) return rc;
  const int32_t x = gfx_resolve_x(rt_arg_int(L, 2), 1, b->image.width, 0);
  const int32_t y = gfx_resolve_y(rt_arg_int(L, 3), 1, b->image.height, 0);
  // These stay the answer when the point resolves outside the image, which is no error. A plain
  // RGB brush keeps the -1 for its pixels too, having neither alpha channel nor mask.
  double value = 4294967295.0, second = -1;
  if (x >= 0 && y >= 0 && x < b->image.width && y < b->image.height) {
    if (b->image.pixels != nullptr) {
      qvScopedPlane pens(b->image.pixels, false);
      if (!pens) return ERR_LOCKBMAP;
      // For a palette brush the first result is the pen number, not a colour, and the second is 1
      // on the transparent pen and 0 elsewhere.
      value = plane_at(pens, x, y);
      second = has_transparent_pen(b) && value == b->transparent ? 1 : 0;
    } else {
      value = bmp_read_pixel(b->image.rgb, x, y, false) & 0xFFFFFFu;
      if (b->image.alpha != nullptr || b->image.mask != nullptr) {
        qvScopedPlane plane(b->image.alpha != nullptr ? b->image.alpha : b->image.mask, false);
        if (!plane) return ERR_LOCKBMAP;
        // An alpha channel takes precedence over a mask and gives 0 to 255, where a mask gives 0
        // or 1.
        second = b->image.alpha != nullptr ? plane_at(plane, x, y) : (bit_at(plane, x, y) ? 1 : 0);
      }
    }
  }
  vm_push_number(L, value);
  vm_push_number(L, second);
  return 2;
}

int32_t brush_cmd_write_brush_pixel(qvVmState *L) {
  rt_check_args(L, 4, 5);
  qvBrush *b = nullptr;
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  // An alpha of -1, also the default, leaves the pixel's transparency as it is.
  const int64_t value = rt_arg_int64(L, 4), alpha = rt_opt_int64(L, 5, -1);
  if (int32_t rc = brush_for_change(ref, BRUSH_CHANGE, &b)) return rc;
  const int32_t x = gfx_resolve_x(rt_arg_int(L, 2), 1, b->image.width, 0);
  const int32_t y = gfx_resolve_y(rt_arg_int(L, 3), 1, b->image.height, 0);
  // Writing outside the image does nothing and counts as success.
  if (x < 0 || y < 0 || x >= b->image.width || y >= b->image.height) return 0;
  if (b->image.pixels != nullptr) {
    // Pens are stored one to a byte whatever the depth, so this test is what keeps larger numbers
    // out: depth 4 accepts 0 to 15. The alpha argument has no effect on a palette brush.
    if (value < 0 || value >= (int64_t{1} << b->image.depth)) return ERR_PENRANGE;
    qvScopedPlane pens(b->image.pixels, true);
    if (!pens) return ERR_LOCKBMAP;
    pens.data[static_cast<ptrdiff_t>(y) * pens.row_bytes + x] = static_cast<uint8_t>(value);
    return 0;
  }
  bmp_write_pixel(b->image.rgb, x, y, static_cast<uint32_t>(value) & 0xFFFFFFu, false);
  // The colour is already stored by now; an alpha value for a brush with neither plane is ignored.
  if (alpha == -1 || (b->image.alpha == nullptr && b->image.mask == nullptr)) return 0;
  qvScopedPlane plane(b->image.alpha != nullptr ? b->image.alpha : b->image.mask, true);
  if (!plane) return ERR_LOCKBMAP;
  // An alpha channel keeps the low byte of the value, while a mask bit is set by any value but 0.
  if (b->image.alpha != nullptr)
    plane.data[static_cast<ptrdiff_t>(y) * plane.row_bytes + x] = static_cast<uint8_t>(alpha);
  else
    set_bit(plane, x, y, alpha != 0);
  return 0;
}

int32_t brush_cmd_is_brush_empty(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvBrush *b = nullptr;
  if (int32_t rc = brush_get(rt_arg_object_ref(L, 1), 0, &b)) return rc;
  bool empty = false;
  // Empty means that no pixel is visible. A brush without a transparent pen, alpha channel or mask
  // cannot hide pixels, so it is reported as not empty without a scan.
  if (has_transparent_pen(b) ||
      (b->image.pixels == nullptr && (b->image.alpha != nullptr || b->image.mask != nullptr))) {
    qvBitmap *bitmap = b->image.pixels != nullptr  ? b->image.pixels
                       : b->image.alpha != nullptr ? b->image.alpha
                                                   : b->image.mask;
    qvScopedPlane plane(bitmap, false);
    if (!plane) return ERR_LOCKBMAP;
    empty = true;
    // Both loops test the flag, so the scan ends at the first visible pixel.
    for (int y = 0; y < b->image.height && empty; ++y)
      for (int x = 0; x < b->image.width && empty; ++x) {
        if (b->image.pixels != nullptr)
          empty = plane_at(plane, x, y) == b->transparent;
        else if (b->image.alpha != nullptr)
          empty = plane_at(plane, x, y) == 0;
        else
          empty = !bit_at(plane, x, y);
      }
  }
  vm_push_boolean(L, empty ? 1 : 0);
  return 1;
}

int32_t brush_cmd_brush_to_rgb_array(qvVmState *L) {
  rt_check_args(L, 1, 2);
  const bool transparency = rt_opt_flag(L, 2, false);
  // Turns the top byte from alpha into transparency by inverting it: opaque red 0xFFFF0000 becomes
  // 0x00FF0000, and a transparent pen's 0 becomes 0xFF000000.
  const uint32_t flip = transparency ? 0xFF000000u : 0;
  qvBrush *b = nullptr;
  if (int32_t rc = brush_get(rt_arg_object_ref(L, 1), 0, &b)) return rc;
  vm_new_table(L);
  // The table's absolute position stays valid while the numbers are pushed above it.
  const int table = vm_get_top(L);
  qvScopedPlane plane(b->image.pixels != nullptr  ? b->image.pixels
                      : b->image.alpha != nullptr ? b->image.alpha
                                                  : b->image.mask,
                      false);
  qvScopedLock lock(b->image.pixels != nullptr ? nullptr : b->image.rgb, BMP_LOCK_READ);
  // A plain RGB brush has no plane to lock, so a missing plane is an error only where the image
  // has pens, alpha or a mask.
  if ((b->image.pixels == nullptr && !lock) ||
      ((b->image.pixels != nullptr || b->image.alpha != nullptr || b->image.mask != nullptr) && !plane))
    return ERR_LOCKBMAP;
  int index = 0;
  for (int y = 0; y < b->image.height; ++y)
    for (int x = 0; x < b->image.width; ++x, ++index) {
      uint32_t argb = 0;
      if (b->image.pixels != nullptr) {
        const uint8_t pen = plane_at(plane, x, y);
        // A transparent pen loses its colour and becomes 0 altogether, whereas a masked-out RGB
        // pixel below keeps its colour under an alpha of 0.
        argb = has_transparent_pen(b) && pen == b->transparent ? 0 : (b->image.palette[pen] & 0xFFFFFFu) | 0xFF000000u;
      } else {
        uint32_t alpha = 255;
        if (b->image.alpha != nullptr)
          alpha = plane_at(plane, x, y);
        else if (b->image.mask != nullptr)
          alpha = bit_at(plane, x, y) ? 255 : 0;
        argb = gfx_read_pixel_rgb(&lock.lock, x, y) | alpha << 24;
      }
      vm_push_number(L, argb ^ flip);
      vm_raw_set_index(L, table, index);
    }
  return 1;
}

int32_t brush_cmd_rgb_array_to_brush(qvVmState *L) {
  rt_check_args(L, 4, 6);
  // The optional arguments are read before read_array, which removes the brush a numbered id
  // names; an argument that raises an error here leaves that brush alone.
  const int32_t kind = rt_opt_int(L, 5, -1);
  const bool transparency = rt_opt_flag(L, 6, false);
  qvArrayArgs a;
  if (int32_t rc = read_array(L, &a)) return rc;
  const qvNewObjectId &id = a.id;
  const int32_t width = a.width, height = a.height;
  qvObjectRef ref = a.ref;
  const std::vector<double> &values = a.values;
  qvBrushSpec spec{};
  spec.width = width;
  spec.height = height;
  spec.transparent = BRUSH_NO_TRANSPARENT;
  spec.no_fill = true;
  spec.clear = true;
  // With any other kind, the default -1 included, the brush gets neither plane and the top byte of
  // each number is dropped.
  spec.mask = kind == kKindMask;
  spec.alpha = kind == kKindAlpha;
  if (int32_t rc = brush_create(&ref, spec)) return rc;
  qvBrush *b = nullptr;
  brush_get(ref, OBJGET_HARDWARE, &b);
  {
    // The enclosing block ends both locks before the reference is pushed.
    qvScopedLock lock(b->image.rgb, 0);
    qvScopedPlane plane(b->image.alpha != nullptr ? b->image.alpha : b->image.mask, true);
    if (!lock || ((b->image.alpha != nullptr || b->image.mask != nullptr) && !plane)) {
      brush_free(L, b);
      return ERR_LOCKBMAP;
    }
    size_t i = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x, ++i) {
        const uint32_t v = vm_double_to_bits32(values[i]);
        store_pixel(lock.lock, x, y, gfx_argb_to_pixel(v & 0xFFFFFFu, lock.lock.format, false));
        // Undoes the inversion brush_cmd_brush_to_rgb_array applies: 0x00FF0000 read as
        // transparency gives 0xFF, opaque. For a mask any nonzero result makes the pixel visible,
        // so a transparency of 0xFE still does.
        const uint32_t top = transparency ? (v >> 24) ^ 0xFFu : v >> 24;
        if (b->image.alpha != nullptr)
          plane.data[static_cast<ptrdiff_t>(y) * plane.row_bytes + x] = static_cast<uint8_t>(top);
        else if (b->image.mask != nullptr)
          set_bit(plane, x, y, top != 0);
      }
  }
  // A nil id returns the new handle to the script; a numbered id returns no values, as the script
  // already knows it.
  return id.nil != 0 ? rt_push_object_ref(L, ref) : 0;
}

int32_t brush_cmd_brush_to_pen_array(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvBrush *b = nullptr;
  if (int32_t rc = brush_get(rt_arg_object_ref(L, 1), 0, &b)) return rc;
  if (b->image.pixels == nullptr) return ERR_NEEDPALETTEIMAGE;
  qvScopedPlane pens(b->image.pixels, false);
  if (!pens) return ERR_LOCKBMAP;
  vm_new_table(L);
  const int table = vm_get_top(L);
  // Entries run from 0 in row order, the layout read_array expects, so the table can go straight
  // back into a brush of the same size.
  int index = 0;
  for (int y = 0; y < b->image.height; ++y)
    for (int x = 0; x < b->image.width; ++x, ++index) {
      vm_push_number(L, plane_at(pens, x, y));
      vm_raw_set_index(L, table, index);
    }
  return 1;
}

int32_t brush_cmd_pen_array_to_brush(qvVmState *L) {
  rt_check_args(L, 4, 5);
  int32_t pen = -1;
  int pen_given = 0, palette_given = 0;
  qvObjectRef palette_ref{};
  // A fifth argument that is not a table is ignored, which leaves the brush without a transparent
  // pen.
  if (vm_get_top(L) >= 5 && vm_type_of(L, 5) == VM_TTABLE) {
    rt_get_option_int(L, 5, "transparentpen", &pen, &pen_given);
    rt_get_option_object(L, 5, "palette", &palette_ref, &palette_given);
  }
  // Without a palette option these stay zero, and the new brush is given 256 zero entries.
  uint32_t colours[256] = {};
  int32_t depth = 8;
  if (palette_given != 0) {
    qvPaletteFetch fetched{};
    fetched.transparentpen = pen;
    // Fetched before read_array frees anything, so a bad palette leaves the brush under a numbered
    // id untouched.
    if (int32_t rc = disp_palette_fetch(palette_ref, colours, pen, true, &fetched)) return rc;
    depth = fetched.depth;
  }
  qvArrayArgs a;
  if (int32_t rc = read_array(L, &a)) return rc;
  const qvNewObjectId &id = a.id;
  const int32_t width = a.width, height = a.height;
  qvObjectRef ref = a.ref;
  const std::vector<double> &values = a.values;
  int64_t largest = 0;
  for (const double v : values) {
    // Written as a negated range so that NaN, which fails each comparison, is refused too.
    // Fractions pass and are cut when stored: 3.7 becomes pen 3. With a palette of depth 2, 4 is
    // already out of range.
    if (!(v >= 0 && v <= 255) || (palette_given != 0 && v >= (int64_t{1} << depth))) return ERR_PENRANGE;
    largest = std::max(largest, static_cast<int64_t>(v));
  }
  // Without a palette the highest pen used decides: 5 means 6 colours and so depth 3.
  if (palette_given == 0) depth = depth_for_colours(largest + 1);
  // This has to wait until the depth is settled. At depth 3 a transparent pen of 7 passes, even if
  // no pixel uses it, and 8 fails.
  if (pen != -1 && (pen < 0 || pen >= (1 << depth))) return ERR_PENRANGE;
  qvBrushSpec spec{};
  spec.width = width;
  spec.height = height;
  spec.depth = depth;
  spec.palette = colours;
  spec.transparent = pen == -1 ? BRUSH_NO_TRANSPARENT : static_cast<uint32_t>(pen);
  if (int32_t rc = brush_create(&ref, spec)) return rc;
  qvBrush *b = nullptr;
  brush_get(ref, OBJGET_HARDWARE, &b);
  {
    qvScopedPlane pens(b->image.pixels, true);
    if (!pens) {
      brush_free(L, b);
      return ERR_LOCKBMAP;
    }
    size_t i = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x, ++i)
        pens.data[static_cast<ptrdiff_t>(y) * pens.row_bytes + x] = static_cast<uint8_t>(values[i]);
  }
  return id.nil != 0 ? rt_push_object_ref(L, ref) : 0;
}

int32_t brush_cmd_quantize_brush(qvVmState *L) {
  rt_check_args(L, 1, 3);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  int32_t colours = 256, dither = 1, to_palette = 0, pen = 0, depth = 0;
  int64_t key = -1;
  if (vm_get_top(L) >= 2 && vm_type_of(L, 2) == VM_TTABLE) {
    int depth_given = 0;
    rt_get_option_int(L, 2, "colors", &colours);
    rt_get_option_int(L, 2, "dither", &dither);
    rt_get_option_int(L, 2, "palette", &to_palette);
    rt_get_option_int(L, 2, "transparentpen", &pen);
    rt_get_option_int(L, 2, "depth", &depth, &depth_given);
    double colour = -1;
    int colour_given = 0;
    rt_get_option_number(L, 2, "transparentcolor", &colour, &colour_given);
    const uint32_t bits = vm_double_to_bits32(colour);
    // Only the low 24 bits make the key, so -1 in the wider type cannot collide with a colour. An
    // option of 0xFFFFFFFF counts as no key.
    key = colour_given == 0 || bits == 0xFFFFFFFFu ? int64_t{-1} : int64_t{bits & 0xFFFFFFu};
    // A given depth overrides the colours option: depth 4 means 16 colours. The pen is checked
    // afterwards, against the final count.
    if (depth_given != 0) {
      if (depth < 1 || depth > 8) return ERR_DEPTHRANGE;
      colours = 1 << depth;
    }
    if (colours < 1 || colours > 256) return ERR_WRONGUSAGE;
    if (pen < 0 || pen >= colours) return ERR_PENRANGE;
  } else {
    // The positional form has no key, pen or palette option, so an RGB brush stays RGB with it.
    colours = rt_opt_int(L, 2, 256);
    dither = rt_opt_int(L, 3, 1);
    if (colours < 1 || colours > 256) return ERR_WRONGUSAGE;
  }
  qvBrush *b = nullptr;
  if (int32_t rc = brush_for_change(ref, BRUSH_CHANGE, &b)) return rc;
  // The brush already fits: depth 4 holds at most 16 colours, so asking for 16 or more changes
  // nothing. The default of 256 therefore leaves palette brushes alone.
  if (b->image.pixels != nullptr && colours >= (1 << b->image.depth)) return 0;
  // The RGB form is kept: the call gets no place to return pens or a palette, and its result is
  // the command's.
  if (b->image.pixels == nullptr && to_palette == 0) {
    return gfx_quantize_image(b->image.rgb, nullptr, nullptr, -1, nullptr, 0, b->image.width, b->image.height, &colours,
                              dither != 0, 0xFFFFFFFFu, nullptr, -1, nullptr, nullptr, false, false, nullptr, nullptr,
                              nullptr, 256);
  }
  qvImage made{};
  uint32_t *palette = nullptr;
  int32_t used_pen = -1;
  const bool transparent =
      b->image.pixels != nullptr ? has_transparent_pen(b) : b->image.mask != nullptr || b->image.alpha != nullptr;
  // A palette brush keeps its own transparent pen. An RGB brush uses the option's pen, but only if
  // a mask, an alpha channel or a key can make pixels transparent; otherwise -1 asks for none.
  const int32_t wanted = b->image.pixels != nullptr ? transparent_pen(b) : transparent || key != -1 ? pen : -1;
  // One source is passed, the RGB bitmap or the pens, with null for the other; mask and alpha go
  // along only with RGB. A failure returns before the new pens or palette are stored in the brush.
  if (int32_t rc = gfx_quantize_image(b->image.pixels != nullptr ? nullptr : b->image.rgb, b->image.pixels,
                                      b->image.palette, transparent_pen(b), nullptr, 0, b->image.width, b->image.height,
                                      &colours, dither != 0, key == -1 ? 0u : static_cast<uint32_t>(key), nullptr,
                                      wanted, b->image.pixels != nullptr ? nullptr : b->image.mask,
                                      b->image.pixels != nullptr ? nullptr : b->image.alpha, false,
                                      transparent || key != -1, &made.pixels, &palette, &used_pen, 256))
    return rc;
  // A brush coming from RGB may have no palette yet. If the allocation fails, the new pens and the
  // returned palette are both released, since neither has reached the brush.
  if (b->image.palette == nullptr) {
    b->image.palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
    b->image.owns_palette = true;
    if (b->image.palette == nullptr) {
      img_free(&made);
      os_free(palette);
      return ERR_MEM;
    }
  }
  std::memcpy(b->image.palette, palette, 256 * sizeof(uint32_t));
  os_free(palette);
  brush_store_set(b, &made, b->image.width, b->image.height);
  b->transparent = used_pen >= 0 ? static_cast<uint32_t>(used_pen) : BRUSH_NO_TRANSPARENT;
  // The count went in by address, so the depth follows what the call left there: 17 colours need
  // depth 5.
  b->image.depth = depth_for_colours(colours);
  return 0;
}

int32_t brush_cmd_remap_brush(qvVmState *L) {
  rt_check_args(L, 2, 3);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const qvObjectRef palette_ref = rt_arg_object_ref(L, 2);
  int32_t dither = 1;
  if (vm_get_top(L) >= 3 && vm_type_of(L, 3) == VM_TTABLE) rt_get_option_int(L, 3, "dither", &dither);
  qvBrush *b = nullptr;
  if (int32_t rc = brush_for_change(ref, BRUSH_CHANGE, &b)) return rc;
  uint32_t colours[256] = {};
  qvPaletteFetch fetched{};
  fetched.transparentpen = -1;
  // The palette is looked up before any pixel is converted, so a failure leaves the brush's pens
  // and colours as they were.
  if (int32_t rc = disp_palette_fetch(palette_ref, colours, -1, false, &fetched)) return rc;
  int32_t count = 1 << fetched.depth;
  qvImage made{};
  uint32_t *palette = nullptr;
  int32_t used_pen = -1;
  const bool transparent =
      b->image.pixels != nullptr ? has_transparent_pen(b) : b->image.mask != nullptr || b->image.alpha != nullptr;
  // Here the palette is given rather than computed: the pens are matched to the fetched colours,
  // and the transparent pen comes from that palette instead of the brush.
  if (int32_t rc = gfx_quantize_image(b->image.pixels != nullptr ? nullptr : b->image.rgb, b->image.pixels,
                                      b->image.palette, transparent_pen(b), nullptr, 0, b->image.width, b->image.height,
                                      &count, dither != 0, 0xFFFFFFFFu, colours, fetched.transparentpen,
                                      b->image.pixels != nullptr ? nullptr : b->image.mask,
                                      b->image.pixels != nullptr ? nullptr : b->image.alpha, true, transparent,
                                      &made.pixels, &palette, &used_pen, 256))
    return rc;
  // The returned palette is not needed, because the brush takes the fetched colours themselves.
  os_free(palette);
  if (b->image.palette == nullptr) {
    b->image.palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
    b->image.owns_palette = true;
    if (b->image.palette == nullptr) {
      img_free(&made);
      return ERR_MEM;
    }
  }
  std::memcpy(b->image.palette, colours, sizeof colours);
  brush_store_set(b, &made, b->image.width, b->image.height);
  b->transparent = used_pen >= 0 ? static_cast<uint32_t>(used_pen) : BRUSH_NO_TRANSPARENT;
  // The fetched palette's own depth is kept, even if the picture uses few of its pens.
  b->image.depth = fetched.depth;
  return 0;
}

int32_t brush_cmd_remove_brush_palette(qvVmState *L) {
  rt_check_args(L, 1, 2);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const int32_t kind = rt_opt_int(L, 2, kKindMask);
  qvBrush *b = nullptr;
  if (int32_t rc = brush_for_change(ref, BRUSH_CHANGE, &b)) return rc;
  if (b->image.pixels == nullptr) return ERR_NEEDPALETTEIMAGE;
  qvImage made{};
  // The conversion still needs the brush's palette and transparent pen, so both are dropped only
  // after it succeeds.
  if (int32_t rc = gfx_palette_to_rgb(b->image, 0, 0, b->image.width, b->image.height, transparent_pen(b),
                                      kind == kKindMask, &made))
    return rc;
  std::free(b->image.palette);
  b->image.palette = nullptr;
  b->image.owns_palette = false;
  img_free(&b->palette_view);
  b->transparent = BRUSH_NO_TRANSPARENT;
  brush_store_set(b, &made, b->image.width, b->image.height);
  return 0;
}
