// The fast instruction forms against the instructions they replace:
// which form each operand kind gets, that every form gives what the plain
// instruction gives for operands of every kind (results, errors and the
// names in them), and that nothing outside the interpreter sees them: the
// dumper writes the loaded words, the verifier as the debug interface runs
// it answers with them, and a chunk may not use their numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "chunk_test_util.h"
#include "exec_fixture.h"
#include "vm/vm_api.h"
#include "vm/vm_debug_api.h"
#include "vm/vm_fast_forms.h"
#include "vm/vm_verify.h"

namespace {

class FastForms : public ExecTest {
 protected:
  // The operand the programs below read from the global "x".
  enum class Operand { seven, two, fraction, nan, numeric_text, text, nil, table, table_with_events };

  void set_x(Operand kind) {
    vm_push_string(L, "x");
    switch (kind) {
      case Operand::seven:
        vm_push_number(L, 7);
        break;
      case Operand::two:
        vm_push_number(L, 2);
        break;
      case Operand::fraction:
        vm_push_number(L, -0.5);
        break;
      case Operand::nan:
        vm_push_number(L, std::nan(""));
        break;
      case Operand::numeric_text:
        vm_push_string(L, "10");
        break;
      case Operand::text:
        vm_push_string(L, "x");
        break;
      case Operand::nil:
        vm_push_nil(L);
        break;
      case Operand::table:
        push_table_with_x_and_1(6, 4);
        break;
      case Operand::table_with_events:
        push_table_with_events();
        break;
    }
    vm_set_table(L, VM_GLOBALS_INDEX);
  }

  // {x = x_value, [1] = first}
  void push_table_with_x_and_1(double x_value, double first) {
    vm_new_table(L);
    vm_push_string(L, "x");
    vm_push_number(L, x_value);
    vm_set_table(L, -3);
    vm_push_number(L, 1);
    vm_push_number(L, first);
    vm_set_table(L, -3);
  }

  // An empty table whose reads go to {x = 5, [1] = 9}, whose new keys go
  // to another table, and whose arithmetic and order are events.
  void push_table_with_events() {
    vm_new_table(L);
    vm_new_table(L);
    vm_push_string(L, "__index");
    push_table_with_x_and_1(5, 9);
    vm_set_table(L, -3);
    vm_push_string(L, "__newindex");
    vm_new_table(L);
    vm_set_table(L, -3);
    const struct {
      const char* name;
      qvVmCFunction fn;
    } events[] = {
        {"__add", [](qvVmState* s) -> int32_t { return cmd_push_number(s, 42), 1; }},
        {"__sub", [](qvVmState* s) -> int32_t { return cmd_push_number(s, -42), 1; }},
        {"__mul", [](qvVmState* s) -> int32_t { return cmd_push_number(s, 420), 1; }},
        {"__lt", [](qvVmState* s) -> int32_t { return cmd_push_number(s, 1), 1; }},
        {"__le", [](qvVmState* s) -> int32_t { return vm_push_nil(s), 1; }},
    };
    for (const auto& e : events) {
      vm_push_string(L, e.name);
      vm_push_c_closure(L, e.fn, 0);
      vm_set_table(L, -3);
    }
    vm_set_metatable(L, -2);
  }

  static std::string value_text(const qvValue& v) {
    char buf[64];
    switch (vm_val_type(&v)) {
      case VM_TNUMBER:
        std::snprintf(buf, sizeof buf, "%.17g", vm_val_number(&v));
        return buf;
      case VM_TSTRING:
        return "\"" + std::string(vm_string_bytes(vm_val_string(&v)), vm_val_string(&v)->len) + "\"";
      case VM_TNIL:
        return "nil";
      default:
        return "object";
    }
  }

  // Loads and runs the program with a fresh x, in fast forms or with every
  // instruction put back as loaded; returns the outcome as text. *forms
  // counts the fast-form words the run used.
  std::string outcome(const std::string& program, Operand x, bool fast, int* forms) {
    set_x(x);
    exec_capture = {};
    const int32_t loaded = load(program);
    if (loaded != 0) return "load " + std::to_string(loaded);
    qvVmProto* f = test_top_proto(L);
    *forms = 0;
    for (int32_t pc = 0; pc < f->sizecode; pc++) {
      if (vm_op(f->code[pc]) >= VM_OP_COUNT) ++*forms;
      if (!fast) f->code[pc] = vm_code_word(f, pc);
    }
    if (!fast) f->fast_forms = 0;
    const ptrdiff_t before = L->top - L->base - 1;
    const int32_t code = vm_protected_call(L, 0, VM_MULTRET, 0);
    std::string text = "code " + std::to_string(code) + " name '" + exec_capture.error_name + "':";
    for (qvValue* p = L->base + before; p < L->top; p++) text += " " + value_text(*p);
    L->top = L->base + before;
    return text;
  }
};

// r0 = x, r1 = 1, r3 = "x"; the body leaves its result in r2.
std::string program_around(const std::string& body) {
  return ".maxstack 5\nGETGLOBAL r0 k\"x\"\nLOADK r1 k1\nLOADK r3 k\"x\"\nLOADNIL r2 r2\n" + body + "\nRETURN r2 2\n";
}

// A counted loop whose body ends in ADD r2 r2 r0 just before its FORLOOP
// (the form that runs on into the loop's test): r2 sums x over the turns
// of a loop from `from` to `limit` by `step`.
std::string sum_loop_program(const char* from, const char* limit, const char* step) {
  return std::string(".maxstack 8\nGETGLOBAL r0 k\"x\"\nLOADK r2 k0\nLOADK r3 k") + from + "\nLOADK r4 k" + limit +
         "\nLOADK r5 k" + step + "\nSUB r3 r3 r5\nJMP test\nbody: ADD r2 r2 r0\ntest: FORLOOP r3 body\nRETURN r2 2\n";
}

// A compare whose outcome lands in r2 as 1 (jump taken) or 0.
std::string compare_program(const std::string& test) {
  return program_around("LOADK r2 k0\n" + test + "\nJMP taken\nRETURN r2 2\ntaken: LOADK r2 k1");
}

TEST_F(FastForms, EveryFormGivesWhatItsPlainInstructionGives) {
  std::vector<std::string> programs;
  for (const char* body :
       {"ADD r2 r0 k2", "ADD r2 r0 r1", "ADD r2 r1 r0", "SUB r2 r0 k2", "SUB r2 r1 r0", "MUL r2 r0 k-1.5",
        "MUL r2 r0 r0", "GETTABLE r2 r0 k\"x\"", "GETTABLE r2 r0 r1", "GETTABLE r2 r0 r3",
        "SETTABLE r0 k\"x\" r1\nGETTABLE r2 r0 k\"x\"", "SETTABLE r0 k\"y\" k2\nGETTABLE r2 r0 k\"y\"",
        "SETTABLE r0 r1 r1\nGETTABLE r2 r0 r1", "SETTABLE r0 r3 r3\nGETTABLE r2 r0 r3"})
    programs.push_back(program_around(body));
  for (const char* test :
       {"EQ 1 r0 k7", "EQ 0 r0 k7", "EQ 1 r0 k2", "LT 1 r0 k2", "LT 0 r0 k2", "LT 1 r0 r1", "LT 1 r1 r0", "LT 1 k2 r0",
        "LT 0 k2 r0", "LE 1 r0 k7", "LE 0 r0 k2", "LE 1 r1 r0", "LE 1 r0 r1", "LE 1 k7 r0", "LE 0 k2 r0"})
    programs.push_back(compare_program(test));
  // Whole and fractional loop counters, and a loop that ends at once.
  programs.push_back(sum_loop_program("1", "3", "1"));
  programs.push_back(sum_loop_program("1", "2", "0.5"));
  programs.push_back(sum_loop_program("3", "1", "-1"));
  programs.push_back(sum_loop_program("1", "0", "1"));
  const Operand operands[] = {Operand::seven, Operand::two,          Operand::fraction,
                              Operand::nan,   Operand::numeric_text, Operand::text,
                              Operand::nil,   Operand::table,        Operand::table_with_events};
  for (const std::string& program : programs) {
    for (Operand x : operands) {
      SCOPED_TRACE(program + "\nx kind " + std::to_string(static_cast<int>(x)));
      int forms = 0;
      int plain_forms = 0;
      const std::string tuned = outcome(program, x, true, &forms);
      EXPECT_GT(forms, 0);
      EXPECT_EQ(tuned, outcome(program, x, false, &plain_forms));
    }
  }
}

// Registers and number constants get forms; other constants, and operand
// kinds no form knows, keep the plain instruction.
TEST_F(FastForms, ChoosesTheFormByTheOperandKinds) {
  struct Case {
    const char* instruction;
    int op;
  };
  const Case cases[] = {
      {"ADD r0 r1 r2", VM_XOP_ADD_RR},
      {"ADD r0 r1 k2", VM_XOP_ADD_RN},
      {"ADD r0 k2 r1", VM_OP_ADD},
      {"ADD r0 r1 k\"2\"", VM_OP_ADD},
      {"SUB r0 r1 r2", VM_XOP_SUB_RR},
      {"SUB r0 r1 k2", VM_XOP_SUB_RN},
      {"MUL r0 r1 r2", VM_XOP_MUL_RR},
      {"MUL r0 r1 k2", VM_XOP_MUL_RN},
      {"DIV r0 r1 k2", VM_OP_DIV},
      {"EQ 1 r1 k2", VM_XOP_EQ_RN},
      {"EQ 1 r1 r2", VM_OP_EQ},
      {"EQ 1 r1 k\"a\"", VM_OP_EQ},
      {"LT 1 r1 r2", VM_XOP_LT_RR},
      {"LT 1 r1 k2", VM_XOP_LT_RN},
      {"LT 1 k2 r1", VM_XOP_LT_NR},
      {"LT 1 k2 k3", VM_OP_LT},
      {"LE 1 r1 r2", VM_XOP_LE_RR},
      {"LE 1 r1 k2", VM_XOP_LE_RN},
      {"LE 1 k2 r1", VM_XOP_LE_NR},
      {"LE 1 k\"a\" r1", VM_OP_LE},
      {"GETTABLE r0 r1 k\"a\"", VM_XOP_GETTABLE_S},
      {"GETTABLE r0 r1 r2", VM_XOP_GETTABLE_R},
      {"GETTABLE r0 r1 k2", VM_OP_GETTABLE},
      {"SETTABLE r0 k\"a\" k2", VM_XOP_SETTABLE_S},
      {"SETTABLE r0 k\"a\" r1", VM_XOP_SETTABLE_S},
      {"SETTABLE r0 r1 r2", VM_XOP_SETTABLE_RR},
      {"SETTABLE r0 r1 k2", VM_OP_SETTABLE},
      {"SETTABLE r0 k2 r1", VM_OP_SETTABLE},
  };
  for (const Case& c : cases) {
    const std::string program = std::string(".maxstack 3\n") + c.instruction + "\nJMP end\nend: RETURN r0 1\n";
    ASSERT_EQ(test_load_text(L, program.c_str()), 0) << c.instruction;
    qvVmProto* f = test_top_proto(L);
    EXPECT_EQ(static_cast<int>(vm_op(f->code[0])), c.op) << c.instruction;
    EXPECT_EQ(vm_op(vm_code_word(f, 0)), vm_generic_ops[static_cast<size_t>(c.op)]) << c.instruction;
    L->top--;
  }
}

// ADD of two registers just before a FORLOOP takes the form that runs on
// into the loop's test; anywhere else it keeps the plain register form.
TEST_F(FastForms, AddBeforeForloopTakesItsOwnForm) {
  ASSERT_EQ(test_load_text(L, sum_loop_program("1", "3", "1").c_str()), 0);
  qvVmProto* f = test_top_proto(L);
  EXPECT_EQ(vm_op(f->code[7]), static_cast<uint32_t>(VM_XOP_ADD_RR_FORLOOP));
  EXPECT_EQ(vm_op(vm_code_word(f, 7)), static_cast<uint32_t>(VM_OP_ADD));
  EXPECT_EQ(vm_op(f->code[8]), static_cast<uint32_t>(VM_OP_FORLOOP));
  L->top--;
  ASSERT_EQ(test_load_text(L, ".maxstack 3\nADD r0 r1 r2\nADD r0 r0 k1\nRETURN r0 2\n"), 0);
  f = test_top_proto(L);
  EXPECT_EQ(vm_op(f->code[0]), static_cast<uint32_t>(VM_XOP_ADD_RR));
  EXPECT_EQ(vm_op(f->code[1]), static_cast<uint32_t>(VM_XOP_ADD_RN));
  L->top--;
}

std::vector<int32_t> hooked_lines;
int32_t hooked_counts = 0;

// The sum and its FORLOOP on lines of their own: with the line hook alone,
// beside a count hook, and with a count hook of every instruction, each of
// the two runs as its own instruction (the FORLOOP is dispatched through
// the hook's table), in fast forms as in the loaded words.
TEST_F(FastForms, AddBeforeForloopKeepsEveryHookEvent) {
  const std::string program = R"(
        .maxstack 8
        .line 1
        LOADK r0 k2
        LOADK r2 k0
        LOADK r3 k1
        LOADK r4 k3
        LOADK r5 k1
        SUB r3 r3 r5
        JMP test
        .line 2
        body: ADD r2 r2 r0
        .line 3
        test: FORLOOP r3 body
        .line 4
        RETURN r2 2
    )";
  // The first line event only starts the tracking.
  const std::vector<int32_t> lines = {3, 2, 3, 2, 3, 2, 3, 4};
  // 7 instructions before the loop, 3 turns of 2, the last FORLOOP and
  // the RETURN.
  const int32_t instructions = 15;
  const struct {
    int32_t mask;
    int32_t count;
  } hooks[] = {{VM_MASK_LINE, 0}, {VM_MASK_LINE | VM_MASK_COUNT, 0}, {VM_MASK_COUNT, 1}};
  for (bool fast : {true, false}) {
    for (const auto& hook : hooks) {
      SCOPED_TRACE(std::to_string(hook.mask) + (fast ? " fast" : " plain"));
      hooked_lines.clear();
      hooked_counts = 0;
      vm_set_hook(
          L,
          [](qvVmState*, qvVmDebugInfo* ar, int32_t*) {
            if (ar->event == VM_HOOK_LINE)
              hooked_lines.push_back(ar->currentline);
            else
              hooked_counts++;
          },
          hook.mask, hook.count);
      ASSERT_EQ(load(program), 0);
      qvVmProto* f = test_top_proto(L);
      if (!fast) {
        for (int32_t pc = 0; pc < f->sizecode; pc++) f->code[pc] = vm_code_word(f, pc);
        f->fast_forms = 0;
      }
      ASSERT_EQ(vm_protected_call(L, 0, 1, 0), 0);
      EXPECT_EQ(vm_to_number(L, -1), 6);
      L->top--;
      EXPECT_EQ(hooked_lines, hook.mask & VM_MASK_LINE ? lines : std::vector<int32_t>{});
      EXPECT_EQ(hooked_counts, hook.count != 0 ? instructions : 0);
    }
  }
  vm_set_hook(L, nullptr, 0, 0);
}

// Nested functions get their fast forms too, and the dump of any of them gives
// back the loaded words; the upvalue descriptions after CLOSURE stay as
// they are.
TEST_F(FastForms, DumpWritesTheLoadedWords) {
  const char* const chunk = R"(
.maxstack 4
LOADK r0 k1
ADD r1 r0 k2
LT 1 r0 r1
JMP done
CLOSURE r2 inner capture(r0 r1)
GETTABLE r3 r2 k"a"
done: RETURN r1 2
.function inner
  .upvalues 2
  .maxstack 3
  GETUPVAL r0 u0
  GETUPVAL r1 u1
  MUL r2 r0 r1
  SETTABLE r0 r1 r2
  RETURN r2 2
.end
)";
  const std::vector<uint8_t> bytes = qvasm_bytes(chunk);
  ASSERT_EQ(test_load(L, bytes), 0);
  qvVmProto* f = test_top_proto(L);
  EXPECT_EQ(vm_op(f->code[1]), static_cast<uint32_t>(VM_XOP_ADD_RN));
  EXPECT_EQ(vm_op(f->code[5]), static_cast<uint32_t>(VM_OP_MOVE));  // a description
  EXPECT_EQ(vm_op(f->p[0]->code[2]), static_cast<uint32_t>(VM_XOP_MUL_RR));
  EXPECT_EQ(vm_op(f->p[0]->code[3]), static_cast<uint32_t>(VM_XOP_SETTABLE_RR));
  EXPECT_EQ(test_hex(test_dump(L, -1)), test_hex(bytes));
  L->top--;
}

// The debug interface names slots by running the verifier up to the
// instruction: it sees each setter as loaded.
TEST_F(FastForms, VerifierAnswersWithTheLoadedWords) {
  ASSERT_EQ(test_load_text(L, ".maxstack 3\nADD r1 r0 k2\nGETTABLE r2 r1 k\"a\"\nRETURN r2 2\n"), 0);
  qvVmProto* f = test_top_proto(L);
  for (int reg : {1, 2}) {
    qvVmInstruction setter = 0;
    ASSERT_NE(vm_verify_code(f, 2, reg, &setter), 0);
    EXPECT_GE(vm_op(f->code[reg - 1]), static_cast<uint32_t>(VM_OP_COUNT));
    EXPECT_EQ(setter, vm_code_word(f, reg - 1));
    EXPECT_EQ(vm_op(setter), reg == 1 ? static_cast<uint32_t>(VM_OP_ADD) : static_cast<uint32_t>(VM_OP_GETTABLE));
  }
  EXPECT_NE(vm_check_proto(f), 0);
  L->top--;
}

// A chunk that uses the number of a fast form, or any number past
// them, is broken bytecode.
TEST_F(FastForms, ChunksMayNotUseTheFormsNumbers) {
  std::vector<uint8_t> bytes = qvasm_bytes(".maxstack 3\nADD r0 r1 r2\nRETURN r0 1\n");
  // The code comes last: the ADD is the second word from the end.
  const size_t at = bytes.size() - 8;
  ASSERT_EQ(bytes[at] & VM_FIELD_OP_MASK, static_cast<uint32_t>(VM_OP_ADD));
  for (uint32_t op = VM_OP_COUNT; op <= VM_FIELD_OP_MASK; op++) {
    bytes[at] = static_cast<uint8_t>((bytes[at] & ~VM_FIELD_OP_MASK) | op);
    EXPECT_EQ(test_load(L, bytes), ERR_BADBYTECODE) << op;
  }
}

}  // namespace
