// Collision tests: rows of solid bits built per object, ANDed word-wise.
#include "libs/layers/layer_collision.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/window/display.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/clip_region.h"
#include "gfx/store/gfx_formats.h"
#include "quorvanta/error_codes.h"

namespace {

// Decides whether two placed objects share a pixel that is solid in both. A layer is first turned
// into a qvCollisionObject; layer_pixel_collision then rejects pairs whose rectangles miss, cuts
// the shared area to the planes and locks them. Each object yields one row of solid bits per
// screen line, and the rows are ANDed until two meet. A transparent pen takes the place of the
// alpha channel, while a mask and a shaped clip region apply on top of either.
bool pens_tested(const qvImage &image) { return image.pixels != nullptr && image.has_transparent_pen; }

// False means solid all over its rectangle. A clip region without a mask is no test, since
// layer_collision_object has already cut the rectangle to it.
bool has_tests(const qvCollisionObject &o) {
  const qvImage &i = o.image;
  return i.mask != nullptr || i.alpha != nullptr || pens_tested(i) || (o.clip != nullptr && o.clip->mask != nullptr);
}

// Cuts [x0, x1) x [y0, y1) to where the plane has pixels, for a plane read
// from (sx, sy) at screen (ox, oy).
void cut_to_plane(const qvBitmap *plane, int32_t ox, int32_t oy, int32_t sx, int32_t sy, int32_t *x0, int32_t *y0,
                  int32_t *x1, int32_t *y1) {
  // A missing plane sets no limit. Otherwise ox - sx is the screen column of the plane's column 0:
  // a plane 10 wide read from sx 4 at ox 100 covers columns 96 to 105.
  if (plane == nullptr) return;
  *x0 = std::max(*x0, ox - sx);
  *y0 = std::max(*y0, oy - sy);
  *x1 = std::min(*x1, ox - sx + plane->width);
  *y1 = std::min(*y1, oy - sy + plane->height);
}

// Copies `count` mask bits from bit `first` of `row` (of `row_bytes`) into
// `out` from bit 0, most significant first.
void copy_bits(const uint8_t *row, int32_t row_bytes, int32_t first, int32_t count, uint8_t *out) {
  // Bits 11 to 20 (first 11, count 10) start in byte 1 with a shift of 3 and fill 2 output bytes.
  // Whole bytes are written, so bits after `count` may be set; rows_meet masks them off.
  const int32_t byte = first >> 3, shift = first & 7, bytes = (count + 7) >> 3;
  if (shift == 0) {
    std::memcpy(out, row + byte, static_cast<size_t>(bytes));
    return;
  }
  for (int32_t i = 0; i < bytes; ++i) {
    const uint8_t hi = row[byte + i];
    // The last output byte can need a source byte past the row's end; zero stands in so the read
    // stays inside the row.
    const uint8_t lo = byte + i + 1 < row_bytes ? row[byte + i + 1] : 0;
    out[i] = static_cast<uint8_t>((hi << shift) | (lo >> (8 - shift)));
  }
}

// One locked object: its planes and the bit row it makes.
struct qvLockedObject {
  const qvCollisionObject &o;
  qvScopedPlane mask, alpha, pixels, clip;
  std::vector<uint8_t> row, scratch;
  // With a pen to test the alpha plane is not locked, as build would not read it; without one the
  // colour pixels are not locked.
  explicit qvLockedObject(const qvCollisionObject &object)
      : o(object),
        mask(object.image.mask, false),
        alpha(pens_tested(object.image) ? nullptr : object.image.alpha, false),
        pixels(pens_tested(object.image) ? object.image.pixels : nullptr, false),
        clip(object.clip != nullptr ? object.clip->mask : nullptr, false) {}
  // Only a plane the object has and the test reads can fail here; the unlocked ones do not count.
  bool ok() const {
    return (o.image.mask == nullptr || mask) && (!uses_alpha() || alpha) && (!uses_pens() || pixels) &&
           (o.clip == nullptr || o.clip->mask == nullptr || clip);
  }
  bool uses_pens() const { return pens_tested(o.image); }
  bool uses_alpha() const { return !uses_pens() && o.image.alpha != nullptr; }
  // The first row of a lone mask read from a byte boundary, else NULL.
  const uint8_t *direct_row(int32_t y, int32_t x0) const {
    // Screen position to plane position: an object at x 100 with src_x 8 gives sx 24 for x0 116,
    // which is byte 3 of the row.
    const int32_t sx = o.src_x + (x0 - o.x), sy = o.src_y + (y - o.y);
    // A second plane would have to be ANDed in and an sx off a byte boundary would need shifting,
    // so both cases go through build.
    if (!mask || uses_pens() || uses_alpha() || clip || (sx & 7) != 0) return nullptr;
    return mask.data + static_cast<size_t>(sy) * mask.row_bytes + (sx >> 3);
  }
  // Must run before build, with the same width: build writes into these buffers without growing
  // them.
  void prepare(int32_t width) {
    const size_t bytes = static_cast<size_t>((width + 7) >> 3);
    row.assign(bytes + 8, 0);
    scratch.assign(bytes + 8, 0);
  }
  // The solid bits of screen row y, columns [x0, x0 + width), most
  // significant first. A lone mask read on a byte boundary is used in place.
  const uint8_t *build(int32_t y, int32_t x0, int32_t width) {
    const size_t bytes = static_cast<size_t>((width + 7) >> 3);
    const int32_t sx = o.src_x + (x0 - o.x), sy = o.src_y + (y - o.y);
    const bool lone_mask = mask && !uses_pens() && !uses_alpha() && !clip;
    if (lone_mask && (sx & 7) == 0) return mask.data + static_cast<size_t>(sy) * mask.row_bytes + (sx >> 3);
    // Starts with every pixel solid and lets each plane clear bits, so an object without planes
    // stays solid throughout. The result lives in `row` and is overwritten by the next build of
    // this object.
    std::fill(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(bytes), 0xFF);
    if (mask) {
      copy_bits(mask.data + static_cast<size_t>(sy) * mask.row_bytes, mask.row_bytes, sx, width, scratch.data());
      and_scratch(bytes);
    }
    if (uses_pens() || uses_alpha()) {
      const uint8_t *src = (uses_pens() ? pixels.data + static_cast<size_t>(sy) * pixels.row_bytes
                                        : alpha.data + static_cast<size_t>(sy) * alpha.row_bytes) +
                           sx;
      const uint8_t pen = o.image.transparent_pen;
      const bool pens_test = uses_pens();
      for (size_t i = 0; i < bytes; ++i) {
        uint8_t bits = 0;
        // The last byte may cover fewer than 8 pixels: with width 10 the second byte has n = 2, so
        // no pixel beyond the shared area is read.
        const int32_t n = std::min<int32_t>(8, width - static_cast<int32_t>(i * 8));
        for (int32_t k = 0; k < n; ++k) {
          const uint8_t v = src[i * 8 + static_cast<size_t>(k)];
          // For a pen a pixel is solid when its index differs from it; for alpha any value but 0
          // is solid, even 1.
          if (pens_test ? v != pen : v != 0) bits |= static_cast<uint8_t>(0x80 >> k);
        }
        scratch[i] = bits;
      }
      and_scratch(bytes);
    }
    if (clip) {
      // The region's mask is placed by the region itself, so neither the object's position nor its
      // source offset enters here.
      const int32_t cx = x0 - o.clip->x, cy = y - o.clip->y;
      copy_bits(clip.data + static_cast<size_t>(cy) * clip.row_bytes, clip.row_bytes, cx, width, scratch.data());
      and_scratch(bytes);
    }
    return row.data();
  }
  void and_scratch(size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) row[i] &= scratch[i];
  }
};

// Whether two bit rows of `width` bits share a set bit.
bool rows_meet(const uint8_t *a, const uint8_t *b, int32_t width) {
  // Width 77 gives whole = 9: one step of 8 bytes, one single byte, then 5 leftover bits tested
  // with the tail mask 0xF8.
  const int32_t whole = width >> 3;
  int32_t i = 0;
  for (; i + 8 <= whole; i += 8) {
    uint64_t wa = 0, wb = 0;
    // memcpy allows rows at any address. Byte order does not matter, as the AND is only compared
    // with zero.
    std::memcpy(&wa, a + i, 8);
    std::memcpy(&wb, b + i, 8);
    if ((wa & wb) != 0) return true;
  }
  for (; i < whole; ++i)
    if ((a[i] & b[i]) != 0) return true;
  if ((width & 7) != 0) {
    const auto tail = static_cast<uint8_t>(0xFF << (8 - (width & 7)));
    if ((a[whole] & b[whole] & tail) != 0) return true;
  }
  return false;
}

}  // namespace

// The strict comparisons keep neighbours apart: a box at x 0 of width 10 ends where one at x 10
// begins, and 10 < 0 + 10 is false.
bool layer_rects_collide(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2, int32_t w2,
                         int32_t h2) {
  return y2 < y1 + h1 && y1 < y2 + h2 && x2 < x1 + w1 && x1 < x2 + w2;
}

int32_t layer_pixel_collision(const qvCollisionObject &a, const qvCollisionObject &b) {
  if (!layer_rects_collide(a.x, a.y, a.width, a.height, b.x, b.y, b.width, b.height)) return 0;
  // Two objects solid throughout meet as soon as their rectangles do, so no plane is locked.
  if (!has_tests(a) && !has_tests(b)) return 1;
  int32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  int32_t x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  // Pixels outside a plane are no pixels of the object.
  for (const qvCollisionObject *o : {&a, &b}) {
    // This cut is what keeps reads in bounds: direct_row and build index the planes without checks
    // of their own. Planes that are not tested limit the area too.
    for (const qvBitmap *plane : {o->image.mask, o->image.alpha, o->image.pixels})
      cut_to_plane(plane, o->x, o->y, o->src_x, o->src_y, &x0, &y0, &x1, &y1);
    if (o->clip != nullptr && o->clip->mask != nullptr)
      cut_to_plane(o->clip->mask, o->clip->x, o->clip->y, 0, 0, &x0, &y0, &x1, &y1);
  }
  if (x0 >= x1 || y0 >= y1) return 0;
  qvLockedObject la(a), lb(b);
  if (!la.ok() || !lb.ok()) return 0;
  const int32_t width = x1 - x0;
  // The in-place loop needs both rows direct. If only one is, build still returns that mask in
  // place and makes the other row.
  const uint8_t *ra = la.direct_row(y0, x0), *rb = lb.direct_row(y0, x0);
  if (ra != nullptr && rb != nullptr) {
    // Two masks read on byte boundaries: their rows are ANDed in place.
    for (int32_t y = y0; y < y1; ++y, ra += la.mask.row_bytes, rb += lb.mask.row_bytes)
      if (rows_meet(ra, rb, width)) return 1;
    return 0;
  }
  la.prepare(width);
  lb.prepare(width);
  for (int32_t y = y0; y < y1; ++y)
    if (rows_meet(la.build(y, x0, width), lb.build(y, x0, width), width)) return 1;
  return 0;
}

int32_t layer_collision_object(qvVmState *L, qvLayer *layer, qvCollisionObject *out) {
  if (layer->type == LAYER_NOOBJECT) return ERR_WRONGUSAGE;
  qvLayerExtra *p = layer->shown;
  qvLayerImageSet images{};
  // A failure leaves `out` unwritten, so callers must check the code before using the object.
  if (int32_t rc = layer_get_images(L, layer, p, -1, LAYER_IMAGES_FILTERED | LAYER_IMAGES_TRANSFORMED, &images))
    return rc;
  const qvImage &s = images.image;
  *out = qvCollisionObject{p->left, p->top, p->draw_width, p->draw_height, s, 0, 0, nullptr};
  // As the compositor reads them: parts from their offset, unless the
  // filtered copy was already cut to the part.
  const bool part = layer_kind_has(layer->type, LAYER_TRAIT_PART_OFFSET);
  if (part && !images.filtered) {
    out->src_x = p->partx;
    out->src_y = p->party;
  }
  if (const qvClipRegion *clip = p->clipregion; clip != nullptr) {
    int32_t x = out->x, y = out->y, w = out->width, h = out->height;
    layer_clip_rect(clip->x, clip->y, clip->width, clip->height, &x, &y, &w, &h);
    // What the clip takes off the left and top must also be skipped in the planes: if x moves from
    // 50 to 60, src_x grows by 10.
    out->src_x += x - out->x;
    out->src_y += y - out->y;
    out->x = x, out->y = y, out->width = w, out->height = h;
    out->clip = clip;
  }
  return 0;
}

bool layer_point_hits(qvVmState *L, qvLayer *layer, int32_t x, int32_t y, bool pixel_exact) {
  qvCollisionObject o{};
  if (layer_collision_object(L, layer, &o) != 0) return false;
  // Dropping the image makes the layer solid, but o.clip stays, so a shaped region is still tested
  // at the point.
  if (!pixel_exact) o.image = qvImage{};
  const qvCollisionObject point{x, y, 1, 1, qvImage{}, 0, 0, nullptr};
  return layer_pixel_collision(o, point) != 0;
}
