// String interning and the string table.
#include <gtest/gtest.h>

#include <string>

#include "vm/vm_metamethod.h"
#include "vm/vm_string.h"
#include "vm_fixture.h"

namespace {

using VmString = VmTest;

// The 23 event names and "not enough memory".
constexpr uint32_t strings_of_open = 24;

TEST_F(VmString, EqualBytesGiveOneObject) {
  qvVmString* a = vm_new_string(L, "hello", 5);
  qvVmString* b = vm_new_cstring(L, "hello");
  std::string heap = "hel";
  heap += "lo";
  qvVmString* c = vm_new_string(L, heap.data(), heap.size());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_NE(a, vm_new_cstring(L, "hellO"));
  EXPECT_NE(a, vm_new_string(L, "hello", 4));
  EXPECT_STREQ(vm_string_bytes(a), "hello");
  EXPECT_EQ(a->len, 5u);
  EXPECT_EQ(a->kind, VM_TSTRING);
  EXPECT_EQ(a->reserved, 0);
}

TEST_F(VmString, EmbeddedNulsAreKept) {
  qvVmString* a = vm_new_string(L, "a\0b", 3);
  qvVmString* b = vm_new_string(L, "a\0c", 3);
  qvVmString* prefix = vm_new_string(L, "a", 1);
  EXPECT_NE(a, b);
  EXPECT_NE(a, prefix);
  EXPECT_EQ(a, vm_new_string(L, "a\0b", 3));
  EXPECT_EQ(a->len, 3u);
  EXPECT_EQ(std::string(vm_string_bytes(a), a->len), std::string("a\0b", 3));
  EXPECT_EQ(vm_string_bytes(a)[3], '\0');  // terminator after the counted bytes
}

// Long strings hash only sampled bytes; strings that differ elsewhere must
// still be told apart by the full compare.
TEST_F(VmString, LongStringsDifferingOutsideTheSample) {
  std::string a(1000, 'x');
  std::string b = a;
  b[1] = 'y';  // the hash steps by 32 bytes from the end and skips byte 1
  ASSERT_EQ(vm_string_hash(a.data(), a.size()), vm_string_hash(b.data(), b.size()));
  qvVmString* sa = vm_new_string(L, a.data(), a.size());
  qvVmString* sb = vm_new_string(L, b.data(), b.size());
  EXPECT_NE(sa, sb);
  EXPECT_EQ(sa, vm_new_string(L, a.data(), a.size()));
}

TEST(VmStringHash, Values) {
  // h = len; per sampled byte from the end: h ^= (h << 5) + (h >> 2) + byte.
  uint32_t h = 2;
  h ^= (h << 5) + (h >> 2) + 'b';
  h ^= (h << 5) + (h >> 2) + 'a';
  EXPECT_EQ(vm_string_hash("ab", 2), h);
  EXPECT_EQ(vm_string_hash("", 0), 0u);
  // A byte above 127 counts unsigned.
  uint32_t u = 1;
  u ^= (u << 5) + (u >> 2) + 0xE9u;
  EXPECT_EQ(vm_string_hash("\xE9", 1), u);
}

TEST_F(VmString, OpenInternsItsOwnStrings) {
  EXPECT_EQ(L->g->strt.nuse, strings_of_open);
  EXPECT_EQ(L->g->strt.size, 32u);
  for (int i = 0; i < VM_TM_COUNT; i++) {
    qvVmString* name = L->g->tm_name[i];
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(vm_string_bytes(name), vm_event_names[i]);
    EXPECT_TRUE(name->mark & VM_MARK_FIXED);
  }
  EXPECT_TRUE(vm_new_cstring(L, "not enough memory")->mark & VM_MARK_FIXED);
  EXPECT_STREQ(vm_event_names[9], "__divint");
  EXPECT_STREQ(vm_event_names[22], "__call");
}

TEST_F(VmString, TableDoublesWhenCountPassesBuckets) {
  uint32_t made = strings_of_open;
  auto intern_new = [&] {
    std::string s = "s" + std::to_string(made);
    vm_new_string(L, s.data(), s.size());
    made++;
  };
  while (made < 32) intern_new();
  EXPECT_EQ(L->g->strt.nuse, 32u);
  EXPECT_EQ(L->g->strt.size, 32u);
  intern_new();  // the 33rd string
  EXPECT_EQ(L->g->strt.size, 64u);
  while (made < 65) intern_new();
  EXPECT_EQ(L->g->strt.size, 128u);
  // Every string is still found after the moves.
  for (uint32_t i = strings_of_open; i < made; i++) {
    std::string s = "s" + std::to_string(i);
    qvVmString* again = vm_new_string(L, s.data(), s.size());
    EXPECT_EQ(std::string(vm_string_bytes(again)), s);
  }
  EXPECT_EQ(L->g->strt.nuse, made);
  expect_exact_accounting(L);
}

TEST_F(VmString, ResizeKeepsEveryString) {
  qvVmString* a = vm_new_cstring(L, "alpha");
  qvVmString* b = vm_new_cstring(L, "beta");
  vm_string_table_resize(L, 8);  // shrinking, as the collector does
  EXPECT_EQ(L->g->strt.size, 8u);
  EXPECT_EQ(vm_new_cstring(L, "alpha"), a);
  EXPECT_EQ(vm_new_cstring(L, "beta"), b);
  vm_string_table_resize(L, 256);
  EXPECT_EQ(vm_new_cstring(L, "alpha"), a);
  expect_exact_accounting(L);
}

}  // namespace
