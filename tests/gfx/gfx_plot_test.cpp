// The pixel plotter, the anti-aliased and thick lines and coverage plotting.
#include "gfx/kernels/gfx_plot.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_planes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A 32-bit picture of width x height inside rows of 24 pixels, so that
// writes past the picture's right edge land in guard columns; the alpha
// output records each plotted pixel's opacity and the mask output which
// pixels were plotted.
struct Canvas {
  static constexpr int kPitch = 24;
  int width, height;
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> alpha, mask;
  qvRasterTarget t{};

  Canvas(int w, int h, bool outputs = true)
      : width(w), height(h), pixels(kPitch * h, 0), alpha(kPitch * h, 0xEE), mask(3 * h, 0) {
    t.pixels = pixels.data();
    t.pitch = kPitch;
    t.bytes_per_pixel = 4;
    t.width = w;
    t.height = h;
    t.format = PIXFMT_ARGB32;
    t.pen = 0xFFFFFF;
    t.opacity = 255;
    t.global_opacity = 255;
    t.thickness = 1;
    t.mask_mode = MASKVISIBLE;
    if (outputs) {
      t.alpha_out = alpha.data();
      t.alpha_out_pitch = kPitch;
      t.mask_out = mask.data();
      t.mask_out_row_bytes = 3;
    }
  }
  bool plotted(int x, int y) const { return gfx_mask_bit(&mask[y * 3], x); }
  int opacity(int x, int y) const { return alpha[y * kPitch + x]; }
  // Plotted pixels as rows of '#' and '.', picture columns only.
  std::vector<std::string> rows(void) const {
    std::vector<std::string> out;
    for (int y = 0; y < height; ++y) {
      std::string line;
      for (int x = 0; x < width; ++x) line += plotted(x, y) ? '#' : '.';
      out.push_back(line);
    }
    return out;
  }
  // Nothing written in the guard columns.
  bool guards_clean(void) const {
    for (int y = 0; y < height; ++y) {
      for (int x = width; x < kPitch; ++x) {
        if (pixels[y * kPitch + x] != 0 || alpha[y * kPitch + x] != 0xEE || plotted(x, y)) return false;
      }
    }
    return true;
  }
};

TEST(GfxPlotter, BlendsByOpacityWithoutAlphaOutput) {
  Canvas c(4, 2, false);
  c.t.opacity = 128;
  gfx_plot_blended(&c.t, 1, 0);
  EXPECT_EQ(c.pixels[1], 0x7F7F7Fu);  // 255 x 128 >> 8
  c.pixels[2] = 0xFFFFFF;
  c.t.pen = 0;
  gfx_plot_blended(&c.t, 2, 0);
  EXPECT_EQ(c.pixels[2], 0x7F7F7Fu);  // flooring: 255 + (-255 x 128 >> 8)
  c.t.opacity = 255;
  c.t.pen = 0x80123456;
  gfx_plot_blended(&c.t, 3, 0);
  EXPECT_EQ(c.pixels[3], 0x80123456u);  // stored as it is
  // 16 bits: the pen is in the pixel format, blended in RGB565.
  std::vector<uint16_t> pixels16(4, 0);
  c.t.pixels = pixels16.data();
  c.t.pitch = 4;
  c.t.bytes_per_pixel = 2;
  c.t.format = PIXFMT_RGB555;
  c.t.pen = gfx_argb_to_pixel(0xFFFFFF, PIXFMT_RGB555, false);
  c.t.opacity = 128;
  gfx_plot_blended(&c.t, 0, 0);
  EXPECT_EQ(gfx_pixel_to_argb(pixels16[0], PIXFMT_RGB555, false), 0x787878u);
}

TEST(GfxPlotter, ClipMaskOutputsAndTexture) {
  Canvas c(8, 4);
  c.t.clip = true;
  c.t.clip_x = 2, c.t.clip_y = 1, c.t.clip_width = 4, c.t.clip_height = 2;
  const uint8_t clip_mask[2] = {0xA0, 0xF0};  // row 0 of the clip: columns 0 and 2
  c.t.clip_mask = clip_mask;
  c.t.clip_mask_row_bytes = 1;
  c.t.fixed_alpha = 77;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) gfx_plot_blended(&c.t, x, y);
  }
  EXPECT_EQ(c.rows(), (std::vector<std::string>{"........", "..#.#...", "..####..", "........"}));
  EXPECT_EQ(c.opacity(2, 1), 77);
  EXPECT_EQ(c.pixels[1 * Canvas::kPitch + 2], 0xFFFFFFu);  // with an alpha output: stored
  EXPECT_EQ(c.pixels[1 * Canvas::kPitch + 3], 0u);

  // Mask modes on a set bit and a clear one.
  const struct {
    int mode;
    bool from_clear, from_set;
  } modes[] = {{MASKVISIBLE, true, true}, {MASKINVISIBLE, false, false}, {MASKVANILLACOPY, true, true},
               {MASKXOR, true, false},    {MASKAND, false, true},        {MASKOR, true, true}};
  for (const auto &m : modes) {
    Canvas d(2, 1);
    d.mask[0] = 0x40;  // column 1 set
    d.t.mask_mode = m.mode;
    gfx_plot_blended(&d.t, 0, 0);
    gfx_plot_blended(&d.t, 1, 0);
    EXPECT_EQ(d.plotted(0, 0), m.from_clear) << m.mode;
    EXPECT_EQ(d.plotted(1, 0), m.from_set) << m.mode;
  }

  // A texture gives the colour and texture alpha the alpha output.
  Canvas e(2, 1);
  const uint32_t texture[2] = {0x00ABCDEF, 0x00123456};
  const uint8_t texture_alpha[2] = {11, 22};
  e.t.texture = texture;
  e.t.texture_pitch = 2;
  e.t.texture_alpha = texture_alpha;
  e.t.texture_alpha_pitch = 2;
  gfx_plot_blended(&e.t, 1, 0);
  EXPECT_EQ(e.pixels[1], 0x123456u);
  EXPECT_EQ(e.opacity(1, 0), 22);
  EXPECT_EQ(e.t.texture_rgb[0], 0x12);

  // Any other pixel size writes only the outputs.
  Canvas f(2, 1);
  f.t.bytes_per_pixel = 3;
  f.t.fixed_alpha = 5;
  gfx_plot_blended(&f.t, 0, 0);
  EXPECT_EQ(f.pixels[0], 0u);
  EXPECT_TRUE(f.plotted(0, 0));
  EXPECT_EQ(f.opacity(0, 0), 5);
}

TEST(GfxAaLine, HorizontalPlotsTheRowBelowAtZero) {
  Canvas c(8, 4);
  gfx_aa_line(&c.t, 1, 1, 6, 1);
  for (int x = 1; x <= 6; ++x) {
    EXPECT_EQ(c.opacity(x, 1), 255) << x;
    EXPECT_EQ(c.opacity(x, 2), 0) << x;
    EXPECT_TRUE(c.plotted(x, 2)) << x;  // a plotted, fully transparent pixel
  }
  EXPECT_EQ(c.rows(), (std::vector<std::string>{"........", ".######.", ".######.", "........"}));
}

TEST(GfxAaLine, HalfStepSplitsByTheTopByte) {
  Canvas c(8, 4);
  gfx_aa_line(&c.t, 4, 2, 0, 0);  // drawn from the left end whatever the order
  const int want[5][4] = {{255, 0, -1, -1}, {127, 128, -1, -1}, {-1, 255, 0, -1}, {-1, 127, 128, -1}, {-1, -1, 255, 0}};
  for (int x = 0; x < 5; ++x) {
    for (int y = 0; y < 4; ++y) {
      if (want[x][y] < 0) {
        EXPECT_FALSE(c.plotted(x, y)) << x << "," << y;
      } else {
        EXPECT_EQ(c.opacity(x, y), want[x][y]) << x << "," << y;
      }
    }
  }
}

TEST(GfxAaLine, SteepZeroLengthAndGlobalOpacity) {
  Canvas c(4, 8);
  c.t.global_opacity = 128;
  gfx_aa_line(&c.t, 2, 0, 0, 4);    // steep: walks y, x falls by half a pixel a row
  EXPECT_EQ(c.opacity(2, 0), 128);  // 255 x 128 / 255
  EXPECT_EQ(c.opacity(3, 0), 0);
  EXPECT_EQ(c.opacity(1, 1), 63);  // x = 1.5: 127 x 128 / 255 at column 1
  EXPECT_EQ(c.opacity(2, 1), 64);  // and 128 x 128 / 255 at column 2
  EXPECT_EQ(c.opacity(0, 4), 128);
  Canvas d(4, 4);
  d.t.global_opacity = 200;
  gfx_aa_line(&d.t, 1, 2, 1, 2);
  EXPECT_EQ(d.rows(), (std::vector<std::string>{"....", "....", ".#..", "...."}));
  EXPECT_EQ(d.opacity(1, 2), 200);
}

TEST(GfxAaLine, ClipsToThePictureAndKeepsTheWalk) {
  Canvas c(16, 8);
  gfx_aa_line(&c.t, -20, 5, 30, 5);
  EXPECT_TRUE(c.guards_clean());
  EXPECT_EQ(c.rows()[5], "################");
  EXPECT_EQ(c.opacity(0, 5), 255);
  // A slanted line entering from the top left: the visible part is what
  // the whole walk gives, as the same line drawn whole on a larger picture
  // shifted by (8, 4) shows.
  Canvas clipped(16, 8), whole(24, 16);
  gfx_aa_line(&clipped.t, -8, -4, 8, 4);
  gfx_aa_line(&whole.t, 0, 0, 16, 8);
  EXPECT_TRUE(clipped.guards_clean());
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      ASSERT_EQ(clipped.plotted(x, y), whole.plotted(x + 8, y + 4)) << x << "," << y;
      if (clipped.plotted(x, y)) {
        EXPECT_EQ(clipped.opacity(x, y), whole.opacity(x + 8, y + 4)) << x << "," << y;
      }
    }
  }
  // Lines wholly outside or with extreme ends plot nothing outside.
  Canvas far(16, 8);
  gfx_aa_line(&far.t, -2000000000, 3, 2000000000, 3);
  gfx_aa_line(&far.t, 5, -2000000000, 5, -1000);
  EXPECT_TRUE(far.guards_clean());
  EXPECT_EQ(far.rows()[3], "################");
}

TEST(GfxThickLine, RunsAcrossTheLine) {
  Canvas three(8, 8), four(8, 8);
  three.t.thickness = 3;
  four.t.thickness = 4;
  gfx_thick_line(&three.t, 1, 4, 6, 4);
  gfx_thick_line(&four.t, 1, 4, 6, 4);
  EXPECT_EQ(three.rows(), (std::vector<std::string>{"........", "........", "........", ".######.", ".######.",
                                                    ".######.", "........", "........"}));
  EXPECT_EQ(four.rows(), (std::vector<std::string>{"........", "........", ".######.", ".######.", ".######.",
                                                   ".######.", "........", "........"}));
  // Steep: horizontal runs.
  Canvas steep(8, 4);
  steep.t.thickness = 3;
  gfx_thick_line(&steep.t, 4, 3, 4, 0);
  EXPECT_EQ(steep.rows(), (std::vector<std::string>{"...###..", "...###..", "...###..", "...###.."}));
}

TEST(GfxThickLine, DiagonalGoesShallowWithRunsOfFour) {
  Canvas c(8, 10);
  c.t.thickness = 3;
  gfx_thick_line(&c.t, 1, 3, 4, 6);  // trunc(3 / cos 45) = 4, offset -2
  EXPECT_EQ(c.rows(), (std::vector<std::string>{"........", ".#......", ".##.....", ".###....", ".####...", "..###...",
                                                "...##...", "....#...", "........", "........"}));
  // A line leaving the picture writes nothing outside it.
  Canvas d(16, 4);
  d.t.thickness = 5;
  gfx_thick_line(&d.t, -10, 0, 40, 3);
  gfx_thick_line(&d.t, 14, -5, 18, 9);
  EXPECT_TRUE(d.guards_clean());
}

TEST(GfxCoverage, PlotsByCoverageAndAlphaUnion) {
  const uint8_t cover[4] = {0, 64, 128, 255};
  Canvas c(4, 1);
  gfx_plot_coverage(cover, 0, 0, &c.t, 4, 1, 4, false);
  EXPECT_EQ(c.rows()[0], ".###");
  EXPECT_EQ(c.opacity(1, 0), 64);
  EXPECT_EQ(c.opacity(3, 0), 255);
  // The union keeps a full alpha output at 255 whatever the coverage.
  Canvas u(4, 1);
  std::fill(u.alpha.begin(), u.alpha.end(), 255);
  u.t.alpha_union = true;
  gfx_plot_coverage(cover, 0, 0, &u.t, 4, 1, 4, false);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(u.opacity(x, 0), 255) << x;
  // Over alpha 128, coverage 128 makes 192; the global opacity scales it.
  Canvas g(4, 1);
  std::fill(g.alpha.begin(), g.alpha.end(), 128);
  g.t.alpha_union = true;
  g.t.global_opacity = 128;
  gfx_plot_coverage(cover, 0, 0, &g.t, 4, 1, 4, false);
  EXPECT_EQ(g.opacity(2, 0), 192 * 128 / 255);
  EXPECT_EQ(g.opacity(3, 0), 128);
  // Plain: the target's own settings, coverage only decides where.
  Canvas p(4, 1);
  p.t.opacity = 9;
  p.t.fixed_alpha = 33;
  gfx_plot_coverage(cover, 1, 0, &p.t, 4, 1, 4, true);
  EXPECT_EQ(p.rows()[0], "..##");
  EXPECT_EQ(p.opacity(2, 0), 33);
  EXPECT_TRUE(p.guards_clean());
}

}  // namespace
