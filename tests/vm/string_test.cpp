// String interning and the string table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vm/vm_call.h"
#include "vm/vm_gc.h"
#include "vm/vm_metamethod.h"
#include "vm/vm_string.h"
#include "vm/vm_throw.h"
#include "vm_fixture.h"

namespace {

using VmString = VmTest;

// The 23 event names and "not enough memory", all fixed: the table the
// collector sweeps starts empty.
constexpr uint32_t fixed_of_open = 24;

// The table's invariants: each string's slot carries its hash's top bits
// and is reached from its home slot through taken slots only (so a lookup
// finds it), the counts are the slots', and no slot holds a fixed string.
void expect_table_consistent(qvVmState* L) {
  const qvVmStringTable& tb = L->g->strt;
  uint32_t strings = 0, dead = 0;
  for (uint32_t i = 0; i < tb.size; i++) {
    const uint64_t slot = tb.slots[i];
    if (slot == VM_STRT_DEAD) dead++;
    if (slot <= VM_STRT_DEAD) continue;
    strings++;
    const qvVmString* s = reinterpret_cast<const qvVmString*>(slot & VM_STRT_ADDRESS);
    EXPECT_EQ(slot >> 48, s->hash >> 16);
    EXPECT_FALSE(s->mark & VM_MARK_FIXED);
    for (uint32_t j = s->hash & (tb.size - 1); j != i; j = (j + 1) & (tb.size - 1))
      EXPECT_NE(tb.slots[j], VM_STRT_EMPTY) << "slot " << i << " is cut off from its home";
  }
  EXPECT_EQ(strings, tb.nuse);
  EXPECT_EQ(dead, tb.ndead);
  EXPECT_LE(tb.nuse + tb.ndead, tb.size - tb.size / 4);
}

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
  EXPECT_EQ(a->in_block, 0);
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

// The short copy of string bodies: every length through the overlapping
// forms and past them, writing exactly n bytes.
TEST(VmStringCopy, EveryLengthCopiesExactly) {
  char from[48];
  for (int i = 0; i < 48; i++) from[i] = static_cast<char>('a' + i % 26);
  for (size_t n = 0; n <= 40; n++) {
    char to[48];
    std::memset(to, '#', sizeof to);
    vm_copy_bytes(to + 1, from, n);
    EXPECT_EQ(to[0], '#') << n;
    EXPECT_EQ(std::memcmp(to + 1, from, n), 0) << n;
    EXPECT_EQ(to[n + 1], '#') << n;
  }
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
  EXPECT_EQ(L->g->strt.nuse, 0u);
  EXPECT_EQ(L->g->fixed.count, fixed_of_open);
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

// The table doubles when a new string would take more than three quarters
// of its slots: 32 slots hold 24 strings, the 25th makes 64, the 49th 128.
TEST_F(VmString, TableDoublesAtThreeQuarters) {
  uint32_t made = 0;
  auto intern_new = [&] {
    std::string s = "s" + std::to_string(made);
    vm_new_string(L, s.data(), s.size());
    made++;
  };
  while (made < 24) intern_new();
  EXPECT_EQ(L->g->strt.nuse, 24u);
  EXPECT_EQ(L->g->strt.size, 32u);
  intern_new();  // the 25th string
  EXPECT_EQ(L->g->strt.size, 64u);
  while (made < 49) intern_new();
  EXPECT_EQ(L->g->strt.size, 128u);
  // Every string is still found after the moves.
  for (uint32_t i = 0; i < made; i++) {
    std::string s = "s" + std::to_string(i);
    qvVmString* again = vm_new_string(L, s.data(), s.size());
    EXPECT_EQ(std::string(vm_string_bytes(again)), s);
  }
  EXPECT_EQ(L->g->strt.nuse, made);
  expect_table_consistent(L);
  expect_exact_accounting(L);
}

TEST_F(VmString, ResizeKeepsEveryString) {
  qvVmString* a = vm_new_cstring(L, "alpha");
  qvVmString* b = vm_new_cstring(L, "beta");
  vm_string_table_resize(L, 8);
  EXPECT_EQ(L->g->strt.size, 8u);
  EXPECT_EQ(vm_new_cstring(L, "alpha"), a);
  EXPECT_EQ(vm_new_cstring(L, "beta"), b);
  vm_string_table_resize(L, 256);
  EXPECT_EQ(vm_new_cstring(L, "alpha"), a);
  expect_table_consistent(L);
  expect_exact_accounting(L);
}

// A shrink stops at the size the strings need; every string is found again
// in a probe run of the smaller table. With most strings gone (a sweep
// leaves dead slots behind) the table shrinks and the dead slots go.
TEST_F(VmString, ShrinkKeepsEveryStringInItsRun) {
  std::vector<qvVmString*> made;
  for (int i = 0; i < 300; i++) made.push_back(vm_new_cstring(L, ("k" + std::to_string(i)).c_str()));
  ASSERT_EQ(L->g->strt.size, 512u);
  vm_string_table_resize(L, 2048);
  const uint32_t count = L->g->strt.nuse;
  for (uint32_t size : {1024u, 512u, 256u, 8u}) {
    vm_string_table_shrink(L, size);
    ASSERT_EQ(L->g->strt.size, size < 512 ? 512u : size);
    EXPECT_EQ(L->g->strt.nuse, count);
    expect_table_consistent(L);
    for (int i = 0; i < 300; i++) EXPECT_EQ(vm_new_cstring(L, ("k" + std::to_string(i)).c_str()), made[i]);
  }
  // Keep one string in ten through a sweep.
  for (int i = 0; i < 300; i += 10) made[i]->mark |= VM_MARK_REACHED;
  vm_string_table_sweep(L, false);
  EXPECT_EQ(L->g->strt.nuse, 30u);
  expect_table_consistent(L);
  vm_string_table_shrink(L, 64);
  EXPECT_EQ(L->g->strt.size, 64u);
  EXPECT_EQ(L->g->strt.ndead, 0u);
  expect_table_consistent(L);
  for (int i = 0; i < 300; i += 10) EXPECT_EQ(vm_new_cstring(L, ("k" + std::to_string(i)).c_str()), made[i]);
  expect_exact_accounting(L);
}

// Strings that die and are made again in turn (the churn of a loop that
// builds keys) leave dead slots, which new strings take over and the table
// clears before they fill it: the table does not grow past what the live
// strings need.
TEST_F(VmString, ChurnReusesDeadSlots) {
  for (int round = 0; round < 200; round++) {
    for (int i = 0; i < 12; i++) vm_new_cstring(L, ("r" + std::to_string(round) + "_" + std::to_string(i)).c_str());
    vm_string_table_sweep(L, false);  // none was reached: all die
    ASSERT_EQ(L->g->strt.nuse, 0u);
    expect_table_consistent(L);
  }
  EXPECT_EQ(L->g->strt.size, 32u);
  expect_exact_accounting(L);
}

// Fixed strings (an arena's, or strings fixed later) live apart from the
// table the collector sweeps: they are found again as the same objects,
// survive collections unreferenced, and no bucket of the table holds them.
// Many of them grow the fixed strings' slots without losing one.
TEST_F(VmString, FixedStringsLiveOutsideTheSweptTable) {
  qvVmString* loose = vm_new_cstring(L, "loose");
  qvVmString* later = vm_new_cstring(L, "fixed later");
  const uint32_t in_table = L->g->strt.nuse;
  ASSERT_TRUE(vm_string_fix(L, later));
  EXPECT_EQ(L->g->strt.nuse, in_table - 1);
  EXPECT_TRUE(vm_string_fix(L, later));  // once is enough
  EXPECT_EQ(vm_new_cstring(L, "fixed later"), later);

  std::vector<std::string> names;
  for (int i = 0; i < 3000; i++) names.push_back("name" + std::to_string(i));
  size_t text = 0;
  for (const std::string& n : names) text += n.size() + 1;
  qvVmStringArena arena{};
  ASSERT_TRUE(vm_string_arena_open(L, &arena, static_cast<uint32_t>(names.size()), text));
  std::vector<qvVmString*> made;
  for (const std::string& n : names)
    made.push_back(vm_new_string_in(L, &arena, n.data(), n.size(), vm_string_hash(n.data(), n.size())));
  // An equal string that exists is taken, not made again.
  EXPECT_EQ(vm_new_string_in(L, &arena, "loose", 5, vm_string_hash("loose", 5)), loose);
  EXPECT_EQ(L->g->strt.nuse, in_table - 1);
  EXPECT_EQ(L->g->fixed.count, fixed_of_open + 1 + names.size());

  vm_collect(L);
  vm_collect(L);
  for (size_t i = 0; i < names.size(); i++) {
    EXPECT_EQ(vm_new_string(L, names[i].data(), names[i].size()), made[i]) << names[i];
    EXPECT_TRUE(made[i]->mark & VM_MARK_FIXED);
    EXPECT_EQ(made[i]->in_block, 1);
  }
  EXPECT_EQ(vm_new_cstring(L, "fixed later"), later);
  expect_table_consistent(L);
  // The unreferenced loose string went; a new one is made.
  EXPECT_EQ(L->g->strt.nuse, 0u);
  expect_exact_accounting(L);
}

// ---------------------------------------------------------------- bodies

class VmStringBody : public VmTest {
 protected:
  // Allocations of new blocks (not resizes) while a body is pushed.
  static inline int fresh_blocks = 0;
  static void* counting_alloc(void* block, size_t old_size, size_t new_size) {
    if (block == nullptr && new_size > 0) fresh_blocks++;
    return tracking_alloc(block, old_size, new_size);
  }

  // Fails every request for a new size of `refused_size` bytes, whatever
  // else (a collection at the push) allocates before it.
  static inline size_t refused_size = 0;
  static void* refusing_alloc(void* block, size_t old_size, size_t new_size) {
    if (new_size == refused_size) return nullptr;
    return tracking_alloc(block, old_size, new_size);
  }

  qvVmString* top_string() { return vm_val_string(L->top - 1); }
  // Keeps the string alive across collections (the stack is a root).
  void anchor(qvVmString* s) {
    ASSERT_TRUE(vm_check_stack_room(L, 1));
    vm_val_set_object(L->top++, s);
  }

  // A body holding `text`, reserved at `capacity`.
  qvVmStringBuffer body(const std::string& text, size_t capacity) {
    qvVmStringBuffer b{};
    EXPECT_NE(vm_string_buffer_reserve(&b, capacity), nullptr);
    std::memcpy(b.bytes, text.data(), text.size());
    return b;
  }
};

TEST_F(VmStringBody, AFilledBodyBecomesTheStringWithoutAnotherBlock) {
  qvVmStringBuffer b = body(std::string("body\0bytes", 10), 64);
  // Growing keeps what was written.
  ASSERT_NE(vm_string_buffer_reserve(&b, 100000), nullptr);
  EXPECT_EQ(b.capacity, 100000u);
  EXPECT_EQ(std::string(b.bytes, 10), std::string("body\0bytes", 10));
  const uint32_t strings = L->g->strt.nuse;
  fresh_blocks = 0;
  vm_services.alloc = counting_alloc;
  vm_push_string_buffer(L, &b, 10);
  vm_services.alloc = tracking_alloc;
  EXPECT_EQ(fresh_blocks, 0);
  EXPECT_EQ(b.bytes, nullptr);
  EXPECT_EQ(b.capacity, 0u);
  qvVmString* s = top_string();
  EXPECT_EQ(s->len, 10u);
  EXPECT_EQ(vm_string_bytes(s)[10], '\0');
  EXPECT_EQ(L->g->strt.nuse, strings + 1);
  // Interned like any other: the same bytes find it.
  EXPECT_EQ(vm_new_string(L, "body\0bytes", 10), s);
  EXPECT_NE(vm_new_string(L, "body", 4), s);
  expect_exact_accounting(L);
}

// A body equal to a string that exists gives that string (one object per
// value), and the body goes; an empty one gives "".
TEST_F(VmStringBody, EqualStringsStayOneObject) {
  qvVmString* twin = vm_new_cstring(L, "twin");
  anchor(twin);
  const uint32_t strings = L->g->strt.nuse;
  const struct {
    std::string text;
    size_t capacity;
  } cases[] = {{"twin", 4}, {"twin", 4096}, {"twin", size_t{5} << 20}};
  for (const auto& c : cases) {
    qvVmStringBuffer b = body(c.text, c.capacity);
    vm_push_string_buffer(L, &b, c.text.size());
    EXPECT_EQ(top_string(), twin) << c.capacity;
    EXPECT_EQ(b.bytes, nullptr);
    EXPECT_EQ(L->g->strt.nuse, strings);
    expect_exact_accounting(L);
  }
  qvVmStringBuffer empty = body("", 16);
  vm_push_string_buffer(L, &empty, 0);
  EXPECT_EQ(top_string(), vm_new_string(L, "", 0));
  qvVmStringBuffer none{};
  vm_push_string_buffer(L, &none, 0);
  EXPECT_EQ(top_string(), vm_new_string(L, "", 0));
  expect_exact_accounting(L);
}

TEST_F(VmStringBody, RefusedSizesLeaveTheBodyAsItWas) {
  qvVmStringBuffer b{};
  EXPECT_EQ(vm_string_buffer_reserve(&b, VM_MAX_BYTES), nullptr);
  EXPECT_EQ(b.bytes, nullptr);
  b = body("kept", 100);
  char* before = b.bytes;
  EXPECT_EQ(vm_string_buffer_reserve(&b, VM_MAX_BYTES - 1), nullptr);
  tracked.fail_countdown = 0;
  EXPECT_EQ(vm_string_buffer_reserve(&b, 200000), nullptr);
  tracked.fail_countdown = -1;
  EXPECT_EQ(b.bytes, before);
  EXPECT_EQ(b.capacity, 100u);
  EXPECT_EQ(std::string(b.bytes, 4), "kept");
  vm_string_buffer_free(&b);
  EXPECT_EQ(b.bytes, nullptr);
  vm_string_buffer_free(&b);  // twice is harmless
  expect_exact_accounting(L);
}

// A raise before the string is made leaves the body to its owner; a raise
// after it (the string table failing to grow) leaves an unreachable string
// that the next collection frees. Nothing leaks either way.
TEST_F(VmStringBody, RaisesLeaveNothingBehind) {
  qvVmStringBuffer b = body(std::string(3000, 'r'), 100000);
  const uint32_t strings = L->g->strt.nuse;
  // The shrink fails, and so does the copy it falls back to.
  refused_size = vm_string_alloc_size(3000);
  vm_services.alloc = refusing_alloc;
  EXPECT_EQ(vm_run_protected_fn(L, [&](qvVmState* s) { vm_push_string_buffer(s, &b, 3000); }), ERR_MEM);
  vm_services.alloc = tracking_alloc;
  EXPECT_EQ(L->g->strt.nuse, strings);
  ASSERT_NE(b.bytes, nullptr);
  EXPECT_EQ(std::string(b.bytes, 3000), std::string(3000, 'r'));
  vm_string_buffer_free(&b);
  expect_exact_accounting(L);

  // The table's doubling fails before the string is made: the body stays
  // its owner's. The stack keeps room for the strings that fill the table.
  ASSERT_TRUE(vm_check_stack(L, static_cast<int>(L->g->strt.size) + 1));
  for (uint32_t made = 0; L->g->strt.nuse + L->g->strt.ndead < L->g->strt.size - L->g->strt.size / 4; made++)
    anchor(vm_new_cstring(L, ("fill" + std::to_string(made)).c_str()));
  const uint32_t slots = L->g->strt.size;
  const uint32_t filled = L->g->strt.nuse;
  b = body(std::string(3000, 's'), 100000);
  refused_size = size_t{slots} * 2 * sizeof(uint64_t);
  vm_services.alloc = refusing_alloc;
  EXPECT_EQ(vm_run_protected_fn(L, [&](qvVmState* s) { vm_push_string_buffer(s, &b, 3000); }), ERR_MEM);
  vm_services.alloc = tracking_alloc;
  ASSERT_NE(b.bytes, nullptr);
  EXPECT_EQ(std::string(b.bytes, 3000), std::string(3000, 's'));
  EXPECT_EQ(L->g->strt.size, slots);
  EXPECT_EQ(L->g->strt.nuse, filled);
  vm_string_buffer_free(&b);
  expect_exact_accounting(L);
  vm_collect(L);
  EXPECT_EQ(L->g->strt.nuse, filled);
  expect_exact_accounting(L);
}

// The collector counts a pushed body like any string and frees it once it
// is unreachable; large bodies included.
TEST_F(VmStringBody, BodiesCountForTheCollector) {
  for (const size_t len : {size_t{200}, size_t{9} << 20}) {
    qvVmStringBuffer b{};
    ASSERT_NE(vm_string_buffer_reserve(&b, len + 12345), nullptr);
    std::memset(b.bytes, 'c', len);
    b.bytes[len - 1] = 'z';
    vm_collect(L);
    const size_t before = L->g->nblocks;
    vm_push_string_buffer(L, &b, len);
    EXPECT_EQ(L->g->nblocks, before + vm_string_alloc_size(len));
    vm_collect(L);
    EXPECT_EQ(top_string()->len, len);
    EXPECT_EQ(vm_string_bytes(top_string())[len - 1], 'z');
    L->top--;
    vm_collect(L);
    EXPECT_EQ(L->g->nblocks, before);
    expect_exact_accounting(L);
  }
}

}  // namespace
