// The dumper: what it refuses, how it resolves its stack index, and that a
// refused write ends the dump with an error instead of a short chunk
// reported as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chunk_test_util.h"
#include "vm/vm_fixture.h"
#include "vm/vm_func.h"
#include "vm/vm_throw.h"
#include "vm/vm_words.h"

namespace {

class Dump : public VmTest {};

int32_t dummy_command(qvVmState*) { return 0; }

TEST_F(Dump, RefusesWhatIsNotAScriptFunction) {
  vm_val_set_number(L->top++, 5);
  qvVmClosure* c = vm_new_c_closure(L, 1);
  c->f = dummy_command;
  vm_val_set_object(L->top++, c);
  qvTestChunkSink sink;
  EXPECT_EQ(vm_dump(L, 1, test_chunk_writer, &sink), ERR_NOQVFUNC);
  EXPECT_EQ(vm_dump(L, -1, test_chunk_writer, &sink), ERR_NOQVFUNC);
  EXPECT_EQ(vm_dump(L, -10001, test_chunk_writer, &sink), ERR_NOQVFUNC);  // the globals table
  EXPECT_EQ(sink.writes, 0);
  L->top -= 2;
}

TEST_F(Dump, InvalidIndexRaisesStackOverflow) {
  std::vector<uint8_t> bytes = qvasm_bytes("RETURN r0 1");
  ASSERT_EQ(test_load(L, bytes), 0);
  int32_t status = -1;
  for (int idx : {0, 2, -2, -10002}) {
    vm_words.error_thrown = 0;
    int32_t code = vm_run_protected_fn(L, [&](qvVmState* s) { status = vm_dump(s, idx, test_chunk_writer, nullptr); });
    EXPECT_EQ(code, ERR_STACK) << idx;
  }
  // After an error was thrown in the run the check stays silent.
  vm_words.error_thrown = 1;
  int32_t code = vm_run_protected_fn(L, [&](qvVmState* s) { status = vm_dump(s, 5, test_chunk_writer, nullptr); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(status, ERR_STACK);
  // Both ends of the frame name the loaded function.
  EXPECT_EQ(test_dump(L, 1), bytes);
  EXPECT_EQ(test_dump(L, -1), bytes);
}

// A refused write at any point ends the dump: ERR_WRITE, and the writer is
// not called again.
TEST_F(Dump, StopsAtTheFirstRefusedWrite) {
  std::vector<uint8_t> bytes = qvasm_bytes(
      ".source \"@s\"\n.local \"a\" 0 1\n.line 1\nLOADK r0 k\"x\"\nRETURN r0 1\n"
      ".function f\n.upvalues 1\n.upvalnames \"u\"\nRETURN r0 1\n.end");
  ASSERT_EQ(test_load(L, bytes), 0);
  qvTestChunkSink all;
  ASSERT_EQ(vm_dump(L, -1, test_chunk_writer, &all), 0);
  ASSERT_EQ(all.bytes, bytes);
  ASSERT_GT(all.writes, 30);
  for (int k = 0; k < all.writes; k++) {
    qvTestChunkSink sink;
    sink.fail_at = k;
    EXPECT_EQ(vm_dump(L, -1, test_chunk_writer, &sink), ERR_WRITE) << k;
    EXPECT_EQ(sink.writes, k + 1);
    EXPECT_LT(sink.bytes.size(), bytes.size());
  }
}

// Nested functions repeat their source only when it differs from their
// parent's; the main function always writes its own.
TEST_F(Dump, SourceIsOmittedWhenInherited) {
  std::vector<uint8_t> same =
      qvasm_bytes(".source \"@a\"\nRETURN r0 1\n.function f\n.source \"@a\"\nRETURN r0 1\n.end");
  std::vector<uint8_t> inherited = qvasm_bytes(".source \"@a\"\nRETURN r0 1\n.function f\nRETURN r0 1\n.end");
  ASSERT_EQ(test_load(L, same), 0);
  EXPECT_EQ(test_dump(L, -1), inherited);
}

}  // namespace
