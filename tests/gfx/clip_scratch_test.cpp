// The clip scratch plane: made at its first size, grown only when a draw
// needs more, reused between draws and freed at shutdown.
#include <gtest/gtest.h>

#include "gfx/store/clip_region.h"
#include "gfx/store/gfx_state.h"

namespace {

TEST(ClipScratch, GrowsOnlyAndIsFreedAtShutdown) {
  const qvClipScratch &s = gfx_state().clip_scratch;
  ASSERT_EQ(gfx_clip_scratch_create(), 0);
  EXPECT_EQ(s.capacity, GFX_CLIP_SCRATCH_START);
  const uint8_t *first = s.plane.data;
  qvBitmap *small = gfx_clip_scratch_plane(BMP_KIND_ALPHA, 100, 100, 100);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(s.plane.data, first);  // fits: no new buffer
  EXPECT_EQ(small->kind, BMP_KIND_ALPHA);
  EXPECT_EQ(small->width, 100);
  qvBitmap *large = gfx_clip_scratch_plane(BMP_KIND_MASK, 4000, 1000, 500);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(s.capacity, 500000u);
  EXPECT_EQ(large->kind, BMP_KIND_MASK);
  ASSERT_NE(gfx_clip_scratch_plane(BMP_KIND_ALPHA, 10, 10, 12), nullptr);
  EXPECT_EQ(s.capacity, 500000u);  // never shrinks
  EXPECT_EQ(gfx_clip_scratch_create(), 0);
  EXPECT_EQ(s.capacity, 500000u);
  qvScopedPlane lock(gfx_clip_scratch_plane(BMP_KIND_PALETTE, 10, 10, 12), true);
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock.row_bytes, 12);
  gfx_clip_scratch_free();
  EXPECT_EQ(s.plane.data, nullptr);
  EXPECT_EQ(s.capacity, 0u);
}

}  // namespace
