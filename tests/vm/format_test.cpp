// The formatted push and the printable chunk names.
#include <gtest/gtest.h>

#include <string>

#include "vm/vm_format.h"
#include "vm/vm_string.h"
#include "vm/vm_throw.h"
#include "vm_fixture.h"

namespace {

using VmFormat = VmTest;

// The format language covers %s, %d, %f, %c and %%; a null %s prints "(null)", while an unknown
// conversion or a lone trailing % passes through unchanged.
TEST_F(VmFormat, Conversions) {
  struct Case {
    // Copies the returned text, so the comparison does not depend on the pointer staying valid
    // through later pushes.
    std::string got;
    const char* want;
  };
  // Braced initializers run in order, so the pushes land on the stack in case order, "plain"
  // lowest and "ac" on top.
  const Case cases[] = {
      {vm_format_push(L, "plain"), "plain"},
      {vm_format_push(L, ""), ""},
      {vm_format_push(L, "%s=%d", "count", 42), "count=42"},
      {vm_format_push(L, "%d", -7), "-7"},
      {vm_format_push(L, "%f", 0.5), "0.5"},  // numbers as "%.14g"
      {vm_format_push(L, "%f", 0.1 + 0.2), "0.3"},
      {vm_format_push(L, "[%c]", 'x'), "[x]"},
      {vm_format_push(L, "100%%"), "100%"},
      {vm_format_push(L, "%s", static_cast<const char*>(nullptr)), "(null)"},
      {vm_format_push(L, "%x stays"), "%x stays"},  // not part of the format language
      {vm_format_push(L, "end%"), "end%"},
      {vm_format_push(L, "%s%s%s", "a", "", "c"), "ac"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  // Each result is a string pushed on the stack.
  const int pushed = static_cast<int>(std::size(cases));
  ASSERT_EQ(L->top - L->base, pushed);
  EXPECT_EQ(L->top[-1].tag, VM_TSTRING);
  // Strings are interned, so equal text means the same object and comparing pointers is enough.
  EXPECT_EQ(vm_val_string(&L->top[-1]), vm_new_cstring(L, "ac"));
  EXPECT_EQ(vm_val_string(&L->top[-pushed]), vm_new_cstring(L, "plain"));
  L->top = L->base;
}

TEST_F(VmFormat, LongTextsUseTheWorkBuffer) {
  std::string big(5000, 'z');
  const char* s = vm_format_push(L, "<%s>", big.c_str());
  EXPECT_EQ(std::string(s), "<" + big + ">");
  // 5000 bytes of text plus the two angle brackets.
  EXPECT_GE(L->g->buffsize, 5002u);
  L->top = L->base;
  expect_exact_accounting(L);
}

TEST_F(VmFormat, NeedsAFreeSlot) {
  // One past the highest top that still accepts a push; the second half shows that stack_last
  // itself is accepted.
  L->top = L->stack_last + 1;
  EXPECT_EQ(vm_run_protected_fn(L, [](qvVmState* s) { vm_format_push(s, "x"); }), ERR_STACK);
  L->top = L->stack_last;
  EXPECT_EQ(vm_run_protected_fn(L, [](qvVmState* s) { vm_format_push(s, "x"); }), 0);
  L->top = L->base;
}

std::string chunk_id(const std::string& source, size_t size = VM_CHUNK_ID_SIZE) {
  // The spare bytes keep buf[size] inside the array even at the default size.
  char buf[VM_CHUNK_ID_SIZE + 8];
  std::fill(std::begin(buf), std::end(buf), '#');
  vm_chunk_id(buf, source.c_str(), size);
  EXPECT_EQ(buf[size], '#') << "wrote past the buffer";  // nothing beyond size bytes
  return buf;
}

TEST(VmChunkId, Forms) {
  const std::string path100 = std::string(50, 'a') + std::string(50, 'b');
  struct Case {
    std::string source;
    std::string want;
  };
  // A source without a prefix keeps at most 43 bytes of its first line: 44 become 43 plus "...",
  // 57 characters with the wrapping.
  const Case cases[] = {
      {"=stdin", "stdin"},
      {"=" + std::string(100, 'n'), std::string(59, 'n')},
      {"@script.qvs", "script.qvs"},
      {"@" + std::string(52, 'p'), std::string(52, 'p')},
      {"@" + path100, "..." + path100.substr(48)},  // "..." and the last 52 bytes
      {"x = 1", "[string \"x = 1\"]"},
      {"first\nsecond", "[string \"first...\"]"},
      {std::string(43, 's'), "[string \"" + std::string(43, 's') + "\"]"},
      {std::string(44, 's'), "[string \"" + std::string(43, 's') + "...\"]"},
      {"", "[string \"\"]"},
  };
  for (const Case& c : cases) EXPECT_EQ(chunk_id(c.source), c.want) << c.source;
  EXPECT_EQ(chunk_id("@" + path100).size(), 55u);
}

// The size includes the terminator, so 3 leaves room for "na" and 1 only for the empty string.
TEST(VmChunkId, SmallBuffersStayTerminated) {
  EXPECT_EQ(chunk_id("=name", 3), "na");
  EXPECT_EQ(chunk_id("@file", 4), "...");
  EXPECT_EQ(chunk_id("source", 8), "[string");
  EXPECT_EQ(chunk_id("source", 1), "");
}

}  // namespace
