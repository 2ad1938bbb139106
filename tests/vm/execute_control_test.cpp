// Control flow in the interpreter: the Gosub stack, label jumps asked for
// by commands, the abort flag, closures sharing upvalues, and tail calls.
#include <string>

#include "exec_fixture.h"
#include "support/bytecode_snippets.h"
#include "vm/vm_upvalue.h"

namespace {

using ControlTest = ExecTest;

TEST_F(ControlTest, GosubPushesAndReturns) {
  ASSERT_EQ(run(R"(
        LOADK r0 k0
        JMP.gosub sub
        JMP.gosub sub
        ADD r0 r0 k100
        RETURN r0 2
   sub: ADD r0 r0 k1
        RETURN.gosub
    )"),
            0);
  EXPECT_EQ(num(0), 102);
  EXPECT_EQ(vm_words.gosub_count, 0);
}

TEST_F(ControlTest, GosubReturnWithoutGosub) { EXPECT_EQ(run("RETURN.gosub\nRETURN r0 1\n"), ERR_RETWOGOSUB); }

TEST_F(ControlTest, GosubStackHolds4096) {
  // Every round pushes one return address and never returns.
  EXPECT_EQ(run("loop: JMP.gosub next\nnext: JMP loop\nRETURN r0 1\n"), ERR_INTERNAL);
  EXPECT_EQ(vm_words.gosub_count, VM_GOSUB_MAX);
}

// The Gosub stack is shared by all functions: a return address pushed in
// one function is refused in another instead of running its code there.
TEST_F(ControlTest, GosubReturnInAnotherFunctionIsRefused) {
  EXPECT_EQ(run(R"(
        .function other
          RETURN.gosub
          RETURN r0 1
        .end
        CLOSURE r0 other
        JMP.gosub call
        RETURN r0 1
  call: CALL r0 1 1
        RETURN.gosub
    )"),
            ERR_RETWOGOSUB);
}

// The waiting command asks for a label jump the first time it runs: the
// handler at "handler" runs, and its Gosub return continues after the call
// (-1) or at the instruction before it (-2), which calls the command again.
TEST_F(ControlTest, LabelJumpsLandOnTheLabelAndReturn) {
  static int calls;
  static int32_t result;
  const char* program = R"(
        LOADK r1 k0
        GETGLOBAL r0 k"wait"
        CALL r0 1 1
        ADD r1 r1 k1000
        RETURN r1 2
handler: ADD r1 r1 k1
        RETURN.gosub
    )";
  set_command("wait", [](qvVmState*) -> int32_t {
    if (calls++ > 0) return 0;
    vm_words.label_jump_offset = 5 - vm_words.last_call_pc;
    return result;
  });
  for (int32_t r : {VM_RESULT_JUMP_AFTER, VM_RESULT_JUMP_BEFORE}) {
    SCOPED_TRACE(r);
    calls = 0;
    result = r;
    ASSERT_EQ(run(program), 0);
    EXPECT_EQ(num(0), 1001);
    EXPECT_EQ(calls, r == VM_RESULT_JUMP_AFTER ? 1 : 2);
    EXPECT_EQ(vm_words.last_call_pc, 3);
  }
}

TEST_F(ControlTest, LabelJumpOutsideTheFunctionIsRefused) {
  static int32_t offset;
  set_command("wait", [](qvVmState*) -> int32_t {
    vm_words.label_jump_offset = offset;
    return VM_RESULT_JUMP_AFTER;
  });
  for (int32_t o : {2, -3, 1000000}) {
    SCOPED_TRACE(o);
    offset = o;
    EXPECT_EQ(run(qv_asm_call_global("wait")), ERR_INTERNAL);
  }
  // A return "before the call" needs an instruction there.
  set_command("wait", [](qvVmState*) -> int32_t {
    vm_words.label_jump_offset = 0;
    return VM_RESULT_JUMP_BEFORE;
  });
  EXPECT_EQ(run(R"(
        .function f
          .params 1
          CALL r0 1 1
          RETURN r0 1
        .end
        .maxstack 2
        CLOSURE r0 f
        GETGLOBAL r1 k"wait"
        CALL r0 2 1
        RETURN r0 1
    )"),
            ERR_INTERNAL);
}

TEST_F(ControlTest, AbortFlagStopsBeforeTheNextInstruction) {
  set_command("stop", [](qvVmState*) -> int32_t {
    vm_words.abort.store(1);
    return 0;
  });
  const char* program = R"(
        GETGLOBAL r0 k"stop"
        CALL r0 1 1
        LOADK r1 k1
        SETGLOBAL r1 k"after"
        RETURN r1 2
    )";
  EXPECT_EQ(run(program), 0);
  EXPECT_EQ(get_global("after").tag, VM_TNIL);
  EXPECT_TRUE(results.empty() || results[0].tag == VM_TNIL);
  EXPECT_EQ(L->ci, L->base_ci) << "the state is back at its base level";

  // Stopping inside nested script calls drops every frame of the run.
  ASSERT_EQ(run(R"(
        .function inner
          GETGLOBAL r0 k"stop"
          CALL r0 1 1
          SETGLOBAL r0 k"after"
          RETURN r0 1
        .end
        CLOSURE r0 inner
        CALL r0 1 1
        SETGLOBAL r0 k"after"
        RETURN r0 1
    )"),
            0);
  EXPECT_EQ(get_global("after").tag, VM_TNIL);
  EXPECT_EQ(L->ci, L->base_ci);

  vm_words.abort.store(0);
  set_command("stop", [](qvVmState*) -> int32_t { return 0; });
  ASSERT_EQ(run(program), 0);
  EXPECT_EQ(num(0), 1);
}

TEST_F(ControlTest, ClosuresShareAnUpvalueBeforeAndAfterTheFrameReturns) {
  ASSERT_EQ(run(R"(
        .function make
          .function inc
            GETUPVAL r0 u0
            ADD r0 r0 k1
            SETUPVAL r0 u0
            RETURN r0 1
          .end
          .function get
            GETUPVAL r0 u0
            RETURN r0 2
          .end
          .maxstack 4
          LOADK r0 k0
          CLOSURE r1 inc capture(r0)
          CLOSURE r2 get capture(r0)
          MOVE r3 r1
          CALL r3 1 1
          ADD r0 r0 k10
          MOVE r3 r2
          CALL r3 1 2
          SETGLOBAL r3 k"before"
          RETURN r1 3
        .end
        .maxstack 4
        CLOSURE r0 make
        CALL r0 1 3
        MOVE r2 r0
        CALL r2 1 1
        MOVE r2 r1
        CALL r2 1 2
        GETGLOBAL r3 k"before"
        RETURN r2 3
    )"),
            0);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(num(1), 11) << "inc and the frame's own register share the slot";
  EXPECT_EQ(num(0), 12) << "after the frame returned, both closures share the closed value";
  EXPECT_EQ(L->open_upval, nullptr);
}

TEST_F(ControlTest, CloseEndsSharingWithTheRegister) {
  ASSERT_EQ(run(R"(
        .function get
          GETUPVAL r0 u0
          RETURN r0 2
        .end
        .maxstack 3
        LOADK r0 k1
        CLOSURE r1 get capture(r0)
        CLOSE r0
        LOADK r0 k2
        MOVE r2 r1
        CALL r2 1 2
        RETURN r2 2
    )"),
            0);
  EXPECT_EQ(num(0), 1);
}

// A closure's upvalues in the order of its capture list: one shared from
// the running closure, and registers captured both above and below the
// newest open upvalue, so that some are found at the head of the open list,
// some further down and some made new; the two closures share what they
// both capture.
TEST_F(ControlTest, CaptureListsMixSharedAndCapturedUpvalues) {
  ASSERT_EQ(run(R"(
        .function outer
          .function sum
            GETUPVAL r0 u0
            GETUPVAL r1 u1
            ADD r0 r0 r1
            GETUPVAL r1 u2
            ADD r0 r0 r1
            GETUPVAL r1 u3
            ADD r0 r0 r1
            RETURN r0 2
          .end
          .maxstack 8
          LOADK r0 k1000
          LOADK r1 k100
          LOADK r2 k10
          CLOSURE r3 sum capture(r2, u0, r0, r2)
          CLOSURE r4 sum capture(r1, u0, r0, r2)
          ADD r0 r0 k1000
          MOVE r5 r3
          CALL r5 1 2
          MOVE r6 r4
          CALL r6 1 2
          RETURN r5 3
        .end
        .maxstack 4
        LOADK r0 k1
        CLOSURE r1 outer capture(r0)
        CALL r1 1 3
        RETURN r1 3
    )"),
            0);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(num(0), 10 + 1 + 2000 + 10) << "the second capture of r2 is the first one's upvalue";
  EXPECT_EQ(num(1), 100 + 1 + 2000 + 10) << "r0 seen through both closures after the frame's own change";
  EXPECT_EQ(L->open_upval, nullptr);
}

TEST_F(ControlTest, TailCallsRunInConstantCallRecords) {
  // count(n): if n == 0 return "done" else return count(n - 1), as tail call.
  ASSERT_EQ(run(R"(
        .function count
          .params 1
          .maxstack 3
          EQ 1 r0 k0
          JMP done
          GETGLOBAL r1 k"count"
          SUB r2 r0 k1
          TAILCALL r1 2 0
          RETURN r1 0
    done: LOADK r1 k"done"
          RETURN r1 2
        .end
        .maxstack 2
        CLOSURE r0 count
        SETGLOBAL r0 k"count"
        LOADK r1 k100000
        CALL r0 2 0
        RETURN r0 0
    )"),
            0);
  EXPECT_EQ(str(0), "done");
  EXPECT_LE(L->size_ci, 16) << "no record per call";
}

TEST_F(ControlTest, TailCallOfACommandReturnsItsResults) {
  set_command("pair", [](qvVmState* s) -> int32_t {
    cmd_push_number(s, 1);
    cmd_push_number(s, 2);
    return 2;
  });
  ASSERT_EQ(run(R"(
        .function f
          GETGLOBAL r0 k"pair"
          TAILCALL r0 1 0
          RETURN r0 0
        .end
        CLOSURE r0 f
        CALL r0 1 0
        RETURN r0 0
    )"),
            0);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(num(1), 2);
}

}  // namespace
