/*
 * Writes a run of mask bits as a partial first byte, whole middle bytes and a partial last byte.
 */
#include "gfx/store/mask_spans.h"

#include <cstddef>
#include <cstring>

void gfx_mask_fill_span(uint8_t *row, int first, int last, bool on) {
  if (first > last) return;
  const int a = first >> 3, b = last >> 3;
  // Columns 3 to 12 give head 0x1F in byte 0 and tail 0xF8 in byte 1.
  const auto head = static_cast<uint8_t>(0xFF >> (first & 7));
  const auto tail = static_cast<uint8_t>(0xFF << (7 - (last & 7)));
  auto put = [&](int i, uint8_t bits) { row[i] = on ? row[i] | bits : row[i] & static_cast<uint8_t>(~bits); };
  if (a == b) {
    put(a, head & tail);
    return;
  }
  put(a, head);
  if (b - a > 1) std::memset(row + a + 1, on ? 0xFF : 0x00, static_cast<size_t>(b - a - 1));
  put(b, tail);
}
