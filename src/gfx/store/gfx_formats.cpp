// Pixel formats and colour conversion.
#include "gfx/store/gfx_formats.h"

namespace {

// Both tables are indexed by the PIXFMT_ value and must keep its order. They end at format 14, so
// PIXFMT_MASK1 fails the range check and reports 0.
constexpr int kFormatBits[] = {15, 15, 15, 15, 16, 16, 16, 16, 24, 24, 32, 32, 32, 32, 8};
constexpr int kFormatBytes[] = {2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 4, 4, 1};
constexpr int kFormats = sizeof kFormatBits / sizeof kFormatBits[0];

uint32_t swap16(uint32_t word) { return ((word & 0xFF) << 8) | ((word >> 8) & 0xFF); }
uint32_t swap32(uint32_t word) {
  return (word >> 24) | ((word >> 8) & 0xFF00) | ((word << 8) & 0xFF0000) | (word << 24);
}
// Formats 1, 3, 5 and 7 hold blue where the others hold red.
bool bgr16(int format) { return (format & 1) != 0; }
// Like its neighbours, this reads the enum's numbering and means something only for formats 0 to
// 7: bit 1 is set in 2, 3, 6 and 7.
bool swapped16(int format) { return (format & 2) != 0; }
bool is555(int format) { return format < PIXFMT_RGB565; }

}  // namespace

int gfx_format_bits(int format) { return format >= 0 && format < kFormats ? kFormatBits[format] : 0; }
int gfx_format_bytes(int format) { return format >= 0 && format < kFormats ? kFormatBytes[format] : 0; }

uint32_t gfx_argb_to_pixel(uint32_t colour, int format, bool keep_alpha) {
  uint32_t a = colour >> 24, r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  if (format >= 0 && format <= PIXFMT_BGR565_SWAPPED) {
    // All 16-bit formats go through RGB565: 0xFF8040 gives 31, 32 and 8, packed as 0xFC08, which
    // becomes 0x7E08 in RGB555.
    return gfx_rgb565_to_format16(format, (r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
  }
  if (!keep_alpha) a = 0;
  switch (format) {
    case PIXFMT_RGB24:
      return r << 16 | g << 8 | b;
    case PIXFMT_BGR24:
      return b << 16 | g << 8 | r;
    case PIXFMT_ARGB32:
      return a << 24 | r << 16 | g << 8 | b;
    case PIXFMT_BGRA32:
      return b << 24 | g << 16 | r << 8 | a;
    case PIXFMT_RGBA32:
      return r << 24 | g << 16 | b << 8 | a;
    case PIXFMT_ABGR32:
      return a << 24 | b << 16 | g << 8 | r;
    default:
      return 0;
  }
}

uint32_t gfx_pixel_to_argb(uint32_t pixel, int format, bool keep_alpha) {
  if (format >= 0 && format <= PIXFMT_BGR565_SWAPPED) {
    uint32_t p = gfx_format16_to_rgb565(format, pixel & 0xFFFF);
    // Each shift combines the channel's place with its widening, so red moves by 16 + 3: 0xFC08
    // comes back as 0xF88040.
    return ((p >> 11) & 0x1F) << 19 | ((p >> 5) & 0x3F) << 10 | (p & 0x1F) << 3;
  }
  uint32_t argb;
  switch (format) {
    case PIXFMT_ARGB32:
      argb = pixel;
      break;
    case PIXFMT_BGRA32:
      // BGRA32 is ARGB32 with its four bytes reversed, so one swap converts it.
      argb = swap32(pixel);
      break;
    case PIXFMT_RGBA32:
      // A rotation by 8 bits brings alpha from the bottom to the top: 0x112233FF becomes
      // 0xFF112233.
      argb = pixel >> 8 | pixel << 24;
      break;
    case PIXFMT_ABGR32:
      // Alpha and green stay in place while red and blue change places.
      argb = (pixel & 0xFF00FF00) | (pixel & 0xFF) << 16 | ((pixel >> 16) & 0xFF);
      break;
    default:
      return 0;
  }
  return keep_alpha ? argb : argb & 0xFFFFFF;
}

uint32_t gfx_argb_from_internal32(int format, uint32_t value) {
  switch (format) {
    case PIXFMT_BGRA32:
    case PIXFMT_RGBA32:
    case PIXFMT_ABGR32:
      return gfx_argb_to_pixel(value, format, false);
    default:
      // ARGB32 also lands here, so its top byte survives, unlike in the three reordered formats.
      return value;
  }
}

uint32_t gfx_argb_to_internal32(int format, uint32_t value) {
  switch (format) {
    case PIXFMT_BGRA32:
    case PIXFMT_RGBA32:
    case PIXFMT_ABGR32:
      return gfx_pixel_to_argb(value, format, false);
    default:
      return value;
  }
}

uint32_t gfx_rgb565_to_format16(int format, uint32_t value) {
  if (format < 0 || format > PIXFMT_BGR565_SWAPPED || format == PIXFMT_RGB565) return value;
  uint32_t r = (value >> 11) & 0x1F, g = (value >> 5) & 0x3F, b = value & 0x1F;
  if (bgr16(format)) {
    uint32_t t = r;
    r = b;
    b = t;
  }
  uint32_t word = is555(format) ? r << 10 | (g >> 1) << 5 | b : r << 11 | g << 5 | b;
  // The byte swap comes last, once the channels are in place; gfx_format16_to_rgb565 undoes it
  // first.
  return swapped16(format) ? swap16(word) : word;
}

uint32_t gfx_format16_to_rgb565(int format, uint32_t value) {
  if (format < 0 || format > PIXFMT_BGR565_SWAPPED || format == PIXFMT_RGB565) return value;
  uint32_t word = swapped16(format) ? swap16(value) : value;
  uint32_t hi, g, lo;
  if (is555(format)) {
    // Five-bit green is doubled to fit the six-bit field, so an RGB565 green of 33 is stored as 16
    // and returns as 32.
    hi = (word >> 10) & 0x1F, g = ((word >> 5) & 0x1F) << 1, lo = word & 0x1F;
  } else {
    hi = (word >> 11) & 0x1F, g = (word >> 5) & 0x3F, lo = word & 0x1F;
  }
  // In the BGR formats hi holds blue, so the outer channels trade places here.
  return bgr16(format) ? lo << 11 | g << 5 | hi : hi << 11 | g << 5 | lo;
}
