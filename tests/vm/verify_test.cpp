// The bytecode verifier: one malformed function per rule (including this
// system's own checks) gives 1203, the boundary case next to it loads, and
// the register mode finds the last instruction that set a register.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "chunk_test_util.h"
#include "vm/vm_fixture.h"
#include "vm/vm_verify.h"

namespace {

// One rule as a pair of assembly texts that lie on either side of its limit. In ForLoopRegisters,
// for example, only .maxstack changes, from 2 to 3, so nothing but the frame check can decide
// between them. A new case should keep its texts that close, or the bad one may be refused for an
// unrelated reason.
struct VerifyCase {
  const char* name;
  const char* bad;   // must give ERR_BADBYTECODE
  const char* good;  // the nearest function that passes
};

// Googletest finds this overload through the namespace of its argument, so it has to stay beside
// VerifyCase. Without it a failure would describe the parameter by its raw bytes.
void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

class Verify : public VmTest, public ::testing::WithParamInterface<VerifyCase> {};

// Both texts go through the same state, the bad one first, so the good one also shows that a
// refused load leaves the state fit for another.
TEST_P(Verify, RejectsTheBadAndKeepsTheGood) {
  const VerifyCase& c = GetParam();
  EXPECT_EQ(test_load_text(L, c.bad), ERR_BADBYTECODE) << c.bad;
  EXPECT_EQ(test_load_text(L, c.good), 0) << c.good;
}

// Jump offsets count from the next instruction. In a function of two, JMP 1 at pc 0 aims at 0 + 1
// + 1 = 2, past the end, while JMP 0 reaches the RETURN at 1; JMP -1 reaches itself and JMP -2
// aims at -1. In operands that take a register or a constant, 249 is the last register and 250 the
// first constant, so 251 needs two constants. TFORLOOP needs C + 6 registers from A: 244 fits a
// frame of 250 and 245 does not. The case name becomes part of the test name, so it must be unique
// and use only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, Verify,
    ::testing::Values(
        // Sizes and the final RETURN.
        VerifyCase{"MaxStack", ".maxstack 251\nRETURN r0 1", ".maxstack 250\nRETURN r249 1"},
        VerifyCase{"LineInfoCount", ".lineinfo 1 2\nRETURN r0 1", ".lineinfo 1\nRETURN r0 1"},
        VerifyCase{"NoCode", ".maxstack 1", "RETURN r0 1"},
        VerifyCase{"LastNotReturn", "RETURN r0 1\nMOVE r0 r0", "MOVE r0 r0\nRETURN r0 1"},
        // Parameters (and the argument table of a vararg function) fit the frame.
        VerifyCase{"ParamsPastFrame", ".params 3\n.maxstack 2\nRETURN r0 1", ".params 2\n.maxstack 2\nRETURN r0 1"},
        VerifyCase{"VarargPastFrame", ".params 1\n.vararg 1\n.maxstack 1\nRETURN r0 1",
                   ".params 1\n.vararg 1\n.maxstack 2\nRETURN r0 1"},
        // Operands.
        VerifyCase{"RegisterA", ".maxstack 1\nMOVE r1 r0\nRETURN r0 1", ".maxstack 2\nMOVE r1 r0\nRETURN r0 1"},
        VerifyCase{"RegisterB", ".maxstack 2\nUNM r0 r2\nRETURN r0 1", ".maxstack 3\nUNM r0 r2\nRETURN r0 1"},
        VerifyCase{"RkBRegister", ".maxstack 1\nADD r0 r1 r0\nRETURN r0 1", ".maxstack 2\nADD r0 r1 r0\nRETURN r0 1"},
        VerifyCase{"RkBConstant", ".raw 11 0 251 0\nRETURN r0 1", ".const 1\n.const 2\n.raw 11 0 251 0\nRETURN r0 1"},
        VerifyCase{"RkCConstant", ".raw 9 0 0 250\nRETURN r0 1", ".const 1\n.raw 9 0 0 250\nRETURN r0 1"},
        VerifyCase{"RkCRegister", ".maxstack 1\nGETTABLE r0 r0 r3\nRETURN r0 1",
                   ".maxstack 4\nGETTABLE r0 r0 r3\nRETURN r0 1"},
        VerifyCase{"ConstantBx", ".raw 1 0 0 0\nRETURN r0 1", ".const 5\n.raw 1 0 0 0\nRETURN r0 1"},
        // Tests and skips.
        VerifyCase{"TestWithoutJump", "EQ 0 r0 r0\nMOVE r0 r0\nRETURN r0 1", "EQ 0 r0 r0\nJMP l\nl: RETURN r0 1"},
        VerifyCase{"TestAtEnd", "TEST r0 r0 0\nRETURN r0 1", "TEST r0 r0 0\nJMP l\nl: RETURN r0 1"},
        VerifyCase{"LoadBoolSkip", "LOADBOOL r0 1 1\nRETURN r0 1", "LOADBOOL r0 1 1\nMOVE r0 r0\nRETURN r0 1"},
        // Upvalues and globals.
        VerifyCase{"GetUpval", ".upvalues 1\nGETUPVAL r0 u1\nRETURN r0 1", ".upvalues 2\nGETUPVAL r0 u1\nRETURN r0 1"},
        VerifyCase{"SetUpval", ".upvalues 0\nSETUPVAL r0 u0\nRETURN r0 1", ".upvalues 1\nSETUPVAL r0 u0\nRETURN r0 1"},
        VerifyCase{"GetGlobalNumber", "GETGLOBAL r0 k1.5\nRETURN r0 1", "GETGLOBAL r0 k\"x\"\nRETURN r0 1"},
        VerifyCase{"SetGlobalNil", "SETGLOBAL r0 knil\nRETURN r0 1", "SETGLOBAL r0 k\"x\"\nRETURN r0 1"},
        VerifyCase{"GlobalPastConstants", ".raw 5 0 0 1\nRETURN r0 1",
                   ".const \"a\"\n.const \"b\"\n.raw 5 0 0 1\nRETURN r0 1"},
        // CONCAT: C a register, B below C.
        VerifyCase{"ConcatOrder", ".maxstack 2\nCONCAT r0 r1 r1\nRETURN r0 1",
                   ".maxstack 2\nCONCAT r0 r0 r1\nRETURN r0 1"},
        VerifyCase{"ConcatConstant", ".const \"a\"\n.raw 26 0 0 250\nRETURN r0 1",
                   ".maxstack 250\n.raw 26 0 0 249\nRETURN r0 1"},
        // Jumps.
        VerifyCase{"JumpPastEnd", "JMP 1\nRETURN r0 1", "JMP 0\nRETURN r0 1"},
        VerifyCase{"JumpBeforeStart", "JMP -2\nRETURN r0 1", "JMP -1\nRETURN r0 1"},
        VerifyCase{"GosubPastEnd", "JMP.gosub 1\nRETURN r0 1", "JMP.gosub 0\nRETURN r0 1"},
        // Calls.
        VerifyCase{"CallArguments", ".maxstack 2\nCALL r0 3 1\nRETURN r0 1", ".maxstack 2\nCALL r0 2 1\nRETURN r0 1"},
        VerifyCase{"CallResults", ".maxstack 2\nCALL r0 1 4\nRETURN r0 1", ".maxstack 2\nCALL r0 1 3\nRETURN r0 1"},
        VerifyCase{"CallXResults", ".maxstack 2\nCALLX r1 1 3\nRETURN r0 1", ".maxstack 2\nCALLX r1 1 2\nRETURN r0 1"},
        VerifyCase{"TailCallArguments", ".maxstack 2\nTAILCALL r1 2 0\nRETURN r0 0",
                   ".maxstack 2\nTAILCALL r1 1 0\nRETURN r0 0"},
        VerifyCase{"OpenCallNotFollowed", "CALL r0 1 0\nRETURN r0 1", "CALL r0 1 0\nRETURN r0 0"},
        VerifyCase{"OpenCallFixedNext", "CALL r1 1 0\nCALL r0 1 1\nRETURN r0 1",
                   "CALL r1 1 0\nCALLX r0 0 1\nRETURN r0 1"},
        VerifyCase{"OpenTailCallXNext", "TAILCALLX r1 1 0\nMOVE r0 r0\nRETURN r0 1",
                   "TAILCALLX r1 1 0\nSETLISTO r0 0\nRETURN r0 1"},
        // RETURN checks B for every C other than 1 (the Gosub return).
        VerifyCase{"ReturnValues", ".maxstack 1\nRETURN r0 3\nRETURN r0 1", ".maxstack 1\nRETURN r0 2\nRETURN r0 1"},
        VerifyCase{"ReturnValuesC2", ".maxstack 1\nRETURN r0 3 2\nRETURN r0 1",
                   ".maxstack 1\nRETURN r0 3 1\nRETURN r0 1"},
        VerifyCase{"ReturnValuesC9", ".maxstack 3\nRETURN r1 4 9", ".maxstack 3\nRETURN r1 3 9"},
        // Table constructors.
        VerifyCase{"SetListBlock", ".maxstack 2\nSETLIST r0 base=32 count=2\nRETURN r0 1",
                   ".maxstack 2\nSETLIST r0 base=32 count=1\nRETURN r0 1"},
        VerifyCase{"NewTableArrayTooBig", "NEWTABLE r0 181 0\nRETURN r0 1", "NEWTABLE r0 180 0\nRETURN r0 1"},
        VerifyCase{"NewTableShiftOverflow", "NEWTABLE r0 511 0\nRETURN r0 1", "NEWTABLE r0 504 0\nRETURN r0 1"},
        VerifyCase{"NewTableHashTooBig", "NEWTABLE r0 0 25\nRETURN r0 1", "NEWTABLE r0 0 24\nRETURN r0 1"},
        // CLOSURE and its pseudo-instructions.
        VerifyCase{"ClosureIndex", "CLOSURE r0 1\nRETURN r0 1\n.function f\nRETURN r0 1\n.end",
                   "CLOSURE r0 0\nRETURN r0 1\n.function f\nRETURN r0 1\n.end"},
        VerifyCase{"ClosureCapturesMissing", "CLOSURE r0 f\nRETURN r0 1\n.function f\n.upvalues 1\nRETURN r0 1\n.end",
                   "CLOSURE r0 f capture(r0)\nRETURN r0 1\n.function f\n.upvalues 1\nRETURN r0 1\n.end"},
        VerifyCase{"ClosureCaptureKind",
                   "CLOSURE r0 f\nLOADNIL r0 r0\nRETURN r0 1\n.function f\n.upvalues 1\nRETURN r0 1\n.end",
                   ".upvalues 1\nCLOSURE r0 f capture(u0)\nRETURN r0 1\n.function f\n.upvalues 1\nRETURN r0 1\n.end"},
        VerifyCase{"ClosureCaptureRegister",
                   ".maxstack 1\nCLOSURE r0 f capture(r1)\nRETURN r0 1\n.function f\n.upvalues 1\nRETURN r0 1\n.end",
                   ".maxstack 2\nCLOSURE r0 f capture(r1)\nRETURN r0 1\n.function f\n.upvalues 1\nRETURN r0 1\n.end"},
        // SELF: A + 1 in the frame, a constant key is a string.
        VerifyCase{"SelfFrame", ".maxstack 1\nSELF r0 r0 r0\nRETURN r0 1", ".maxstack 2\nSELF r0 r0 r0\nRETURN r0 1"},
        VerifyCase{"SelfNumberKey", "SELF r0 r1 k1\nRETURN r0 1", "SELF r0 r1 k\"m\"\nRETURN r0 1"},
        // Loops.
        VerifyCase{"ForLoopRegisters", ".maxstack 2\nl: FORLOOP r0 l\nRETURN r0 1",
                   ".maxstack 3\nl: FORLOOP r0 l\nRETURN r0 1"},
        VerifyCase{"ForLoopPastEnd", ".maxstack 3\nFORLOOP r0 1\nRETURN r0 1",
                   ".maxstack 3\nFORLOOP r0 0\nRETURN r0 1"},
        VerifyCase{"ForLoopBeforeStart", ".maxstack 3\nFORLOOP r0 -2\nRETURN r0 1",
                   ".maxstack 3\nFORLOOP r0 -1\nRETURN r0 1"},
        VerifyCase{"TForPrepRegisters", ".maxstack 1\nTFORPREP r0 l\nl: RETURN r0 1",
                   ".maxstack 2\nTFORPREP r0 l\nl: RETURN r0 1"},
        VerifyCase{"TForPrepPastEnd", ".maxstack 2\nTFORPREP r0 1\nRETURN r0 1",
                   ".maxstack 2\nTFORPREP r0 0\nRETURN r0 1"},
        VerifyCase{"TForPrepBeforeStart", ".maxstack 2\nTFORPREP r0 -100000\nRETURN r0 1",
                   ".maxstack 2\nTFORPREP r0 -1\nRETURN r0 1"},
        VerifyCase{"TForLoopRegisters", ".maxstack 6\nl: TFORLOOP r0 1\nJMP l\nRETURN r0 1",
                   ".maxstack 7\nl: TFORLOOP r0 1\nJMP l\nRETURN r0 1"},
        VerifyCase{"TForLoopWideC", ".maxstack 250\nl: TFORLOOP r0 245\nJMP l\nRETURN r0 1",
                   ".maxstack 250\nl: TFORLOOP r0 244\nJMP l\nRETURN r0 1"},
        VerifyCase{"TForLoopJumpPastEnd", ".maxstack 7\nTFORLOOP r0 1\nJMP 1\nRETURN r0 1",
                   ".maxstack 7\nTFORLOOP r0 1\nJMP 0\nRETURN r0 1"},
        // Opcodes beyond the instruction set.
        VerifyCase{"Opcode45", ".raw 45 0 0 0\nRETURN r0 1", ".raw 44 0 1 1\nRETURN r0 1"},
        VerifyCase{"Opcode63", ".raw 63 0 0 0\nRETURN r0 1", ".raw 40 0 0 0\nRETURN r0 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Separate from Verify because its texts are put together in loops, combining producers, consumers
// and registers, instead of being listed as parameters.
class VerifyOpenCall : public VmTest {};

// After a call that leaves all its results from register 2 up, the next
// instruction counts from its own A to the top: a call or SETLISTO needs its
// A below 2 (it reads from A + 1), RETURN needs its A at most 2.
TEST_F(VerifyOpenCall, ConsumerRegisterLiesAtOrBelowTheResults) {
  // The three flags say whether the text must load when the consumer's A lies above, at or below
  // register 2. Only RETURN accepts the equal case, because it reads from A itself and not from A
  // + 1.
  struct Case {
    const char* consumer;  // %d: its A
    bool above, equal, below;
  } cases[] = {
      {"CALL r%d 0 1\nRETURN r0 1", false, false, true},   {"TAILCALL r%d 0 0\nRETURN r0 0", false, false, true},
      {"CALLX r%d 0 1\nRETURN r0 1", false, false, true},  {"TAILCALLX r%d 0 0\nRETURN r0 0", false, false, true},
      {"SETLISTO r%d 0\nRETURN r0 1", false, false, true}, {"RETURN r%d 0\nRETURN r0 1", false, true, true},
  };
  for (const Case& c : cases) {
    // Turns the flags into concrete registers around the results at 2: 3 is above, 2 equal and 1
    // below. All of them fit the frame of 6 declared below, so a refusal comes from the position
    // of A and not from the size of the frame.
    const struct {
      int a;
      bool loads;
    } regs[] = {{3, c.above}, {2, c.equal}, {1, c.below}};
    for (const auto& r : regs) {
      char consumer[64];
      // The consumer texts serve as format strings and must hold exactly one %d. The longest stays
      // well below 64 characters; a longer one would be cut off and test some other text.
      std::snprintf(consumer, sizeof consumer, c.consumer, r.a);
      // Each producer is written with B = 1, no arguments, and C = 0, which leaves the number of
      // results open. The rule must hold whichever call form left them, so 6 consumers, 3
      // registers and 4 producers give 72 loads.
      for (const char* producer : {"CALL", "TAILCALL", "CALLX", "TAILCALLX"}) {
        const std::string text = std::string(".maxstack 6\n") + producer + " r2 1 0\n" + consumer;
        EXPECT_EQ(test_load_text(L, text.c_str()), r.loads ? 0 : ERR_BADBYTECODE) << text;
        // Empties the stack after each load, so that what one load leaves there does not pile up
        // over the rounds.
        L->top = L->base;
      }
    }
  }
}

// Unlike the tests above, which only ask whether a function loads, this one calls the verifier
// directly on a loaded function and looks at the instruction it names.
class VerifyRegister : public VmTest {};

// The register mode names the instruction that last set a register before
// a pc, following forward jumps that stay before it.
TEST_F(VerifyRegister, FindsTheLastSetter) {
  // The numbers in the assembly comments are the pcs used in the table below. Inserting or
  // removing an instruction shifts them, and the expected values have to follow.
  ASSERT_EQ(test_load_text(L, R"(
        .maxstack 10
        LOADK r0 k1          ; 0
        LOADK r1 k2          ; 1
        MOVE r0 r1           ; 2
        JMP over             ; 3
        LOADK r0 k1          ; 4 (skipped on the path to 5)
over:   LOADNIL r2 r4        ; 5
        SELF r5 r0 k"m"      ; 6
        CALL r3 1 2          ; 7
        RETURN r0 1          ; 8
    )"),
            0);
  // Taken from the function that the load left on the stack, so the function has to stay there
  // while f is in use.
  const qvVmProto* f = test_top_proto(L);
  // The setter is sought before lastpc, which is itself excluded. {5, 0, 2} follows the jump at 3
  // over the LOADK at 4, so the MOVE at 2 is the answer. LOADNIL r2 r4 sets a whole range, hence
  // {6, 3, 5}, and SELF r5 sets both r5 and r6. A call counts as setting every register from its A
  // up: CALL r3 has one result, yet {8, 4, 7} and {8, 6, 7} name it, while r2 keeps its setter at
  // 5. A register not set before lastpc, as in {7, 9, 8} and {0, 0, 8}, yields the final RETURN.
  struct Case {
    int32_t lastpc;
    int reg;
    int setter_pc;
  } cases[] = {
      {1, 0, 0}, {3, 0, 2}, {4, 0, 2}, {5, 0, 2}, {8, 0, 2}, {8, 1, 1}, {8, 2, 5}, {8, 4, 7},
      {8, 3, 7}, {7, 5, 6}, {7, 6, 6}, {8, 6, 7}, {6, 3, 5}, {7, 9, 8}, {0, 0, 8},
  };
  for (const Case& c : cases) {
    // Zeroed in each round, so an answer from the round before cannot pass for a fresh one.
    qvVmInstruction setter = 0;
    EXPECT_NE(vm_verify_code(f, c.lastpc, c.reg, &setter), 0);
    // The verifier hands back the instruction word and not its pc, so the expected pc is looked up
    // in the code first.
    EXPECT_EQ(setter, f->code[c.setter_pc]) << "lastpc " << c.lastpc << " reg " << c.reg;
  }
  qvVmInstruction setter = 0;
  // The function has 9 instructions, so this asks about pc 10, and the next line about -1. Both
  // lie outside the code and must give 0, the failure value, instead of a setter.
  EXPECT_EQ(vm_verify_code(f, f->sizecode + 1, 0, &setter), 0);
  EXPECT_EQ(vm_verify_code(f, -1, 0, &setter), 0);
  // The plain check must accept the same function as a whole, including the LOADK at 4 that the
  // jump passes over.
  EXPECT_NE(vm_check_proto(f), 0);
}

}  // namespace
