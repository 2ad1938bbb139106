// Tables in the interpreter: indexing with its errors, 0-based list
// constructors and vararg tables, the numeric and generic loops, and the
// metamethods the opcodes reach.
#include <string>

#include "exec_fixture.h"
#include "vm/vm_metamethod.h"

namespace {

class TablesTest : public ExecTest {
 protected:
  qvVmTable* new_table() { return vm_table_new(L, 0, 0); }
  void set_field(qvVmTable* t, const char* key, const qvValue& v) {
    qvValue k;
    vm_val_set_object(&k, vm_new_cstring(L, key));
    *vm_table_set(L, t, &k) = v;
  }
  qvValue table_value(qvVmTable* t) {
    qvValue v;
    vm_val_set_object(&v, t);
    return v;
  }
};

TEST_F(TablesTest, MissingFieldRaisesNamingTheKey) {
  const struct {
    const char* key;
    const char* name;
  } cases[] = {{"k\"foo\"", "\"foo\""}, {"k3", "3"}, {"k0.5", "0.5"}, {"k-2", "-2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    exec_capture.error_name.clear();
    EXPECT_EQ(run(std::string("NEWTABLE r0 0 0\nGETTABLE r1 r0 ") + c.key + "\nRETURN r1 2\n"), ERR_FIELDINIT);
    EXPECT_EQ(exec_capture.error_name, c.name);
  }
}

TEST_F(TablesTest, PresentFieldsAndNilKeys) {
  // t[nil] is t[0]; array and hash hits.
  ASSERT_EQ(run(R"(
        NEWTABLE r0 0 0
        SETTABLE r0 knil k"zero"
        SETTABLE r0 k1 k"one"
        SETTABLE r0 k"name" k"n"
        GETTABLE r1 r0 k0
        GETTABLE r2 r0 k1
        GETTABLE r3 r0 k"name"
        RETURN r1 4
    )"),
            0);
  EXPECT_EQ(str(0), "zero");
  EXPECT_EQ(str(1), "one");
  EXPECT_EQ(str(2), "n");
}

TEST_F(TablesTest, GlobalsAndMethodsMayBeMissing) {
  ASSERT_EQ(run(R"(
        .maxstack 4
        GETGLOBAL r0 k"nothing"
        NEWTABLE r1 0 0
        SELF r2 r1 k"method"
        RETURN r0 5
    )"),
            0);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].tag, VM_TNIL);
  EXPECT_EQ(results[2].tag, VM_TNIL);
  EXPECT_EQ(results[3].tag, VM_TTABLE) << "SELF passes the object";
}

TEST_F(TablesTest, IndexingANonTableNamesIt) {
  EXPECT_EQ(run("GETGLOBAL r0 k\"g\"\nGETTABLE r1 r0 k1\nRETURN r1 2\n"), ERR_TABLEDECLA);
  EXPECT_EQ(exec_capture.error_name, "g{}");
  EXPECT_EQ(run("LOADK r0 k5\nSETTABLE r0 k1 k2\nRETURN r0 1\n"), ERR_TABLEDECLA);
  EXPECT_EQ(exec_capture.error_name, "??{}");
}

// "__index" functions may answer nil without an error; "__index" tables are
// followed and a miss there still names the key.
TEST_F(TablesTest, IndexMetamethods) {
  qvVmTable* mt = new_table();
  set_field(mt, "__index", command_value([](qvVmState* s) -> int32_t {
              // (table, key): answer the key twice over for numbers, nil otherwise.
              if (vm_val_is_number(cmd_arg(s, 2)))
                cmd_push_number(s, vm_val_number(cmd_arg(s, 2)) * 2);
              else
                vm_val_set_nil(s->top++);
              return 1;
            }));
  qvVmTable* t = new_table();
  t->metatable = mt;
  set_global("t", table_value(t));
  ASSERT_EQ(run("GETGLOBAL r0 k\"t\"\nGETTABLE r1 r0 k21\nGETTABLE r2 r0 k\"x\"\nRETURN r1 3\n"), 0);
  EXPECT_EQ(num(0), 42);
  EXPECT_EQ(results[1].tag, VM_TNIL);

  qvVmTable* chained = new_table();
  qvVmTable* mt2 = new_table();
  qvVmTable* fallback = new_table();
  set_field(fallback, "x", table_value(fallback));
  set_field(mt2, "__index", table_value(fallback));
  chained->metatable = mt2;
  set_global("c", table_value(chained));
  ASSERT_EQ(run("GETGLOBAL r0 k\"c\"\nGETTABLE r1 r0 k\"x\"\nRETURN r1 2\n"), 0);
  EXPECT_EQ(results[0].tag, VM_TTABLE);
  EXPECT_EQ(run("GETGLOBAL r0 k\"c\"\nGETTABLE r1 r0 k\"y\"\nRETURN r1 2\n"), ERR_FIELDINIT);
  EXPECT_EQ(exec_capture.error_name, "\"y\"");
}

TEST_F(TablesTest, IndexLoopsEndAtTheLimit) {
  qvVmTable* t = new_table();
  qvVmTable* mt = new_table();
  set_field(mt, "__index", table_value(t));
  set_field(mt, "__newindex", table_value(t));
  t->metatable = mt;  // every step leads back to t
  set_global("t", table_value(t));
  EXPECT_EQ(run("GETGLOBAL r0 k\"t\"\nGETTABLE r1 r0 k1\nRETURN r1 2\n"), ERR_INTERNAL1);
  EXPECT_EQ(exec_capture.error_name, "#1");
  EXPECT_EQ(run("GETGLOBAL r0 k\"t\"\nSETTABLE r0 k1 k1\nRETURN r0 1\n"), ERR_INTERNAL1);
  EXPECT_EQ(exec_capture.error_name, "#2");
}

TEST_F(TablesTest, NewIndexSeesOnlyMissingKeys) {
  static int calls;
  calls = 0;
  qvVmTable* mt = new_table();
  set_field(mt, "__newindex", command_value([](qvVmState*) -> int32_t {
              calls++;
              return 0;
            }));
  // An array part of four slots, 1 and 3 holding values, 2 and 4 nil:
  // number keys take the inline array store, as constants and in registers.
  qvVmTable* t = vm_table_new(L, 4, 1);
  qvValue one;
  vm_val_set_number(&one, 1);
  set_field(t, "present", one);
  t->array[0] = one;
  t->array[2] = one;
  t->metatable = mt;
  set_global("t", table_value(t));
  ASSERT_EQ(run(R"(
        GETGLOBAL r0 k"t"
        SETTABLE r0 k"present" k2
        SETTABLE r0 k"absent" k3
        SETTABLE r0 k1 k4
        SETTABLE r0 k2 k5
        LOADK r2 k3
        LOADK r3 k6
        SETTABLE r0 r2 r3
        LOADK r2 k4
        SETTABLE r0 r2 r3
        GETTABLE r1 r0 k"present"
        GETTABLE r2 r0 k1
        GETTABLE r3 r0 k3
        RETURN r1 4
    )"),
            0);
  EXPECT_EQ(num(0), 2);
  EXPECT_EQ(num(1), 4);
  EXPECT_EQ(num(2), 6);
  EXPECT_EQ(calls, 3) << "absent, 2 and 4";
  EXPECT_EQ(t->array[1].tag, VM_TNIL);
  EXPECT_EQ(t->array[3].tag, VM_TNIL);
}

TEST_F(TablesTest, ComparisonAndArithmeticMetamethods) {
  qvVmTable* mt = new_table();
  set_field(mt, "__eq", command_value([](qvVmState* s) -> int32_t {
              cmd_push_number(s, 0);  // 0 counts as false
              return 1;
            }));
  set_field(mt, "__lt", command_value([](qvVmState* s) -> int32_t {
              vm_val_set_boolean(s->top++, 0);  // boolean false is not 0 or nil: true
              return 1;
            }));
  set_field(mt, "__add", command_value([](qvVmState* s) -> int32_t {
              cmd_push_number(s, 77);
              return 1;
            }));
  set_field(mt, "__concat", command_value([](qvVmState* s) -> int32_t {
              cmd_push_string(s, "joined");
              return 1;
            }));
  qvVmTable* a = new_table();
  qvVmTable* b = new_table();
  a->metatable = mt;
  b->metatable = mt;
  set_global("a", table_value(a));
  set_global("b", table_value(b));
  // EQ 1 a b: unequal by "__eq" -> skip the jump; LT 1 a b: true; LE falls
  // back to not (b < a), which is false.
  ASSERT_EQ(run(R"(
        GETGLOBAL r0 k"a"
        GETGLOBAL r1 k"b"
        LOADK r2 k0
        EQ 1 r0 r1
        JMP eq
        ADD r2 r2 k1
    eq: LT 1 r0 r1
        JMP lt
        JMP done
    lt: ADD r2 r2 k10
        LE 1 r0 r1
        JMP done
        ADD r2 r2 k100
  done: ADD r3 r0 k5
        CONCAT r4 r0 r1
        RETURN r2 4
    )"),
            0);
  EXPECT_EQ(num(0), 111);
  EXPECT_EQ(num(1), 77);
  EXPECT_EQ(str(2), "joined");
}

TEST_F(TablesTest, EqualityMetamethodMustBeShared) {
  qvVmTable* mt1 = new_table();
  qvVmTable* mt2 = new_table();
  qvValue yes = command_value([](qvVmState* s) -> int32_t {
    cmd_push_number(s, 1);
    return 1;
  });
  set_field(mt1, "__eq", yes);
  qvVmTable* a = new_table();
  qvVmTable* b = new_table();
  a->metatable = mt1;
  b->metatable = mt2;
  set_global("a", table_value(a));
  set_global("b", table_value(b));
  const char* program = R"(
        GETGLOBAL r0 k"a"
        GETGLOBAL r1 k"b"
        EQ 1 r0 r1
        JMP yes
        LOADK r2 k0
        RETURN r2 2
   yes: LOADK r2 k1
        RETURN r2 2
    )";
  ASSERT_EQ(run(program), 0);
  EXPECT_EQ(num(0), 0) << "the second metatable has no __eq";
  set_field(mt2, "__eq", yes);
  ASSERT_EQ(run(program), 0);
  EXPECT_EQ(num(0), 1);
}

TEST_F(TablesTest, SetListIsZeroBasedAcrossBlocks) {
  std::string text = "NEWTABLE r0 0 0\n";
  for (int i = 1; i <= 32; i++) text += "LOADK r" + std::to_string(i) + " k" + std::to_string(100 + i - 1) + "\n";
  text += "SETLIST r0 base=0 count=32\n";
  for (int i = 1; i <= 3; i++) text += "LOADK r" + std::to_string(i) + " k" + std::to_string(132 + i - 1) + "\n";
  text += "SETLIST r0 base=32 count=3\n";
  text +=
      "GETTABLE r1 r0 k0\nGETTABLE r2 r0 k31\nGETTABLE r3 r0 k32\nGETTABLE r4 r0 k34\n"
      "RETURN r1 5\n";
  ASSERT_EQ(run(text), 0);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(num(0), 100);
  EXPECT_EQ(num(1), 131);
  EXPECT_EQ(num(2), 132);
  EXPECT_EQ(num(3), 134);
}

TEST_F(TablesTest, SetListOTakesEveryResult) {
  set_command("three", [](qvVmState* s) -> int32_t {
    cmd_push_string(s, "a");
    cmd_push_string(s, "b");
    cmd_push_string(s, "c");
    return 3;
  });
  ASSERT_EQ(run(R"(
        NEWTABLE r0 0 0
        GETGLOBAL r1 k"three"
        CALL r1 1 0
        SETLISTO r0 base=0
        GETTABLE r1 r0 k0
        GETTABLE r2 r0 k2
        RETURN r1 3
    )"),
            0);
  EXPECT_EQ(str(0), "a");
  EXPECT_EQ(str(1), "c");
}

TEST_F(TablesTest, SetListOnANonTableFails) {
  EXPECT_EQ(run("LOADK r0 k1\nLOADK r1 k2\nSETLIST r0 base=0 count=1\nRETURN r0 1\n"), ERR_BADBYTECODE);
}

TEST_F(TablesTest, VarargTableIsZeroBasedWithCount) {
  ASSERT_EQ(run(R"(
        .params 1
        .vararg 1
        .maxstack 5
        GETTABLE r2 r1 k0
        GETTABLE r3 r1 k2
        GETTABLE r4 r1 k"n"
        RETURN r0 6
    )",
                {7, 10, 11, 12}),
            0);
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(num(0), 7);
  EXPECT_EQ(num(2), 10);
  EXPECT_EQ(num(3), 12);
  EXPECT_EQ(num(4), 3);
  ASSERT_EQ(run(".params 2\n.vararg 1\nGETTABLE r3 r2 k\"n\"\nRETURN r0 5\n", {1}), 0);
  EXPECT_EQ(results[1].tag, VM_TNIL) << "missing parameters are nil";
  EXPECT_EQ(num(3), 0);
}

// index = init - step, then FORLOOP until the limit; limit and step may be
// numeric strings or nil (0) and are converted in place.
TEST_F(TablesTest, NumericLoop) {
  const struct {
    const char* init;
    const char* limit;
    const char* step;
    int32_t code;
    double count;
    double sum;
  } cases[] = {
      {"1", "\"3\"", "0.5", 0, 5, 10},
      {"3", "nil", "-1", 0, 4, 6},
      {"1", "\"$A\"", "\"3\"", 0, 4, 22},
      {"5", "1", "1", 0, 0, 0},
      {"1", "\"x\"", "1", ERR_VALUEEXPECTED, 0, 0},
      {"1", "2", "table", ERR_VALUEEXPECTED, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.init) + " " + c.limit + " " + c.step);
    auto operand = [](int reg, std::string spec) {
      std::string r = "r" + std::to_string(reg);
      if (spec == "nil") return "LOADNIL " + r + " " + r + "\n";
      if (spec == "table") return "NEWTABLE " + r + " 0 0\n";
      return "LOADK " + r + " k" + spec + "\n";
    };
    std::string text = operand(0, c.init) + operand(1, c.limit) + operand(2, c.step) +
                       "LOADK r3 k0\nLOADK r4 k0\nLOADK r5 k1\n"
                       "LOADK r6 k0\nADD r6 r6 r2\nSUB r0 r0 r6\nJMP test\n"
                       "body: ADD r3 r3 r5\nADD r4 r4 r0\n"
                       "test: FORLOOP r0 body\nRETURN r3 3\n";
    // A table step cannot be subtracted: start the loop without it.
    if (std::string(c.step) == "table")
      text = operand(0, c.init) + operand(1, c.limit) + operand(2, c.step) + "FORLOOP r0 0\nRETURN r0 1\n";
    int32_t code = run(text);
    EXPECT_EQ(code, c.code);
    if (code == 0 && c.code == 0) {
      EXPECT_EQ(num(0), c.count);
      EXPECT_EQ(num(1), c.sum);
    }
  }
  EXPECT_EQ(run("LOADK r0 k\"1\"\nLOADK r1 k5\nLOADK r2 k1\nFORLOOP r0 0\nRETURN r0 1\n"), ERR_VALUEEXPECTED)
      << "the index itself must be a number";
}

// A body that assigns the index moves the loop: the next turn counts on
// from what the body left, whether an arithmetic instruction or a move put
// it there, and a body that stores the index's own value changes nothing.
TEST_F(TablesTest, NumericLoopBodyAssigningItsIndex) {
  const struct {
    const char* body;
    const char* limit;
    double turns;
    double index;  // as the last turn left it
  } cases[] = {
      {"ADD r1 r1 k3", "20", 5, 20},              // 1 5 9 13 17
      {"MUL r5 r1 k2\nMOVE r1 r5", "20", 4, 30},  // 1 3 7 15
      {"LOADK r5 k2.5\nMOVE r1 r5", "3", 1, 2.5},
      {"MOVE r5 r1\nMOVE r1 r5", "20", 20, 20},
      {"ADD r1 r1 k0", "20", 20, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_EQ(run(std::string(".maxstack 6\nLOADK r0 k0\nLOADK r1 k1\nLOADK r2 k") + c.limit +
                  "\nLOADK r3 k1\nSUB r1 r1 r3\nJMP test\nbody: ADD r0 r0 r3\n" + c.body +
                  "\ntest: FORLOOP r1 body\nRETURN r0 3\n"),
              0);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(num(0), c.turns);
    EXPECT_EQ(num(1), c.index);
  }
}

// Loops that take turns: an inner loop run again for every turn of the
// outer one, and a called function whose loop instruction is the same word
// as the inner one's (same register, same distance back) at another
// address. Each backward jump must land in its own loop.
TEST_F(TablesTest, NumericLoopsTakingTurns) {
  ASSERT_EQ(run(R"(
        .function tri
          .params 1
          .maxstack 7
          LOADK r1 k0
          LOADK r4 k1
          MOVE r5 r0
          LOADK r6 k1
          SUB r4 r4 r6
          JMP t
      b:  ADD r1 r1 r4
      t:  FORLOOP r4 b
          RETURN r1 2
        .end
        .maxstack 10
        CLOSURE r7 tri
        LOADK r3 k0
        LOADK r0 k1
        LOADK r1 k4
        LOADK r2 k1
        SUB r0 r0 r2
        JMP ot
    ob: LOADK r4 k1
        MOVE r5 r0
        LOADK r6 k1
        SUB r4 r4 r6
        JMP it
    ib: ADD r3 r3 r4
    it: FORLOOP r4 ib
        MOVE r8 r7
        MUL r9 r0 k10
        CALL r8 2 2
        ADD r3 r3 r8
    ot: FORLOOP r0 ob
        RETURN r3 2
    )"),
            0);
  // The sum over i = 1..4 of (1 + .. + i) + (1 + .. + 10i).
  EXPECT_EQ(num(0), 56 + 213 + 471 + 830);
}

TEST_F(TablesTest, GenericLoopStopsOnlyOnNil) {
  static int calls;
  calls = 0;
  set_command("iter", [](qvVmState* s) -> int32_t {
    switch (calls++) {
      case 0:
        cmd_push_number(s, 0);
        break;
      case 1:
        vm_val_set_boolean(s->top++, 0);
        break;
      case 2:
        cmd_push_string(s, "");
        break;
      default:
        vm_val_set_nil(s->top++);
        break;
    }
    return 1;
  });
  ASSERT_EQ(run(R"(
        .maxstack 7
        LOADK r0 k0
        GETGLOBAL r1 k"iter"
        LOADNIL r2 r3
        TFORPREP r1 loop
  body: ADD r0 r0 k1
  loop: TFORLOOP r1 0
        JMP body
        RETURN r0 2
    )"),
            0);
  EXPECT_EQ(num(0), 3);
  EXPECT_EQ(calls, 4);
}

TEST_F(TablesTest, GenericLoopOverATableUsesNext) {
  set_command("next", [](qvVmState* s) -> int32_t {
    qvVmTable* t = vm_val_table(cmd_arg(s, 1));
    qvValue* key = s->top;
    *key = *cmd_arg(s, 2);
    s->top += 2;
    if (vm_table_next(s, t, key)) return 2;
    s->top = key;
    vm_val_set_nil(s->top++);
    return 1;
  });
  // The loop's registers start at r1; two loop variables (C = 1): key in
  // r3, value in r4. The call area above them is scratch.
  ASSERT_EQ(run(R"(
        .maxstack 8
        LOADK r0 k0
        NEWTABLE r1 0 0
        LOADK r2 k5
        LOADK r3 k6
        LOADK r4 k7
        SETLIST r1 base=0 count=3
        LOADNIL r2 r3
        TFORPREP r1 loop
  body: ADD r0 r0 r4
        ADD r0 r0 r3
  loop: TFORLOOP r1 1
        JMP body
        RETURN r0 2
    )"),
            0);
  EXPECT_EQ(num(0), 5 + 6 + 7 + 0 + 1 + 2);
}

}  // namespace
