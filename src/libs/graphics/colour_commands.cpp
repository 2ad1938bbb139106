// Colour arithmetic, the colour a display can show, random colours and
// rectangle intersection.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "gfx/kernels/geometry.h"
#include "gfx/store/gfx_formats.h"
#include "libs/graphics/graphics_commands.h"
#include "platform/x11/x11_driver.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// 246 colours of four bits a channel, 0xRGB.
constexpr uint16_t kRandomColours[] = {
    0xCCC, 0x000, 0xFFF, 0x888, 0xA20, 0xD50, 0xEB0, 0x080, 0x6B0, 0x170, 0x5BC, 0x367, 0x07B, 0x048, 0xE88, 0xB55,
    0xE72, 0xC64, 0x820, 0xFB7, 0x90F, 0x60C, 0xB70, 0x950, 0xFA5, 0xD84, 0x9B9, 0x686, 0x4A7, 0x175, 0x333, 0xEEE,
    0x666, 0x000, 0x777, 0x240, 0x620, 0x510, 0x750, 0x540, 0x350, 0x030, 0x256, 0x133, 0x035, 0x024, 0x744, 0x522,
    0x731, 0x632, 0x410, 0x753, 0x407, 0x306, 0x530, 0x420, 0x752, 0x642, 0x454, 0x343, 0x253, 0x032, 0x111, 0x777,
    0xFF0, 0xEE0, 0xDD0, 0xCC0, 0xBB0, 0xAA0, 0x990, 0x880, 0x770, 0x660, 0x550, 0x440, 0x330, 0x220, 0x110, 0xF00,
    0xE00, 0xD00, 0xC00, 0xB00, 0xA00, 0x900, 0x800, 0x700, 0x600, 0x500, 0x400, 0x300, 0x200, 0x0F0, 0x0E0, 0x0D0,
    0x0C0, 0x0B0, 0x0A0, 0x090, 0x080, 0x070, 0x060, 0x050, 0x040, 0x030, 0x020, 0x010, 0x00F, 0x00E, 0x00D, 0x00C,
    0x00B, 0x00A, 0x009, 0x008, 0x007, 0x006, 0x005, 0x004, 0x003, 0x002, 0x0FF, 0x0EE, 0x0DD, 0x0CC, 0x0BB, 0x0AA,
    0x099, 0x088, 0x077, 0x066, 0x055, 0x044, 0x033, 0x022, 0x011, 0xF0F, 0xE0E, 0xD0D, 0xC0C, 0xB0B, 0xA0A, 0x909,
    0x808, 0x707, 0x606, 0x505, 0x404, 0x303, 0x202, 0x101, 0xFFF, 0xFFE, 0xFFD, 0xFFC, 0xFFB, 0xFFA, 0xFF9, 0xFF8,
    0xFF7, 0xFF6, 0xFF5, 0xFF4, 0xFF3, 0xFF2, 0xFF1, 0xFF0, 0xFFF, 0xEEE, 0xDDD, 0xCCC, 0xBBB, 0xAAA, 0x999, 0x888,
    0x777, 0x666, 0x555, 0x444, 0x333, 0x222, 0x111, 0xF77, 0xF87, 0xFA7, 0xFB7, 0xFC7, 0xFD7, 0xFF7, 0xEF7, 0xDF7,
    0xBF7, 0xAF7, 0x9F7, 0x8F7, 0x7F8, 0x7F9, 0x7FA, 0x7FC, 0x7FD, 0x7FE, 0x7EF, 0x7DF, 0x7CF, 0x7BF, 0x79F, 0x78F,
    0x77F, 0x97F, 0xA7F, 0xB7F, 0xC7F, 0xE7F, 0xF7F, 0xF00, 0xF20, 0xF50, 0xF70, 0xFA0, 0xFC0, 0xFE0, 0xDF0, 0xBF0,
    0x8F0, 0x6F0, 0x3F0, 0x1F0, 0x0F1, 0x0F4, 0x0F6, 0x0F9, 0x0FB, 0x0FD, 0x0EF, 0x0BF, 0x09F, 0x07F, 0x04F, 0x02F,
    0x00F, 0x30F, 0x50F, 0x80F, 0xA0F, 0xC0F,
};
// graphics_cmd_get_random_color has 246 and 245 written out, so a change in the table's length
// must be made there as well.
static_assert(sizeof kRandomColours / sizeof kRandomColours[0] == 246);

// Shifts the wanted channel down to the lowest byte and cuts off the rest. For 0x123456 a shift of
// 16 gives 0x12 = 18, 8 gives 52 and 0 gives 86.
int channel(qvVmState *L, int shift) {
  rt_check_args(L, 1, 1);
  vm_push_number(L, (rt_arg_colour(L, 1) >> shift) & 255);
  return 1;
}

}  // namespace

int32_t graphics_cmd_red(qvVmState *L) { return channel(L, 16); }
int32_t graphics_cmd_green(qvVmState *L) { return channel(L, 8); }
int32_t graphics_cmd_blue(qvVmState *L) { return channel(L, 0); }

int32_t graphics_cmd_rgb(qvVmState *L) {
  rt_check_args(L, 3, 3);
  // No masking: a channel above 255 spills into the next one up.
  const int64_t r = rt_arg_int(L, 1), g = rt_arg_int(L, 2), b = rt_arg_int(L, 3);
  // For example, a green of 256 becomes 65536, which reads as a red of 1. The 64-bit sum also
  // keeps a red of 256 as 16777216.
  vm_push_number(L, static_cast<double>((r << 16) | (g << 8) | b));
  return 1;
}

int32_t graphics_cmd_argb(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const uint32_t alpha = static_cast<uint32_t>(rt_arg_int(L, 1));
  // In 32 bits only the low byte of alpha survives the shift. Alpha 128 with 0xFF0000 gives
  // 0x80FF0000, pushed as the positive number 2164195328. The alpha is merged by OR, so bits
  // already set in the colour's top byte stay set.
  vm_push_number(L, static_cast<uint32_t>(rt_arg_colour(L, 2) | (alpha << 24)));
  return 1;
}

int32_t graphics_cmd_get_real_color(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const uint32_t colour = rt_arg_colour(L, 1);
  const int format = x11_driver.display_pixel_format;
  // An unknown display format counts as 32 bits, which returns the colour unchanged.
  const int depth = format == X11_FORMAT_NONE ? 32 : gfx_format_bits(format);
  uint32_t shown = colour;
  // Clears the bits the display cannot hold, and the top byte with them: 0x123456 becomes 0x103050
  // with 15 bits. With 16 bits green keeps six bits, giving 0x103450.
  if (depth == 15) shown = colour & 0xF8F8F8;
  if (depth == 16) shown = colour & 0xF8FCF8;
  vm_push_number(L, shown);
  return 1;
}

int32_t graphics_cmd_mix_rgb(qvVmState *L) {
  rt_check_args(L, 3, 3);
  const uint32_t a = rt_arg_colour(L, 1), b = rt_arg_colour(L, 2);
  const double ratio = rt_arg_number_or_percent(L, 3, 255, 0, nullptr);
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. The cast
  // below drops fractions: 127.5 mixes as 127.
  if (!(ratio >= 0 && ratio <= 255)) return ERR_WRONGUSAGE;
  vm_push_number(L, gfx_mix_rgb(a, b, static_cast<int>(ratio)));
  return 1;
}

int32_t graphics_cmd_get_random_color(qvVmState *L) {
  rt_check_args(L, 0, 0);
  // drand48 stays below 1, so the index runs from 0 to 245. Colours that occur more than once in
  // the table, such as 0x000, come up more often.
  const int index = std::min(245, static_cast<int>(drand48() * 246));
  const uint32_t c = kRandomColours[index];
  const uint32_t r = (c >> 8) & 15, g = (c >> 4) & 15, b = c & 15;
  // Multiplying by 17 repeats the four bits, so 15 becomes 255. Index 4 holds 0xA20, which gives
  // 170, 34 and 0, or 0xAA2200.
  vm_push_number(L, (r * 17) << 16 | (g * 17) << 8 | b * 17);
  return 1;
}

int32_t graphics_cmd_intersection(qvVmState *L) {
  rt_check_args(L, 8, 8);
  // Held in 64 bits so that position plus size cannot overflow.
  int64_t v[8];
  for (int i = 0; i < 8; ++i) v[i] = rt_arg_int(L, i + 1);
  const int64_t left = std::max(v[0], v[4]), top = std::max(v[1], v[5]);
  const int64_t right = std::min(v[0] + v[2], v[4] + v[6]), bottom = std::min(v[1] + v[3], v[5] + v[7]);
  // The strict comparisons mean that rectangles which only touch do not overlap. (0, 0, 10, 10)
  // and (5, 5, 10, 10) give 5, 5, 5, 5; with no overlap, or a size of zero or less, all four
  // results are 0.
  const bool overlap = v[2] > 0 && v[3] > 0 && v[6] > 0 && v[7] > 0 && left < right && top < bottom;
  const int64_t out[4] = {overlap ? left : 0, overlap ? top : 0, overlap ? right - left : 0,
                          overlap ? bottom - top : 0};
  for (int64_t value : out) vm_push_number(L, static_cast<double>(value));
  return 4;
}

int32_t graphics_cmd_dump_video_time(qvVmState *L) {
  rt_check_args(L, 0, 0);
  // No video recording runs in this system.
  vm_push_number(L, -1);
  return 1;
}
