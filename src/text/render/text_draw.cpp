// Drawing text runs with shadow, border and edge.
#include "text/render/text_draw.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gfx/kernels/gfx_blend.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"
#include "text/fonts/font.h"

namespace {

constexpr int32_t kFar = 1 << 28;  // positions are kept within this range

// Sums are formed in 64 bits and clamped to plus or minus 268435456 here, so that adding a border
// size of up to 64, a shadow stamp's step or a row number to the result later cannot overflow an
// int32_t.
int32_t keep_near(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -kFar, kFar)); }

// The lock of one destination plane, cut to the clip size.
struct PlaneView {
  qvScopedPlane lock;
  qvTextPlane plane{};
  bool ok = false;
  // A missing bitmap or a failed lock leaves ok false, and get() then yields null, which the
  // drawing code takes as "this plane is not there". The size is the smaller of the bitmap's and
  // the clip's, so code that stays inside the plane also stays inside the clip.
  PlaneView(qvBitmap *bitmap, int32_t clipwidth, int32_t clipheight) : lock(bitmap, true) {
    if (bitmap == nullptr || !lock) return;
    plane = {lock.data, lock.row_bytes, std::min(bitmap->width, clipwidth), std::min(bitmap->height, clipheight)};
    ok = true;
  }
  const qvTextPlane *get() const { return ok ? &plane : nullptr; }
};

struct RgbView {
  qvScopedLock lock;
  qvTextRgb rgb{};
  bool ok = false;
  RgbView(qvBitmap *bitmap, int32_t clipwidth, int32_t clipheight) : lock(bitmap, 0) {
    if (bitmap == nullptr || !lock) return;
    rgb = {lock.lock.pixels,
           lock.lock.pitch,
           lock.lock.bytes_per_pixel,
           lock.lock.format,
           std::min(bitmap->width, clipwidth),
           std::min(bitmap->height, clipheight)};
    // Pixels of any other size are treated like absent RGB, because the glyph loop writes through
    // a uint32_t pointer for 4 bytes and a uint16_t pointer for everything else.
    ok = rgb.bytes_per_pixel == 2 || rgb.bytes_per_pixel == 4;
  }
  const qvTextRgb *get() const { return ok ? &rgb : nullptr; }
};

void clear_plane(const qvTextPlane &p, int32_t width, int32_t height, bool bits) {
  width = std::min(width, p.width);
  height = std::min(height, p.height);
  if (width <= 0 || height <= 0) return;
  // A bit row is rounded up to whole bytes: width 10 clears 2 bytes, so the 6 bits after it in the
  // last byte are cleared too.
  const size_t bytes = bits ? static_cast<size_t>((width + 7) / 8) : static_cast<size_t>(width);
  for (int32_t r = 0; r < height; r++)
    std::memset(p.data + static_cast<size_t>(r) * static_cast<size_t>(p.row_bytes), 0, bytes);
}

// floor(a / 2) for negative a too.
int32_t half_floor(int32_t a) { return a >= 0 ? a / 2 : -((1 - a) / 2); }

// Directions run clockwise from 0 (up) through 2 (right) and 4 (down) to 7 (up and left). The
// unsigned cast turns a negative direction into a huge number, so one test sends everything
// outside 0 to 7 to direction 3, down and right. Size 2 in direction 3 gives (2, 2).
void shadow_offset(int32_t size, int32_t dir, int32_t *dx, int32_t *dy) {
  static const int32_t kOffsets[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
  const uint32_t d = static_cast<uint32_t>(dir) <= 7 ? static_cast<uint32_t>(dir) : 3;
  *dx = kOffsets[d][0] * size;
  *dy = kOffsets[d][1] * size;
}

// A colour's top byte counts transparency, not alpha: 0 is opaque and 255 invisible. For
// 0x40FF0000 the transparency is 64 and the opacity 191.
uint32_t transparency_of(uint32_t colour) { return colour >> 24; }
uint8_t opacity_of(uint32_t colour) { return static_cast<uint8_t>(255 - (colour >> 24)); }

}  // namespace

// Only the accumulator's size is set here, not its cells and words pointers, so the work must
// arrive zeroed: make_accumulator takes a pointer that is not null for an existing buffer. When
// one plane fails, the others stay allocated until text_free_draw_work.
int32_t text_alloc_draw_work(qvTextDrawWork *work, int32_t width, int32_t height, int32_t margin) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  margin = std::clamp(margin, 0, 256);
  work->glyphmask = bmp_alloc_mask(nullptr, width, height, 1, nullptr, 0);
  work->glyphmask2 = bmp_alloc_mask(nullptr, width, height, 1, nullptr, 0);
  work->coverage = bmp_alloc_alpha(width, height, 1, nullptr, 0);
  // The accumulator's sums are made when a border first needs them: most
  // text has none.
  const int64_t acc_width = int64_t{width} + 4 * int64_t{margin}, acc_height = int64_t{height} + 4 * int64_t{margin};
  // The accumulator has twice the margin on each side: width 100 with margin 8 gives 132 cells a
  // row. Its pitch equals its width, so rows follow each other without padding.
  work->acc.pitch = static_cast<int32_t>(acc_width);
  work->acc.width = static_cast<int32_t>(acc_width);
  work->acc.height = static_cast<int32_t>(acc_height);
  if (work->glyphmask == nullptr || work->glyphmask2 == nullptr || work->coverage == nullptr) return ERR_MEM;
  return 0;
}

namespace {

// Buffers once made are kept for the later runs of the same rendering. If just one of the two
// could be allocated, it stays in acc, so a later call asks only for the other one and
// text_free_draw_work still frees it.
int32_t make_accumulator(qvTextAccumulator &acc) {
  if (acc.cells != nullptr && acc.words != nullptr) return 0;
  const size_t cells = static_cast<size_t>(acc.width) * static_cast<size_t>(acc.height);
  if (acc.cells == nullptr) acc.cells = static_cast<uint32_t *>(std::calloc(cells, sizeof(uint32_t)));
  if (acc.words == nullptr) acc.words = static_cast<uint16_t *>(std::calloc(cells, sizeof(uint16_t)));
  return acc.cells != nullptr && acc.words != nullptr ? 0 : ERR_MEM;
}

}  // namespace

void text_free_draw_work(qvTextDrawWork *work) {
  if (work->glyphmask != nullptr) bmp_free_mask(work->glyphmask);
  if (work->glyphmask2 != nullptr) bmp_free_mask(work->glyphmask2);
  if (work->coverage != nullptr) bmp_free_alpha(work->coverage);
  std::free(work->acc.cells);
  std::free(work->acc.words);
  work->glyphmask = work->glyphmask2 = work->coverage = nullptr;
  // Clearing the pointers as well as freeing makes a second call harmless.
  work->acc = {};
}

void text_draw_glyph_mask(const qvTextPlane &glyphs, const qvTextRgb *rgb, const qvTextPlane *mask,
                          const qvTextPlane *alpha, const qvTextPlane *pens, int32_t x, int32_t y, int32_t width,
                          int32_t height, uint32_t colour, int32_t pen) {
  if (rgb != nullptr) {
    // The bits as a hard coverage: the colour wherever a bit is set.
    int32_t sx = 0, sy = 0, dx = x, dy = y, w = std::min(width, glyphs.width), h = std::min(height, glyphs.height);
    bmp_shift_inside(dx, sx, w);
    bmp_shift_inside(dy, sy, h);
    // The left and top edges are dealt with first, since the room to the right and below is
    // measured from the adjusted dx and dy.
    w = std::min(w, rgb->width - dx);
    h = std::min(h, rgb->height - dy);
    if (w > 0 && h > 0) {
      const uint32_t pixel = gfx_argb_to_pixel(colour & 0xFFFFFF, rgb->format, false);
      for (int32_t r = 0; r < h; r++) {
        const uint8_t *bits = glyphs.data + static_cast<size_t>(sy + r) * static_cast<size_t>(glyphs.row_bytes);
        // The pitch counts pixels here, because the row start indexes a typed pixel pointer,
        // whereas the row_bytes of a plane counts bytes.
        const size_t row = static_cast<size_t>(dy + r) * static_cast<size_t>(rgb->pitch);
        for (int32_t c = 0; c < w; c++) {
          if (!gfx_mask_bit(bits, sx + c)) continue;
          if (rgb->bytes_per_pixel == 4)
            static_cast<uint32_t *>(rgb->pixels)[row + static_cast<size_t>(dx + c)] = pixel;
          else
            static_cast<uint16_t *>(rgb->pixels)[row + static_cast<size_t>(dx + c)] = static_cast<uint16_t>(pixel);
        }
      }
    }
  }
  // Just one of the three planes is written, the alpha channel before the pens and the pens before
  // the mask. Transparency reaches the image only through the alpha channel, as the RGB pixels
  // above take the plain colour: a top byte of 0x80 stores 127 here.
  if (alpha != nullptr)
    text_fill_plane_masked_clipped(glyphs, 0, 0, *alpha, x, y, width, height, opacity_of(colour));
  else if (pens != nullptr)
    text_fill_plane_masked_clipped(glyphs, 0, 0, *pens, x, y, width, height, static_cast<uint8_t>(pen));
  else if (mask != nullptr)
    text_combine_mask_clipped(glyphs, 0, 0, *mask, x, y, width, height);
}

// Builds the run in the scratch planes first (glyphs, the mask's bold and italic, underline) and
// then composes it into the target from back to front: shadow, border, text. The ink has one of
// three forms, which decides each later branch: pen numbers in the coverage plane for a colour
// font, 8-bit coverage for antialiased TrueType, and a 1-bit mask for the rest.
int32_t text_draw_run(qvTextDrawTarget *t, const qvTextFragment *f, int32_t x, int32_t y, int32_t leftbearing,
                      const char *text, size_t length, int32_t encoding, int32_t align) {
  qvFont *font = f->style.font != nullptr ? f->style.font : text_current_font();
  if (font == nullptr) font = font_default();
  if (font == nullptr || length == 0) return 0;
  const qvTextStyle &s = f->style;
  const uint32_t bits = s.style;
  const bool bold = (bits & TEXT_STYLE_BOLD) != 0, italic = (bits & TEXT_STYLE_ITALIC) != 0;
  const bool underline = (bits & TEXT_STYLE_UNDERLINED) != 0;
  const bool colour_font = font->kind == FONT_KIND_COLOR;
  const bool aa = !colour_font && t->antialias != 0 && font->kind == FONT_KIND_TRUETYPE;
  const int32_t n = font->height;
  // A positive bearing counts as 0, so pen_x below is never negative.
  leftbearing = std::min(leftbearing, 0);

  qvTextDrawWork &work = t->work;
  PlaneView work_mask(work.glyphmask, INT32_MAX, INT32_MAX), work_mask2(work.glyphmask2, INT32_MAX, INT32_MAX);
  PlaneView work_cov(work.coverage, INT32_MAX, INT32_MAX);
  if (!work_mask.ok || !work_mask2.ok || !work_cov.ok) return ERR_LOCKBMAP;

  // The glyph area.
  int64_t area = std::max(f->metrics.extentwidth, f->metrics.advance) - int64_t{leftbearing};
  int64_t line_width = f->metrics.advance;
  const qvTextFragment *next = f->next;
  // Justified text has widened gaps between its fragments. When both neighbours on a line are
  // underlined, the line is drawn on to the next fragment's start: with x 10, advance 30 and the
  // next x 50, it becomes 40 long instead of 30.
  if (align == TEXT_ALIGN_JUSTIFIED && underline && next != nullptr && next->y == f->y &&
      (next->style.style & TEXT_STYLE_UNDERLINED) != 0 && next->x > f->x) {
    line_width = std::max<int64_t>(line_width, int64_t{next->x} - f->x);
    area = std::max<int64_t>(area, line_width - leftbearing);
  }
  const int32_t width =
      static_cast<int32_t>(std::min<int64_t>({area, t->clipwidth, work_cov.plane.width, work_mask.plane.width}));
  // The row beyond the font's height gives the underline a place when only one row lies below the
  // baseline: its row is then n itself.
  const int32_t height = std::min({n + 1, work_cov.plane.height, work_mask.plane.height});
  if (width <= 0 || height <= 0) return 0;
  const qvClipRect clip = {0, 0, width, height};
  // With a left bearing of -3 the pen starts in column 3. X below adds the same -3, so the pen
  // still lands on the requested position and the ink to its left is kept.
  const int32_t pen_x = -leftbearing;

  // Glyphs.
  const qvTextPlane &cov = work_cov.plane;
  const qvTextPlane *image = &work_mask.plane;
  if (colour_font || aa) {
    clear_plane(cov, width, height, false);
    int32_t code = font_render_text(font, work.coverage, pen_x, 0, text, length,
                                    bits | (aa ? uint32_t{TEXT_STYLE_ANTIALIAS} : 0u), encoding, &clip, -1);
    if (code != 0) return code;
  } else {
    clear_plane(work_mask.plane, width, height, true);
    int32_t code = font_render_text(font, work.glyphmask, pen_x, 0, text, length, bits & ~TEXT_STYLE_ANTIALIAS,
                                    encoding, &clip, -1);
    if (code != 0) return code;
    // These two are applied to the mask row by row, into the second mask, since a shifted row
    // combined into its own plane would mix with bits not yet read. Bold puts each row in twice,
    // one pixel apart.
    if (bold || italic) {
      const qvTextPlane &two = work_mask2.plane;
      clear_plane(two, width, height, true);
      for (int32_t r = 0; r < height; r++) {
        // The slant is one pixel for two rows, measured from the row just above the baseline. With
        // baseline 10, row 9 moves by 0, row 7 by 1 and row 0 by 4, while row 11 goes 1 to the
        // left.
        const int32_t shift = italic ? half_floor(font->baseline - 1 - r) : 0;
        qvTextPlane row = {
            work_mask.plane.data + static_cast<size_t>(r) * static_cast<size_t>(work_mask.plane.row_bytes),
            work_mask.plane.row_bytes, width, 1};
        qvTextPlane out = {two.data + static_cast<size_t>(r) * static_cast<size_t>(two.row_bytes), two.row_bytes, width,
                           1};
        text_combine_mask_clipped(row, 0, 0, out, shift, 0, width, 1);
        if (bold) text_combine_mask_clipped(row, 0, 0, out, shift + 1, 0, width, 1);
      }
      image = &two;
    }
  }

  // Underline.
  if (underline) {
    // d is the number of rows from the baseline to the font's bottom. With height 20 and baseline
    // 14 it is 6, which gives 2 rows, 16 and 17. With d of 0 or less a single row is drawn at the
    // baseline.
    const int32_t d = n - font->baseline;
    int32_t first = font->baseline, rows = 1;
    if (d == 1) {
      first = font->baseline + 1;
    } else if (d > 1) {
      rows = std::max(d / 3, 1);
      first = font->baseline + rows;
    }
    const int32_t from = std::max(pen_x, 0);
    const int32_t to = static_cast<int32_t>(std::min<int64_t>(int64_t{pen_x} + line_width, width));
    for (int32_t r = std::max(first, 0); r < first + rows && r < height; r++)
      for (int32_t c = from; c < to; c++) {
        if (colour_font)
          cov.data[static_cast<size_t>(r) * static_cast<size_t>(cov.row_bytes) + static_cast<size_t>(c)] =
              static_cast<uint8_t>(s.pen);
        else if (aa)
          cov.data[static_cast<size_t>(r) * static_cast<size_t>(cov.row_bytes) + static_cast<size_t>(c)] = 255;
        else
          gfx_mask_set(image->data + static_cast<size_t>(r) * static_cast<size_t>(image->row_bytes), c);
      }
  }

  const int32_t X = keep_near(int64_t{x} - t->originx + leftbearing);
  const int32_t Y = keep_near(int64_t{y} - t->originy);
  PlaneView pens(t->image.pixels, t->clipwidth, t->clipheight);

  // A colour font's pens go straight into the pen plane.
  if (colour_font) {
    // Without a pen plane there is nothing to draw, which is no error. Shadow and border are not
    // reached for colour fonts.
    if (!pens.ok) return 0;
    for (int32_t r = 0; r < height; r++) {
      // The same slant as for the masks, made by moving each row while it is copied.
      const int32_t shift = italic ? half_floor(font->baseline - 1 - r) : 0;
      const int32_t ty = Y + r;
      if (ty < 0 || ty >= pens.plane.height) continue;
      const uint8_t *in = cov.data + static_cast<size_t>(r) * static_cast<size_t>(cov.row_bytes);
      uint8_t *out = pens.plane.data + static_cast<size_t>(ty) * static_cast<size_t>(pens.plane.row_bytes);
      for (int32_t c = 0; c < width; c++) {
        const int64_t tx = int64_t{X} + c + shift;
        // Pen 0 in the scratch plane means no ink, so the target keeps its pixel there.
        if (in[c] != 0 && tx >= 0 && tx < pens.plane.width) out[tx] = in[c];
      }
    }
    return 0;
  }

  RgbView rgb(t->image.rgb, t->clipwidth, t->clipheight);
  PlaneView alpha(t->image.alpha, t->clipwidth, t->clipheight), mask(t->image.mask, t->clipwidth, t->clipheight);
  const qvTextRgb *rgbp = rgb.get();
  const qvTextPlane *alphap = alpha.get(), *maskp = mask.get(), *pensp = pens.get();
  const bool shadow = (bits & TEXT_STYLE_SHADOW) != 0, border = (bits & TEXT_STYLE_BORDER) != 0;
  const int32_t b = std::clamp(s.bordersize, 0, 64);
  qvTextAccumulator &acc = work.acc;
  // The sums are obtained before the first pixel is written, so running out of memory leaves the
  // target as it was.
  if (border && aa) {
    if (int32_t code = make_accumulator(acc)) return code;
  }

  auto glyph_mask = [&](int32_t at_x, int32_t at_y, uint32_t colour, int32_t pen) {
    text_draw_glyph_mask(*image, rgbp, maskp, alphap, pensp, at_x, at_y, width, height, colour, pen);
  };
  auto coverage_into_alpha = [&](int32_t at_x, int32_t at_y, uint32_t colour) {
    if (alphap == nullptr) return;
    int32_t sx = 0, sy = 0, dx = at_x, dy = at_y, w = width, h = height;
    if (!bmp_clip_plane_rect(sx, sy, dx, dy, w, h, cov.width, cov.height, alphap->width, alphap->height)) return;
    // The coverage is copied as it is for an opaque colour and scaled by the opacity otherwise.
    const bool opaque = transparency_of(colour) == 0;
    gfx_plane_combine(cov.data, sx, sy, alphap->data, dx, dy, w, h, cov.row_bytes, alphap->row_bytes,
                      opaque ? PLANE_COPY_SET : PLANE_SCALE_SET, opacity_of(colour), nullptr, 0);
  };
  auto cut_out = [&](int32_t at_x, int32_t at_y) {
    if (alphap == nullptr) return;
    int32_t sx = 0, sy = 0, dx = at_x, dy = at_y, w = width, h = height;
    if (!bmp_clip_plane_rect(sx, sy, dx, dy, w, h, cov.width, cov.height, alphap->width, alphap->height)) return;
    gfx_plane_combine(cov.data, sx, sy, alphap->data, dx, dy, w, h, cov.row_bytes, alphap->row_bytes, PLANE_INVERT_SET,
                      0, nullptr, 0);
  };
  auto blend = [&](int32_t at_x, int32_t at_y, uint32_t colour, int32_t mode, int32_t intensity) {
    text_blend_coverage(rgbp, alphap, cov, nullptr, 0, 0, at_x, at_y, width, height, colour, mode, intensity);
  };

  // Shadow.
  bool shadow_dilated = false;
  if (shadow) {
    int32_t ox = 0, oy = 0;
    shadow_offset(s.shadowsize, s.shadowdir, &ox, &oy);
    const int32_t sxp = keep_near(int64_t{X} + ox), syp = keep_near(int64_t{Y} + oy);
    if (border) {
      if (!aa) {
        // The grown shape is the mask stamped at each offset of a square: size 2 takes 25 stamps.
        for (int32_t j = -b; j <= b; j++)
          for (int32_t i = -b; i <= b; i++) glyph_mask(sxp + i, syp + j, s.shadowcolor, s.shadowpen);
      } else {
        // The grown shape reaches b pixels past the glyph area on each side, hence the start at
        // minus b. For width 40 and b 3 it is 46 wide.
        text_dilate_plane(cov, acc, rgbp, alphap, b, sxp - b, syp - b, width, height, s.shadowcolor,
                          transparency_of(s.shadowcolor), true);
        shadow_dilated = true;
      }
    } else if (!aa) {
      glyph_mask(sxp, syp, s.shadowcolor, s.shadowpen);
    } else {
      blend(sxp, syp, s.shadowcolor, COVERAGE_HARD, 255);
      coverage_into_alpha(sxp, syp, s.shadowcolor);
    }
  }

  // Border and the text on top of it.
  if (border) {
    if (!aa) {
      for (int32_t j = -b; j <= b; j++)
        for (int32_t i = -b; i <= b; i++) glyph_mask(X + i, Y + j, s.bordercolor, s.borderpen);
      // Text goes last because each stamp overwrites the RGB under its bits.
      glyph_mask(X, Y, s.color, s.pen);
      return 0;
    }
    if (shadow_dilated) {
      text_blend_coverage(rgbp, alphap, cov, &acc, 0, 0, X - b, Y - b, width + 2 * b, height + 2 * b, s.bordercolor,
                          COVERAGE_ARRAY16, opacity_of(s.bordercolor));
    } else {
      text_dilate_plane(cov, acc, rgbp, alphap, b, X - b, Y - b, width, height, s.bordercolor,
                        transparency_of(s.bordercolor), true);
    }
    const uint32_t text_t = transparency_of(s.color), border_t = transparency_of(s.bordercolor);
    // With both colours opaque the text is simply mixed over the border. Otherwise its shape is
    // first cut out of the alpha channel, so that the border does not show through a translucent
    // text. A text transparency of 255 leaves just the hole.
    if (text_t == 0 && border_t == 0) {
      blend(X, Y, s.color, COVERAGE_8BIT, 255);
    } else {
      cut_out(X, Y);
      if (text_t != 255) blend(X, Y, s.color, COVERAGE_DEST_ALPHA, opacity_of(s.color));
    }
    return 0;
  }

  if (!aa) {
    glyph_mask(X, Y, s.color, s.pen);
  } else if (shadow) {
    blend(X, Y, s.color, COVERAGE_DEST_ALPHA, 255);
  } else {
    // With neither shadow nor border underneath, the soft edges are kept in the alpha channel and
    // the RGB takes the colour through the hard mode.
    coverage_into_alpha(X, Y, s.color);
    blend(X, Y, s.color, COVERAGE_HARD, 255);
  }
  return 0;
}
