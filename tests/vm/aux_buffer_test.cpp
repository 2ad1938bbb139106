// The string builder: any length of text ends as one string, with only a
// few pieces pending on the stack while it grows.
#include <algorithm>
#include <string>

#include "api_fixture.h"

namespace {

TEST_F(ApiTest, BuilderTurnsSingleBytesIntoOneString) {
  static int most_pending;
  most_pending = 0;
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              qvVmBuffer b;
              vm_buffer_init(s, &b);
              for (int i = 0; i < 5000; i++) {
                const char c = static_cast<char>('a' + i % 26);
                vm_buffer_add_bytes(&b, &c, 1);
                most_pending = std::max(most_pending, vm_get_top(s));
              }
              vm_buffer_push_result(&b);
              EXPECT_EQ(vm_get_top(s), 1);
              return 1;
            }),
            0);
  EXPECT_LE(most_pending, 3);
  ASSERT_EQ(results_count(), 1);
  const std::string out = string_at(-1);
  ASSERT_EQ(out.size(), 5000u);
  for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], static_cast<char>('a' + i % 26)) << i;
}

// Mixed appends: texts, values that fit in the area and values that do
// not, and direct writes into a prepared area. The pending pieces stay
// few however many large values arrive.
TEST_F(ApiTest, BuilderMixesTextsValuesAndDirectWrites) {
  static std::string expected;
  static int most_pending;
  expected.clear();
  most_pending = 0;
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              vm_push_string(s, "below");  // the builder works above what is there
              qvVmBuffer b;
              vm_buffer_init(s, &b);
              for (int round = 0; round < 40; round++) {
                vm_buffer_add_string(&b, "<");
                expected += "<";
                vm_push_number(s, round);
                vm_buffer_add_value(&b);
                expected += std::to_string(round);
                const std::string big(700 + 97 * round, static_cast<char>('A' + round % 26));
                vm_push_bytes(s, big.data(), big.size());
                vm_buffer_add_value(&b);
                expected += big;
                char* area = vm_buffer_prepare(&b);
                area[0] = '>';
                vm_buffer_add_size(&b, 1);
                expected += ">";
                vm_buffer_add_char(&b, '.');
                expected += ".";
                most_pending = std::max(most_pending, vm_get_top(s) - 1);
              }
              vm_buffer_push_result(&b);
              EXPECT_STREQ(vm_to_string(s, 1), "below");
              return 1;
            }),
            0);
  EXPECT_LE(most_pending, 10);
  EXPECT_EQ(string_at(-1), expected);
}

TEST_F(ApiTest, EmptyBuilderGivesTheEmptyString) {
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              qvVmBuffer b;
              vm_buffer_init(s, &b);
              vm_buffer_push_result(&b);
              return 1;
            }),
            0);
  EXPECT_EQ(vm_type_of(L, -1), VM_TSTRING);
  EXPECT_EQ(string_at(-1), "");
}

}  // namespace
