// Colour cycling, the colour filters on the strip and the pen copy.
#include "libs/palette/palette_effects.h"

#include <algorithm>
#include <cstring>

#include "gfx/filters/colour_filters.h"
#include "gfx/kernels/gradient.h"
#include "quorvanta/error_codes.h"

int32_t pal_cycle(qvPalette *palette, uint32_t a, uint32_t b, int64_t steps) {
  if (a == b) return ERR_WRONGUSAGE;
  const uint32_t n = 1u << palette->depth;
  // The pens are unsigned, so the upper bound is the only one needed.
  if (a >= n || b >= n) return ERR_PENRANGE;
  if (steps <= 0) return 0;
  // A rotation by the range's length is the identity: huge step counts take
  // no longer than the remainder.
  const int64_t length = (a < b ? b - a : a - b) + 1;
  // For pens 2 and 5 the length is 4, so 9 steps leave 1. At depth 8 the loop runs at most 255
  // times.
  steps %= length;
  uint32_t *c = palette->colors;
  for (int64_t s = 0; s < steps; ++s) {
    // The colour at b is saved before the move overwrites it, and re-enters at a. With a = 2 and b
    // = 5 pens 2, 3 and 4 move up to 3, 4 and 5 while 5 goes to 2; with a = 5 and b = 2 everything
    // runs the other way. The ranges overlap, hence memmove.
    const uint32_t taken = c[b];
    if (a < b)
      std::memmove(c + a + 1, c + a, sizeof(uint32_t) * (b - a));
    else
      std::memmove(c + b, c + b + 1, sizeof(uint32_t) * (a - b));
    c[a] = taken;
  }
  return 0;
}

// Filters the palette as an image n pixels wide and one high. The filters work on the bitmap while
// the last loop works on colors, so this relies on both being the same memory.
int32_t pal_apply_effect(qvPalette *palette, qvPaletteEffect effect, const qvPaletteEffectArgs &args) {
  const int n = 1 << palette->depth;
  qvBitmap *strip = palette->bitmap;
  int32_t rc = 0;
  switch (effect) {
    case qvPaletteEffect::Tint:
      rc = gfx_fill_rect(strip, 0, 0, n, 1, args.colour & 0xFFFFFF, args.level);
      break;
    case qvPaletteEffect::Invert:
      rc = gfx_invert_colors(strip, n, 1, nullptr);
      break;
    case qvPaletteEffect::Gray:
      rc = gfx_to_gray(strip, n, 1, false, nullptr);
      break;
    case qvPaletteEffect::Solarize:
      rc = gfx_solarize(strip, n, 1, args.level);
      break;
    case qvPaletteEffect::Gamma:
      // Negative gamma factors are raised to 0, whereas Modulate refuses them.
      rc = gfx_gamma(strip, n, 1, std::max(args.a, 0.0), std::max(args.b, 0.0), std::max(args.c, 0.0));
      break;
    case qvPaletteEffect::Contrast:
      // Returns before any filter has run, so the palette is unchanged.
      if (args.level < 1) return ERR_WRONGUSAGE;
      rc = gfx_contrast(strip, n, 1, args.flag != 0, args.level, nullptr);
      break;
    case qvPaletteEffect::Modulate:
      if (args.a < 0 || args.b < 0 || args.c < 0) return ERR_WRONGUSAGE;
      rc = gfx_modulate(strip, n, 1, args.a, args.b, args.c);
      break;
    case qvPaletteEffect::Gradient: {
      qvGradient gradient{};
      bgpic_init_gradient(&gradient, 0);
      gradient.style = GRADIENT_LINEAR;
      gradient.startcolor = args.colour & 0xFFFFFF;
      gradient.endcolor = args.end_colour & 0xFFFFFF;
      gradient.angle = 90;
      rc = bmp_fill_gradient(strip, 0, 0, n, 1, &gradient);
      break;
    }
  }
  // Inversion flips the top byte as well; every colour of a palette keeps
  // it clear.
  for (int i = 0; i < n; ++i) palette->colors[i] &= 0xFFFFFF;
  // A filter's error is returned only after the loop, so the top bytes are clear even then.
  return rc;
}

int32_t pal_copy_pens(qvPalette *source, qvPalette *destination, int64_t first, int64_t count, int64_t dpen) {
  if (count < 0) return ERR_WRONGUSAGE;
  // A count of zero succeeds without any look at the pens.
  if (count == 0) return 0;
  // At depth 4, first 10 with count 6 reaches exactly 16 and passes; count 7 does not.
  if (first < 0 || first + count > (int64_t{1} << source->depth) || dpen < 0) return ERR_PENRANGE;
  if (dpen + count > (int64_t{1} << destination->depth)) return ERR_PENRANGE;
  // The copy goes through a local buffer because source and destination may be the same palette
  // with overlapping ranges, which a direct memcpy does not allow.
  uint32_t from[PALETTE_COLOURS];
  std::memcpy(from, source->colors, sizeof from);
  std::memcpy(destination->colors + dpen, from + first, sizeof(uint32_t) * static_cast<size_t>(count));
  return 0;
}
