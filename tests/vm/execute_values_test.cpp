// The language's value rules as the interpreter applies them: truth,
// equality and order with nil and mixed types, arithmetic with coercion and
// the integer and bitwise operators, concatenation. Each case is a small
// assembled function and its expected result or error code.
#include <cmath>
#include <cstring>
#include <string>

#include "exec_fixture.h"

namespace {

// An expected outcome: a number, a string or an error code.
struct qvExpect {
  // The kind decides which of the other fields check() reads: n for NUMBER, s for STRING, code for
  // ERROR. The helpers below fill the unread ones with 0 or an empty string.
  enum Kind { NUMBER, STRING, ERROR } kind;
  double n = 0;
  std::string s;
  int32_t code = 0;
};
qvExpect N(double n) { return {qvExpect::NUMBER, n, "", 0}; }
qvExpect S(const char* s) { return {qvExpect::STRING, 0, s, 0}; }
qvExpect E(int32_t code) { return {qvExpect::ERROR, 0, "", code}; }

// One table row. The operands are specs for load_operand(). Unary operators leave b as an empty
// string, which program() never loads.
struct qvCase {
  const char* op;
  const char* a;
  const char* b;
  qvExpect expect;
};

// Loads an operand into a register: nil, a new table, the boolean global
// "flag", or a literal constant.
std::string load_operand(int reg, const std::string& spec) {
  // The spec is pasted straight after the k of a constant, so a text operand must bring its own
  // quotes: 5 becomes LOADK r0 k5, while "5" in quotes becomes LOADK r0 k"5". Unquoted nil, table
  // and bool are taken as operand kinds before that.
  std::string r = "r" + std::to_string(reg);
  if (spec == "nil") return "LOADNIL " + r + " " + r + "\n";
  if (spec == "table") return "NEWTABLE " + r + " 0 0\n";
  if (spec == "bool") return "GETGLOBAL " + r + " k\"flag\"\n";
  return "LOADK " + r + " k" + spec + "\n";
}

bool is_compare(const std::string& op) { return op == "EQ" || op == "LT" || op == "LE"; }
bool is_unary(const std::string& op) { return op == "UNM" || op == "NOT" || op == "BNOT"; }

// A comparison returns 1 when it holds, else 0.
std::string program(const qvCase& c) {
  std::string op = c.op;
  std::string text = load_operand(0, c.a);
  if (is_unary(op)) return text + op + " r1 r0\nRETURN r1 2\n";
  text += load_operand(1, c.b);
  // A comparison stores no value; it decides whether the JMP after it runs. With the flag 1, a
  // comparison that holds takes the jump to yes and returns 1; otherwise the JMP is skipped and
  // the fall-through returns 0.
  if (is_compare(op))
    return text + op +
           " 1 r0 r1\nJMP yes\nLOADK r2 k0\nRETURN r2 2\nyes: LOADK r2 k1\n"
           "RETURN r2 2\n";
  if (op == "CONCAT") return text + "CONCAT r2 r0 r1\nRETURN r2 2\n";
  // RETURN's second number is one more than the count of values, so 2 returns just r2, the single
  // result check() asks for.
  return text + op + " r2 r0 r1\nRETURN r2 2\n";
}

class ValuesTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    qvValue flag;
    // LOADBOOL yields the numbers 1 and 0, so a real boolean operand has to come from the host,
    // through this global.
    vm_val_set_boolean(&flag, 1);
    set_global("flag", flag);
  }

  // Runs one case in a fresh program. A failed ASSERT leaves only this function, so the loops in
  // the tests go on to their next case.
  void check(const qvCase& c) {
    SCOPED_TRACE(std::string(c.a) + " " + c.op + " " + c.b);
    int32_t code = run(program(c));
    switch (c.expect.kind) {
      case qvExpect::ERROR:
        EXPECT_EQ(code, c.expect.code);
        break;
      case qvExpect::NUMBER:
        // The code and the result count are asserted first, because num(0) has nothing to read
        // after an error.
        ASSERT_EQ(code, 0);
        ASSERT_EQ(results.size(), 1u);
        // NaN is unequal to itself, so EXPECT_EQ could not match it. EXPECT_EQ also takes -0 for
        // 0; cases where the sign of zero matters need signbit.
        if (std::isnan(c.expect.n))
          EXPECT_TRUE(std::isnan(num(0)));
        else
          EXPECT_EQ(num(0), c.expect.n);
        break;
      case qvExpect::STRING:
        ASSERT_EQ(code, 0);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(str(0), c.expect.s);
        break;
    }
  }
};

TEST_F(ValuesTest, TruthOfNot) {
  // False are nil, zero of either sign, the empty text and a text that starts with a NUL byte. The
  // text "0" and NaN are true.
  const qvCase cases[] = {
      {"NOT", "0", "", N(1)},        {"NOT", "-0", "", N(1)},    {"NOT", "\"\"", "", N(1)},  {"NOT", "nil", "", N(1)},
      {"NOT", "\"\\0x\"", "", N(1)}, {"NOT", "\"0\"", "", N(0)}, {"NOT", "0.001", "", N(0)}, {"NOT", "table", "", N(0)},
      {"NOT", "bool", "", N(0)},     {"NOT", "nan", "", N(0)},
  };
  for (const qvCase& c : cases) check(c);
}

TEST_F(ValuesTest, LoadBoolGivesNumbersAndSkips) {
  // The last operand of the first LOADBOOL skips the LOADK, so r0 stays 1 instead of becoming 7.
  // The second has 0 there, so the RETURN after it runs and hands back r0 and r1.
  ASSERT_EQ(run("LOADBOOL r0 1 1\nLOADK r0 k7\nLOADBOOL r1 0 0\nRETURN r0 3\n"), 0);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(num(0), 1);
  EXPECT_EQ(num(1), 0);
}

TEST_F(ValuesTest, Equality) {
  // Nil equals zero and the empty text, and is merely unequal to a table. A number against a text
  // raises 1130 even for "1" and 1; other mixed types raise 1030. The two table operands are
  // separate new tables, hence unequal.
  const qvCase cases[] = {
      {"EQ", "nil", "0", N(1)},       {"EQ", "nil", "\"\"", N(1)},       {"EQ", "\"\"", "nil", N(1)},
      {"EQ", "nil", "nil", N(1)},     {"EQ", "nil", "-0", N(1)},         {"EQ", "nil", "1", N(0)},
      {"EQ", "nil", "\"a\"", N(0)},   {"EQ", "nil", "table", N(0)},      {"EQ", "0", "\"\"", E(1130)},
      {"EQ", "\"1\"", "1", E(1130)},  {"EQ", "table", "\"x\"", E(1030)}, {"EQ", "bool", "1", E(1030)},
      {"EQ", "table", "table", N(0)}, {"EQ", "\"ab\"", "\"ab\"", N(1)},  {"EQ", "1", "1", N(1)},
      {"EQ", "nan", "nan", N(0)},     {"EQ", "bool", "bool", N(1)},
  };
  for (const qvCase& c : cases) check(c);
}

TEST_F(ValuesTest, Order) {
  // Against a number nil counts as 0; against a text both < and <= are false, whichever side nil
  // is on. Tables raise 1030, even against nil. Bytes after an embedded NUL count, so "a" is less
  // than "a\0".
  const qvCase cases[] = {
      {"LT", "nil", "1", N(1)},
      {"LT", "nil", "-1", N(0)},
      {"LT", "nil", "\"s\"", N(0)},
      {"LT", "nil", "nil", N(0)},
      {"LT", "-1", "nil", N(1)},
      {"LT", "1", "nil", N(0)},
      {"LT", "\"s\"", "nil", N(0)},
      {"LT", "nil", "table", E(1030)},
      {"LT", "table", "nil", E(1030)},
      {"LT", "1", "\"x\"", E(1130)},
      {"LT", "table", "table", E(1030)},
      {"LT", "bool", "1", E(1030)},
      {"LT", "\"a\"", "\"b\"", N(1)},
      {"LT", "\"b\"", "\"a\"", N(0)},
      {"LT", "\"a\"", "\"a\\0\"", N(1)},
      {"LT", "\"a\\0b\"", "\"a\\0c\"", N(1)},
      {"LE", "nil", "nil", N(1)},
      {"LE", "nil", "0", N(1)},
      {"LE", "nil", "\"s\"", N(0)},
      {"LE", "\"\"", "nil", N(0)},
      {"LE", "0", "nil", N(1)},
      {"LE", "1", "\"1\"", E(1130)},
      {"LE", "\"a\\0c\"", "\"a\\0b\"", N(0)},
      {"LE", "\"ab\"", "\"ab\"", N(1)},
      {"LE", "2", "1", N(0)},
      {"LE", "table", "table", E(1030)},
  };
  for (const qvCase& c : cases) check(c);
}

// < collates through the character-set layer, <= compares bytes.
TEST_F(ValuesTest, LessThanCollatesLessEqualComparesBytes) {
  // This collation reverses the byte order, so the < results flip while those of <= stay as they
  // were.
  vm_services.strcoll = [](const char* a, const char* b) { return -std::strcmp(a, b); };
  check({"LT", "\"a\"", "\"b\"", N(0)});
  check({"LT", "\"b\"", "\"a\"", N(1)});
  check({"LE", "\"a\"", "\"b\"", N(1)});
  check({"LE", "\"b\"", "\"a\"", N(0)});
}

// A collation that cannot order two different texts calls them equal; <
// then orders them by their bytes, so exactly one of the two is less, and
// texts that differ only after an embedded NUL still compare segment by
// segment.
TEST_F(ValuesTest, LessThanOrdersCollationTiesByBytes) {
  vm_services.strcoll = [](const char*, const char*) { return 0; };
  const qvCase cases[] = {
      {"LT", "\"ab\"", "\"b\"", N(1)},        {"LT", "\"b\"", "\"ab\"", N(0)},
      {"LT", "\"abc\"", "\"ab\"", N(0)},      {"LT", "\"ab\"", "\"abc\"", N(1)},
      {"LT", "\"same\"", "\"same\"", N(0)},   {"LT", "\"x\\0b\"", "\"x\\0a\"", N(0)},
      {"LT", "\"x\\0a\"", "\"x\\0b\"", N(1)}, {"LE", "\"b\"", "\"ab\"", N(0)},
  };
  for (const qvCase& c : cases) check(c);
}

TEST_F(ValuesTest, ArithmeticWithCoercion) {
  // Nil counts as 0, blanks around a number are ignored, and both $ and 0x introduce hexadecimal:
  // "$10" times 2 is 16 * 2 = 32. A text that is no number raises 1030. Nil and -0 as divisors
  // raise 1089 just as 0 does.
  const qvCase cases[] = {
      {"ADD", "\"10\"", "nil", N(10)}, {"MUL", "\"$10\"", "2", N(32)},
      {"ADD", "\"0x10\"", "0", N(16)}, {"SUB", "\" 3 \"", "1", N(2)},
      {"ADD", "nil", "nil", N(0)},     {"ADD", "\"abc\"", "1", E(1030)},
      {"ADD", "bool", "1", E(1030)},   {"MUL", "table", "2", E(1030)},
      {"DIV", "5", "0", E(1089)},      {"DIV", "5", "-0", E(1089)},
      {"DIV", "5", "nil", E(1089)},    {"DIV", "1", "4", N(0.25)},
      {"POW", "2", "10", N(1024)},     {"POW", "\"2\"", "0.5", N(std::sqrt(2.0))},
  };
  for (const qvCase& c : cases) check(c);
}

TEST_F(ValuesTest, IntegerDivisionAndRemainder) {
  // Both operands are cut toward zero before dividing: 7.9 and 2.9 give 7 / 2 = 3, and a divisor
  // of 0.5 becomes 0 and raises 1089. NaN becomes 0. Values beyond 64 bits stop at the limits, so
  // -9.3e18 becomes -2^63; divided by -1 that is 2^63, which no int64 holds, so it must not go
  // through a plain integer division. The remainder takes the sign of the left operand.
  const qvCase cases[] = {
      {"DIVINT", "7", "-2", N(-3)},
      {"DIVINT", "-7", "2", N(-3)},
      {"DIVINT", "7.9", "2.9", N(3)},
      {"MOD", "-7", "2", N(-1)},
      {"MOD", "7", "-2", N(1)},
      {"MOD", "7.5", "2", N(1)},
      {"DIVINT", "1", "0.5", E(1089)},
      {"DIVINT", "1", "0", E(1089)},
      {"MOD", "1", "0", E(1089)},
      {"MOD", "1", "-0.9", E(1089)},
      {"DIVINT", "1", "nan", E(1089)},
      {"DIVINT", "nan", "1", N(0)},
      {"DIVINT", "-9.3e18", "-1", N(9223372036854775808.0)},
      {"MOD", "-9.3e18", "-1", N(0)},
      {"DIVINT", "5", "-1", N(-5)},
      {"DIVINT", "1e300", "1", N(9223372036854775807.0)},
      {"DIVINT", "-inf", "1", N(-9223372036854775808.0)},
      {"DIVINT", "1", "1e300", N(0)},
      {"MOD", "\"$11\"", "4", N(1)},
  };
  for (const qvCase& c : cases) check(c);
}

TEST_F(ValuesTest, BitwiseOperatorsWorkOn32BitWords) {
  // Results are unsigned, so BNOT of 0 is 4294967295, and RSH brings in zeros: -1 shifted by 28
  // leaves 15. Only the low byte of a shift count matters: 257 shifts by 1, -1 acts as 255 and
  // clears the word. Operands keep their low 32 bits, so 4294967297 is 1, but -1e20 and -inf
  // become 2147483648, and inf and NaN become 0.
  const qvCase cases[] = {
      {"LSH", "1", "31", N(2147483648.0)},
      {"LSH", "1", "32", N(0)},
      {"LSH", "1", "-1", N(0)},
      {"LSH", "1", "257", N(2)},
      {"LSH", "3", "1e20", N(0)},
      {"RSH", "-1", "28", N(15)},
      {"RSH", "-1", "0", N(4294967295.0)},
      {"RSH", "1", "nan", N(1)},
      {"OR", "-1", "0", N(4294967295.0)},
      {"OR", "4294967296", "0", N(0)},
      {"OR", "4294967297", "0", N(1)},
      {"OR", "-1e20", "0", N(2147483648.0)},
      {"AND", "nan", "-1", N(0)},
      {"AND", "inf", "-1", N(0)},
      {"AND", "-inf", "-1", N(2147483648.0)},
      {"XOR", "\"$FF\"", "15", N(240)},
      {"AND", "2.9", "3", N(2)},
      {"OR", "nil", "5", N(5)},
      {"XOR", "table", "1", E(1030)},
      {"BNOT", "0", "", N(4294967295.0)},
      {"BNOT", "-1", "", N(0)},
      {"BNOT", "\"$F\"", "", N(4294967280.0)},
      {"BNOT", "nil", "", N(4294967295.0)},
      {"BNOT", "table", "", E(1030)},
  };
  for (const qvCase& c : cases) check(c);
}

TEST_F(ValuesTest, UnaryMinus) {
  check({"UNM", "5", "", N(-5)});
  check({"UNM", "\"5\"", "", N(-5)});
  check({"UNM", "\"x\"", "", E(1030)});
  check({"UNM", "bool", "", E(1030)});
  // Run outside check(), whose EXPECT_EQ would accept +0 as well.
  ASSERT_EQ(run("LOADNIL r0 r0\nUNM r1 r0\nRETURN r1 2\n"), 0);
  EXPECT_TRUE(std::signbit(num(0))) << "nil negates to -0";
}

// An operand is what its slot holds when the instruction runs, whatever
// the instruction before stored and whatever wrote the slot since: a load
// or a move over the last result, and a zero whose sign alone changed
// (equal as numbers, not as values).
TEST_F(ValuesTest, ArithmeticReadsTheSlotAsItIsNow) {
  // Each program leaves its result in r1 and is built so that a stale operand shows. In the first,
  // r0 is 2 after the ADD and then loaded with 10: the answer is 20, where the old value would
  // give 4. In the UNM cases only the sign of r0 changes: -0 + -0 is -0, but a remembered 0 would
  // give 0.
  const struct {
    const char* program;
    double result;
  } cases[] = {
      {"LOADK r0 k1\nADD r0 r0 r0\nLOADK r0 k10\nADD r1 r0 r0", 20},
      {"LOADK r0 k1\nLOADK r2 k7\nMUL r0 r0 r2\nMOVE r0 r2\nADD r1 r0 k1", 8},
      {"LOADK r0 k3\nADD r0 r0 r0\nLOADK r0 k4\nSUB r1 k10 r0", 6},
      {"LOADK r0 k2\nSUB r0 r0 k1\nLOADK r2 k5\nMOVE r0 r2\nSUB r1 r2 r0", 0},
      {"LOADK r0 k0\nADD r0 r0 r0\nUNM r0 r0\nADD r1 r0 r0", -0.0},
      {"LOADK r0 k-0\nADD r0 r0 r0\nUNM r0 r0\nADD r1 r0 r0", 0.0},
      {"LOADK r0 k0\nMUL r0 r0 k1\nUNM r0 r0\nMUL r1 r0 k1", -0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    ASSERT_EQ(run(std::string(".maxstack 3\n") + c.program + "\nRETURN r1 2\n"), 0);
    EXPECT_EQ(num(0), c.result);
    // Needed beside the comparison above, since -0 and 0 compare equal.
    EXPECT_EQ(std::signbit(num(0)), std::signbit(c.result));
  }
}

TEST_F(ValuesTest, Concatenation) {
  // Nil joins as empty text and numbers as their printed form, so 1e15 and 0.1 give "1e+15"
  // followed by "0.1". Booleans and tables raise 1131 here, not the 1030 of arithmetic.
  const qvCase cases[] = {
      {"CONCAT", "nil", "5", S("5")},        {"CONCAT", "1.5", "\"x\"", S("1.5x")},
      {"CONCAT", "\"a\"", "\"\"", S("a")},   {"CONCAT", "\"\"", "\"b\"", S("b")},
      {"CONCAT", "nil", "nil", S("")},       {"CONCAT", "\"a\"", "bool", E(1131)},
      {"CONCAT", "table", "\"x\"", E(1131)}, {"CONCAT", "1e15", "0.1", S("1e+150.1")},
  };
  for (const qvCase& c : cases) check(c);
}

TEST_F(ValuesTest, ConcatenationOfManyOperands) {
  // CONCAT joins the whole register range r0 to r4, not just the two it names: "a", 12, nil, "\0z"
  // and "" make "a12\0z".
  ASSERT_EQ(run(R"(
        LOADK r0 k"a"
        LOADK r1 k12
        LOADNIL r2 r2
        LOADK r3 k"\0z"
        LOADK r4 k""
        CONCAT r5 r0 r4
        RETURN r5 2
    )"),
            0);
  // The length 5 is explicit because a std::string built from the bare literal would stop at the
  // NUL, after "a12".
  EXPECT_EQ(str(0), std::string("a12\0z", 5));
}

}  // namespace
