// The commands that add, remove, convert and invert a brush's mask or
// alpha channel.
#include "display/window/display_object.h"
#include "gfx/filters/colour_filters.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/masks.h"
#include "libs/brush/brush.h"
#include "libs/brush/brush_commands.h"
#include "libs/brush/brush_edit.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"
#include "vm/vm_number.h"

namespace {

// The kinds that brush_cmd_change_brush_transparency accepts as its second argument; it refuses
// other values.
constexpr int32_t kKindNone = -1;
constexpr int32_t kKindMask = 28;
constexpr int32_t kKindAlpha = 30;

// The commands below all fetch their first argument through this, so they share one set of checks
// and errors.
int32_t rgb_brush(qvVmState *L, qvBrush **out) {
  return brush_for_change(rt_arg_object_ref(L, 1), BRUSH_CHANGE_RGB, out);
}

// The mask and the transparent colour go together: a colour left behind would claim a transparency
// that the brush no longer has.
void drop_mask(qvBrush *b) {
  bmp_free_mask(b->image.mask);
  b->image.mask = nullptr;
  b->transparent = BRUSH_NO_TRANSPARENT;
}

void drop_alpha(qvBrush *b) {
  bmp_free_alpha(b->image.alpha);
  b->image.alpha = nullptr;
}

// Inverts every byte of the plane's rows.
int32_t invert_plane(qvBitmap *plane, int32_t height) {
  // This is how the two invert commands report a brush that has no mask or no alpha channel.
  if (plane == nullptr) return ERR_WRONGUSAGE;
  qvScopedPlane p(plane, true);
  if (!p) return ERR_LOCKBMAP;
  // Whole rows are inverted, padding included, so the width is not needed. In a mask each byte
  // covers eight pixels, and flipping its bits swaps visible and invisible.
  gfx_invert_bytes(p.data, height, p.row_bytes);
  return 0;
}

// A mask visible exactly where the alpha channel is 255 (everywhere
// without one).
qvBitmap *mask_from_alpha(qvBrush *b) {
  // The loop below only sets bits and never clears any, so it relies on the mask starting out with
  // none set.
  qvBitmap *mask = bmp_alloc_mask(b->image.rgb, b->image.width, b->image.height, 1, nullptr, 0);
  if (mask == nullptr) return nullptr;
  if (b->image.alpha == nullptr) {
    bmp_mask_fill_rect(mask, 0, 0, b->image.width, b->image.height, MASKVISIBLE);
    return mask;
  }
  qvScopedPlane in(b->image.alpha, false), out(mask, true);
  if (!in || !out) {
    bmp_free_mask(mask);
    return nullptr;
  }
  for (int y = 0; y < b->image.height; ++y) {
    const uint8_t *a = in.data + static_cast<ptrdiff_t>(y) * in.row_bytes;
    uint8_t *m = out.data + static_cast<ptrdiff_t>(y) * out.row_bytes;
    // The leftmost pixel is the highest bit of its byte: x = 10 is byte 1, bit 0x80 >> 2 = 0x20.
    // An alpha of 254 already counts as invisible.
    for (int x = 0; x < b->image.width; ++x)
      if (a[x] == 255) m[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  return mask;
}

}  // namespace

int32_t brush_cmd_delete_mask(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvBrush *b = nullptr;
  if (int32_t rc = rgb_brush(L, &b)) return rc;
  drop_mask(b);
  return 0;
}

int32_t brush_cmd_delete_alpha_channel(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvBrush *b = nullptr;
  if (int32_t rc = rgb_brush(L, &b)) return rc;
  drop_alpha(b);
  return 0;
}

int32_t brush_cmd_invert_mask(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvBrush *b = nullptr;
  if (int32_t rc = rgb_brush(L, &b)) return rc;
  return invert_plane(b->image.mask, b->image.height);
}

int32_t brush_cmd_invert_alpha_channel(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvBrush *b = nullptr;
  if (int32_t rc = rgb_brush(L, &b)) return rc;
  return invert_plane(b->image.alpha, b->image.height);
}

int32_t brush_cmd_set_brush_transparency(qvVmState *L) {
  rt_check_args(L, 2, 2);
  // Read as 64 bits so that -1, which means no transparency, stays distinct from 0xFFFFFFFF, which
  // is white once the top byte is removed.
  const int64_t colour = rt_arg_int64(L, 2);
  qvBrush *b = nullptr;
  if (int32_t rc = rgb_brush(L, &b)) return rc;
  qvBitmap *mask = nullptr;
  if (colour != -1) {
    // The new mask is made before the old data is dropped, so a failure leaves the brush as it
    // was.
    mask = gfx_mask_from_key_color(b->image.rgb, b->image.width, b->image.height,
                                   static_cast<uint32_t>(colour) & 0xFFFFFFu);
    if (mask == nullptr) return ERR_MEM;
  }
  drop_mask(b);
  drop_alpha(b);
  b->image.mask = mask;
  // Set after drop_mask, which resets this field.
  b->transparent = colour == -1 ? BRUSH_NO_TRANSPARENT : static_cast<uint32_t>(colour) & 0xFFFFFFu;
  return 0;
}

// Converts between no transparency, a mask and an alpha channel. Asking for a kind the brush
// already has changes nothing.
int32_t brush_cmd_change_brush_transparency(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const int32_t kind = rt_arg_int(L, 2);
  if (kind != kKindNone && kind != kKindMask && kind != kKindAlpha) return ERR_WRONGUSAGE;
  qvBrush *b = nullptr;
  if (int32_t rc = rgb_brush(L, &b)) return rc;
  if (kind == kKindNone) {
    drop_mask(b);
    drop_alpha(b);
  } else if (kind == kKindMask && b->image.mask == nullptr) {
    // The mask is derived from the alpha channel, so that channel can be dropped only afterwards.
    qvBitmap *mask = mask_from_alpha(b);
    if (mask == nullptr) return ERR_ALLOCMASK;
    drop_alpha(b);
    b->image.mask = mask;
    b->transparent = BRUSH_MASK_COLOR;
  } else if (kind == kKindAlpha && b->image.alpha == nullptr) {
    // Noted before the call, which gets the address of the mask pointer and may change it.
    const bool had_mask = b->image.mask != nullptr;
    if (int32_t rc = brush_ensure_alpha_channel(&b->image.alpha, &b->image.mask, b->image.width, b->image.height, 255))
      return rc;
    if (had_mask) b->transparent = BRUSH_NO_TRANSPARENT;
  }
  return 0;
}

int32_t brush_cmd_reduce_alpha_channel(qvVmState *L) {
  rt_check_args(L, 2, 2);
  // The level is a number or a percentage of 255.
  const double level = rt_arg_number_or_percent(L, 2, 255, 0, nullptr);
  qvBrush *b = nullptr;
  if (int32_t rc = rgb_brush(L, &b)) return rc;
  if (level < 0 || level > 255 || b->image.alpha == nullptr) return ERR_WRONGUSAGE;
  // Source and target are the same channel, so it is scaled in place.
  bmp_scale_alpha(b->image.alpha, b->image.alpha, b->image.height, vm_double_to_int32(level));
  return 0;
}
