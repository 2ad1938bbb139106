// Transforms of image sets (the general kernel, the presets and the
// quarter turns), flips and opaque bounds, and the round trips that must
// give the source back bit for bit.
#include "gfx/image/image_transform.h"

#include "fake_adapter_fixture.h"
#include "gfx/image/image_scale.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/scale_kernel.h"
#include "gfx/kernels/transform_kernel.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/masks.h"
#include "platform/x11/x11_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Checks image transforms against results that can be worked out by hand, then against themselves
// and a plain reference loop. The fixture tests build numbered bitmaps, run them through transform
// into a Result that frees itself, and look at single pixels, mask bits and alpha bytes. The round
// trips feed seeded random planes through turns and flips that cancel out and compare everything
// with expect_same. The kernel tests at the end bypass images: they fill a job over raw buffers,
// run it once per implementation and compare the output bytes. The rotation presets must be set up
// before a test runs.
class ImageTransform : public FakeAdapterTest {
 protected:
  void SetUp() override {
    FakeAdapterTest::SetUp();
    gfx_init_rotation_presets();
  }
  void TearDown() override {
    gfx_free_scale_tables();
    // The driver record is global and the round trip test changes its pixel format, so it is put
    // back for the tests that follow.
    x11_driver.display_pixel_format = X11_FORMAT_NONE;
    FakeAdapterTest::TearDown();
  }
};

// The row is found first, in bytes, and the bit is then picked by column within that row.
bool bit(qvBitmap *mask, int x, int y) { return gfx_mask_bit(plane_data(mask) + y * plane_row(mask), x); }

qvTransform rotation(double angle) {
  qvTransform m;
  // Both scales are 1, so the matrix only turns; the angle is in degrees.
  gfx_make_transform(&m, 0, 0, 0, 1.0, 1.0, angle, 0);
  return m;
}

qvBitmap *numbered(int width, int height) {
  qvBitmap *bitmap = bmp_alloc_rgb(width, height, 0, nullptr);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bmp_fill_rect(bitmap, x, y, 1, 1, uint32_t(y << 8 | x));
  return bitmap;
}

// The transformed image of one call, freed at the end of the scope.
struct Result : qvImage {
  // The base is zeroed, so a Result that is never filled reaches img_free as an empty record.
  Result() : qvImage{} {}
  // A copy would hold the same plane pointers and free them a second time.
  Result(const Result &) = delete;
  Result &operator=(const Result &) = delete;
  ~Result() { img_free(this); }
};

int transform(qvBitmap *rgb, qvBitmap *mask, qvBitmap *alpha, int width, int height, const qvTransform &m, bool smooth,
              Result &r) {
  // The source record only borrows the caller's bitmaps, which the caller still frees. The start
  // is (0, 0) and the fill value 0; the planes made belong to `r`.
  return gfx_transform_image(img_of_planes(rgb, nullptr, mask, alpha), 0, 0, width, height, m, smooth, 0, nullptr, &r);
}

TEST_F(ImageTransform, TheIdentityMatrixReproducesTheSource) {
  qvBitmap *src = numbered(5, 4);
  Result r;
  ASSERT_EQ(transform(src, nullptr, nullptr, 5, 4, qvTransform{1, 0, 0, 1}, false, r), 0);
  ASSERT_EQ(r.width, 5);
  ASSERT_EQ(r.height, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(bmp_read_pixel(r.rgb, x, y, false), uint32_t(y << 8 | x));
      // The source had no mask, yet this matrix yields one, with every bit set because the whole
      // result is covered.
      EXPECT_TRUE(bit(r.mask, x, y));
    }
  bmp_free_rgb(src);
}

TEST_F(ImageTransform, QuarterTurnsPermuteThePixels) {
  qvBitmap *src = numbered(2, 3);
  Result r;
  ASSERT_EQ(transform(src, nullptr, nullptr, 2, 3, rotation(90), false, r), 0);
  ASSERT_EQ(r.width, 3);
  ASSERT_EQ(r.height, 2);
  // For this turn new (x, y) is source (1 - y, x), so (0, 0) reads (1, 0), and (2, 1) reads (0,
  // 2), which is 0x200.
  EXPECT_EQ(bmp_read_pixel(r.rgb, 0, 0, false), 0x001u);  // the source's top-right
  EXPECT_EQ(bmp_read_pixel(r.rgb, 2, 1, false), 0x200u);
  EXPECT_EQ(r.mask, nullptr);  // no mask made for a source without one
  Result back;
  // Turning the other way, new (x, y) is source (y, 2 - x), so the first pixel is (0, 2).
  ASSERT_EQ(transform(src, nullptr, nullptr, 2, 3, rotation(-90), false, back), 0);
  EXPECT_EQ(bmp_read_pixel(back.rgb, 0, 0, false), 0x200u);  // the bottom-left
  bmp_free_rgb(src);

  // A row of 40 mask bits takes 5 bytes and the turned row of 10 takes 2, so bits have to move
  // between bytes as well as rows.
  qvBitmap *wide = numbered(40, 10);
  qvBitmap *mask = bmp_alloc_mask(wide, 40, 10, 1, nullptr, 0);
  plane_data(mask)[0] = 0x80;  // (0, 0)
  Result turned;
  ASSERT_EQ(transform(wide, mask, nullptr, 40, 10, rotation(90), false, turned), 0);
  EXPECT_EQ(turned.width, 10);
  EXPECT_EQ(turned.height, 40);
  ASSERT_NE(turned.mask, nullptr);
  // Source (0, 0) lands at x = 0, y = 40 - 1 - 0 = 39, the bottom-left corner.
  EXPECT_TRUE(bit(turned.mask, 0, 39));
  EXPECT_FALSE(bit(turned.mask, 0, 0));
  bmp_free_rgb(wide);
  bmp_free_mask(mask);
}

TEST_F(ImageTransform, PresetsCopyAndFlip) {
  qvBitmap *src = numbered(4, 3);
  qvBitmap *alpha = bmp_alloc_alpha(4, 3, 1, nullptr, 0);
  plane_data(alpha)[1] = 77;  // (1, 0)
  Result same, half;
  // A full turn must act as a plain copy, with the alpha byte still at (1, 0).
  ASSERT_EQ(transform(src, nullptr, alpha, 4, 3, rotation(360), false, same), 0);
  EXPECT_EQ(bmp_read_pixel(same.rgb, 3, 2, false), 0x203u);
  EXPECT_EQ(plane_data(same.alpha)[1], 77);
  // `half` has to be made before the two flips below, since they change `src` and `alpha` in
  // place.
  ASSERT_EQ(transform(src, nullptr, alpha, 4, 3, rotation(-180), false, half), 0);
  ASSERT_EQ(gfx_flip_image(src, nullptr, alpha, 4, 3, false), 0);
  ASSERT_EQ(gfx_flip_image(src, nullptr, alpha, 4, 3, true), 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      // Flipping both ways moves (x, y) to (3 - x, 2 - y), the same as a half turn, so two
      // separate code paths check each other.
      EXPECT_EQ(bmp_read_pixel(half.rgb, x, y, false), bmp_read_pixel(src, x, y, false));
      EXPECT_EQ(plane_data(half.alpha)[y * plane_row(half.alpha) + x], plane_data(alpha)[y * plane_row(alpha) + x]);
    }
  EXPECT_EQ(bmp_read_pixel(half.rgb, 0, 0, false), 0x203u);
  // The marked byte from (1, 0) ends at (4 - 1 - 1, 3 - 1 - 0) = (2, 2).
  EXPECT_EQ(plane_data(half.alpha)[2 * plane_row(half.alpha) + 2], 77);
  bmp_free_rgb(src);
  bmp_free_alpha(alpha);
}

TEST_F(ImageTransform, OtherAnglesMarkTheTurnedRectangle) {
  qvBitmap *src = numbered(20, 20);
  Result r;
  ASSERT_EQ(transform(src, nullptr, nullptr, 20, 20, rotation(45), false, r), 0);
  ASSERT_NE(r.mask, nullptr);  // even though the source had none
  // The diagonal of the 20x20 square is 20 * 1.414 = 28.28, which gives 28.
  EXPECT_EQ(r.width, 28);
  EXPECT_TRUE(bit(r.mask, r.width / 2, r.height / 2));
  // The turned square is a diamond inside its box, so the centre is covered and the corners are
  // not.
  EXPECT_FALSE(bit(r.mask, 0, 0));
  EXPECT_FALSE(bit(r.mask, r.width - 1, r.height - 1));
  bmp_free_rgb(src);
}

TEST_F(ImageTransform, SmoothRotationNeverShowsMaskedOutColours) {
  // A white square inside a red frame that the mask hides.
  qvBitmap *src = bmp_alloc_rgb(12, 12, 0, nullptr);
  // Red has no green or blue, so even a small share of a hidden pixel in a blend would pull the
  // result below 0xFFFFFF.
  bmp_fill_rect(src, 0, 0, 12, 12, 0xFF0000);
  bmp_fill_rect(src, 2, 2, 8, 8, 0xFFFFFF);
  qvBitmap *mask = bmp_alloc_mask(src, 12, 12, 1, nullptr, 0);
  // The visible area is exactly the white square painted above, with the red frame directly
  // against its edge.
  bmp_mask_fill_rect(mask, 2, 2, 8, 8, 0);
  for (double angle : {30.0, 45.0, 100.0}) {
    Result r;
    ASSERT_EQ(transform(src, mask, nullptr, 12, 12, rotation(angle), true, r), 0);
    int visible = 0;
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) {
        if (!bit(r.mask, x, y)) continue;
        ++visible;
        EXPECT_EQ(bmp_read_pixel(r.rgb, x, y, false), 0xFFFFFFu) << angle << " (" << x << "," << y << ")";
      }
    // Without this count an empty result mask would skip every pixel and the test would pass
    // having checked nothing.
    EXPECT_GT(visible, 30) << angle;
  }
  bmp_free_rgb(src);
  bmp_free_mask(mask);
}

TEST_F(ImageTransform, CollapsingMatricesKeepOnePixelAsAllocated) {
  qvBitmap *src = numbered(1, 1);
  // Without the guard the tiny matrix would map pixel (0, 0) and set its bit.
  for (const qvTransform &m : {qvTransform{0, 0, 0, 0}, qvTransform{1e-13, 0, 0, 1}, qvTransform{1, 1, 1, 1}}) {
    Result r;
    ASSERT_EQ(transform(src, nullptr, nullptr, 1, 1, m, true, r), 0);
    // The singular {1, 1, 1, 1} still spans 2 x 2 but maps nothing either.
    const int side = m.sx == 1 ? 2 : 1;
    EXPECT_EQ(r.width, side);
    EXPECT_EQ(r.height, side);
    ASSERT_NE(r.mask, nullptr);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) EXPECT_FALSE(bit(r.mask, x, y));
  }
  // A plane keeps its fill value.
  qvBitmap *pens = bmp_alloc_palette(1, 1, 1);
  Result r;
  // No source pixel is mapped, so the 9 passed as fill value must still be in the result's plane.
  ASSERT_EQ(gfx_transform_image(img_of_planes(nullptr, pens, nullptr, nullptr), 0, 0, 1, 1, qvTransform{0, 0, 0, 0},
                                false, 9, nullptr, &r),
            0);
  EXPECT_EQ(plane_data(r.pixels)[0], 9);
  bmp_free_rgb(src);
  bmp_free_palette(pens);
}

TEST_F(ImageTransform, FlipsAndOpaqueBounds) {
  qvBitmap *mask = bmp_alloc_mask(nullptr, 10, 2, 1, nullptr, 0);
  // Byte 1 starts at column 8, so 0x40 is column 9, the last of the row. The other six bits of
  // that byte are padding.
  plane_data(mask)[1] = 0x40;  // bit 9
  ASSERT_EQ(gfx_flip_image(nullptr, mask, nullptr, 10, 2, true), 0);
  // The mirror must count from the width of 10, giving 9 - 9 = 0; reversing the full 16 bits would
  // put the pixel in column 6.
  EXPECT_TRUE(bit(mask, 0, 0));
  EXPECT_FALSE(bit(mask, 9, 0));
  int x, y, w, h;
  EXPECT_TRUE(gfx_find_opaque_bounds(mask, nullptr, 10, 2, -1, &x, &y, &w, &h));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(w, 1);
  std::memset(plane_data(mask), 0, size_t(plane_row(mask)) * 2);
  // With no bit set there is no box, and the function says so by returning false.
  EXPECT_FALSE(gfx_find_opaque_bounds(mask, nullptr, 10, 2, -1, &x, &y, &w, &h));

  qvBitmap *alpha = bmp_alloc_alpha(5, 4, 1, nullptr, 0);
  plane_data(alpha)[plane_row(alpha) * 1 + 1] = 1;
  plane_data(alpha)[plane_row(alpha) * 2 + 3] = 200;
  // With -1 as the key, any nonzero alpha counts. The bytes at (1, 1) and (3, 2) span columns 1 to
  // 3 and rows 1 to 2, so the box is 3x2.
  ASSERT_TRUE(gfx_find_opaque_bounds(nullptr, alpha, 5, 4, -1, &x, &y, &w, &h));
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  // A key of 200 makes that byte invisible and the zeros visible.
  ASSERT_TRUE(gfx_find_opaque_bounds(nullptr, alpha, 5, 4, 200, &x, &y, &w, &h));
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 4);
  // With neither a mask nor an alpha channel the whole rectangle counts as opaque.
  ASSERT_TRUE(gfx_find_opaque_bounds(nullptr, nullptr, 5, 4, -1, &x, &y, &w, &h));
  EXPECT_EQ(w, 5);
  bmp_free_mask(mask);
  bmp_free_alpha(alpha);
}

struct Random {
  uint32_t x;
  // The unsigned arithmetic wraps at 32 bits, so a seed gives the same sequence on every run. Bit
  // 0 merely alternates, as both constants are odd, which is why bytes are taken from the top with
  // >> 24.
  uint32_t next(void) { return x = x * 1664525u + 1013904223u; }
};

// Every pixel, mask bit and alpha byte of two image sets.
void expect_same(qvBitmap *a_rgb, qvBitmap *a_mask, qvBitmap *a_alpha, qvBitmap *b_rgb, qvBitmap *b_mask,
                 qvBitmap *b_alpha, int width, int height) {
  // Read locks are held on both bitmaps for the whole comparison. If both arguments are the same
  // bitmap, it is locked twice for reading.
  qvScopedLock la(a_rgb, BMP_LOCK_READ), lb(b_rgb, BMP_LOCK_READ);
  // One pixel size serves both sides, so the two bitmaps must have the same format.
  const int bytes = la.lock.bytes_per_pixel;
  for (int y = 0; y < height; ++y) {
    // The pitch is in pixels and is turned into bytes here. Only width * bytes of each row are
    // compared, as padding may differ. A failed ASSERT leaves this helper, not the test that
    // called it.
    ASSERT_EQ(std::memcmp(static_cast<uint8_t *>(la.lock.pixels) + y * la.lock.pitch * bytes,
                          static_cast<uint8_t *>(lb.lock.pixels) + y * lb.lock.pitch * bytes, size_t(width) * bytes),
              0)
        << "row " << y;
    for (int x = 0; x < width; ++x) {
      ASSERT_EQ(bit(a_mask, x, y), bit(b_mask, x, y)) << x << "," << y;
      ASSERT_EQ(plane_data(a_alpha)[y * plane_row(a_alpha) + x], plane_data(b_alpha)[y * plane_row(b_alpha) + x]);
    }
  }
}

TEST_F(ImageTransform, RoundTripsGiveTheSourceBackBitForBit) {
  Random r{2026};
  for (int format : {X11_FORMAT_ARGB32, X11_FORMAT_RGB565}) {
    // Set before the bitmaps are allocated, so that each pass works with RGB bitmaps made for that
    // display format.
    x11_driver.display_pixel_format = format;
    for (int round = 0; round < 6; ++round) {
      const int w = 1 + int(r.next() % 300), h = 1 + int(r.next() % 300);
      qvBitmap *rgb = bmp_alloc_rgb(w, h, 0, nullptr);
      qvBitmap *mask = bmp_alloc_mask(rgb, w, h, 1, nullptr, 0);
      qvBitmap *alpha = bmp_alloc_alpha(w, h, 1, nullptr, 0);
      {
        qvScopedLock lock(rgb, 0);
        auto *bytes = static_cast<uint8_t *>(lock.lock.pixels);
        // The fill runs over the full pitch, padding included, and writes raw bytes, so bit
        // patterns are not limited to what a drawing call would produce.
        for (size_t i = 0; i < size_t(lock.lock.pitch) * h * lock.lock.bytes_per_pixel; ++i)
          bytes[i] = uint8_t(r.next() >> 24);
      }
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // One bit of the random value decides, so about half of the mask is set.
          if (r.next() & 0x10000) gfx_mask_set(plane_data(mask) + y * plane_row(mask), x);
          plane_data(alpha)[y * plane_row(alpha) + x] = uint8_t(r.next() >> 24);
        }
      // The same size, nearest.
      const qvImage source = img_of_planes(rgb, nullptr, mask, alpha);
      qvImage scaled{};
      ASSERT_EQ(gfx_scale_image(source, 0, 0, nullptr, w, h, w, h, false, nullptr, &scaled), 0);
      expect_same(rgb, mask, alpha, scaled.rgb, scaled.mask, scaled.alpha, w, h);
      img_free(&scaled);
      // Four quarter turns (the mask alone, then the alpha channel alone:
      // a transform with an alpha channel makes no mask).
      for (bool with_alpha : {false, true}) {
        Result t;
        // The turns start from a copy, because `t` is replaced after every turn and the source is
        // needed for the comparison.
        ASSERT_EQ(gfx_copy_image(img_of_planes(rgb, nullptr, with_alpha ? nullptr : mask, with_alpha ? alpha : nullptr),
                                 0, 0, w, h, false, false, nullptr, nullptr, &t),
                  0);
        for (int turn = 0; turn < 4; ++turn) {
          Result next;
          // -270 and 90 degrees are the same quarter turn, so four of them add up to a full one
          // while both ways of giving the angle are used. Width and height come from `t`, as they
          // swap each time.
          ASSERT_EQ(transform(t.rgb, t.mask, t.alpha, t.width, t.height, rotation(turn % 2 ? 90 : -270), false, next),
                    0);
          // The move empties `next`, so its destructor at the end of the pass doesn't free the
          // planes `t` now holds.
          img_move(&t, &next);
        }
        ASSERT_EQ(t.width, w);
        // The plane that was not turned is passed on both sides and so compares equal; expect_same
        // needs all three planes.
        expect_same(rgb, with_alpha ? mask : t.mask, with_alpha ? t.alpha : alpha, t.rgb, with_alpha ? mask : t.mask,
                    with_alpha ? t.alpha : alpha, w, h);
        // The call above compares t.mask with itself when there is no alpha channel, so this one
        // holds it against the original mask.
        if (!with_alpha) expect_same(rgb, mask, alpha, rgb, t.mask, alpha, w, h);
      }
      // Two flips each way.
      Result f;
      ASSERT_EQ(gfx_copy_image(source, 0, 0, w, h, false, false, nullptr, nullptr, &f), 0);
      // Flips work in place and each undoes itself, so a pair in each direction must restore the
      // copy.
      for (bool horizontal : {true, true, false, false})
        ASSERT_EQ(gfx_flip_image(f.rgb, f.mask, f.alpha, w, h, horizontal), 0);
      expect_same(rgb, mask, alpha, f.rgb, f.mask, f.alpha, w, h);
      // `source` is const and borrows the three bitmaps; a writable copy of the record lets
      // img_free release them, once.
      qvImage owned = source;
      img_free(&owned);
    }
  }
}

}  // namespace

namespace {

TEST(TransformKernel, TheTunedPathMatchesThePlainLoop) {
  Random r{31};
  for (int round = 0; round < 24; ++round) {
    const int w = 1 + int(r.next() % 60), h = 1 + int(r.next() % 60);
    qvTransform m;
    // Scales run from 0.5 to 0.5 + 99 / 40 = 2.975 and angles from 0 to 359.9 degrees.
    gfx_make_transform(&m, 0, 0, 0, 0.5 + (r.next() % 100) / 40.0, 0.5 + (r.next() % 100) / 40.0,
                       double(r.next() % 3600) / 10.0, 0);
    int dw, dh;
    double min_x, min_y;
    gfx_transformed_extent(m, w, h, &dw, &dh, &min_x, &min_y);
    // A tiny source scaled down may round to an extent of 0, so at least one pixel is kept.
    dw = std::max(dw, 1), dh = std::max(dh, 1);
    // The matrix is followed by a shift of minus the smallest coordinates, which moves the turned
    // box to start at (0, 0).
    const double block[6] = {m.sx, m.rx, m.ry, m.sy, -min_x, -min_y};
    std::vector<uint32_t> src(size_t(w) * h);
    std::vector<uint8_t> mask(size_t((w + 7) / 8) * h), plane(size_t(w) * h);
    for (auto &p : src) p = r.next();
    for (auto &b : mask) b = uint8_t(r.next() >> 24);
    for (auto &b : plane) b = uint8_t(r.next() >> 24);
    std::vector<uint8_t> results[2];
    for (int tuned = 0; tuned < 2; ++tuned) {
      // Both runs start from the same fill values, so a pixel that only one of them leaves
      // untouched shows up as a difference.
      std::vector<uint32_t> dst(size_t(dw) * dh, 0x01020304);
      std::vector<uint8_t> dst_mask(size_t(dw) * dh, 0), dst_plane(size_t(dw) * dh, 7);
      qvTransformJob job{};
      job.src = src.data(), job.dst = dst.data();
      job.src_width = w, job.src_height = h, job.src_pitch = w;
      job.dst_width = dw, job.dst_height = dh, job.dst_pitch = dw;
      job.matrix = block;
      // Nearest sampling is used in every fourth round and the extra planes cycle by three, so 12
      // rounds meet each combination once and 24 meet it twice.
      job.smooth = round % 4 != 0;
      job.format = PIXFMT_ARGB32;
      job.bytes_per_pixel = 4;
      job.dst_mask = dst_mask.data(), job.dst_mask_row_bytes = dw;
      if (round % 3 == 1) job.src_mask = mask.data(), job.src_mask_row_bytes = (w + 7) / 8, job.src_x = 0;
      if (round % 3 == 2) {
        job.src_plane = plane.data(), job.src_plane_row_bytes = w;
        job.dst_plane = dst_plane.data(), job.dst_plane_row_bytes = dw;
      }
      (tuned ? gfx_transform_kernel : gfx_transform_kernel_plain)(job);
      // Colours, mask and plane are joined into one byte string, so a single comparison covers all
      // output.
      results[tuned].assign(reinterpret_cast<uint8_t *>(dst.data()),
                            reinterpret_cast<uint8_t *>(dst.data() + dst.size()));
      results[tuned].insert(results[tuned].end(), dst_mask.begin(), dst_mask.end());
      results[tuned].insert(results[tuned].end(), dst_plane.begin(), dst_plane.end());
    }
    ASSERT_EQ(results[0], results[1]) << "round " << round;
  }
}

// Each vector build of the transform kernel against the plain loop: turns,
// scales and shifts by fractions, sources at every pixel alignment whose
// last row ends their buffer, with and without the plane and the masks.
TEST(TransformKernel, EachVectorBuildMatchesThePlainLoop) {
  Random r{57};
  for (int level = 0; level <= 2; ++level) {
    for (int round = 0; round < 40; ++round) {
      const int w = 1 + int(r.next() % 90), h = 1 + int(r.next() % 50);
      // `skip` starts the source 0 to 3 pixels into the buffer, in steps of 4 bytes, and the pitch
      // leaves up to 2 unused pixels between rows.
      const int skip = int(r.next() % 4), pitch = w + int(r.next() % 3);
      qvTransform m;
      gfx_make_transform(&m, 0, 0, 0, 0.3 + (r.next() % 100) / 30.0, 0.3 + (r.next() % 100) / 30.0,
                         double(r.next() % 3600) / 10.0, 0);
      int dw, dh;
      double min_x, min_y;
      gfx_transformed_extent(m, w, h, &dw, &dh, &min_x, &min_y);
      dw = std::max(dw, 1), dh = std::max(dh, 1);
      // The shift is a multiple of 1/64, which a double holds exactly. It moves x and y in
      // opposite directions, so samples fall between pixels and over the edges.
      const double shift = (r.next() % 64) / 64.0;
      const double block[6] = {m.sx, m.rx, m.ry, m.sy, -min_x + shift, -min_y - shift};
      // The last row has no padding: with skip 2, pitch 6, w 5 and h 3 that is 2 + 12 + 5 = 19
      // pixels, so reading on past the last one leaves the buffer.
      std::vector<uint32_t> buffer(size_t(skip) + size_t(h - 1) * pitch + w);
      std::vector<uint8_t> mask(size_t((w + 7) / 8) * h), plane(size_t(w) * h);
      for (auto &p : buffer) p = r.next();
      for (auto &b : mask) b = uint8_t(r.next() >> 24);
      for (auto &b : plane) b = uint8_t(r.next() >> 24);
      std::vector<uint8_t> results[2];
      for (int tuned = 0; tuned < 2; ++tuned) {
        std::vector<uint32_t> dst(size_t(dw) * dh, 0x01020304);
        // 0x5A mixes set and clear bits, so a difference shows whether a build wrongly sets a mask
        // bit or fails to clear one.
        std::vector<uint8_t> dst_mask(size_t(dw) * dh, 0x5A), dst_plane(size_t(dw) * dh, 7);
        qvTransformJob job{};
        job.src = buffer.data() + skip, job.dst = dst.data();
        job.src_width = w, job.src_height = h, job.src_pitch = pitch;
        job.dst_width = dw, job.dst_height = dh, job.dst_pitch = dw;
        job.matrix = block;
        job.smooth = round % 5 != 0;
        job.format = PIXFMT_ARGB32;
        job.bytes_per_pixel = 4;
        // The rounds cycle through no mask at all, a source mask, an alpha plane, and a
        // destination mask alone.
        if (round % 4 != 0) job.dst_mask = dst_mask.data(), job.dst_mask_row_bytes = dw;
        if (round % 4 == 1) job.src_mask = mask.data(), job.src_mask_row_bytes = (w + 7) / 8, job.src_x = 0;
        if (round % 4 == 2) {
          job.src_plane = plane.data(), job.src_plane_row_bytes = w;
          job.dst_plane = dst_plane.data(), job.dst_plane_row_bytes = dw;
        }
        if (tuned) {
          // The skip ends the whole test at the first build the processor lacks; higher levels are
          // then not tried, while lower ones have already been compared.
          if (!gfx_transform_kernel_build(job, level)) GTEST_SKIP() << "no build " << level << " on this processor";
        } else {
          gfx_transform_kernel_plain(job);
        }
        results[tuned].assign(reinterpret_cast<uint8_t *>(dst.data()),
                              reinterpret_cast<uint8_t *>(dst.data() + dst.size()));
        results[tuned].insert(results[tuned].end(), dst_mask.begin(), dst_mask.end());
        results[tuned].insert(results[tuned].end(), dst_plane.begin(), dst_plane.end());
      }
      ASSERT_EQ(results[0], results[1]) << "level " << level << " round " << round << " " << w << "x" << h;
    }
  }
}

}  // namespace
