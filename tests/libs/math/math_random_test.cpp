// The random commands: ranges over many draws, seeding, the strong
// generator's rejection sampling and its device errors.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "libs/math/lib_math.h"
#include "libs/math/math_ops.h"
#include "quorvanta/error_codes.h"
#include "support/command_call.h"
#include "support/library_stack.h"
#include "value_types.h"

namespace {

struct RandomFixture : ::testing::Test {
  qvCommandCall cc;
  qvLibraryStack libs;
  void SetUp() override { ASSERT_EQ(libs.add(cc, {"math"}), 0); }
  void TearDown() override { math_set_random_source(nullptr); }
};

// A scripted byte source: hands out the queued 32-bit values in turn.
struct ScriptedSource {
  static std::vector<uint32_t> values;
  static size_t next;
  static int read(void* buffer, size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    for (size_t done = 0; done < count; done += 4) {
      if (next >= values.size()) return 0;
      uint32_t v = values[next++];
      std::memcpy(out + done, &v, std::min<size_t>(4, count - done));
    }
    return 1;
  }
};
std::vector<uint32_t> ScriptedSource::values;
size_t ScriptedSource::next = 0;

int failing_source(void*, size_t) { return 0; }

TEST_F(RandomFixture, RndAndRndFStayInRangeOverAMillionDraws) {
  math_seed_random(1);
  // The commands once through the VM, then the million draws through
  // the same core the commands use.
  for (int i = 0; i < 1000; i++) {
    double r = cc.call("Rnd", 10).num(0);
    ASSERT_TRUE(r >= 0 && r <= 9 && r == static_cast<int>(r));
    double f = cc.call("RndF").num(0);
    ASSERT_TRUE(f >= 0 && f < 1);
  }
  std::vector<int> seen(7, 0);
  for (int i = 0; i < 1000000; i++) {
    double f = math_random_fraction();
    ASSERT_TRUE(f >= 0 && f < 1);
    seen[static_cast<int>(f * 7)]++;
  }
  for (int count : seen) EXPECT_GT(count, 1000000 / 7 - 3000);  // roughly uniform, every value reached
}

TEST_F(RandomFixture, SeedingRepeatsTheSequence) {
  math_seed_random(99);
  std::vector<double> first;
  for (int i = 0; i < 5; i++) first.push_back(cc.call("Rnd", 1000).num(0));
  math_seed_random(99);
  for (int i = 0; i < 5; i++) EXPECT_EQ(cc.call("Rnd", 1000).num(0), first[static_cast<size_t>(i)]);
}

// A fast stand-in for the random device: the million draws test the range
// and rejection logic, not the device's speed.
int fast_source(void* buffer, size_t count) {
  static std::mt19937 rng(5);
  auto* out = static_cast<unsigned char*>(buffer);
  for (size_t i = 0; i < count; i++) out[i] = static_cast<unsigned char>(rng());
  return 1;
}

TEST_F(RandomFixture, StrongIntegersStayInRangeOverAMillionDraws) {
  for (int i = 0; i < 1000; i++) {
    double r = cc.call("RndStrong", k_integer, 9).num(0);
    ASSERT_TRUE(r >= 0 && r <= 9);
  }
  math_set_random_source(fast_source);
  std::vector<int> seen(10, 0);
  uint32_t v = 0;
  for (int i = 0; i < 1000000; i++) {
    ASSERT_EQ(math_random_strong(9, &v), 0);
    ASSERT_LE(v, 9u);
    seen[v]++;
  }
  for (int count : seen) EXPECT_GT(count, 100000 - 3000);
  EXPECT_EQ(cc.call("RndStrong", k_string, 16).str(0).size(), 16u);
}

TEST_F(RandomFixture, StrongIntegersRejectTheIncompleteLastBlock) {
  math_set_random_source(ScriptedSource::read);
  // n = 2^31: blocks of 2^31 + 1 values; 2^32 / (2^31 + 1) is 1 whole
  // block, so every draw from 2^31 + 1 on is drawn again.
  ScriptedSource::values = {0xFFFFFFFFu, 0x80000001u, 0x80000000u};
  ScriptedSource::next = 0;
  EXPECT_EQ(cc.call("RndStrong", k_integer, 2147483648.0).num(0), 2147483648.0);
  EXPECT_EQ(ScriptedSource::next, 3u);
  // n = 9: 4294967290 values form whole blocks; 4294967290..4294967295 are redrawn.
  ScriptedSource::values = {4294967295u, 4294967290u, 4294967289u};
  ScriptedSource::next = 0;
  EXPECT_EQ(cc.call("RndStrong", k_integer, 9).num(0), 9);
  EXPECT_EQ(ScriptedSource::next, 3u);
  // -1 is 4294967295: the drawn value itself.
  ScriptedSource::values = {4294967295u};
  ScriptedSource::next = 0;
  EXPECT_EQ(cc.call("RndStrong", k_integer, -1).num(0), 4294967295.0);
}

TEST_F(RandomFixture, DeviceFailuresAreReported) {
  math_set_random_source(failing_source);
  EXPECT_EQ(cc.call("RndStrong", k_integer, 9).code, ERR_RANDOMIZE);
  EXPECT_EQ(cc.call("RndStrong", k_string, 4).code, ERR_RANDOMIZE);
}

}  // namespace
