// The line-hook gate: a line hook behind a closed gate is never called, and
// once the gate opens (from a command, the hook's owner or another thread)
// it is called from the next new line on, per line, until the gate closes.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "exec_fixture.h"
#include "support/bytecode_snippets.h"
#include "vm/vm_debug.h"

namespace {

std::atomic<int32_t> gate{0};
std::vector<int32_t> gated_lines;
// The hook closes the gate once it has seen this many lines (0: never).
size_t close_after = 0;

void record_gated_line(qvVmState*, qvVmDebugInfo* ar, int32_t*) {
  EXPECT_EQ(ar->event, VM_HOOK_LINE);
  gated_lines.push_back(ar->currentline);
  if (close_after != 0 && gated_lines.size() >= close_after) gate.store(0);
}

class LineGateTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    gate.store(0);
    gated_lines.clear();
    close_after = 0;
    vm_set_line_gate(L, &gate);
    set_command("open", [](qvVmState*) -> int32_t {
      gate.store(1);
      return 0;
    });
    set_command("close", [](qvVmState*) -> int32_t {
      gate.store(0);
      return 0;
    });
  }

  void TearDown() override {
    vm_words.abort.store(0);
    vm_set_hook(L, nullptr, 0, 0);
    vm_set_line_gate(L, nullptr);
    ExecTest::TearDown();
  }
};

// Main line 2 calls f, which opens the gate on line 10 and returns from
// line 11 onto the calling line; line 3 starts a loop on line 4 (three
// turns); line 5 closes the gate; lines 6 and 7 end the chunk.
const std::string open_in_callee =
    qv_asm_line_walk("GETGLOBAL r0 k\"open\"\nCALL r0 1 1\n", "GETGLOBAL r4 k\"close\"\nCALL r4 1 1\n",
                     ".line 6\nLOADK r4 k0\n.line 7\n");

// Closed all along: calls, a loop and commands run and no line is seen, on
// the line hook's own path and on the general trap (beside a count hook).
TEST_F(LineGateTest, ClosedGateKeepsTheHookOut) {
  set_command("open", [](qvVmState*) -> int32_t { return 0; });
  for (int32_t mask : {int32_t{VM_MASK_LINE}, int32_t{VM_MASK_LINE | VM_MASK_COUNT}}) {
    gated_lines.clear();
    vm_set_hook(L, record_gated_line, mask, 0);
    ASSERT_EQ(run(open_in_callee), 0) << mask;
    EXPECT_EQ(num(0), 8) << mask;
    EXPECT_TRUE(gated_lines.empty()) << mask;
  }
}

// Opened by a command: the rest of the command's line is not reported, the
// next new line is, and so is every line after it until a command (or the
// hook itself) closes the gate. The caller's line the callee returns onto
// is no new line, as without a gate.
TEST_F(LineGateTest, OpenedGateReportsEveryNewLineUntilClosed) {
  struct qvCase {
    int32_t mask;
    size_t close_after;
    std::vector<int32_t> lines;
  };
  const qvCase cases[] = {
      {VM_MASK_LINE, 0, {11, 3, 4, 4, 4, 4, 5}},
      {VM_MASK_LINE | VM_MASK_COUNT, 0, {11, 3, 4, 4, 4, 4, 5}},
      // the hook's owner closes it after draining its work
      {VM_MASK_LINE, 3, {11, 3, 4}},
      {VM_MASK_LINE | VM_MASK_COUNT, 3, {11, 3, 4}},
  };
  for (const qvCase& c : cases) {
    gate.store(0);
    gated_lines.clear();
    close_after = c.close_after;
    vm_set_hook(L, record_gated_line, c.mask, 0);
    ASSERT_EQ(run(open_in_callee), 0) << c.mask;
    EXPECT_EQ(num(0), 8) << c.mask;
    EXPECT_EQ(gated_lines, c.lines) << c.mask << " " << c.close_after;
  }
}

// The gate opened by another thread while loops that run no command spin on
// one line: every kind of backward jump looks at it, so the hook runs (and
// ends the run through the abort flag).
TEST_F(LineGateTest, AnotherThreadOpensTheGateDuringALoop) {
  vm_set_hook(
      L,
      [](qvVmState*, qvVmDebugInfo* ar, int32_t*) {
        gated_lines.push_back(ar->currentline);
        vm_words.abort.store(1);
      },
      VM_MASK_LINE, 0);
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
    gate.store(0);
    vm_words.abort.store(0);
    gated_lines.clear();
    std::string program = std::string(".maxstack 4\n.line 1\nLOADK r0 k0\n") + body + "RETURN r0 2\n";
    std::thread opener([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      gate.store(1);
    });
    EXPECT_EQ(run(program), ERR_USERABORT) << body;
    opener.join();
    EXPECT_EQ(gated_lines, (std::vector<int32_t>{1})) << body;
    EXPECT_EQ(L->ci, L->base_ci) << body;
  }
}

// Without a gate the hook is a per-line callback again; a gate set while it
// is open changes nothing either.
TEST_F(LineGateTest, NoGateOrAnOpenGateReportsEveryLine) {
  set_command("close", [](qvVmState*) -> int32_t { return 0; });
  for (bool gated : {false, true}) {
    gated_lines.clear();
    vm_set_hook(L, record_gated_line, VM_MASK_LINE, 0);
    gate.store(1);
    vm_set_line_gate(L, gated ? &gate : nullptr);
    EXPECT_EQ(vm_get_line_gate(L), gated ? &gate : nullptr);
    ASSERT_EQ(run(open_in_callee), 0) << gated;
    // The first event only starts the tracking (line 1).
    EXPECT_EQ(gated_lines, (std::vector<int32_t>{2, 10, 11, 3, 4, 4, 4, 4, 5, 6, 7})) << gated;
  }
}

}  // namespace
