// The layer-mode blit on 8x8 images, every mode bit against a per-pixel
// model of the mode table, for each kind of source (mask, alpha, palette
// pixels with a transparent pen, plain RGB); and the clipped copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "fx/fx_alloc.h"
#include "fx/layer_work.h"
#include "fx/transition.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/masks.h"
#include "support/fx_harness.h"

namespace {

// Builds small source and destination images from coordinate formulas, runs the blit on them and
// compares the planes read back with what the formulas predict. The mode test reads the
// destination before the blit, lets the model rewrite that copy inside the rectangle, then
// compares all 64 pixels, so a write outside the rectangle fails too. The model never sees the
// source image: it recomputes each source pixel from the same formulas that filled it, so the two
// must change together. The remaining tests cover positions that begin outside the source.
constexpr int32_t kSize = 8;
// A mask or alpha source carries its own coverage plane, a pens source derives coverage from its
// transparent pen, and an rgb source has none and counts as fully covered.
enum class Kind { mask, alpha, pens, rgb };

uint32_t colour_at(uint32_t seed, int32_t x, int32_t y) { return qvFxHarness::noise(seed, x, y); }
// Clear where x and y are equal modulo 4, so one pixel in four is a hole: (1, 1) gives 8 % 4 = 0,
// while (1, 0) gives 3.
bool bit_at(int32_t x, int32_t y) { return (x * 3 + y * 5) % 4 != 0; }
// Only the extremes 0 and 255 occur, so the model can treat a pixel as copied or kept and needs no
// blending arithmetic.
uint8_t alpha_at(int32_t x, int32_t y) { return bit_at(x, y) ? 255 : 0; }
uint8_t pen_at(int32_t x, int32_t y) { return static_cast<uint8_t>((x + 2 * y) % 5); }
constexpr int32_t kPen = 0;

// An image of the kind: RGB (or pens) with its coverage plane.
qvImage make(Kind kind, uint32_t seed, bool destination) {
  qvImage i{};
  i.width = i.height = kSize;
  i.depth = kind == Kind::pens ? 8 : 24;
  if (kind == Kind::pens) {
    i.pixels = bmp_alloc_palette(kSize, kSize, 1);
    // The palette is allocated here with calloc and marked as not owned by the image; free_image
    // has to release it.
    i.palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
    i.owns_palette = false;
    img_set_pen(&i, kPen);
  } else {
    i.rgb = bmp_alloc_rgb(kSize, kSize, 0, nullptr);
  }
  if (kind == Kind::alpha) i.alpha = bmp_alloc_alpha(kSize, kSize, 1, nullptr, 0);
  // A pens or rgb source gets no mask, but a destination of those kinds needs one to record the
  // coverage the blit writes.
  if (kind == Kind::mask || ((kind == Kind::pens || kind == Kind::rgb) && destination))
    i.mask = bmp_alloc_mask(i.rgb, kSize, kSize, 1, nullptr, 0);
  for (int32_t y = 0; y < kSize; ++y)
    for (int32_t x = 0; x < kSize; ++x) {
      const bool on = destination ? (x + y) % 3 == 0 : bit_at(x, y);
      if (i.rgb != nullptr) bmp_write_pixel(i.rgb, x, y, 0xFF000000u | colour_at(seed, x, y), false);
      // Source pens run from 0 to 4, so 7 in the destination shows that a pixel was not
      // overwritten.
      if (i.pixels != nullptr)
        bmp_fill_plane_rect(i.pixels, x, y, 1, 1, destination ? static_cast<uint8_t>(7) : pen_at(x, y));
      if (i.mask != nullptr) bmp_mask_fill_rect(i.mask, x, y, 1, 1, on ? MASKVISIBLE : MASKINVISIBLE);
      // The destination's 99 differs from both source values, which tells a kept alpha byte from a
      // copied one.
      if (i.alpha != nullptr) bmp_fill_plane_rect(i.alpha, x, y, 1, 1, destination ? (on ? 99 : 0) : alpha_at(x, y));
    }
  return i;
}

void free_image(qvImage *i) {
  // The palette goes first and its pointer is cleared, so img_free finds none.
  std::free(i->palette);
  i->palette = nullptr;
  img_free(i);
}

struct Pixel {
  uint32_t colour;  // RGB, or the pen
  int32_t cover;    // mask bit or alpha byte
  int32_t second;   // the record's second plane
  bool operator==(const Pixel &) const = default;
};
void PrintTo(const Pixel &p, std::ostream *os) { *os << std::hex << p.colour << "/" << p.cover << "/" << p.second; }

// Pixels come out row by row, the order the model indexes. Planes that are absent leave their
// field at 0, and mask bits are reduced to 0 or 1 while alpha stays a byte, matching the values
// the model writes.
std::vector<Pixel> read(const qvImage &i, const qvBitmap *second) {
  std::vector<Pixel> out;
  for (int32_t y = 0; y < kSize; ++y)
    for (int32_t x = 0; x < kSize; ++x) {
      Pixel p{};
      if (i.rgb != nullptr) p.colour = bmp_read_pixel(i.rgb, x, y, false) & 0xFFFFFF;
      if (i.pixels != nullptr) {
        qvScopedLock lock(i.pixels, 0);
        p.colour = static_cast<const uint8_t *>(lock.lock.pixels)[y * lock.lock.pitch + x];
      }
      if (i.mask != nullptr) p.cover = static_cast<int32_t>(bmp_read_pixel(i.mask, x, y, true) != 0);
      if (i.alpha != nullptr) {
        qvScopedLock lock(i.alpha, 0);
        p.cover = static_cast<const uint8_t *>(lock.lock.pixels)[y * lock.lock.pitch + x];
      }
      if (second != nullptr) {
        if (second->kind == BMP_KIND_MASK) {
          p.second = static_cast<int32_t>(bmp_read_pixel(const_cast<qvBitmap *>(second), x, y, true) != 0);
        } else {
          qvScopedLock lock(const_cast<qvBitmap *>(second), 0);
          p.second = static_cast<const uint8_t *>(lock.lock.pixels)[y * lock.lock.pitch + x];
        }
      }
      out.push_back(p);
    }
  return out;
}

// The mode table, pixel by pixel: the destination after copying the
// source rectangle (sx, sy, w, h) to (dx, dy).
std::vector<Pixel> model(Kind kind, const std::vector<Pixel> &before, uint32_t mode, int32_t sx, int32_t sy, int32_t dx,
                         int32_t dy, int32_t w, int32_t h) {
  std::vector<Pixel> out = before;
  const bool alpha = kind == Kind::alpha;
  for (int32_t y = dy; y < dy + h; ++y)
    for (int32_t x = dx; x < dx + w; ++x) {
      // Nothing is clipped here: the caller must pass a rectangle already cut to the image, or x =
      // 8 would land on the next row's first pixel.
      Pixel &p = out[y * kSize + x];
      // With source (1, 2) and destination (3, 1), destination pixel (3, 1) takes source pixel (1,
      // 2).
      const int32_t u = x - dx + sx, v = y - dy + sy;
      const bool keep_second = (mode & FXBLIT_KEEP_SECOND) != 0;
      // Coverage modes write only the planes; the colour stays and the source is not consulted.
      if ((mode & FXBLIT_COVERAGE) != 0) {
        const bool visible = (mode & FXBLIT_VISIBLE) != 0;
        p.cover = visible ? (alpha ? 255 : 1) : 0;
        if (!keep_second) p.second = p.cover;
        continue;
      }
      const bool accumulate = (mode & FXBLIT_ACCUMULATE) != 0;
      switch (kind) {
        case Kind::mask:
          p.cover = accumulate ? (p.cover | static_cast<int32_t>(bit_at(u, v))) : static_cast<int32_t>(bit_at(u, v));
          // The second plane is set across the whole rectangle, even where the source bit is a
          // hole.
          if (!keep_second) p.second = 1;
          break;
        case Kind::alpha:
          // When accumulating, a source 0 leaves the old 99 and a source 255 replaces it;
          // otherwise a source 0 clears it.
          p.cover = accumulate ? (alpha_at(u, v) != 0 ? alpha_at(u, v) : p.cover) : alpha_at(u, v);
          if (!keep_second) p.second = 255;
          break;
        case Kind::pens: {
          const int32_t seen = pen_at(u, v) != kPen ? 1 : 0;
          p.cover = accumulate ? (p.cover | seen) : seen;
          break;
        }
        case Kind::rgb:
          p.cover = 1;
          break;
      }
      const bool through = (mode & FXBLIT_THROUGH) != 0;
      // Seed 1 is fixed here, so the test has to build its source image with seed 1.
      const uint32_t colour = kind == Kind::pens ? pen_at(u, v) : colour_at(1, u, v);
      bool copy = true;
      // Source pixel (1, 2) has pen (1 + 4) % 5 = 0, so drawing through leaves the destination's 7
      // there. An rgb source has no holes and is copied whole in either case.
      if (through && kind == Kind::pens) copy = pen_at(u, v) != kPen;
      if (through && kind == Kind::mask) copy = bit_at(u, v);
      if (through && kind == Kind::alpha) copy = alpha_at(u, v) == 255;
      if (copy) p.colour = colour;
    }
  return out;
}

TEST(LayerBlit, EachModeBitDoesWhatTheModeTableSays) {
  const Kind kinds[] = {Kind::mask, Kind::alpha, Kind::pens, Kind::rgb};
  const uint32_t modes[] = {0, 1, 2, 4, 4 | 0x40, 1 | 2};
  for (Kind kind : kinds)
    for (uint32_t base : modes)
      for (uint32_t keep : {0u, 0x10u}) {
        const uint32_t mode = base | keep | FXBLIT_NO_PRESENT;
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " mode " << mode);
        qvImage src = make(kind, 1, false);
        qvImage dst = make(kind, 2, true);
        qvTransition t{};
        const bool alpha = kind == Kind::alpha;
        if (alpha) {
          t.work_alpha = bmp_alloc_alpha(kSize, kSize, 1, nullptr, 0);
        } else {
          t.work_mask = bmp_alloc_mask(nullptr, kSize, kSize, 1, nullptr, 0);
        }
        qvBitmap *second = alpha ? t.work_alpha : t.work_mask;
        std::vector<Pixel> before = read(dst, second);
        // The second plane follows only where the mode table says it does.
        if (kind == Kind::pens || kind == Kind::rgb)
          for (Pixel &p : before) p.second = 0;
        // A rectangle that reaches past the destination's right edge is cut.
        ASSERT_EQ(fx_layer_blit(src, 1, 2, dst, 3, 1, 6, 5, &t, mode), 0);
        // Columns 3 to 8 were asked for and column 8 does not exist, so the model gets a width of
        // 5; the height of 5 fits in rows 1 to 5.
        std::vector<Pixel> expected = model(kind, before, mode, 1, 2, 3, 1, 5, 5);
        // For these kinds only the coverage modes may write the second plane; after any other mode
        // it must still be empty.
        if (kind == Kind::pens || kind == Kind::rgb)
          for (Pixel &p : expected)
            if ((mode & FXBLIT_COVERAGE) == 0) p.second = 0;
        EXPECT_EQ(read(dst, second), expected);
        free_image(&src);
        free_image(&dst);
        if (t.work_alpha != nullptr) bmp_free_alpha(t.work_alpha);
        if (t.work_mask != nullptr) bmp_free_mask(t.work_mask);
      }
}

TEST(LayerBlit, ANegativeSourcePositionDrawsNothing) {
  qvImage src = make(Kind::mask, 1, false);
  qvImage dst = make(Kind::mask, 2, true);
  const std::vector<Pixel> before = read(dst, nullptr);
  // The call still returns 0, and unlike the clipped copy below it does not shift the rectangle to
  // save the part that overlaps.
  EXPECT_EQ(fx_layer_blit(src, -1, 0, dst, 0, 0, 4, 4, nullptr, 0), 0);
  EXPECT_EQ(fx_layer_blit(src, 0, -1, dst, 0, 0, 4, 4, nullptr, 0), 0);
  EXPECT_EQ(read(dst, nullptr), before);
  free_image(&src);
  free_image(&dst);
}

// A negative source position moves the destination by as much: equal
// source and destination rows copy them in place, as the flow effects
// pass them.
TEST(LayerBlit, TheClippedCopyMovesTheDestinationByTheSourcesOverhang) {
  qvImage src = make(Kind::rgb, 1, false);
  qvImage dst = make(Kind::rgb, 2, true);
  // Two columns hang over on the left, so the source starts at 0, the destination moves from -2 to
  // 0 and the width falls from 6 to 4.
  fx_blit_clipped(src, -2, 3, dst, -2, 3, 6, 2);
  for (int32_t y = 0; y < kSize; ++y)
    for (int32_t x = 0; x < kSize; ++x) {
      const bool copied = y >= 3 && y < 5 && x < 4;
      EXPECT_EQ(bmp_read_pixel(dst.rgb, x, y, false) & 0xFFFFFF, colour_at(copied ? 1 : 2, x, y)) << x << "," << y;
    }
  // Wholly outside: nothing.
  fx_blit_clipped(src, -9, 0, dst, 0, 0, 8, 8);
  // Row 7 lay outside the first copy as well, so this pixel must still have the destination's own
  // colour.
  EXPECT_EQ(bmp_read_pixel(dst.rgb, 7, 7, false) & 0xFFFFFF, colour_at(2, 7, 7));
  free_image(&src);
  free_image(&dst);
}

}  // namespace
