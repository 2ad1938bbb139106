// The abort flag as the interpreter sees it when it is not tested at every
// fetch (after anything that ran a command or hook, and at every jump, call
// and return), and the line hook's tracking in its two paths: the line hook
// alone, and the general trap taken when a count hook is set as well.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "exec_fixture.h"
#include "support/bytecode_snippets.h"
#include "vm/vm_debug.h"

namespace {

int32_t stop_command(qvVmState*) {
  vm_words.abort.store(1);
  return 0;
}

class AbortTest : public ExecTest {
 protected:
  void TearDown() override {
    vm_words.abort.store(0);
    ExecTest::TearDown();
  }
};

// A command that raises the flag from inside an instruction that is not a
// call (a metamethod of GETTABLE, ADD, CONCAT, EQ) stops the script before
// the instruction after it, as a test before every fetch would.
TEST_F(AbortTest, CommandRunByAnInstructionStopsBeforeTheNext) {
  qvVmTable* mt = vm_table_new(L, 0, 0);
  for (const char* name : {"t", "u"}) {
    qvVmTable* t = vm_table_new(L, 0, 0);
    t->metatable = mt;
    qvValue tv;
    vm_val_set_object(&tv, t);
    set_global(name, tv);
  }
  for (const char* event : {"__index", "__add", "__concat", "__eq"}) {
    qvValue key;
    vm_val_set_object(&key, vm_new_cstring(L, event));
    *vm_table_set(L, mt, &key) = command_value(stop_command);
  }
  const char* const programs[] = {
      "GETGLOBAL r0 k\"t\"\nGETTABLE r1 r0 k\"x\"\n",
      "GETGLOBAL r0 k\"t\"\nADD r1 r0 r0\n",
      "GETGLOBAL r0 k\"t\"\nMOVE r1 r0\nCONCAT r1 r0 r1\n",
      "GETGLOBAL r0 k\"t\"\nGETGLOBAL r1 k\"u\"\nEQ 1 r0 r1\nJMP next\nnext: LOADNIL r1 r1\n",
  };
  for (const char* head : programs) {
    vm_words.abort.store(0);
    set_global("after", qvValue{});
    std::string program = std::string(".maxstack 4\n") + head + "LOADK r2 k1\nSETGLOBAL r2 k\"after\"\nRETURN r2 2\n";
    EXPECT_EQ(run(program), 0) << head;
    EXPECT_EQ(get_global("after").tag, VM_TNIL) << head;
    EXPECT_EQ(L->ci, L->base_ci) << head;
  }
}

// The flag raised from outside (another thread or a signal handler) ends
// loops that run no command: every kind of backward jump polls it.
TEST_F(AbortTest, LoopsWithoutCommandsSeeTheFlagFromAnotherThread) {
  // Each would end by itself only after 10^9 rounds.
  const char* const loops[] = {
      // JMP back
      "loop: ADD r0 r0 k1\nLT 0 r0 k1e9\nJMP out\nJMP loop\nout: LOADNIL r1 r1\n",
      // FORLOOP back
      "LOADK r1 k0\nLOADK r2 k1e9\nLOADK r3 k1\nJMP test\nbody: ADD r0 r0 k1\n"
      "test: FORLOOP r1 body\n",
      // a compare whose following JMP leads back
      "loop: ADD r0 r0 k1\nLT 1 r0 k1e9\nJMP loop\n",
      // TEST whose following JMP leads back
      "loop: ADD r0 r0 k1\nLT 1 r0 k1e9\nJMP more\nJMP out\nmore: TEST r1 r0 1\nJMP loop\n"
      "out: LOADNIL r1 r1\n",
  };
  for (const char* body : loops) {
    vm_words.abort.store(0);
    std::string program = std::string(".maxstack 4\nLOADK r0 k0\n") + body + "RETURN r0 2\n";
    std::thread setter([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      vm_words.abort.store(1);
    });
    EXPECT_EQ(run(program), 0) << body;
    setter.join();
    EXPECT_TRUE(results.empty() || results[0].tag == VM_TNIL) << body;
    EXPECT_EQ(L->ci, L->base_ci) << body;
  }
}

// The flag already up when a script function is entered: not one of its
// instructions runs.
TEST_F(AbortTest, FlagUpBeforeTheRunStopsTheFirstInstruction) {
  vm_words.abort.store(1);
  set_global("after", qvValue{});
  EXPECT_EQ(run("LOADK r0 k1\nSETGLOBAL r0 k\"after\"\nRETURN r0 2\n"), 0);
  EXPECT_EQ(get_global("after").tag, VM_TNIL);
}

std::vector<int32_t> hook_lines;

void record_line(qvVmState*, qvVmDebugInfo* ar, int32_t*) {
  EXPECT_EQ(ar->event, VM_HOOK_LINE);
  hook_lines.push_back(ar->currentline);
}

using LineHookTest = ExecTest;

// New lines, calls into a function and back onto the calling line, a
// forward jump onto a new line and FORLOOP's backward jumps that stay on
// one line: the same events whether the line hook runs alone or beside a
// count hook (which takes the general trap).
TEST_F(LineHookTest, SameEventsInBothPaths) {
  const std::string program = qv_asm_line_walk();
  // The first event only starts the tracking (line 1).
  const std::vector<int32_t> expected = {2, 10, 11, 3, 4, 4, 4, 4, 5};
  for (int32_t mask : {int32_t{VM_MASK_LINE}, int32_t{VM_MASK_LINE | VM_MASK_COUNT}}) {
    hook_lines.clear();
    vm_set_hook(L, record_line, mask, 0);
    ASSERT_EQ(run(program), 0) << mask;
    EXPECT_EQ(num(0), 8) << mask;
    EXPECT_EQ(hook_lines, expected) << mask;
  }
  vm_set_hook(L, nullptr, 0, 0);
}

// The fetch dispatches on the instruction's low byte, which holds the two
// lowest bits of C beside the opcode: operands r0-r3 and the constants
// 0-3 take all four values there, with no hook, the line hook alone and
// beside a count hook (each path's own table), and each instruction runs
// exactly once.
TEST_F(LineHookTest, EveryLowByteOfAnOpcodeRunsIt) {
  const char* program = R"(
        .maxstack 6
        .line 1
        LOADK r0 k1
        LOADK r1 k2
        LOADK r2 k4
        LOADK r3 k8
        LOADK r4 k0
        .line 2
        ADD r4 r4 r0
        .line 3
        ADD r4 r4 r1
        .line 4
        ADD r4 r4 r2
        .line 5
        ADD r4 r4 r3
        .line 6
        SUB r4 r4 k1
        .line 7
        SUB r4 r4 k2
        .line 8
        SUB r4 r4 k4
        .line 9
        SUB r4 r4 k8
        .line 10
        ADD r4 r4 r3
        RETURN r4 2
    )";
  const std::vector<int32_t> expected = {2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (int32_t mask : {0, int32_t{VM_MASK_LINE}, int32_t{VM_MASK_LINE | VM_MASK_COUNT}}) {
    hook_lines.clear();
    vm_set_hook(L, mask != 0 ? record_line : nullptr, mask, 0);
    ASSERT_EQ(run(program), 0) << mask;
    EXPECT_EQ(num(0), 8) << mask;
    EXPECT_EQ(hook_lines, mask != 0 ? expected : std::vector<int32_t>{}) << mask;
  }
  vm_set_hook(L, nullptr, 0, 0);
}

// A hook removed by a command stops at once; one installed by a command
// starts tracking at its next instruction.
TEST_F(LineHookTest, CommandsInstallAndRemoveTheHook) {
  set_command("off", [](qvVmState* s) -> int32_t {
    vm_set_hook(s, nullptr, 0, 0);
    return 0;
  });
  set_command("on", [](qvVmState* s) -> int32_t {
    vm_set_hook(s, record_line, VM_MASK_LINE, 0);
    return 0;
  });
  const char* program = R"(
        .maxstack 2
        .line 1
        GETGLOBAL r0 k"on"
        CALL r0 1 1
        .line 2
        LOADK r0 k1
        .line 3
        LOADK r0 k2
        .line 4
        GETGLOBAL r0 k"off"
        CALL r0 1 1
        .line 5
        LOADK r0 k1
        .line 6
        RETURN r0 2
    )";
  hook_lines.clear();
  ASSERT_EQ(run(program), 0);
  // Line 2, the first event after "on", starts the tracking; lines 3 and
  // 4 fire; nothing after "off".
  EXPECT_EQ(hook_lines, (std::vector<int32_t>{3, 4}));
}

}  // namespace
