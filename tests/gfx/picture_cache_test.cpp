// The picture cache: lookups by name ignoring case, the alpha channel that
// must be there when asked for, and copies that the caller may free
// without touching the entry (ASan watches the frees).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "gfx/store/bitmap.h"
#include "media/pictures/picture_cache.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"

namespace {

// Gives -1 when the plane cannot be locked, a value no alpha byte can have, so a failed lock is
// not mistaken for alpha 0.
int alpha_at(qvBitmap *alpha, int x, int y) {
  qvScopedPlane plane(alpha, false);
  return plane ? plane.data[y * plane.row_bytes + x] : -1;
}

class PictureCache : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = plugin_image_new(4, 3);
    ASSERT_NE(source_, nullptr);
    alpha_ = bmp_alloc_alpha(4, 3, 1, nullptr, 0);
    ASSERT_NE(alpha_, nullptr);
    {
      qvScopedPlane plane(alpha_, true);
      ASSERT_TRUE(plane);
      // Row 2, column 3 is the last pixel of the 4 by 3 plane, so a copy that stops early or steps
      // its rows wrongly can lose this 200.
      plane.data[plane.row_bytes * 2 + 3] = 200;
    }
    for (int i = 0; i < 256; i++) palette_[i] = 0xFF000000u | static_cast<uint32_t>(i);
  }
  // The cache is emptied first, so its entries give up their references while the fixture still
  // holds its own.
  void TearDown() override {
    gfx_cache_free_all();
    bmp_free_alpha(alpha_);
    plugin_image_release(source_);
  }
  // The source, alpha, palette and cycle pointers are borrowed from the fixture. Do not pass this
  // result to release(): it would hand the member array cycle_ to std::free.
  qvCachedPicture picture(bool with_alpha) {
    qvCachedPicture p{};
    p.image.width = 4;
    p.image.height = 3;
    p.pitch = 4;
    p.pen = 5;
    p.image.depth = 8;
    p.loader = 0x1234;
    p.source = source_;
    p.image.alpha = with_alpha ? alpha_ : nullptr;
    p.image.palette = palette_;
    p.cycle = cycle_;
    p.cycle_count = 2;
    return p;
  }
  // Meant for pictures filled in by a lookup: it gives back the reference the lookup took and
  // frees the copies. When no cycles were asked for, cycle is null, which std::free ignores.
  static void release(qvCachedPicture &p) {
    plugin_image_release(p.source);
    img_free(&p.image);
    std::free(p.cycle);
  }

  qvImageSource *source_ = nullptr;
  qvBitmap *alpha_ = nullptr;
  uint32_t palette_[256];
  uint8_t cycle_[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
};

TEST_F(PictureCache, LookupByNameIgnoringCaseHandsOutCopies) {
  ASSERT_EQ(gfx_cache_add("Pics/Logo.TIMG", picture(true)), 0);
  EXPECT_EQ(source_->references, 2);
  qvCachedPicture got{};
  ASSERT_EQ(gfx_cache_lookup("pics/logo.timg", true, true, &got), 0);
  EXPECT_EQ(got.source, source_);
  // One reference is the fixture's, one the entry's and one belongs to got until release(got).
  EXPECT_EQ(source_->references, 3);
  EXPECT_EQ(got.pitch, 4);
  EXPECT_EQ(got.pen, 5);
  EXPECT_EQ(got.loader, 0x1234u);
  ASSERT_NE(got.image.alpha, nullptr);
  EXPECT_NE(got.image.alpha, alpha_);
  EXPECT_EQ(alpha_at(got.image.alpha, 3, 2), 200);
  ASSERT_NE(got.image.palette, nullptr);
  EXPECT_NE(got.image.palette, palette_);
  EXPECT_EQ(got.image.palette[7], palette_[7]);
  EXPECT_TRUE(got.image.owns_palette);  // the taker's to free with the image
  EXPECT_EQ(got.image.width, 4);
  EXPECT_EQ(got.image.depth, 8);
  ASSERT_EQ(got.cycle_count, 2);
  EXPECT_EQ(std::memcmp(got.cycle, cycle_, 12), 0);
  release(got);

  // The entry's own copies survived the caller's frees.
  qvCachedPicture again{};
  ASSERT_EQ(gfx_cache_lookup("PICS/LOGO.timg", true, false, &again), 0);
  EXPECT_EQ(again.cycle, nullptr);
  EXPECT_EQ(again.cycle_count, 0);
  EXPECT_EQ(alpha_at(again.image.alpha, 3, 2), 200);
  release(again);
}

TEST_F(PictureCache, KeepsOnlyTheAlphaChannelAndPaletteOfTheImage) {
  // The colours are the source's: planes the caller still owns and frees
  // are neither kept nor handed out again.
  qvCachedPicture p = picture(true);
  p.image.rgb = bmp_alloc_rgb(4, 3, 0, nullptr);
  ASSERT_NE(p.image.rgb, nullptr);
  ASSERT_EQ(gfx_cache_add("rgb", p), 0);
  // Only the colour plane is freed here; the other pointers in p are the fixture's, so p does not
  // go through release().
  bmp_free_rgb(p.image.rgb);
  qvCachedPicture got{};
  ASSERT_EQ(gfx_cache_lookup("rgb", true, false, &got), 0);
  EXPECT_EQ(got.image.rgb, nullptr);
  EXPECT_NE(got.image.alpha, nullptr);
  release(got);
}

TEST_F(PictureCache, MissesAndAlphaThatIsNotThere) {
  ASSERT_EQ(gfx_cache_add("plain", picture(false)), 0);
  qvCachedPicture got{};
  EXPECT_EQ(gfx_cache_lookup("other", false, false, &got), ERR_CACHEERROR);
  EXPECT_EQ(gfx_cache_lookup("plain", true, false, &got), ERR_CACHEERROR);
  // Neither failed lookup took a reference: these two are the fixture's and the entry's.
  EXPECT_EQ(source_->references, 2);
  ASSERT_EQ(gfx_cache_lookup("plain", false, false, &got), 0);
  EXPECT_EQ(got.image.alpha, nullptr);
  release(got);
}

TEST_F(PictureCache, SecondAddAppendsAndFreeAllEmpties) {
  ASSERT_EQ(gfx_cache_add("same", picture(false)), 0);
  // This entry matches "same" too and has alpha, so the failing lookup below shows that the search
  // does not go on past the first match.
  ASSERT_EQ(gfx_cache_add("SAME", picture(true)), 0);
  EXPECT_EQ(gfx_cache_count(), 2);
  qvCachedPicture got{};
  // The first entry answers: it has no alpha channel.
  EXPECT_EQ(gfx_cache_lookup("same", true, false, &got), ERR_CACHEERROR);
  gfx_cache_free_all();
  EXPECT_EQ(gfx_cache_count(), 0);
  // Each entry held a reference of its own, so the count falls from 3 to the fixture's 1.
  EXPECT_EQ(source_->references, 1);
  EXPECT_EQ(gfx_cache_lookup("same", false, false, &got), ERR_CACHEERROR);
}

}  // namespace
