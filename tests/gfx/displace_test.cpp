// Swirl, water ripple and pixelate: the integer root, the geometry of each
// effect at its neutral and edge settings, and the per-distance ripple
// kernel against the per-pixel displacement.
#include "gfx/filters/displace.h"

#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Multiplying by an odd number keeps the low 24 bits distinct for indices below 2^24, so each
// pixel's colour tells which position it came from. Comparing colours therefore compares source
// coordinates.
std::vector<uint32_t> numbered(int n) {
  std::vector<uint32_t> px(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) px[static_cast<size_t>(i)] = static_cast<uint32_t>(i) * 2654435761u & 0xFFFFFF;
  return px;
}

// Resets the gfx state before each test and frees the wrapped bitmaps after it. Planes, masks and
// palettes are not tracked here, so tests free those themselves.
class Displace : public ::testing::Test {
 protected:
  void SetUp() override { gfx_reset_state(); }
  void TearDown() override {
    for (qvBitmap *b : owned_) bmp_free_rgb(b);
  }
  // Wraps the vector without copying, so effects change px in place. Each call makes another
  // bitmap, and several may wrap the same vector one after the other.
  qvBitmap *argb(std::vector<uint32_t> &px, int width) {
    owned_.push_back(bmp_alloc_rgb(width, static_cast<int>(px.size()) / width, BMP_ALLOC_EXTERNAL, px.data()));
    return owned_.back();
  }
  std::vector<qvBitmap *> owned_;
};

// 46340 is the largest root an int32_t can need, since 46341 squared is above 2147483647. Negative
// input is answered with -1.
TEST(IntSqrt, ExactFloorAndNegatives) {
  const int32_t in[] = {0, 1, 255, 256, 65535, 2147483647};
  const int32_t out[] = {0, 1, 15, 16, 255, 46340};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(gfx_isqrt(in[i]), out[i]) << in[i];
  EXPECT_EQ(gfx_isqrt(-1), -1);
  // Tries a square and the number just below it, where a root that rounds would be one too high. r
  // is 64 bits wide so that the product is formed without int overflow before the cast.
  for (int64_t r = 1; r < 46341; r += 97) {
    EXPECT_EQ(gfx_isqrt(static_cast<int32_t>(r * r - 1)), r - 1);
    EXPECT_EQ(gfx_isqrt(static_cast<int32_t>(r * r)), r);
  }
}

TEST_F(Displace, SwirlGeometryOnATwoToOneImage) {
  const std::vector<uint32_t> start = numbered(100 * 50);
  std::vector<uint32_t> px = start;
  ASSERT_EQ(gfx_swirl(argb(px, 100), nullptr, nullptr, 100, 50, 0), 0);
  EXPECT_EQ(px, start);
  ASSERT_EQ(gfx_swirl(argb(px, 100), nullptr, nullptr, 100, 50, 180), 0);
  auto at = [&](int x, int y) { return px[static_cast<size_t>(y * 100 + x)]; };
  auto was = [&](int x, int y) { return start[static_cast<size_t>(y * 100 + x)]; };
  // sy = 2 and R = 50: the circle reaches the left edge on the middle row
  // and the top edge only at its middle column; corners lie outside.
  for (auto [x, y] : {std::pair{0, 0}, {99, 0}, {0, 49}, {99, 49}, {50, 0}, {0, 25}}) EXPECT_EQ(at(x, y), was(x, y));
  // By the formula in the next test, (10, 25) lies 40 from the centre: t = 1 - 40 / 50 = 0.2 and
  // the turn is 180 x 0.04 = 7.2 degrees, so it takes its pixel from (10, 22).
  EXPECT_NE(at(10, 25), was(10, 25));
  EXPECT_NE(at(50, 10), was(50, 10));
  // 400 degrees are clamped to 359.
  std::vector<uint32_t> a = start, b = start;
  ASSERT_EQ(gfx_swirl(argb(a, 100), nullptr, nullptr, 100, 50, 400), 0);
  ASSERT_EQ(gfx_swirl(argb(b, 100), nullptr, nullptr, 100, 50, 359), 0);
  EXPECT_EQ(a, b);
  // Shows that the clamped turn did something, so a and b do not match merely by being untouched.
  EXPECT_NE(a, start);
}

// The swirl's source position straight from its definition, one root per
// pixel, against the kernel that steps the root and skips unit divisions.
TEST_F(Displace, SwirlMatchesItsPerPixelDefinition) {
  std::vector<double> sine(kGfxTrigEntries), cosine(kGfxTrigEntries);
  // This job only carries the two table pointers into gfx_swirl_setup, which fills them; the
  // swirls below go through gfx_swirl.
  qvSwirlJob tables{};
  tables.sine = sine.data(), tables.cosine = cosine.data();
  gfx_swirl_setup(&tables);
  // Wide, tall, uneven and square pictures cover both ways of scaling, and the negative angle
  // covers the branch without tables.
  for (auto [w, h] : {std::pair{100, 50}, {50, 100}, {37, 23}, {16, 16}})
    for (int degrees : {-300, 45, 359}) {
      const std::vector<uint32_t> start = numbered(w * h);
      std::vector<uint32_t> px = start;
      ASSERT_EQ(gfx_swirl(argb(px, w), nullptr, nullptr, w, h, degrees), 0);
      const double cx = w * 0.5, cy = h * 0.5, radius = std::max(cx, cy);
      // The shorter side is stretched to the length of the longer one, so the ellipse that fits
      // the picture is handled as a circle: 100 x 50 gives sy = 2, 50 x 100 gives sx = 2.
      const double sx = h < w ? 1 : double(h) / w, sy = h < w ? double(w) / h : 1;
      const double angle = degrees * 0.017453292519943295;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          double dx = (x - cx) * sx, dy = (y - cy) * sy, dd = dx * dx + dy * dy;
          int xs = x, ys = y;
          // The comparison is strict, so a pixel exactly on the rim keeps its own position, as do
          // those outside.
          if (dd < radius * radius) {
            // The root is cut to a whole number before t is formed. Using the exact root would
            // change theta and pick other source pixels.
            int r = gfx_isqrt(int(dd));
            // Squaring t makes the twist strongest at the centre and lets it fade to nothing
            // towards the rim.
            double t = 1 - r / radius, theta = angle * (t * t), s, c;
            if (theta >= 0) {
              // The tables step by 0.001 radian, so theta 0.1257 reads entry 125. They start at 0,
              // which is why negative angles are computed directly below.
              int i = std::clamp(int(theta / 0.001), 0, kGfxTrigEntries - 1);
              s = sine[size_t(i)], c = cosine[size_t(i)];
            } else {
              s = std::sin(theta), c = std::cos(theta);
            }
            // Dividing by sx undoes the stretch before the centre is added back. The cast
            // truncates, and the clamp keeps the source inside the picture.
            xs = std::clamp(int((c * dx - s * dy) / sx + cx), 0, w - 1);
            ys = std::clamp(int((c * dy + s * dx) / sy + cy), 0, h - 1);
          }
          ASSERT_EQ(px[size_t(y * w + x)], start[size_t(ys * w + xs)])
              << w << "x" << h << " " << degrees << ": " << x << "," << y;
        }
    }
}

TEST_F(Displace, SwirlMovesMaskAndPlaneWithThePixels) {
  std::vector<uint32_t> px = numbered(64 * 64);
  qvBitmap *bitmap = argb(px, 64);
  qvBitmap *alpha = bmp_alloc_alpha(64, 64, 1, nullptr, 0);
  {
    qvScopedPlane a(alpha, true);
    // The plane starts as the low byte of each pixel, so it must still match the low bytes after
    // the swirl if both were moved by the same positions. Rows are stepped by row_bytes, not by
    // the width.
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        a.data[y * a.row_bytes + x] = static_cast<uint8_t>(px[static_cast<size_t>(y * 64 + x)]);
  }
  ASSERT_EQ(gfx_swirl(bitmap, nullptr, alpha, 64, 64, 200), 0);
  {
    qvScopedPlane a(alpha, false);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        ASSERT_EQ(a.data[y * a.row_bytes + x], static_cast<uint8_t>(px[static_cast<size_t>(y * 64 + x)]))
            << x << "," << y;
  }
  bmp_free_alpha(alpha);
}

TEST_F(Displace, SwirlBlendsTheSecondImageByFrame) {
  std::vector<uint32_t> src(16, 0x00FF0000), second(16, 0x000000FF), dst(16, 0);
  // The job only borrows these tables, and gfx_swirl_setup has to fill them before the first
  // render.
  double sine[kGfxTrigEntries], cosine[kGfxTrigEntries];
  qvSwirlJob job{};
  job.src = src.data(), job.second = second.data(), job.dst = dst.data();
  job.src_pitch = job.second_pitch = job.dst_pitch = 4;
  job.sine = sine, job.cosine = cosine;
  job.format = PIXFMT_ARGB32;
  job.width = job.height = 4;
  gfx_swirl_setup(&job);
  EXPECT_DOUBLE_EQ(sine[1000], std::sin(1000 * 0.001));
  ASSERT_EQ(gfx_swirl_render32(job, 0), 0);
  // At frame 0 the second image has the whole weight, so the output is exactly that image.
  EXPECT_EQ(dst, second);
  ASSERT_EQ(gfx_swirl_render32(job, 720), 0);  // no turn, f = 255
  // Even at f = 255 the first image loses one step: 255 x 255 / 256 is cut to 254, or 0xFE.
  EXPECT_EQ(dst[0], 0x00FE0000u);
}

TEST_F(Displace, RippleOfAmplitudeZeroAndTheCentre) {
  const std::vector<uint32_t> start = numbered(41 * 31);
  std::vector<uint32_t> px = start;
  ASSERT_EQ(gfx_water_ripple(argb(px, 41), nullptr, nullptr, 41, 0.5, 0.5, 31, 8, 0, 3), 0);
  EXPECT_EQ(px, start);
  ASSERT_EQ(gfx_water_ripple(argb(px, 41), nullptr, nullptr, 41, 0.5, 0.5, 31, 8, 20, 1), 0);
  EXPECT_NE(px, start);
  // The centre is given as fractions of the size: 0.5 x 41 and 0.5 x 31 are cut to (20, 15), and
  // the pixel there stays where it is.
  EXPECT_EQ(px[static_cast<size_t>(15 * 41 + 20)], start[static_cast<size_t>(15 * 41 + 20)]);
  // A size beyond the parts is cut to them (the sanitizers watch the reads).
  std::vector<uint32_t> small = numbered(8 * 8);
  qvBitmap *alpha = bmp_alloc_alpha(6, 6, 1, nullptr, 0);
  // Here the bitmap is 8 x 8 and the plane 6 x 6, both far below the 500 asked for, so each effect
  // has to limit its size before touching either.
  EXPECT_EQ(gfx_water_ripple(argb(small, 8), nullptr, alpha, 500, 0.5, 0.5, 500, 4, 9, 0), 0);
  EXPECT_EQ(gfx_swirl(nullptr, nullptr, alpha, 500, 500, 90), 0);
  EXPECT_EQ(gfx_pixelate(argb(small, 8), nullptr, alpha, 500, 500, 3), 0);
  bmp_free_alpha(alpha);
  // A centre in the corner has no decay radius: nothing moves.
  px = start;
  ASSERT_EQ(gfx_water_ripple(argb(px, 41), nullptr, nullptr, 41, 0, 0, 31, 8, 20, 1), 0);
  EXPECT_EQ(px, start);
}

TEST_F(Displace, RippleKernelMatchesThePerPixelDisplacement) {
  constexpr int kW = 57, kH = 33;
  std::vector<uint32_t> src = numbered(kW * kH), dst(src.size());
  std::vector<int32_t> distance(src.size());
  std::vector<double> sine(kGfxTrigEntries);
  qvRippleJob job{};
  job.src = src.data(), job.dst = dst.data();
  job.src_pitch = job.dst_pitch = kW;
  job.distance = distance.data(), job.sine = sine.data();
  job.width = kW, job.height = kH, job.format = PIXFMT_ARGB32;
  // The centre lies off the middle, so the distances are not symmetric and a mix-up of sides or
  // axes would show.
  job.cx = 20, job.cy = 11, job.decay = 20;
  job.wavelength = 7, job.amplitude = 9, job.amplitude_step = 1.5, job.half_period = 6, job.phase = 2.5;
  gfx_ripple_setup(&job);
  // Frame -1 uses the phase and amplitude stored in the job; 4 lies in the rising half of the
  // period and 9 in the falling half.
  for (int frame : {-1, 4, 9}) {
    ASSERT_EQ(gfx_ripple_render32(&job, frame), 0);
    // The copy shares the distance and sine tables with the job but has a cursor of its own, set
    // back to 0 before the row by row walk over the pixels.
    qvRippleJob plain = job;
    plain.distance_cursor = 0;
    double phase = job.phase;
    if (frame >= 0) {
      phase = frame;
      // The amplitude climbs by 1.5 a frame up to frame 6 and then falls again: frame 4 gives 6,
      // frame 9 gives (12 - 9) x 1.5 = 4.5.
      plain.amplitude = (frame < 6 ? frame : 12 - frame) * 1.5;
    }
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // Leaves the source position in plain.out_x and plain.out_y, which the next line reads.
        gfx_ripple_displace(phase, x, y, &plain);
        ASSERT_EQ(dst[static_cast<size_t>(y * kW + x)], src[static_cast<size_t>(plain.out_y * kW + plain.out_x)])
            << frame << ": " << x << "," << y;
      }
  }
}

TEST_F(Displace, PixelateBlocks) {
  const std::vector<uint32_t> start = numbered(100);
  std::vector<uint32_t> px = start;
  ASSERT_EQ(gfx_pixelate(argb(px, 10), nullptr, nullptr, 10, 10, 1), 0);
  EXPECT_EQ(px, start);
  // Ten is not a multiple of 4, so the last block in each direction is only 2 pixels long. Each
  // pixel takes the top left one of its block: (9, 9) takes (8, 8).
  ASSERT_EQ(gfx_pixelate(argb(px, 10), nullptr, nullptr, 10, 10, 4), 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(px[static_cast<size_t>(y * 10 + x)], start[static_cast<size_t>((y / 4 * 4) * 10 + x / 4 * 4)]);
  // A block whose top-left mask bit is clear is cleared in the mask only.
  std::vector<uint32_t> masked = start;
  qvBitmap *bitmap = argb(masked, 10);
  qvBitmap *mask = bmp_alloc_mask(bitmap, 10, 10, 1, nullptr, 0);
  {
    qvScopedPlane bits(mask, true);
    // Ten mask bits need two bytes a row, the leftmost pixel in the highest bit.
    for (int y = 0; y < 10; ++y) bits.data[y * bits.row_bytes] = bits.data[y * bits.row_bytes + 1] = 0xFF;
    bits.data[0] = 0x7F;  // (0, 0) clear
  }
  ASSERT_EQ(gfx_pixelate(bitmap, mask, nullptr, 10, 10, 4), 0);
  {
    qvScopedPlane bits(mask, false);
    // The clear bit spreads over the four pixels of its block, the high half of the byte. The next
    // block starts with a set bit and keeps its four.
    EXPECT_EQ(bits.data[0], 0x0F);
    EXPECT_EQ(bits.data[bits.row_bytes * 4], 0xFF);
  }
  EXPECT_EQ(masked[0], start[0]);
  // Pixel 1 would have become pixel 0 had the block been drawn; it keeps its own colour because
  // the block is masked out.
  EXPECT_EQ(masked[1], start[1]);
  EXPECT_EQ(masked[44], start[44]);
  bmp_free_mask(mask);
  // Palette pixels alone are pixelated as a plane, zero included.
  qvBitmap *pens = bmp_alloc_palette(6, 4, 1);
  {
    qvScopedPlane p(pens, true);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) p.data[y * p.row_bytes + x] = static_cast<uint8_t>(x * 3 + y * 20);
  }
  ASSERT_EQ(gfx_pixelate(nullptr, nullptr, pens, 6, 4, 4), 0);
  {
    qvScopedPlane p(pens, false);
    for (int y = 0; y < 4; ++y)
      EXPECT_EQ(std::vector<uint8_t>(p.data + y * p.row_bytes, p.data + y * p.row_bytes + 6),
                (std::vector<uint8_t>{0, 0, 0, 0, 12, 12}));
  }
  bmp_free_palette(pens);
}

// The first pen of a block decides for all of it: pen 7 makes the second block transparent
// although a 9 follows.
TEST(PixelateKernels, PensClearAtTheTransparentPen) {
  uint8_t src[4] = {3, 5, 7, 9}, dst[4] = {0, 0, 0, 0}, mask[1] = {0xF0};
  qvPixelateJob job{};
  job.src = src, job.dst = dst, job.dst_mask = mask;
  job.src_pitch = job.dst_pitch = 4, job.dst_mask_row_bytes = 1;
  job.width = 4, job.height = 1, job.block = 2, job.transparent_pen = 7;
  gfx_pixelate8(job);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), (std::vector<uint8_t>{3, 3, 0, 0}));
  // The two pixels of the transparent block lose their mask bits, so 0xF0 becomes 0xC0.
  EXPECT_EQ(mask[0], 0xC0);
  // RGB from pens: the transparent pen clears the plane, others take their colour.
  uint32_t palette[256] = {};
  palette[3] = 0x112233;
  uint32_t out[4] = {};
  uint8_t plane[4] = {9, 9, 9, 9};
  // The copy keeps the 8-bit source, block size and transparent pen, while the output becomes
  // 32-bit colour looked up in the palette, with a byte plane in place of the mask.
  qvPixelateJob rgb = job;
  rgb.dst = out, rgb.dst_mask = nullptr, rgb.dst_plane = plane, rgb.dst_plane_row_bytes = 4;
  rgb.palette = palette, rgb.format = PIXFMT_ARGB32;
  gfx_pixelate32(rgb);
  EXPECT_EQ(out[1], 0x112233u);
  // The plane is written in both cases, 255 for drawn pixels and 0 for transparent ones, so none
  // of the 9s remain.
  EXPECT_EQ(std::vector<uint8_t>(plane, plane + 4), (std::vector<uint8_t>{255, 255, 0, 0}));
  EXPECT_EQ(out[2], 0u);
}

}  // namespace
