// Rasterising lines and polygons and composing shapes, on planes and
// bitmaps made here.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/kernels/gfx_plot.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "quorvanta/error_codes.h"
#include "shapes/fixed_point.h"
#include "shapes/raster.h"
#include "shapes/shape_geometry.h"

namespace {

// An RGB bitmap with an alpha channel, both cleared, freed at the end.
struct Image {
  // The struct owns both bitmaps and its destructor frees them, so code that borrows the pointers
  // for a job must finish before the image goes out of scope.
  qvBitmap *rgb = nullptr, *alpha = nullptr;
  int32_t width, height;
  Image(int32_t w, int32_t h) : width(w), height(h) {
    rgb = bmp_alloc_rgb(w, h, 0, nullptr);
    alpha = bmp_alloc_alpha(w, h, 1, nullptr, 0);
    // The scoped lock ends with the constructor, so the bitmap is unlocked before a test or
    // pixel() locks it again.
    qvScopedLock lock(rgb, 0);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) write(lock.lock, x, y, 0);
  }
  ~Image() {
    bmp_free_rgb(rgb);
    bmp_free_alpha(alpha);
  }
  // The colour is converted to the bitmap's own format first, as the store may hand out 4-byte or
  // 2-byte pixels; whatever is not 4 bytes wide is written as 16 bits.
  static void write(const qvBitmapLock &l, int32_t x, int32_t y, uint32_t argb) {
    const uint32_t v = gfx_argb_to_pixel(argb, l.format, false);
    if (l.bytes_per_pixel == 4) {
      *gfx_at(static_cast<uint32_t *>(l.pixels), x, y, l.pitch) = v;
    } else {
      *gfx_at(static_cast<uint16_t *>(l.pixels), x, y, l.pitch) = static_cast<uint16_t>(v);
    }
  }
  // This undoes the conversion of write() and masks off the top byte, so results compare directly
  // with plain RGB values. Transparency is read through alpha_at().
  uint32_t pixel(int32_t x, int32_t y) const {
    qvScopedLock lock(rgb, BMP_LOCK_READ);
    const qvBitmapLock &l = lock.lock;
    const uint32_t v = l.bytes_per_pixel == 4 ? *gfx_at(static_cast<const uint32_t *>(l.pixels), x, y, l.pitch)
                                              : *gfx_at(static_cast<const uint16_t *>(l.pixels), x, y, l.pitch);
    return gfx_pixel_to_argb(v, l.format, false) & 0xFFFFFF;
  }
  uint8_t alpha_at(int32_t x, int32_t y) const {
    qvScopedPlane plane(alpha, false);
    // Rows are row_bytes apart, which need not equal the width, and the cast keeps the offset
    // calculation in pointer-sized arithmetic.
    return plane.data[static_cast<ptrdiff_t>(y) * plane.row_bytes + x];
  }
};

// Corners are given in pixels and scaled to fixed point, and the first is repeated to close the
// polygon, which makes five points. Both ends are inclusive: rect(0, 0, 9, 9) covers 10 x 10
// pixels.
std::vector<qvPointD> rect(double x0, double y0, double x1, double y1) {
  return {{x0 * ONE, y0 * ONE}, {x1 * ONE, y0 * ONE}, {x1 * ONE, y1 * ONE}, {x0 * ONE, y1 * ONE}, {x0 * ONE, y0 * ONE}};
}

// The raster target over an image's locked planes, as the plotter's own
// callers fill it: the reference the rasteriser is compared with.
qvRasterTarget reference_target(qvScopedLock &lock, qvScopedPlane &alpha, bool rgb, bool with_alpha, uint32_t colour,
                                int opacity) {
  qvRasterTarget t{};
  // Without colour the pixel pointer stays null, so the plotter writes alpha only. The size below
  // is still taken from the lock, because clipping to the bitmap needs it in both cases.
  if (rgb) {
    t.pixels = lock.lock.pixels, t.pitch = lock.lock.pitch, t.bytes_per_pixel = lock.lock.bytes_per_pixel;
    t.format = lock.lock.format;
    t.pen = gfx_argb_to_pixel(colour, t.format, false);
  }
  t.width = lock.lock.width, t.height = lock.lock.height;
  if (with_alpha) t.alpha_out = alpha.data, t.alpha_out_pitch = alpha.row_bytes;
  // Both opacity fields and the fixed alpha get the same value, so whichever of them a plotting
  // route reads, the result is the same.
  t.opacity = t.global_opacity = opacity;
  t.fixed_alpha = static_cast<uint8_t>(opacity);
  t.thickness = 1;
  return t;
}

qvCoverage filled(const std::vector<qvPointD> &points, int32_t w, int32_t h, bool antialias) {
  qvCoverage c;
  // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
  // returns the coverage.
  EXPECT_EQ(draw_fill_coverage(points.data(), static_cast<int32_t>(points.size()), w, h, antialias, &c), 0);
  return c;
}

TEST(Composite, AntiAliasedDiscGivesItsCoverageAsAlpha) {
  draw_reset();
  qvDrawStyle style = *draw_style_defaults();
  qvShapeRequest r;
  draw_init_request(&r, SHAPE_CIRCLE, &style);
  r.width = r.height = 41;
  draw_setup_paint(&r);
  qvShapeOutline outline;
  ASSERT_EQ(draw_build_outline(r, &outline), 0);
  // The same outline is rasterised here on its own, so the composed image can be compared with it
  // byte by byte.
  const qvCoverage disc = filled(outline.fill, outline.width, outline.height, true);
  Image image(outline.width, outline.height);
  qvCompositeJob job{};
  job.fill = &disc;
  job.image.rgb = image.rgb, job.image.alpha = image.alpha;
  job.image.width = outline.width, job.image.height = outline.height;
  job.fill_colour = 0xFF0000;
  ASSERT_EQ(draw_composite_shape(job), 0);
  int partial = 0;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const uint8_t c = disc.bytes[static_cast<size_t>(y * disc.width + x)];
      ASSERT_EQ(image.alpha_at(x, y), c) << x << "," << y;
      // Edge pixels keep the full fill colour and only their alpha is reduced. A colour already
      // scaled by its coverage would be darkened again when the image is blended.
      ASSERT_EQ(image.pixel(x, y), c != 0 ? 0xFF0000u : 0u) << x << "," << y;
      partial += c != 0 && c != 255;
    }
  }
  // Without a fair number of partly covered pixels the comparison would also pass for a hard-edged
  // disc and prove nothing about smoothing.
  EXPECT_GT(partial, 20);
  // Index 20 is the middle of 41 pixels; the corner at 0, 0 lies outside the circle.
  EXPECT_EQ(image.alpha_at(20, 20), 255);
  EXPECT_EQ(image.alpha_at(0, 0), 0);
}

// A 10 x 10 body with a border of 2 in a 14 x 14 image.
struct BorderedBox : ::testing::Test {
  qvCoverage body = filled(rect(0, 0, 9, 9), 10, 10, false);
  // The border's coverage is the full 14 x 14 square and not a frame. Composing has to keep it out
  // of the body's area, or a translucent fill would show border colour beneath it.
  qvCoverage ring = filled(rect(0, 0, 13, 13), 14, 14, false);
  Image image{14, 14};
  // The job only points at the fixture's coverages and image, so it must not be used after them.
  // The shadow colour is set here, but no shadow is drawn until a test turns it on.
  qvCompositeJob job() {
    qvCompositeJob j{};
    j.fill = &body, j.border = &ring, j.border_on = true;
    // The body starts 2 pixels in and covers 2 to 11 in both directions, which leaves 2 pixels of
    // border on each side.
    j.fill_x = j.fill_y = 2;
    j.image.rgb = image.rgb, j.image.alpha = image.alpha;
    j.image.width = j.image.height = 14;
    j.fill_colour = 0xFF0000, j.border_colour = 0x0000FF, j.shadow_colour = 0x00FF00;
    return j;
  }
};

// Inside the fill and in the ring, by the fill's and the border's
// transparency: an opaque fill is opaque whatever the border, an invisible
// one leaves a hole, any other keeps its own alpha.
TEST_F(BorderedBox, FillAndBorderTransparency) {
  struct Case {
    // Expected alpha is 255 minus the transparency of the part on top: 155 gives 100 in the fill
    // and 128 gives 127 in the ring.
    int32_t fill, border;
    uint8_t inside, ring;
  } cases[] = {{0, 0, 255, 255}, {0, 128, 255, 127}, {255, 0, 0, 255}, {155, 0, 100, 255}, {155, 128, 100, 127}};
  for (const Case &c : cases) {
    // Each case gets a cleared image, since alpha left from the case before would enter the blend.
    Image fresh(14, 14);
    qvCompositeJob j = job();
    j.image.rgb = fresh.rgb, j.image.alpha = fresh.alpha;
    j.fill_transparency = c.fill, j.border_transparency = c.border;
    ASSERT_EQ(draw_composite_shape(j), 0);
    EXPECT_EQ(fresh.alpha_at(6, 6), c.inside) << c.fill << "/" << c.border;
    // 2, 2 is the body's first pixel. Checking it next to 0, 0 catches a hole that is one pixel
    // too small or shifted.
    EXPECT_EQ(fresh.alpha_at(2, 2), c.inside) << c.fill << "/" << c.border;
    EXPECT_EQ(fresh.alpha_at(0, 0), c.ring) << c.fill << "/" << c.border;
    EXPECT_EQ(fresh.alpha_at(13, 7), c.ring) << c.fill << "/" << c.border;
    EXPECT_EQ(fresh.pixel(1, 6), 0x0000FFu);
    // An invisible fill leaves no colour worth checking, only the alpha of 0.
    if (c.fill != 255) {
      EXPECT_EQ(fresh.pixel(6, 6), 0xFF0000u);
    }
  }
}

TEST_F(BorderedBox, OpaqueShapeOverItsShadow) {
  qvCompositeJob j = job();
  // The image is 14 x 14 here: the shadow, moved by 3, is cut at the edge.
  j.shadow_on = true;
  j.shadow_x = j.shadow_y = 3;
  j.shadow_transparency = 128;
  ASSERT_EQ(draw_composite_shape(j), 0);
  // Border over shadow: the destination-alpha blend gives
  // 255 x (127 + (128 x 255 >> 8)) / 255 = 254 where the shadow was.
  EXPECT_EQ(image.pixel(13, 13), 0x0000FFu);
  EXPECT_EQ(image.alpha_at(13, 13), 254);
  // The shadow starts at 3, 3, so this border pixel has nothing beneath it and stays at 255.
  EXPECT_EQ(image.alpha_at(1, 1), 255);
  EXPECT_EQ(image.pixel(6, 6), 0xFF0000u);
  EXPECT_EQ(image.alpha_at(6, 6), 254);
  // Without a border the shadow goes through the fill's coverage.
  Image plain(14, 14);
  j.border_on = false;
  j.image.rgb = plain.rgb, j.image.alpha = plain.alpha;
  // The body now covers 0 to 9 and its shadow 3 to 12, so 12, 12 is the shadow's last pixel, with
  // alpha 255 - 128 = 127. At 5, 5 both overlap and the fill wins.
  j.fill_x = j.fill_y = 0;
  ASSERT_EQ(draw_composite_shape(j), 0);
  EXPECT_EQ(plain.pixel(12, 12), 0x00FF00u);
  EXPECT_EQ(plain.alpha_at(12, 12), 127);
  EXPECT_EQ(plain.pixel(5, 5), 0xFF0000u);
}

TEST(Composite, AlphaOnlyWithoutAnRgbBitmap) {
  const qvCoverage c = filled(rect(0, 0, 3, 3), 4, 4, false);
  qvBitmap *alpha = bmp_alloc_alpha(4, 4, 1, nullptr, 0);
  qvCompositeJob j{};
  // The rgb pointer stays null, and composing must then write alpha alone: 255 - 55 = 200.
  j.fill = &c, j.image.alpha = alpha, j.image.width = j.image.height = 4, j.fill_transparency = 55;
  ASSERT_EQ(draw_composite_shape(j), 0);
  {
    // The inner scope releases the plane before the bitmap is freed below it.
    qvScopedPlane plane(alpha, false);
    EXPECT_EQ(plane.data[plane.row_bytes + 1], 200);
  }
  bmp_free_alpha(alpha);
}

TEST(Rasterize, FilledPolygonIntoPixelsAndAlpha) {
  Image image(20, 20);
  const std::vector<qvPointD> square = rect(2, 3, 11, 12);
  qvRasterJob job{};
  // The job's x moves the polygon, so columns 2 to 11 land on 6 to 15 while the rows stay at 3 to
  // 12. Columns 5 and 16 are the first ones outside.
  job.x = 4, job.y = 0, job.width = 20, job.height = 20;
  job.target.rgb = image.rgb, job.target.alpha = image.alpha;
  job.points = square.data(), job.point_count = 5;
  job.colour = 0x00FF00, job.transparency = 55, job.filled = true;
  ASSERT_EQ(draw_rasterize(job), 0);
  EXPECT_EQ(image.pixel(6, 3), 0x00FF00u);
  EXPECT_EQ(image.alpha_at(15, 12), 200);
  EXPECT_EQ(image.alpha_at(5, 3), 0);
  EXPECT_EQ(image.alpha_at(16, 12), 0);
  // The outline alone, 1 pixel wide.
  Image outline(20, 20);
  job.target.rgb = outline.rgb, job.target.alpha = outline.alpha, job.x = 0;
  job.filled = false, job.outline_width = 1, job.transparency = 0;
  ASSERT_EQ(draw_rasterize(job), 0);
  // With x back at 0 the left edge lies on column 2; column 6 is inside the square and must stay
  // empty when only the outline is drawn.
  EXPECT_EQ(outline.alpha_at(2, 7), 255);
  EXPECT_EQ(outline.alpha_at(6, 7), 0);
}

// Plainly plotted polygons inside the target are filled straight into its
// planes; the pixels must be those of the coverage image plotted plainly
// (the first four cases take that route, the others the coverage image).
TEST(Rasterize, DirectFillMatchesThePlottedCoverage) {
  // The star crosses itself and has corners between pixels, so the two routes must agree on the
  // fill rule and on rounding, not just on simple shapes. Its first point is repeated at the end.
  const std::vector<qvPointD> star = {{3.3 * ONE, 0},       {9 * ONE, 14.5 * ONE}, {21.7 * ONE, 6 * ONE},
                                      {0.2 * ONE, 9 * ONE}, {16 * ONE, 19 * ONE},  {3.3 * ONE, 0}};
  // The first four boxes fit the 24 x 24 target, the first one exactly, as 1 + 23 = 24. The fourth
  // has a clip equal to its box, so nothing is cut. The fifth reaches column 25, the sixth starts
  // at negative positions, the seventh is cut by the clip, and the last lies wholly to the left
  // and draws nothing.
  struct Case {
    int32_t x, y, width, height, transparency;
    bool rgb, alpha, clip;
  } cases[] = {{1, 2, 23, 20, 0, true, true, false},   {0, 0, 23, 20, 100, true, true, false},
               {4, 1, 12, 9, 0, true, false, false},   {3, 5, 15, 11, 0, false, true, true},
               {2, 3, 23, 20, 0, true, true, false},   {-5, -2, 23, 20, 100, true, true, false},
               {10, 10, 23, 20, 30, true, true, true}, {-30, 0, 10, 10, 0, true, true, false}};
  for (const Case &c : cases) {
    Image direct(24, 24), plotted(24, 24);
    const qvRasterClip clip{3, 5, 15, 11, nullptr, 0};
    qvRasterJob job{};
    job.x = c.x, job.y = c.y, job.width = c.width, job.height = c.height;
    // A plane left out of the job stays cleared in both images, and both planes are compared, so a
    // write to the wrong one is noticed.
    job.target.rgb = c.rgb ? direct.rgb : nullptr, job.target.alpha = c.alpha ? direct.alpha : nullptr;
    job.points = star.data(), job.point_count = 6, job.filled = true;
    job.colour = 0x4080C0, job.transparency = c.transparency;
    job.clip = c.clip ? &clip : nullptr;
    ASSERT_EQ(draw_rasterize(job), 0);
    {
      qvScopedLock lock(plotted.rgb, 0);
      qvScopedPlane alpha(plotted.alpha, true);
      // The job takes transparency and the plotter takes opacity: 100 becomes 155.
      qvRasterTarget t = reference_target(lock, alpha, c.rgb, c.alpha, 0x4080C0, 255 - c.transparency);
      if (c.clip) t.clip = true, t.clip_x = 3, t.clip_y = 5, t.clip_width = 15, t.clip_height = 11;
      // The coverage has the size of the box, not of the target, so parts of the star beyond a
      // small box such as 12 x 9 are cut in the same way on both sides.
      const qvCoverage coverage = filled(star, c.width, c.height, false);
      gfx_plot_coverage(coverage.bytes.data(), c.x, c.y, &t, c.width, c.height, c.width, true);
    }
    for (int32_t y = 0; y < 24; ++y) {
      for (int32_t x = 0; x < 24; ++x) {
        ASSERT_EQ(direct.pixel(x, y), plotted.pixel(x, y)) << c.x << ": " << x << "," << y;
        ASSERT_EQ(direct.alpha_at(x, y), plotted.alpha_at(x, y)) << c.x << ": " << x << "," << y;
      }
    }
  }
}

TEST(Rasterize, ClipKeepsPixelsOutside) {
  Image image(10, 10);
  const std::vector<qvPointD> square = rect(0, 0, 9, 9);
  // A clip 5 wide from column 0 keeps columns 0 to 4, so column 5 is the first one left untouched
  // although the square covers it.
  const qvRasterClip clip{0, 0, 5, 10, nullptr, 0};
  qvRasterJob job{};
  job.width = job.height = 10;
  job.target.rgb = image.rgb, job.target.alpha = image.alpha;
  job.points = square.data(), job.point_count = 5;
  job.colour = 0xFFFFFF, job.filled = true, job.clip = &clip;
  ASSERT_EQ(draw_rasterize(job), 0);
  EXPECT_EQ(image.alpha_at(4, 4), 255);
  EXPECT_EQ(image.alpha_at(5, 4), 0);
}

TEST(Rasterize, PensGoIntoThePalettePlane) {
  qvBitmap *pens = bmp_alloc_palette(8, 8, 1);
  const std::vector<qvPointD> square = rect(1, 1, 4, 4);
  qvRasterJob job{};
  job.width = job.height = 8;
  job.target.pixels = pens;
  job.points = square.data(), job.point_count = 5;
  // A palette plane receives 255 minus the transparency, so 252 stores pen 3. The colour field is
  // not set, as pens do not use it.
  job.transparency = 255 - 3, job.filled = true;
  ASSERT_EQ(draw_rasterize(job), 0);
  {
    qvScopedPlane plane(pens, false);
    EXPECT_EQ(plane.data[2 * plane.row_bytes + 2], 3);
    EXPECT_EQ(plane.data[6 * plane.row_bytes + 6], 0);
  }
  bmp_free_palette(pens);
}

TEST(Rasterize, ThicknessOf256DrawsNothing) {
  Image image(40, 40);
  qvRasterJob job{};
  job.width = job.height = 40;
  job.target.rgb = image.rgb, job.target.alpha = image.alpha;
  job.x1 = 0, job.y1 = 20, job.x2 = 39, job.y2 = 20;
  job.colour = 0xFFFFFF;
  // 256 is the first thickness that is refused. The call still returns 0, so callers cannot tell
  // from the result that nothing was drawn.
  job.thickness = 256;
  EXPECT_EQ(draw_rasterize(job), 0);
  EXPECT_EQ(image.alpha_at(20, 20), 0);
  job.thickness = 40000;
  EXPECT_EQ(draw_rasterize(job), 0);
  EXPECT_EQ(image.alpha_at(20, 20), 0);
  const std::vector<qvPointD> square = rect(1, 1, 30, 30);
  // With points set the job is a polygon, and its outline width is held to the same bound as a
  // line's thickness.
  job.points = square.data(), job.point_count = 5, job.outline_width = 300;
  EXPECT_EQ(draw_rasterize(job), 0);
  EXPECT_EQ(image.alpha_at(1, 10), 0);
  // What OpenCV refuses by an exception draws nothing either.
  job.outline_width = -7;
  EXPECT_EQ(draw_rasterize(job), 0);
  EXPECT_EQ(image.alpha_at(1, 10), 0);
  // Below the bound the line is drawn.
  job.points = nullptr, job.thickness = 5;
  EXPECT_EQ(draw_rasterize(job), 0);
  // Thickness 5 around row 20 reaches two rows to each side, so row 22 is painted and row 26 is
  // not.
  EXPECT_EQ(image.alpha_at(20, 22), 255);
  EXPECT_EQ(image.alpha_at(20, 26), 0);
}

TEST(Rasterize, ThinLinesGoThroughTheLineKernels) {
  // No coverage size is given: a coverage image could not even be made.
  for (bool antialias : {true, false}) {
    Image image(32, 32), reference(32, 32);
    qvRasterJob job{};
    job.target.rgb = image.rgb, job.target.alpha = image.alpha;
    // Width and height stay 0, so this passes only if the line is plotted straight into the
    // target.
    job.x1 = 1, job.y1 = 2, job.x2 = 29, job.y2 = 17;
    job.colour = 0x123456, job.transparency = 40, job.thickness = 1, job.antialias = antialias;
    ASSERT_EQ(draw_rasterize(job), 0);
    {
      qvScopedLock lock(reference.rgb, 0);
      qvScopedPlane alpha(reference.alpha, true);
      qvRasterTarget t = reference_target(lock, alpha, true, true, 0x123456, 215);
      // Smoothing selects the kernel, and the reference calls the same one with opacity 255 - 40 =
      // 215. Swapping the two would show as different alpha along the slope.
      if (antialias) {
        gfx_aa_line(&t, 1, 2, 29, 17);
      } else {
        gfx_thick_line(&t, 1, 2, 29, 17);
      }
    }
    int drawn = 0;
    for (int32_t y = 0; y < 32; ++y) {
      for (int32_t x = 0; x < 32; ++x) {
        ASSERT_EQ(image.alpha_at(x, y), reference.alpha_at(x, y)) << x << "," << y;
        ASSERT_EQ(image.pixel(x, y), reference.pixel(x, y));
        drawn += image.alpha_at(x, y) != 0;
      }
    }
    // The line runs over columns 1 to 29. More than 28 painted pixels means at least one for each
    // column, so two empty images cannot pass as equal.
    EXPECT_GT(drawn, 28);
  }
}

TEST(Rasterize, CoverageFillsRefusalsAndSizes) {
  qvCoverage c;
  // No points at all is an error here, not an empty coverage.
  EXPECT_EQ(draw_fill_coverage(nullptr, 0, 0, 5, true, &c), ERR_MEM);
  // 1e12 is far beyond the 32-bit range even though it is a fixed-point value, so the fill has to
  // cope with such corners before it turns them into integers.
  const std::vector<qvPointD> far = {{-1e12, 0}, {1e12, 0}, {0, 1e12}};
  ASSERT_EQ(draw_fill_coverage(far.data(), 3, 16, 16, true, &c), 0);
  // The coverage keeps the requested 16 x 16 = 256 bytes however far the polygon reaches, and the
  // object can be used again after the failed call.
  EXPECT_EQ(c.bytes.size(), 256u);
}

}  // namespace
