// Coroutines: values through resume and yield, the resume and yield error
// codes, coroutines and the collector, yields from hooks, CALLX.
#include <atomic>
#include <string>
#include <vector>

#include "gc_fixture.h"
#include "support/bytecode_snippets.h"
#include "vm/vm_coroutine.h"
#include "vm/vm_debug.h"

namespace {

int32_t yield_command(qvVmState* L) { return vm_yield(L, cmd_argc(L)); }

class CoroutineTest : public GcTest {
 protected:
  std::vector<qvValue> values;  // what the last resume gave back

  void SetUp() override {
    GcTest::SetUp();
    set_command("Yield", yield_command);
  }

  // A coroutine (anchored on the main stack) whose function is f.
  qvVmState* make(const qvValue& f) {
    qvVmState* co = vm_new_thread_state(L);
    anchor(co);
    *co->top++ = f;
    return co;
  }
  qvVmState* make(const std::string& text) {
    qvValue f = chunk_function(text);
    qvVmState* co = make(f);
    // The coroutine holds the function now; the load's slot goes.
    L->top[-2] = L->top[-1];
    L->top--;
    return co;
  }

  // Resumes with numeric arguments; the values the coroutine gives back
  // are taken off its stack into `values`, as a resumer does.
  int32_t resume(qvVmState* co, std::vector<double> args = {}) {
    values.clear();
    for (double a : args) vm_val_set_number(co->top++, a);
    int32_t code = vm_resume(co, static_cast<int32_t>(args.size()));
    if (code == 0) {
      for (qvValue* p = co->base; p < co->top; p++) values.push_back(*p);
      co->top = co->base;
    }
    return code;
  }

  double value_number(size_t i) const {
    EXPECT_LT(i, values.size());
    return i < values.size() && vm_val_is_number(&values[i]) ? vm_val_number(&values[i]) : -12345;
  }
};

TEST_F(CoroutineTest, ValuesPassBothWays) {
  qvVmState* co = make(R"(
        .params 2
        .maxstack 6
        GETGLOBAL r2 k"Yield"
        ADD r3 r0 r1
        LOADK r4 k"sum"
        CALL r2 3 3
        MUL r4 r2 r3
        RETURN r4 2
    )");
  ASSERT_EQ(resume(co, {3, 4}), 0);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(value_number(0), 7);
  ASSERT_EQ(values[1].tag, VM_TSTRING);
  EXPECT_STREQ(vm_string_bytes(vm_val_string(&values[1])), "sum");

  ASSERT_EQ(resume(co, {5, 6}), 0);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(value_number(0), 30);
  EXPECT_EQ(co->ci, co->base_ci);

  EXPECT_EQ(resume(co), ERR_DEADRESUME);
  EXPECT_EQ(resume(co, {1}), ERR_DEADRESUME);
}

// The resume values fill the yielding call as its instruction wants them:
// C = 2 keeps one (padded with nil when none came), C = 0 takes them all.
TEST_F(CoroutineTest, ResumeValuesFollowTheCallInstruction) {
  qvVmState* co = make(R"(
        .maxstack 6
        GETGLOBAL r0 k"Yield"
        CALL r0 1 2
        GETGLOBAL r1 k"Yield"
        CALL r1 1 0
        RETURN r0 0
    )");
  ASSERT_EQ(resume(co), 0);
  EXPECT_TRUE(values.empty());
  ASSERT_EQ(resume(co), 0);  // nothing for the first call: nil
  ASSERT_EQ(resume(co, {1, 2, 3}), 0);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0].tag, VM_TNIL);
  EXPECT_EQ(value_number(1), 1);
  EXPECT_EQ(value_number(3), 3);
}

// A CALLX of a command delivers 0 ahead of its results; a yielding
// command's results are the resume values, so they come after a 0 too.
TEST_F(CoroutineTest, CallXOfAYieldingCommand) {
  qvVmState* co = make(R"(
        .maxstack 4
        GETGLOBAL r0 k"Yield"
        LOADK r1 k9
        CALLX r0 2 0
        RETURN r0 0
    )");
  ASSERT_EQ(resume(co), 0);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(value_number(0), 9);
  ASSERT_EQ(resume(co, {5, 6}), 0);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(value_number(0), 0);
  EXPECT_EQ(value_number(1), 5);
  EXPECT_EQ(value_number(2), 6);
}

TEST_F(CoroutineTest, ResumingTheRunningOneGives1637) {
  // The coroutine resumes itself, and the main chunk resumes the main
  // thread while running.
  set_command("ResumeSelf", [](qvVmState* s) -> int32_t {
    cmd_push_number(s, vm_resume(s, 0));
    return 1;
  });
  qvVmState* co = make(R"(
        .maxstack 2
        GETGLOBAL r0 k"ResumeSelf"
        CALL r0 1 2
        RETURN r0 2
    )");
  ASSERT_EQ(resume(co), 0);
  EXPECT_EQ(value_number(0), ERR_NONSUSPENDEDRESUME);
  ASSERT_EQ(run(qv_asm_call_global("ResumeSelf", 1)), 0);
  EXPECT_EQ(num(0), ERR_NONSUSPENDEDRESUME);
}

// A coroutine that resumes another is not suspended either.
TEST_F(CoroutineTest, ResumingTheResumerGives1637) {
  static qvVmState* outer;
  static qvVmState* inner;
  set_command("ResumeInner", [](qvVmState*) -> int32_t { return vm_resume(inner, 0); });
  set_command("ResumeOuter", [](qvVmState* s) -> int32_t {
    cmd_push_number(s, vm_resume(outer, 0));
    return 1;
  });
  outer = make(qv_asm_call_global("ResumeInner"));
  inner = make(qv_asm_call_global("ResumeOuter", 1));
  ASSERT_EQ(resume(outer), 0);
  ASSERT_EQ(inner->top - inner->base, 1);
  EXPECT_EQ(vm_val_number(inner->base), ERR_NONSUSPENDEDRESUME);
}

TEST_F(CoroutineTest, ANeverStartedOrEmptyThreadIsDead) {
  qvVmState* empty = vm_new_thread_state(L);
  anchor(empty);
  EXPECT_EQ(vm_resume(empty, 0), ERR_DEADRESUME);
  vm_val_set_number(empty->top++, 4);  // not a function
  EXPECT_EQ(vm_resume(empty, 0), ERR_DEADRESUME);
  EXPECT_EQ(vm_resume(empty, -1), ERR_STACK);
}

// An error ends the coroutine: the code comes back once, then it is dead.
TEST_F(CoroutineTest, AnErrorKillsTheCoroutine) {
  qvVmState* co = make(R"(
        .maxstack 4
        GETGLOBAL r0 k"Yield"
        CALL r0 1 1
        LOADK r0 k1
        DIV r0 r0 k0
        RETURN r0 2
    )");
  ASSERT_EQ(resume(co), 0);
  EXPECT_EQ(resume(co), ERR_ZERODIVISION);
  EXPECT_EQ(co->ci, co->base_ci);
  EXPECT_EQ(co->top, co->base);
  EXPECT_EQ(co->n_ccalls, 0);
  EXPECT_EQ(resume(co), ERR_DEADRESUME);
}

// A yield inside a metamethod (here a script "__add" calling Yield) gives
// 1632: the metamethod runs in a nested call of its own.
TEST_F(CoroutineTest, YieldInsideAMetamethodGives1632) {
  qvValue metamethod = chunk_function(R"(
        .params 2
        .maxstack 3
        GETGLOBAL r2 k"Yield"
        CALL r2 1 1
        RETURN r0 2
    )");
  qvVmTable* object = vm_table_new(L, 0, 0);
  anchor(object);
  object->metatable = vm_table_new(L, 0, 0);
  set_field(object->metatable, "__add", metamethod);
  set_global("object", object_value(object));
  qvVmState* co = make(R"(
        .maxstack 2
        GETGLOBAL r0 k"object"
        ADD r0 r0 k1
        RETURN r0 2
    )");
  EXPECT_EQ(resume(co), ERR_BADYIELD);
  EXPECT_EQ(resume(co), ERR_DEADRESUME);
}

// A command that yields after another command called it through vm_call.
TEST_F(CoroutineTest, YieldThroughACommandCallGives1632) {
  set_command("CallYield", [](qvVmState* s) -> int32_t {
    qvValue key;
    vm_val_set_object(&key, vm_new_cstring(s, "Yield"));
    *s->top++ = *vm_table_get(vm_val_table(&s->globals), &key);
    return vm_call(s, 0, 0);
  });
  qvVmState* co = make(R"(
        .maxstack 2
        GETGLOBAL r0 k"CallYield"
        CALL r0 1 1
        RETURN r0 1
    )");
  EXPECT_EQ(resume(co), ERR_BADYIELD);
}

TEST_F(CoroutineTest, ACommandAsTheCoroutineFunctionCannotYield) {
  qvVmState* co = make(object_value(command(yield_command)));
  EXPECT_EQ(resume(co, {1}), ERR_CYIELD);
  EXPECT_EQ(resume(co), ERR_DEADRESUME);
  // A command that returns normally is a coroutine that ends at once.
  co = make(object_value(command([](qvVmState* s) -> int32_t {
    cmd_push_number(s, cmd_argc(s) * 10);
    return 1;
  })));
  ASSERT_EQ(resume(co, {1, 2}), 0);
  EXPECT_EQ(value_number(0), 20);
}

// The main thread is not a coroutine: a yield there gives 1632.
TEST_F(CoroutineTest, YieldOnTheMainThreadGives1632) { EXPECT_EQ(run(qv_asm_call_global("Yield")), ERR_BADYIELD); }

// A command returning -3 without having called vm_yield yields nothing,
// with the same checks.
TEST_F(CoroutineTest, BareYieldResult) {
  set_command("Bare", [](qvVmState* s) -> int32_t {
    cmd_push_number(s, 1);
    return -3;
  });
  qvVmState* co = make(qv_asm_call_global("Bare", 1));
  ASSERT_EQ(resume(co), 0);
  EXPECT_TRUE(values.empty());
  ASSERT_EQ(resume(co, {8}), 0);
  EXPECT_EQ(value_number(0), 8);
  EXPECT_EQ(run(qv_asm_call_global("Bare")), ERR_BADYIELD);
}

// A suspended coroutine nothing refers to is freed with its stack.
TEST_F(CoroutineTest, AnUnreferencedCoroutineIsFreed) {
  ASSERT_EQ(collect(), 0);
  const size_t threads = count_kind(VM_TTHREAD);
  const size_t before = L->g->nblocks;
  qvVmState* co = make(R"(
        .maxstack 4
        NEWTABLE r0 0 0
        GETGLOBAL r1 k"Yield"
        CALL r1 1 1
        RETURN r0 2
    )");
  ASSERT_EQ(resume(co), 0);
  EXPECT_EQ(count_kind(VM_TTHREAD), threads + 1);
  L->top--;  // drop the anchor
  ASSERT_EQ(collect(), 0);
  ASSERT_EQ(collect(), 0);
  EXPECT_EQ(count_kind(VM_TTHREAD), threads);
  EXPECT_LE(L->g->nblocks, before);
  expect_exact_accounting(L);
}

// A closure made inside a coroutine keeps its captured local after the
// coroutine is gone: freeing the thread closes the upvalue with a value
// that the collection kept.
TEST_F(CoroutineTest, ClosureOutlivesItsCoroutine) {
  qvVmState* co = make(R"(
        .function get
          GETUPVAL r0 u0
          RETURN r0 2
        .end
        .maxstack 4
        NEWTABLE r0 0 0
        SETTABLE r0 k"x" k"kept"
        CLOSURE r1 get capture(r0)
        GETGLOBAL r2 k"Yield"
        MOVE r3 r1
        CALL r2 2 1
        RETURN r0 1
    )");
  ASSERT_EQ(resume(co), 0);
  ASSERT_EQ(values.size(), 1u);
  set_global("get", values[0]);
  L->top--;  // the coroutine becomes garbage while suspended
  ASSERT_EQ(collect(), 0);
  ASSERT_EQ(collect(), 0);
  ASSERT_EQ(run(R"(
        .maxstack 2
        GETGLOBAL r0 k"get"
        CALL r0 1 2
        GETTABLE r0 r0 k"x"
        RETURN r0 2
    )"),
            0);
  EXPECT_EQ(str(0), "kept");
}

// A count hook that yields: the interrupted instruction runs when the
// coroutine is resumed, without the hook being called for it again, so the
// coroutine makes progress even with a yield at every instruction.
TEST_F(CoroutineTest, HookYieldsResumeWhereTheyStopped) {
  qvVmState* co = make(R"(
        .maxstack 4
        LOADK r0 k0
        LOADK r1 k1
        LOADK r2 k10
        LOADK r3 k1
        SUB r1 r1 r3
        JMP test
  body: ADD r0 r0 r1
  test: FORLOOP r1 body
        RETURN r0 2
    )");
  static int hook_calls;
  hook_calls = 0;
  vm_set_hook(
      co,
      [](qvVmState* s, qvVmDebugInfo*, int32_t* error) {
        hook_calls++;
        *error = 0;
        vm_yield(s, 0);
      },
      VM_MASK_COUNT, 1);
  int resumes = 0;
  int32_t code = 0;
  while ((code = resume(co)) == 0 && co->ci != co->base_ci && resumes < 1000) resumes++;
  ASSERT_EQ(code, 0);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(value_number(0), 55);
  EXPECT_EQ(hook_calls, resumes);  // one yield per hook call
  EXPECT_GT(resumes, 20);
}

// The same with the line hook alone, which the interpreter calls on its own
// short path: one event (and yield) per backward jump of the loop, and the
// instruction after each yield runs without a second event.
TEST_F(CoroutineTest, LineHookYieldsResumeWhereTheyStopped) {
  qvVmState* co = make(R"(
        .maxstack 4
        LOADK r0 k0
        LOADK r1 k1
        LOADK r2 k10
        LOADK r3 k1
        SUB r1 r1 r3
        JMP test
  body: ADD r0 r0 r1
  test: FORLOOP r1 body
        RETURN r0 2
    )");
  static int hook_calls;
  hook_calls = 0;
  vm_set_hook(
      co,
      [](qvVmState* s, qvVmDebugInfo* ar, int32_t*) {
        EXPECT_EQ(ar->event, VM_HOOK_LINE);
        hook_calls++;
        vm_yield(s, 0);
      },
      VM_MASK_LINE, 0);
  int resumes = 0;
  int32_t code = 0;
  while ((code = resume(co)) == 0 && co->ci != co->base_ci && resumes < 1000) resumes++;
  ASSERT_EQ(code, 0);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(value_number(0), 55);
  EXPECT_EQ(hook_calls, 10);  // the FORLOOP's ten jumps back
  EXPECT_EQ(resumes, 10);
}

// Resumes nested 200 deep are refused, not run into the C stack's end.
TEST_F(CoroutineTest, NestedResumesAreLimited) {
  set_command("Nest", [](qvVmState* s) -> int32_t {
    qvVmState* co = vm_new_thread_state(s);
    vm_val_set_object(s->top++, co);  // keeps it alive
    qvValue key;
    vm_val_set_object(&key, vm_new_cstring(s, "nest"));
    *co->top++ = *vm_table_get(vm_val_table(&s->globals), &key);
    int32_t code = vm_resume(co, 0);
    // The deepest code comes back up through every level's result.
    cmd_push_number(s, code != 0 ? code : vm_val_number(co->base));
    return 1;
  });
  set_global("nest", chunk_function(R"(
        .maxstack 2
        GETGLOBAL r0 k"Nest"
        CALL r0 1 2
        RETURN r0 2
    )"));
  ASSERT_EQ(run(qv_asm_call_global("Nest", 1)), 0);
  EXPECT_EQ(num(0), ERR_STACK);
  EXPECT_EQ(vm_words.resume_depth, 0);
}

// What a script's coroutine library does, driven by a script: each of 50
// generators yields a new table per step and is read to its end, then 50
// more are abandoned after their first step. Every table and generator
// becomes garbage while others are suspended (the GC-torture build
// collects at every allocation here).
TEST_F(CoroutineTest, ScriptDrivenGenerators) {
  set_command("Create", [](qvVmState* s) -> int32_t {
    qvVmState* co = vm_new_thread_state(s);
    *co->top++ = *cmd_arg(s, 1);
    vm_val_set_object(s->top++, co);
    return 1;
  });
  set_command("Resume", [](qvVmState* s) -> int32_t {
    qvVmState* co = vm_val_thread(cmd_arg(s, 1));
    const int32_t nargs = cmd_argc(s) - 1;
    if (!vm_check_stack_room(co, nargs)) return ERR_STACK;
    for (int32_t i = 0; i < nargs; i++) *co->top++ = *cmd_arg(s, 2 + i);
    const int32_t code = vm_resume(co, nargs);
    if (code != 0) return code;
    const int32_t n = static_cast<int32_t>(co->top - co->base);
    if (!vm_check_stack_room(s, n)) return ERR_STACK;
    for (int32_t i = 0; i < n; i++) *s->top++ = co->base[i];
    co->top = co->base;
    return n;
  });
  ASSERT_EQ(run(R"(
        .function gen
          .params 1
          .maxstack 8
          LOADK r1 k1
          MOVE r2 r0
          LOADK r3 k1
          SUB r1 r1 r3
          JMP test
    body: GETGLOBAL r4 k"Yield"
          NEWTABLE r5 1 0
          SETTABLE r5 k1 r1
          CALL r4 2 1
    test: FORLOOP r1 body
          RETURN r0 1
        .end
        .maxstack 10
        LOADK r0 k0
        LOADK r1 k1
        LOADK r2 k50
        LOADK r3 k1
        SUB r1 r1 r3
        JMP otest
 obody: GETGLOBAL r4 k"Create"
        CLOSURE r5 gen
        CALL r4 2 2
 inner: GETGLOBAL r5 k"Resume"
        MOVE r6 r4
        LOADK r7 k10
        CALL r5 3 2
        TEST r6 r5 0
        JMP otest
        GETTABLE r6 r5 k1
        ADD r0 r0 r6
        JMP inner
 otest: FORLOOP r1 obody
        LOADK r1 k1
        SUB r1 r1 r3
        JMP atest
 abody: GETGLOBAL r4 k"Create"
        CLOSURE r5 gen
        CALL r4 2 2
        GETGLOBAL r5 k"Resume"
        MOVE r6 r4
        LOADK r7 k10
        CALL r5 3 2
        GETTABLE r6 r5 k1
        ADD r0 r0 r6
 atest: FORLOOP r1 abody
        RETURN r0 2
    )"),
            0);
  EXPECT_EQ(num(0), 50 * 55 + 50);
  ASSERT_EQ(collect(), 0);
  expect_exact_accounting(L);
}

// The line gate is the program's: set through the main state, it keeps a
// coroutine's line hook out until it opens between two resumes; from there
// the coroutine reports its next new lines, until the gate closes again.
TEST_F(CoroutineTest, CoroutinesFollowTheLineGate) {
  static std::atomic<int32_t> gate{0};
  static std::vector<int32_t> lines;
  gate.store(0);
  lines.clear();
  qvVmState* co = make(R"(
        .maxstack 2
        .line 1
        LOADK r0 k1
        .line 2
        GETGLOBAL r0 k"Yield"
        CALL r0 1 1
        .line 3
        LOADK r0 k2
        .line 4
        GETGLOBAL r0 k"Yield"
        CALL r0 1 1
        .line 5
        LOADK r0 k3
        .line 6
        RETURN r0 2
    )");
  vm_set_line_gate(L, &gate);
  EXPECT_EQ(vm_get_line_gate(co), &gate);
  vm_set_hook(
      co, [](qvVmState*, qvVmDebugInfo* ar, int32_t*) { lines.push_back(ar->currentline); }, VM_MASK_LINE, 0);
  ASSERT_EQ(resume(co), 0);  // to the Yield on line 2, gate closed
  EXPECT_TRUE(lines.empty());
  gate.store(1);
  ASSERT_EQ(resume(co), 0);  // to the Yield on line 4
  EXPECT_EQ(lines, (std::vector<int32_t>{3, 4}));
  gate.store(0);
  ASSERT_EQ(resume(co), 0);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(value_number(0), 3);
  EXPECT_EQ(lines, (std::vector<int32_t>{3, 4}));
  vm_set_line_gate(L, nullptr);
}

}  // namespace
