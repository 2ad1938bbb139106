// Clip regions cut to the quadrant and carried through a transform.
#include "gfx/store/clip_transform.h"

#include <gtest/gtest.h>

#include <memory>

#include "gfx/store/gfx_formats.h"

namespace {

struct RegionFree {
  void operator()(qvClipRegion *r) const { gfx_free_transformed_region(r); }
};
using OwnedRegion = std::unique_ptr<qvClipRegion, RegionFree>;

bool bit(qvBitmap *mask, int x, int y) {
  qvScopedPlane p(mask, false);
  return gfx_mask_bit(p.data + static_cast<ptrdiff_t>(y) * p.row_bytes, x);
}

// A mask whose set bits are the columns with (x % 3 == 0).
qvBitmap *striped(int w, int h) {
  qvBitmap *m = bmp_alloc_mask(nullptr, w, h, 1, nullptr, 0);
  qvScopedPlane p(m, true);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 3) p.data[y * p.row_bytes + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
  return m;
}

TEST(ClipCrop, CutsTheMaskToTheVisibleColumns) {
  qvBitmap *mask = striped(30, 20);
  int32_t x = -10, y = 5, w = 30, h = 20;
  qvBitmap *m = mask;
  ASSERT_EQ(gfx_crop_region(&x, &y, &w, &h, &m, false, false), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 5);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 20);
  ASSERT_NE(m, mask);
  for (int c = 0; c < 20; ++c) EXPECT_EQ(bit(m, c, 7), (c + 10) % 3 == 0) << c;
  bmp_free_mask(m);
  // Uncut: kept, or copied when asked.
  x = 0, y = 0, w = 30, h = 20, m = mask;
  ASSERT_EQ(gfx_crop_region(&x, &y, &w, &h, &m, false, false), 0);
  EXPECT_EQ(m, mask);
  ASSERT_EQ(gfx_crop_region(&x, &y, &w, &h, &m, true, false), 0);
  ASSERT_NE(m, mask);
  EXPECT_TRUE(bit(m, 3, 0));
  EXPECT_FALSE(bit(m, 4, 0));
  bmp_free_mask(m);
  bmp_free_mask(mask);
}

TEST(ClipTransform, PureScaleKeepsARectangle) {
  qvClipRegion r{};
  r.x = 10, r.y = 10, r.width = 20, r.height = 20;
  OwnedRegion t(gfx_clip_region_transform(&r, qvTransform{2, 0, 0, 2}, 0, 0, 1, 1));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->transformed, 1);
  EXPECT_EQ(t->mask, nullptr);
  EXPECT_EQ(t->x, 20);
  EXPECT_EQ(t->y, 20);
  EXPECT_EQ(t->width, 40);
  EXPECT_EQ(t->height, 40);
  // The same through the display's scale alone.
  OwnedRegion d(gfx_clip_region_transform(&r, qvTransform{1, 0, 0, 1}, 0, 0, 2, 2));
  EXPECT_EQ(d->x, 20);
  EXPECT_EQ(d->width, 40);
  // About a point: it stays where it is.
  OwnedRegion o(gfx_clip_region_transform(&r, qvTransform{2, 0, 0, 2}, 10, 10, 1, 1));
  EXPECT_EQ(o->x, 10);
  EXPECT_EQ(o->width, 40);
}

TEST(ClipTransform, QuarterTurnGivesThePolygonMask) {
  // A 40 x 10 band turned by 90 degrees about its top-left corner.
  qvClipRegion r{};
  r.x = 100, r.y = 100, r.width = 40, r.height = 10;
  OwnedRegion t(gfx_clip_region_transform(&r, qvTransform{0, 1, -1, 0}, 100, 100, 1, 1));
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->mask, nullptr);
  EXPECT_EQ(t->x, 90);
  EXPECT_EQ(t->y, 100);
  EXPECT_EQ(t->width, 10);
  EXPECT_EQ(t->height, 40);
  EXPECT_TRUE(bit(t->mask, 0, 0));
  EXPECT_TRUE(bit(t->mask, 9, 39));
  // 45 degrees: the corners of the bounding box stay clear.
  const double c = 0.70710678118654752;
  OwnedRegion d(gfx_clip_region_transform(&r, qvTransform{c, c, -c, c}, 120, 105, 1, 1));
  ASSERT_NE(d->mask, nullptr);
  EXPECT_FALSE(bit(d->mask, 0, 0));
  EXPECT_FALSE(bit(d->mask, d->width - 1, 0));
  EXPECT_TRUE(bit(d->mask, d->width / 2, d->height / 2));
}

TEST(ClipTransform, MaskedRegionsCarryTheirShapeAndSingularMatricesShowNothing) {
  qvClipRegion r{};
  r.x = 0, r.y = 0, r.width = 30, r.height = 4;
  r.mask = striped(30, 4);
  OwnedRegion t(gfx_clip_region_transform(&r, qvTransform{2, 0, 0, 1}, 0, 0, 1, 1));
  ASSERT_NE(t->mask, nullptr);
  EXPECT_EQ(t->width, 60);
  for (int c = 0; c < 60; ++c) EXPECT_EQ(bit(t->mask, c, 1), (c / 2) % 3 == 0) << c;
  // Mirrored to the left of 0: cut to the quadrant.
  OwnedRegion m(gfx_clip_region_transform(&r, qvTransform{-1, 0, 0, 1}, 10, 0, 1, 1));
  EXPECT_EQ(m->x, 0);
  EXPECT_EQ(m->width, 20);
  EXPECT_TRUE(bit(m->mask, 20 - 1, 0));  // the old column 0 at x 19
  OwnedRegion z(gfx_clip_region_transform(&r, qvTransform{0, 0, 0, 1}, 0, 0, 1, 1));
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->width, 0);
  EXPECT_EQ(z->mask, nullptr);
  bmp_free_mask(r.mask);
}

}  // namespace
