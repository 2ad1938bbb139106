// Throwing and protected runs, the plugin error-callback return path, the
// run-wide words and the services table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "vm/vm_memory.h"
#include "vm/vm_string.h"
#include "vm/vm_table.h"
#include "vm/vm_throw.h"
#include "vm_fixture.h"

namespace {

using VmThrow = VmTest;

// Two runs on the same state show both outcomes: a function that returns normally gives 0, and one
// that throws gives the thrown code. The record check at the end matters for whatever runs next,
// since a record left linked would point at a run that is over.
TEST_F(VmThrow, ProtectedRunReturnsTheCode) {
  EXPECT_EQ(vm_run_protected_fn(L, [](qvVmState*) {}), 0);
  bool after_throw = false;
  int32_t code = vm_run_protected_fn(L, [&](qvVmState* s) {
    // vm_throw unwinds to the run instead of returning to this function, so the assignment below
    // is skipped and the flag stays false.
    vm_throw(s, ERR_STACK);
    after_throw = true;
  });
  EXPECT_EQ(code, ERR_STACK);
  EXPECT_FALSE(after_throw);
  EXPECT_EQ(vm_words.error_thrown, 1);
  EXPECT_EQ(L->error_jump, nullptr);
}

TEST_F(VmThrow, NestedRunsRestoreTheirRecordsAndTheCurrentState) {
  // Cleared first so that the last checks can tell a restored word from one left behind: both runs
  // set it to L, and the outer one must put null back.
  vm_words.current_state = nullptr;
  qvVmState* inner_seen = nullptr;
  int32_t inner = 0;
  int32_t outer = vm_run_protected_fn(L, [&](qvVmState* s) {
    qvVmErrorJump* outer_record = s->error_jump;
    ASSERT_NE(outer_record, nullptr);
    EXPECT_EQ(vm_words.current_state, s);
    // Both runs use the same state, so their records form a stack on it: the new record becomes
    // error_jump and its previous field leads to the outer one. A throw always goes to the
    // innermost record, here the new one.
    inner = vm_run_protected_fn(s, [&](qvVmState* s2) {
      inner_seen = vm_words.current_state;
      EXPECT_NE(s2->error_jump, outer_record);
      EXPECT_EQ(s2->error_jump->previous, outer_record);
      vm_throw(s2, ERR_WRONGOP);
    });
    EXPECT_EQ(s->error_jump, outer_record);
    EXPECT_EQ(outer_record->status, 0);  // the inner error stayed inside
    // Raised after the inner run has ended, so the code must reach the outer record. If the inner
    // record were still linked, the throw would aim at a finished run.
    vm_raise_error(s, ERR_CONCAT);
  });
  EXPECT_EQ(inner, ERR_WRONGOP);
  EXPECT_EQ(outer, ERR_CONCAT);
  EXPECT_EQ(inner_seen, L);
  EXPECT_EQ(vm_words.current_state, nullptr);
  EXPECT_EQ(L->error_jump, nullptr);
}

TEST_F(VmThrow, RunsOnACoroutineState) {
  qvVmState* co = vm_new_thread_state(L);
  ASSERT_NE(co, nullptr);
  // The record hangs on the state the run was given, so a throw on co needs no record on L.
  int32_t code = vm_run_protected_fn(co, [&](qvVmState* s) {
    EXPECT_EQ(vm_words.current_state, co);
    vm_throw(s, ERR_DEADRESUME);
  });
  EXPECT_EQ(code, ERR_DEADRESUME);
  EXPECT_EQ(co->error_jump, nullptr);
}

TEST_F(VmThrow, CppAllocationFailureCountsAsOutOfMemory) {
  // A C++ exception carries no VM code, so the run itself has to translate std::bad_alloc. Here
  // nothing calls vm_throw, yet the caller sees the same code as after a failed VM allocation.
  EXPECT_EQ(vm_run_protected_fn(L, [](qvVmState*) { throw std::bad_alloc(); }), ERR_MEM);
}

TEST_F(VmThrow, RaiseRecordsThePositionBeforeThrowing) {
  // Static because the hooks below are lambdas without captures and could not reach a local
  // vector. It outlives the test body, hence the clear.
  static std::vector<std::string> calls;
  calls.clear();
  vm_services.set_error_line = [](int32_t line) { calls.push_back("line " + std::to_string(line)); };
  vm_services.capture_error_context = [](qvVmState*) { calls.push_back("context"); };
  // Returning 0 declines the code, so the throw goes on to unwind. The hook serves only to log
  // when the throw happens in relation to the two recording hooks.
  vm_services.plugin_error = [](qvVmState*, int32_t code, int32_t*) {
    calls.push_back("throw " + std::to_string(code));
    return 0;
  };
  EXPECT_EQ(vm_run_protected_fn(L, [](qvVmState* s) { vm_raise_error(s, ERR_FIELDINIT); }), ERR_FIELDINIT);
  EXPECT_EQ(calls, (std::vector<std::string>{"line -1", "context", "throw 1159"}));
  // The out-of-memory throw of the allocator records no position.
  calls.clear();
  // At 0 the tracked allocator refuses allocations until -1 is stored again, so the userdata below
  // cannot be created and the throw comes from the allocation itself.
  tracked.fail_countdown = 0;
  EXPECT_EQ(vm_run_protected_fn(L, [](qvVmState* s) { vm_userdata_new(s, 10); }), ERR_MEM);
  tracked.fail_countdown = -1;
  EXPECT_EQ(calls, (std::vector<std::string>{"throw 1000"}));
}

// The hook returns normally, so the exit with code 1 that the death test expects has to come from
// the throwing side. The text on stderr is what the test matches.
int32_t panic_to_stderr(qvVmState*) {
  std::fputs("panic called\n", stderr);
  return 0;
}

TEST(VmThrowDeathTest, ThrowOutsideEveryProtectedRunEndsTheProgram) {
  // In this style the child process runs the test binary afresh up to the death statement instead
  // of continuing from a plain fork. The statement therefore builds its own state, with default
  // services and no run around the throw.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        vm_services_reset();
        qvVmState* L = vm_open();
        L->g->panic = panic_to_stderr;
        vm_throw(L, ERR_STACK);
      },
      ::testing::ExitedWithCode(1), "panic called");
}

// While a plugin command hook with an error callback runs, a throw hands the
// code to the callback and returns its result to the thrower; the raise
// sites must then carry on without corrupting anything.
class VmPluginErrorPath : public VmTest {
 protected:
  // Shared by the tests of the class because the hook has no captures; SetUp empties it so that
  // each test sees only its own codes.
  static inline std::vector<int32_t> codes;

  void SetUp() override {
    VmTest::SetUp();
    codes.clear();
    // Returning 1 claims the code, which makes vm_throw return the value stored in result instead
    // of unwinding. The odd value -77 is easy to tell from a genuine result.
    vm_services.plugin_error = [](qvVmState*, int32_t code, int32_t* result) {
      codes.push_back(code);
      *result = -77;
      return 1;
    };
  }
};

TEST_F(VmPluginErrorPath, ThrowReturnsTheCallbackResult) {
  int32_t returned = 0;
  // Nothing unwinds here: the assignment completes and the function ends normally, yet the run
  // still reports the error. Callers cannot take a nonzero code as proof that the function was cut
  // short.
  int32_t status = vm_run_protected_fn(L, [&](qvVmState* s) { returned = vm_throw(s, ERR_WRONGOP); });
  EXPECT_EQ(returned, -77);
  EXPECT_EQ(codes, std::vector<int32_t>{ERR_WRONGOP});
  // The code is still stored in the innermost record, as for every throw.
  EXPECT_EQ(status, ERR_WRONGOP);
  EXPECT_EQ(vm_words.error_thrown, 1);
}

TEST_F(VmPluginErrorPath, TableRaiseSitesCarryOn) {
  vm_run_protected_fn(L, [&](qvVmState* s) {
    qvVmTable* t = vm_table_new(s, 0, 0);
    ASSERT_NE(t, nullptr);
    // NaN differs even from itself, so it could never be found again as a key. The table's hash
    // part is empty and uses the shared dummy node, so a raise site that carried on and wrote the
    // key there would damage every other empty table.
    qvValue nan;
    vm_val_set_number(&nan, std::nan(""));
    EXPECT_EQ(vm_table_set(s, t, &nan), nullptr);
    EXPECT_EQ(vm_node_key_tag(&s->g->dummy_node[0]), VM_TNIL);

    // A key and value pair as vm_table_next expects it. The key was never stored, so the step
    // raises and must then report the end with 0.
    qvValue it[2];
    vm_val_set_object(&it[0], vm_new_cstring(s, "absent"));
    EXPECT_EQ(vm_table_next(s, t, it), 0);

    // The last argument is the base-2 logarithm of the node count, so 25 asks for 33554432 nodes.
    // The next line goes one past the limit of the array part instead.
    EXPECT_EQ(vm_table_new(s, 0, 25), nullptr);
    EXPECT_EQ(vm_table_new(s, VM_TABLE_MAXASIZE + 1, 0), nullptr);
  });
  EXPECT_EQ(codes, (std::vector<int32_t>{ERR_TABLEINDEX, ERR_INVNEXTKEY, ERR_TABLEOVERFLOW, ERR_TABLEOVERFLOW}));
}

TEST_F(VmPluginErrorPath, OutOfMemorySitesCarryOn) {
  vm_run_protected_fn(L, [&](qvVmState* s) {
    qvVmTable* t = vm_table_new(s, 0, 0);
    // Fills array slots 1 to 4, so key 5 further down needs a larger array and cannot be served
    // from spare room.
    for (int32_t k = 1; k <= 4; k++) vm_val_set_number(vm_table_set_int(s, t, k), k);
    qvValue key;
    // Interned while memory is still available, so the failing vm_table_set below fails in its
    // rehash and not in making the string.
    vm_val_set_object(&key, vm_new_cstring(s, "k"));
    const uint32_t strings = s->g->strt.nuse;

    tracked.fail_countdown = 0;
    EXPECT_EQ(vm_new_cstring(s, "never interned"), nullptr);
    EXPECT_EQ(vm_table_set(s, t, &key), nullptr);   // rehash of the empty hash part
    EXPECT_EQ(vm_table_set_int(s, t, 5), nullptr);  // array growth
    EXPECT_EQ(vm_userdata_new(s, 8), nullptr);
    EXPECT_EQ(vm_new_thread_state(s), nullptr);
    EXPECT_EQ(vm_work_buffer(s, 4096), nullptr);
    // One allocation succeeds, the table itself, and the next one fails. The caller gets a usable
    // table without its parts, not null.
    tracked.fail_countdown = 1;
    qvVmTable* empty = vm_table_new(s, 4, 4);  // parts fail: an empty table
    tracked.fail_countdown = -1;

    EXPECT_EQ(s->g->strt.nuse, strings);
    for (int32_t k = 1; k <= 4; k++) EXPECT_EQ(vm_val_number(vm_table_get_int(t, k)), k);
    EXPECT_TRUE(vm_val_is_nil(vm_table_get(t, &key)));
    EXPECT_EQ(t->sizearray, 4);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->sizearray, 0);
    EXPECT_EQ(empty->node, s->g->dummy_node);
    expect_exact_accounting(s);
    vm_val_set_number(vm_table_set(s, t, &key), 9);  // usable afterwards
    EXPECT_EQ(vm_val_number(vm_table_get(t, &key)), 9);
  });
  for (int32_t code : codes) EXPECT_EQ(code, ERR_MEM);
  // Six calls above return null and each one raises; the table left without its parts may add more
  // codes, so only a lower bound is checked.
  EXPECT_GE(codes.size(), 6u);
}

// A full table whose rehash failed has no free node left; the next insert
// must grow it rather than write over a used node.
TEST_F(VmPluginErrorPath, FullTableAfterAFailedRehash) {
  vm_run_protected_fn(L, [&](qvVmState* s) {
    qvVmTable* t = vm_table_new(s, 0, 2);  // 4 nodes
    std::vector<qvValue> keys;
    // All twelve strings are made before allocations are refused, since afterwards the loop has to
    // exercise only the table.
    for (int i = 0; i < 12; i++) {
      qvValue k;
      vm_val_set_object(&k, vm_new_cstring(s, ("key" + std::to_string(i)).c_str()));
      keys.push_back(k);
    }
    tracked.fail_countdown = 0;
    int stored = 0;
    for (const qvValue& k : keys) {
      qvValue* slot = vm_table_set(s, t, &k);
      if (slot != nullptr) {
        vm_val_set_number(slot, stored);
        stored++;
      }
    }
    tracked.fail_countdown = -1;
    // The fourth key filled the table and its rehash failed; a later key
    // may still land on that key's emptied node.
    EXPECT_GE(stored, 3);
    EXPECT_LE(stored, 4);
    // With memory back, each insert may grow the table, so all twelve keys must get a slot. Keys
    // stored earlier are overwritten with 100; a node lost to a later insert would show up in the
    // final lookups.
    for (const qvValue& k : keys) {
      qvValue* slot = vm_table_set(s, t, &k);
      ASSERT_NE(slot, nullptr);
      vm_val_set_number(slot, 100);
    }
    for (const qvValue& k : keys) EXPECT_EQ(vm_val_number(vm_table_get(t, &k)), 100);
  });
}

TEST(VmPluginErrorPathOpen, OpenFailsCleanly) {
  vm_test_reset_globals();
  vm_services.plugin_error = [](qvVmState*, int32_t, int32_t* result) {
    *result = 0;
    return 1;
  };
  // Each round refuses allocation number k, counted from 0, so every step of vm_open gets its turn
  // to fail. A failed open must have released all it took before returning null. The first k that
  // no longer hits an allocation lets the open succeed and ends the loop.
  for (long k = 0; k < 40; k++) {
    tracked.fail_countdown = k;
    qvVmState* L = vm_open();
    tracked.fail_countdown = -1;
    if (L != nullptr) {
      vm_close(L);
      break;
    }
    EXPECT_EQ(tracked.live_bytes, 0u) << k;
  }
  EXPECT_EQ(tracked.live_bytes, 0u);
  // No fixture surrounds this test, so the callback has to be removed here or it would stay in
  // place for later ones.
  vm_services_reset();
}

TEST(VmWords, ResetClearsEveryWord) {
  vm_words.abort = 1;
  vm_words.gosub_count = 3;
  // The two casts only produce pointers that are not null; they are compared and never followed.
  // Entry 2 is the last one covered by a count of 3, and the reset must clear the entry as well as
  // the count.
  vm_words.gosub[2].pc = reinterpret_cast<const uint32_t*>(&vm_words);
  vm_words.last_call_pc = 9;
  vm_words.label_jump_offset = -4;
  vm_words.current_state = reinterpret_cast<qvVmState*>(&vm_words);
  vm_words.error_thrown = 1;
  vm_words.pcall_depth = 51;
  vm_words.error_handler_running = 1;
  vm_words_reset();
  EXPECT_EQ(vm_words.abort.load(), 0);
  EXPECT_EQ(vm_words.gosub_count, 0);
  EXPECT_EQ(vm_words.gosub[2].pc, nullptr);
  EXPECT_EQ(vm_words.last_call_pc, 0);
  EXPECT_EQ(vm_words.label_jump_offset, 0);
  EXPECT_EQ(vm_words.current_state, nullptr);
  EXPECT_EQ(vm_words.error_thrown, 0);
  EXPECT_EQ(vm_words.pcall_depth, 0);
  EXPECT_EQ(vm_words.error_handler_running, 0);
}

TEST(VmServices, Defaults) {
  vm_services_reset();
  EXPECT_LT(vm_services.strcoll("B", "a"), 0);  // byte order: upper case first
  EXPECT_EQ(vm_services.strcoll("abc", "abc"), 0);
  char name[] = "LoadBrush\xC4";
  vm_services.strlower(name);
  EXPECT_STREQ(name, "loadbrush\xC4");  // ASCII only
  EXPECT_EQ(vm_services.trace_enabled(), 0);
  EXPECT_EQ(vm_services.error_handler_ready(nullptr), 0);
  EXPECT_EQ(vm_services.call_error_handler(nullptr, ERR_WRONGOP), ERR_WRONGOP);
  // The starting 5 shows that a default which declines with 0 leaves the result alone, while the
  // line hook below does write its output.
  int32_t result = 5;
  EXPECT_EQ(vm_services.plugin_intercept(nullptr, nullptr, &result), 0);
  EXPECT_EQ(vm_services.plugin_error(nullptr, ERR_MEM, &result), 0);
  EXPECT_EQ(result, 5);
  int32_t out = 99;
  vm_services.line_hook(nullptr, nullptr, &out);
  EXPECT_EQ(out, 0);
  // The arguments are the old block, its size and the wanted size. Null with size 0 asks for a new
  // block, and a wanted size of 0 gives it up and returns null.
  void* block = vm_services.alloc(nullptr, 0, 16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(vm_services.alloc(block, 16, 0), nullptr);
}

TEST(VmServices, DefaultErrorHookThrows) {
  vm_test_reset_globals();
  qvVmState* L = vm_open();
  ASSERT_NE(L, nullptr);
  // 1138 passes through the default hook unchanged and comes out as the code of the run.
  EXPECT_EQ(vm_run_protected_fn(L, [](qvVmState* s) { vm_services.error_hook(s, 1138); }), 1138);
  vm_close(L);
  vm_services_reset();
}

TEST(VmServices, ResetRestoresReplacedSlots) {
  vm_services.trace_enabled = [] { return 1; };
  // This stub calls all strings equal, so a nonzero answer for two different strings proves that
  // the default is back.
  vm_services.strcoll = [](const char*, const char*) { return 0; };
  vm_services_reset();
  EXPECT_EQ(vm_services.trace_enabled(), 0);
  EXPECT_NE(vm_services.strcoll("a", "b"), 0);
}

}  // namespace
