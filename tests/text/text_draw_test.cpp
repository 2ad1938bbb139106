// The run drawing on planes the test makes: topaz (8 x 8, baseline 6) for
// the 1-bit path, Bitstream Vera Sans 20 for anti-aliased runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "text/fonts/font.h"
#include "text/fonts/text_font_list.h"
#include "text/layout/text_layout.h"
#include "text/render/text_draw.h"
#include "text/render/text_planes.h"
#include "text_fixture.h"

namespace {

// Draws short runs into mask, alpha and palette bitmaps of one common size and compares the pixels
// read back with a plain drawing, a reference render or values worked out by hand. The fixture's
// draw() builds a style from text_state() and the fixture's own effect fields, measures the
// fragment and passes it to text_draw_run, so a test sets those fields and the target plane before
// it calls draw(). The tests after the fixture's own feed the dilation, the box sums and the
// colour blend directly from buffers they allocate themselves.
constexpr int kW = 96, kH = 48;

// Always kW x kH, whatever bitmap it came from. at() does not check its arguments, so the loops
// below keep a margin as wide as the neighbourhood they look at.
struct Plane {
  std::vector<uint8_t> v;  // one byte per pixel (mask bits expanded)
  uint8_t at(int x, int y) const { return v[static_cast<size_t>(y) * kW + x]; }
};

Plane read_plane(qvBitmap *bitmap, bool bits) {
  Plane p;
  p.v.assign(kW * kH, 0);
  qvScopedPlane lock(bitmap, false);
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      const uint8_t *row = lock.data + static_cast<size_t>(y) * lock.row_bytes;
      // In a mask the leftmost pixel is the top bit of its byte: x = 10 reads byte 1 and shifts it
      // right by 7 - 2 = 5.
      p.v[static_cast<size_t>(y) * kW + x] = bits ? ((row[x >> 3] >> (7 - (x & 7))) & 1) : row[x];
    }
  return p;
}

// The three vectors own every bitmap made through new_mask, new_alpha and new_pens; t.image only
// borrows them. A test can therefore point the target at a new bitmap halfway through and leave
// the old one for TearDown to free.
class qvTextDrawTest : public qvTextTest {
 protected:
  void SetUp() override {
    qvTextTest::SetUp();
    ASSERT_EQ(text_alloc_draw_work(&t.work, 256, 64, 64), 0);
    // The clip covers the whole plane, so drawing is cut only at the bitmap's edges.
    t.clipwidth = kW;
    t.clipheight = kH;
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the work buffers and bitmaps first, the libraries of
    // the base fixture last.
    text_free_draw_work(&t.work);
    for (qvBitmap *b : masks) bmp_free_mask(b);
    for (qvBitmap *b : planes) bmp_free_alpha(b);
    for (qvBitmap *b : pens) bmp_free_palette(b);
    qvTextTest::TearDown();
  }
  qvBitmap *new_mask() {
    masks.push_back(bmp_alloc_mask(nullptr, kW, kH, 1, nullptr, 0));
    return masks.back();
  }
  qvBitmap *new_alpha() {
    planes.push_back(bmp_alloc_alpha(kW, kH, 1, nullptr, 0));
    return planes.back();
  }
  qvBitmap *new_pens() {
    pens.push_back(bmp_alloc_palette(kW, kH, 1));
    return pens.back();
  }
  qvFont *vera() {
    qvFont *font = nullptr;
    EXPECT_EQ(text_open_font("Bitstream Vera Sans", 20, FONTENGINE_INBUILT, 1, 0, 0, 0, &font), 0);
    return font;
  }
  // One fragment of `text` in the style, measured, drawn at (x, y).
  void draw(const char *text, uint32_t bits, qvFont *font, int x = 16, int y = 16, uint32_t colour = 0xFFFFFF) {
    qvTextFragment f{};
    // A copy, so the font, pens and effects set below do not leak into the current text state or
    // the next draw.
    qvTextStyle s = text_state()->s;
    s.style = bits;
    s.font = font;
    s.color = colour;
    // Three different pens let a palette target show which part wrote a pixel: 1 the text, 2 the
    // shadow, 3 the border.
    s.pen = 1;
    s.shadowpen = 2;
    s.borderpen = 3;
    s.shadowsize = shadowsize;
    s.shadowdir = shadowdir;
    s.bordersize = bordersize;
    s.bordercolor = bordercolor;
    s.shadowcolor = shadowcolor;
    // Must come before the drawing, which takes f.metrics.inkminx from this measurement.
    ASSERT_EQ(text_fragment_set(&f, text, std::strlen(text), 0, x, y, s, 1), 0);
    // Only ink left of the origin is passed on: an inkminx of -1 stays -1, while 2 becomes 0.
    ASSERT_EQ(text_draw_run(&t, &f, x, y, std::min(f.metrics.inkminx, 0), text, std::strlen(text), 1, TEXT_ALIGN_LEFT),
              0);
  }

  qvTextDrawTarget t{};
  std::vector<qvBitmap *> masks, planes, pens;
  // Used by draw() only when the style asks for a shadow or border. With these values the shadow
  // falls 4 right and 4 down and the border is one pixel wide.
  int32_t shadowsize = 4, shadowdir = 3, bordersize = 1;
  uint32_t bordercolor = 0x0093DD, shadowcolor = 0;
};

// Distance from the first to the last lit column, blank columns between them included. An empty
// plane gives -1 - 96 + 1 = -96, so two empty drawings would not pass as one column apart.
int ink_columns(const Plane &p) {
  int lo = kW, hi = -1;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++)
      if (p.at(x, y) != 0) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
  return hi - lo + 1;
}

TEST_F(qvTextDrawTest, OneBitBoldIsOneColumnWider) {
  t.image.mask = new_mask();
  draw("H", TEXT_STYLE_NORMAL, font_default());
  const Plane plain = read_plane(t.image.mask, true);
  // A fresh mask, since drawing over the plain glyph would mix the two shapes.
  t.image.mask = new_mask();
  draw("H", TEXT_STYLE_BOLD, font_default());
  const Plane bold = read_plane(t.image.mask, true);
  EXPECT_EQ(ink_columns(bold), ink_columns(plain) + 1);
}

TEST_F(qvTextDrawTest, AntiAliasedBoldIsTheDriversBold) {
  qvFont *font = vera();
  t.antialias = 1;
  t.image.alpha = new_alpha();
  draw("H", TEXT_STYLE_BOLD | TEXT_STYLE_ANTIALIAS, font, 16, 4);
  qvBitmap *ref = new_alpha();
  // The reference comes straight from the font with the same position and style. Comparing whole
  // planes shows that the run drawing adds no second emboldening of its own.
  ASSERT_EQ(font_render_text(font, ref, 16, 4, "H", 1, TEXT_STYLE_BOLD | TEXT_STYLE_ANTIALIAS, 1, nullptr, -1), 0);
  EXPECT_EQ(read_plane(t.image.alpha, false).v, read_plane(ref, false).v);
}

TEST_F(qvTextDrawTest, ItalicShiftsRowsAboutTheBaseline) {
  t.image.mask = new_mask();
  draw("H", TEXT_STYLE_NORMAL, font_default());
  const Plane plain = read_plane(t.image.mask, true);
  t.image.mask = new_mask();
  draw("H", TEXT_STYLE_ITALIC, font_default());
  const Plane italic = read_plane(t.image.mask, true);
  // One entry per glyph row from the top, two rows to a step: a pixel at (20, 16) in the plain
  // glyph is expected at (22, 16), one at (20, 22) at (19, 22).
  const int shifts[8] = {2, 2, 1, 1, 0, 0, -1, -1};
  for (int r = 0; r < 8; r++)
    for (int x = 4; x < 40; x++) EXPECT_EQ(italic.at(x + shifts[r], 16 + r), plain.at(x, 16 + r)) << r << " " << x;
}

TEST_F(qvTextDrawTest, UnderlineRows) {
  // A shallow copy: it shares the driver data of the built-in font, while the new baseline stays
  // local to this test.
  qvFont flat = *font_default();
  flat.baseline = flat.height;  // height equal to the baseline: row 8
  struct Case {
    qvFont *font;
    uint32_t extra;
    std::vector<int> rows;
  };
  qvFont *vera20 = vera();
  // Topaz with baseline 6 has its line one row below, at 7. With the baseline raised to the height
  // of 8, the line is on row 8 itself and not on 9.
  const Case cases[] = {{font_default(), 0, {7}}, {&flat, 0, {8}}, {vera20, TEXT_STYLE_ANTIALIAS, {17}}};
  for (const Case &c : cases) {
    // The target's flag has to agree with the style bit: on for Vera, off for the two topaz cases.
    t.antialias = c.extra != 0;
    t.image.alpha = new_alpha();
    draw("a", c.extra, c.font, 16, 0);
    const Plane plain = read_plane(t.image.alpha, false);
    t.image.alpha = new_alpha();
    draw("a", c.extra | TEXT_STYLE_UNDERLINED, c.font, 16, 0);
    const Plane under = read_plane(t.image.alpha, false);
    // Rows where underlining altered at least one pixel. The break records a row once, so the list
    // also shows that the line is one row thick.
    std::vector<int> changed;
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++)
        if (under.at(x, y) != plain.at(x, y)) {
          changed.push_back(y);
          break;
        }
    EXPECT_EQ(changed, c.rows);
  }
}

// In justified text the underline runs through the widened gap to the next
// underlined word.
TEST_F(qvTextDrawTest, JustifiedUnderlineReachesTheNextWord) {
  t.image.mask = new_mask();
  qvTextStyle s = text_state()->s;
  s.style = TEXT_STYLE_UNDERLINED;
  s.font = font_default();
  qvTextFragment second{};
  ASSERT_EQ(text_fragment_set(&second, "bb", 2, 0, 40, 0, s, 1), 0);
  qvTextFragment first{};
  // The link tells the drawing where the next word starts. "aa" is only 16 pixels wide, yet the
  // line has to run on to x = 39, right up to the second fragment at 40.
  first.next = &second;
  ASSERT_EQ(text_fragment_set(&first, "aa", 2, 0, 0, 0, s, 1), 0);
  ASSERT_EQ(text_draw_run(&t, &first, 0, 0, 0, "aa", 2, 1, TEXT_ALIGN_JUSTIFIED), 0);
  const Plane p = read_plane(t.image.mask, true);
  for (int x = 0; x < 40; x++) EXPECT_EQ(p.at(x, 7), 1) << x;
  // The second fragment is never drawn, so a lit pixel here would mean that the first one's line
  // ran too far.
  EXPECT_EQ(p.at(40, 7), 0);
}

// The shadow in pen 2 under the text in pen 1: the glyph shifted by the
// direction's offset, less the glyph.
TEST_F(qvTextDrawTest, ShadowDirections) {
  t.image.pixels = new_pens();
  draw("H", TEXT_STYLE_NORMAL, font_default());
  const Plane glyph = read_plane(t.image.pixels, false);
  // Indexed by direction as {x, y}, with y growing downwards: 0 is straight up and each step turns
  // 45 degrees clockwise up to 7. The values 8 and 9 are out of that circle and act like 3, down
  // and right.
  const int offsets[10][2] = {{0, -4}, {4, -4}, {4, 0}, {4, 4}, {0, 4}, {-4, 4}, {-4, 0}, {-4, -4}, {4, 4}, {4, 4}};
  for (int dir = 0; dir < 10; dir++) {
    shadowdir = dir;
    t.image.pixels = new_pens();
    draw("H", TEXT_STYLE_SHADOW, font_default());
    const Plane p = read_plane(t.image.pixels, false);
    // The margin of 4 equals the shadow size, so looking back by an offset never leaves the plane.
    for (int y = 4; y < 40; y++)
      for (int x = 4; x < 60; x++) {
        const bool text = glyph.at(x, y) != 0;
        const bool shade = glyph.at(x - offsets[dir][0], y - offsets[dir][1]) != 0;
        // Text wins where the two overlap: a pixel covered by both the glyph and its shifted copy
        // must read pen 1.
        ASSERT_EQ(p.at(x, y), text ? 1 : (shade ? 2 : 0)) << dir << " " << x << "," << y;
      }
  }
}

TEST_F(qvTextDrawTest, OneBitBorderIsTheDilatedGlyph) {
  t.image.pixels = new_pens();
  draw("H", TEXT_STYLE_NORMAL, font_default());
  const Plane glyph = read_plane(t.image.pixels, false);
  t.image.pixels = new_pens();
  draw("H", TEXT_STYLE_BORDER, font_default());
  const Plane p = read_plane(t.image.pixels, false);
  for (int y = 4; y < 40; y++)
    for (int x = 4; x < 60; x++) {
      // True when one of the nine pixels around and including (x, y) belongs to the glyph, which
      // is a square dilation by a bordersize of 1. Corners count, so the ring has no diagonal
      // gaps.
      bool near = false;
      for (int j = -1; j <= 1; j++)
        for (int i = -1; i <= 1; i++) near = near || glyph.at(x + i, y + j) != 0;
      ASSERT_EQ(p.at(x, y), glyph.at(x, y) != 0 ? 1 : (near ? 3 : 0)) << x << "," << y;
    }
}

TEST_F(qvTextDrawTest, TransparentTextColourWritesItsOpacity) {
  t.image.alpha = new_alpha();
  // The top byte of the colour is transparency, not opacity: 0x80 is 128, which leaves 255 - 128 =
  // 127 in the alpha plane.
  draw("H", TEXT_STYLE_NORMAL, font_default(), 16, 16, 0x80FFFFFF);
  const Plane a = read_plane(t.image.alpha, false);
  int set = 0;
  for (uint8_t v : a.v)
    if (v != 0) {
      EXPECT_EQ(v, 127);
      set++;
    }
  // Without this an empty plane would pass, as the loop above looks only at lit pixels.
  EXPECT_GT(set, 10);
  t.antialias = 1;
  t.image.alpha = new_alpha();
  draw("H", TEXT_STYLE_ANTIALIAS, vera(), 16, 4, 0x80FFFFFF);
  const Plane aa = read_plane(t.image.alpha, false);
  // Edge pixels hold less than full coverage, so only the peak is fixed: a fully covered pixel
  // scaled to 127.
  EXPECT_EQ(*std::max_element(aa.v.begin(), aa.v.end()), 127);
}

TEST_F(qvTextDrawTest, AntiAliasedTextOverATransparentBorder) {
  qvFont *font = vera();
  t.antialias = 1;
  qvBitmap *cov = new_alpha();
  // The bare glyph coverage, drawn at the same place, tells below which pixels belong to the text
  // and which can only be border.
  ASSERT_EQ(font_render_text(font, cov, 16, 4, "H", 1, TEXT_STYLE_ANTIALIAS, 1, nullptr, -1), 0);
  const Plane glyph = read_plane(cov, false);
  bordersize = 2;
  bordercolor = 0x800093DD;
  t.image.alpha = new_alpha();
  draw("H", TEXT_STYLE_ANTIALIAS | TEXT_STYLE_BORDER, font, 16, 4, 0xFFFFFF);
  const Plane a = read_plane(t.image.alpha, false);
  int full = 0, ring = 0;
  for (int y = 2; y < kH - 2; y++)
    for (int x = 2; x < kW - 2; x++) {
      // Opaque text replaces the half transparent border beneath it, so full coverage must give
      // 255 and not a mix with 127.
      if (glyph.at(x, y) == 255) {
        EXPECT_EQ(a.at(x, y), 255);
        full++;
      }
      // Repeats the dilation for a border of 2: the coverage in a 5 x 5 square, divided by 5. Five
      // full pixels give 1275 / 5 = 255, a solid border, which the colour's 0x80 then brings down
      // to 127.
      int sum = 0;
      for (int j = -2; j <= 2; j++)
        for (int i = -2; i <= 2; i++) sum += glyph.at(x + i, y + j);
      if (glyph.at(x, y) == 0 && sum / 5 >= 255) {
        EXPECT_EQ(a.at(x, y), 127) << x << "," << y;
        ring++;
      }
    }
  EXPECT_GT(full, 20);
  EXPECT_GT(ring, 20);

  t.image.alpha = new_alpha();
  // A fully transparent text colour has opacity 0. The glyph must cut a hole in the border instead
  // of leaving the border visible through it.
  draw("H", TEXT_STYLE_ANTIALIAS | TEXT_STYLE_BORDER, font, 16, 4, 0xFF000000);
  const Plane hole = read_plane(t.image.alpha, false);
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++)
      if (glyph.at(x, y) == 255) {
        EXPECT_EQ(hole.at(x, y), 0);
      }
}

TEST_F(qvTextDrawTest, PenTagsOnAPenTarget) {
  qvTextOptions o;
  text_init_options(&o);
  o.style = text_state()->s;
  o.style.font = font_default();
  o.style.pen = 5;
  // The tag covers only the x; after it the y falls back to the pen 5 of the options.
  o.text = "[pen=2]x[/pen]y";
  qvTextLayout layout{};
  layout.palette_target = 1;
  layout.align = TEXT_ALIGN_LEFT;
  ASSERT_EQ(text_layout(&o, &layout), 0);
  t.image.pixels = new_pens();
  // Every fragment carries its own style and position, so the pen change needs no state between
  // the calls.
  for (const qvTextFragment *f = layout.fragments; f != nullptr; f = f->next)
    ASSERT_EQ(text_draw_run(&t, f, f->x, f->y, 0, f->text, f->length, 1, TEXT_ALIGN_LEFT), 0);
  text_free_layout(&layout);
  const Plane p = read_plane(t.image.pixels, false);
  std::set<int> first, second;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 16; x++)
      if (p.at(x, y) != 0) (x < 8 ? first : second).insert(p.at(x, y));
  EXPECT_EQ(first, std::set<int>{2});
  EXPECT_EQ(second, std::set<int>{5});
}

// ------------------------------------------------------------ the dilation

struct Dilation {
  // Buffers for one dilation of a square plane. The plane and accumulator members point into these
  // vectors, so copying the struct or resizing a vector would leave them aimed at the wrong
  // memory.
  std::vector<uint8_t> cov;
  std::vector<uint32_t> cells;
  std::vector<uint16_t> words;
  std::vector<uint8_t> alpha;
  qvTextPlane plane{};
  qvTextAccumulator acc{};
  qvTextPlane alpha_plane{};
  int side;
  // The border adds n pixels on each side: a 20 pixel square with n = 64 needs a result 148 wide.
  Dilation(int size, int n) : side(size + 2 * n) {
    cov.assign(static_cast<size_t>(size) * size, 0);
    cells.assign(static_cast<size_t>(side) * side, 0);
    words.assign(cells.size(), 0);
    alpha.assign(cells.size(), 0);
    plane = {cov.data(), size, size, size};
    acc = {cells.data(), words.data(), side, side, side};
    alpha_plane = {alpha.data(), side, side, side};
  }
  uint8_t at(int x, int y) const { return alpha[static_cast<size_t>(y) * side + x]; }
};

TEST(TextDilate, OnePixelAndASolidSquare) {
  Dilation one(1, 1);
  one.cov[0] = 255;
  text_dilate_plane(one.plane, one.acc, nullptr, &one.alpha_plane, 1, 0, 0, 1, 1, 0, 0, true);
  // Every cell of the 3 x 3 result sees the one pixel, and 255 / (2 * 1 + 1) = 85.
  for (uint8_t v : one.alpha) EXPECT_EQ(v, 85);
  Dilation square(3, 1);
  std::fill(square.cov.begin(), square.cov.end(), 255);
  text_dilate_plane(square.plane, square.acc, nullptr, &square.alpha_plane, 1, 0, 0, 3, 3, 0, 0, true);
  // The centre sees all nine pixels, 9 * 255 / 3 = 765, held at 255. The corner sees one, giving
  // 85, and its neighbour two, giving 170.
  EXPECT_EQ(square.at(2, 2), 255);
  EXPECT_EQ(square.at(0, 0), 85);
  EXPECT_EQ(square.at(1, 0), 170);
}

// A 20 x 20 block: every cell reads 255 x (block pixels in its square) /
// (2n + 1), limited to 255; a 16-bit accumulator would wrap from n = 8.
TEST(TextDilate, WideBordersDoNotWrap) {
  // 7 and 8 lie on either side of the 16-bit limit: 15 * 15 * 255 = 57375 fits, 17 * 17 * 255 =
  // 73695 does not. With 64 the square is far wider than the block.
  for (int n : {7, 8, 64}) {
    Dilation d(20, n);
    std::fill(d.cov.begin(), d.cov.end(), 255);
    text_dilate_plane(d.plane, d.acc, nullptr, &d.alpha_plane, n, 0, 0, 20, 20, 0, 0, true);
    const int s = 2 * n + 1;
    for (int y = 0; y < d.side; y++)
      for (int x = 0; x < d.side; x++) {
        // Result cell x sums source columns x - 2n to x, here cut to the block's 0 to 19. For n =
        // 7, both x = 0 and the last cell, x = 33, see one column.
        const int cx = std::min(x, 19) - std::max(x - 2 * n, 0) + 1;
        const int cy = std::min(y, 19) - std::max(y - 2 * n, 0) + 1;
        const int64_t count = int64_t{std::max(cx, 0)} * std::max(cy, 0);
        const int64_t want = std::min<int64_t>(255, count * 255 / s);
        ASSERT_EQ(d.at(x, y), want) << n << " " << x << "," << y;
        if (count >= s) {
          ASSERT_EQ(d.at(x, y), 255);
        }
      }
  }
}

TEST(TextDilate, BoxSumsMatchThePlainSum) {
  // The fixed seed makes a failing size come up again on the next run.
  std::mt19937 rng(67);
  for (int n = 1; n <= 64; n++) {
    // Planes of at most 40 x 30 against n up to 64, so many boxes are wider than the whole source.
    const int w = 1 + static_cast<int>(rng() % 40), h = 1 + static_cast<int>(rng() % 30);
    std::vector<uint8_t> cov(static_cast<size_t>(w) * h);
    for (uint8_t &v : cov) v = rng() % 3 == 0 ? 0 : static_cast<uint8_t>(rng());
    const int aw = w + 2 * n, ah = h + 2 * n;
    std::vector<uint32_t> fast(static_cast<size_t>(aw) * ah), plain(fast.size());
    qvTextPlane plane = {cov.data(), w, w, h};
    qvTextAccumulator a = {fast.data(), nullptr, aw, aw, ah}, b = {plain.data(), nullptr, aw, aw, ah};
    text_accumulate_box(plane, w, h, n, a);
    text_accumulate_box_plain(plane, w, h, n, b);
    ASSERT_EQ(fast, plain) << n;
  }
}

// The colour blends on a 16-bit RGB target (the internal RGB565) give the
// 32-bit results cut to 5-6-5, within one step of each channel where the
// coverage is partial; full coverage and none are exact.
TEST(TextBlend, SixteenBitTargetsFollowTheThirtyTwoBitBlend) {
  constexpr int W = 16, H = 4;
  std::vector<uint8_t> cover(W * H);
  // The product wraps at 256, which spreads the values. Only i = 0 gives 0 and only i = 15 gives
  // 255, the two pixels compared exactly below.
  for (int i = 0; i < W * H; i++) cover[i] = static_cast<uint8_t>(i * 17);
  const qvTextPlane coverage{cover.data(), W, W, H};
  for (int mode : {0, 1}) {
    for (uint32_t colour : {0xFFFFFFu, 0x3080C0u}) {
      SCOPED_TRACE(mode);
      std::vector<uint32_t> wide(W * H, 0x00204060);
      std::vector<uint16_t> narrow(W * H, static_cast<uint16_t>(gfx_argb_to_pixel(0x204060, PIXFMT_RGB565, false)));
      const qvTextRgb rgb32{wide.data(), W, 4, PIXFMT_ARGB32, W, H};
      const qvTextRgb rgb16{narrow.data(), W, 2, PIXFMT_RGB565, W, H};
      text_blend_coverage(&rgb32, nullptr, coverage, nullptr, 0, 0, 0, 0, W, H, colour, mode, 255);
      text_blend_coverage(&rgb16, nullptr, coverage, nullptr, 0, 0, 0, 0, W, H, colour, mode, 255);
      for (int i = 0; i < W * H; i++) {
        // The 32-bit result goes through RGB565 and back, so both sides have lost the same low
        // bits before they are compared.
        const uint32_t expected =
            gfx_pixel_to_argb(gfx_argb_to_pixel(wide[i], PIXFMT_RGB565, false), PIXFMT_RGB565, false);
        const uint32_t got = gfx_pixel_to_argb(narrow[i], PIXFMT_RGB565, false);
        if (cover[i] == 0 || cover[i] == 255) {
          EXPECT_EQ(got, expected) << i;
          continue;
        }
        for (int shift : {0, 8, 16}) {
          const int step = shift == 8 ? 4 : 8;  // one step of a 6- or 5-bit channel
          EXPECT_LE(std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)),
                    step)
              << i << " " << shift;
        }
      }
    }
  }
}

}  // namespace
