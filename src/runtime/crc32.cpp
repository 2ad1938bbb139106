/*
 * Computes a CRC-32 byte by byte, with a table of 256 remainders worked out at compile time.
 */
#include "runtime/crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    // One step per bit: i = 128 is shifted down to 1 in seven steps, and the eighth gives
    // 0xEDB88320.
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> crc_table = make_table();

}  // namespace

void rt_crc32_init(void) {}

uint32_t rt_crc32(const void *data, int64_t length) {
  if (length < 1 || data == nullptr) return 0;
  const auto *p = static_cast<const uint8_t *>(data);
  uint32_t crc = 0xFFFFFFFFu;
  for (int64_t i = 0; i < length; i++) crc = crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}
