#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/crc32.h"

namespace {

TEST(Crc32, KnownValues) {
  EXPECT_EQ(rt_crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(rt_crc32("", 0), 0u);
  EXPECT_EQ(rt_crc32("abc", -1), 0u);
  EXPECT_EQ(rt_crc32("a", 1), 0xE8B7BE43u);
  const char *fox = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(rt_crc32(fox, static_cast<int64_t>(std::strlen(fox))), 0x414FA339u);
  std::vector<uint8_t> zeros(32, 0);
  EXPECT_EQ(rt_crc32(zeros.data(), 32), 0x190A55ADu);
}

TEST(Crc32, ReadyBeforeInit) {
  // The table is built at compile time: a checksum taken before start-up
  // already has the right value, and init changes nothing.
  uint32_t before = rt_crc32("123456789", 9);
  rt_crc32_init();
  EXPECT_EQ(before, rt_crc32("123456789", 9));
}

}  // namespace
