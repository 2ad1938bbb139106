// Eval: operator table, precedence, lexing rules, variables and the options
// table, and its errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "libs/math/eval.h"
#include "libs/string/lib_string.h"
#include "quorvanta/error_codes.h"
#include "support/command_call.h"

namespace {

// Each test gets its own qvCommandCall with the string command table loaded. Both eval overloads
// go through the registered "Eval" command, so the argument checks and the options table are
// tested together with the evaluator. Only the core test at the end bypasses the command and calls
// math_eval directly.
struct EvalFixture : ::testing::Test {
  qvCommandCall cc;
  void SetUp() override { cc.add_table(lib_string_commands); }

  qvCallResult eval(const std::string& text) { return cc.call("Eval", text); }
  qvCallResult eval(const std::string& text, const qvCallTable& options) { return cc.call("Eval", text, options); }
};

struct EvalCase {
  const char* text;
  double value;
};

// The rows pin down grouping as well as results. "2^3^2" is 512 because power groups to the right,
// 2^(3^2), while "12/4/3" is 1 because division groups to the left. "-2^2" is -4, so the minus
// applies after the power, and "not 1 + 1" is 1 because "not" binds before the plus. "6 | 3 & 1"
// is 7 only as 6 | (3 & 1); the other grouping would give 1.
TEST_F(EvalFixture, ComputesTheOperatorTable) {
  // The bit operators work on unsigned 32-bit values, and operands outside that range saturate.
  // "~-5" first becomes ~0 and gives 4294967295, and "~5000000000" becomes ~4294967295 and gives
  // 0. "-1 >> 28" shifts in zeros and gives 15. "and" and "or" return the deciding operand instead
  // of 1, so "2 or 4" is 2.
  const EvalCase cases[] = {
      {"1+2*3", 7},
      {"(1+2)*3", 9},
      {"2^3^2", 512},
      {"-2^2", -4},
      {"2^-1", 0.5},
      {"-2+3", 1},
      {"10-4-3", 3},
      {"12/4/3", 1},
      {"7\\2", 3},
      {"-7 % 2", -1},
      {"-7\\2", -3},
      {"7.9\\2", 3},
      {"1 << 4", 16},
      {"256 >> 4", 16},
      {"1 << 32", 0},
      {"1 << -1", 0},
      {"1 << 31", 2147483648.0},
      {"-1 >> 28", 15},
      {"6 | 3", 7},
      {"6 & 3", 2},
      {"6 ~ 3", 5},
      {"~0", 4294967295.0},
      {"~-5", 4294967295.0},
      {"~5000000000", 0},
      {"3 >= 2 and 5", 5},
      {"0 or 4", 4},
      {"2 or 4", 2},
      {"not 0", 1},
      {"not 3", 0},
      {"1 and 0", 0},
      {"0 and 1", 0},
      {"1 = 1", 1},
      {"1 <> 1", 0},
      {"1 < 2", 1},
      {"2 <= 1", 0},
      {"2 > 1", 1},
      {"1 >= 1", 1},
      {"1 + 2 = 3", 1},
      {"$FF", 255},
      {"$-10", -16},
      {"0x10", 16},
      {"1.5e2", 150},
      {"  \t4 ", 4},
      {"not 1 + 1", 1},
      {"- - 3", 3},
      {"2 ^ 0.5 * 2 ^ 0.5", 2.0000000000000004},
      {"-2147483648 \\ -1", 2147483648.0},
      {"-2147483648 % -1", 0},
      {"1 OR 0", 1},
      {"5 AND 6", 6},
      {"NOT 0", 1},
      {"6 | 3 & 1", 7},
      {"1 | 2 ~ 3", 1},
      {"1 + 1 << 2", 8},
      {"2 * 3 % 4", 2},
  };
  for (const EvalCase& c : cases) {
    qvCallResult r = eval(c.text);
    // An expression that fails has no number to read, so the test stops here and names the text.
    ASSERT_EQ(r.code, 0) << c.text;
    // EXPECT_DOUBLE_EQ tolerates a few units in the last place, which rows with rounding such as
    // "2 ^ 0.5 * 2 ^ 0.5" need.
    EXPECT_DOUBLE_EQ(r.num(0), c.value) << c.text;
  }
}

struct EvalErrorCase {
  const char* text;
  int32_t code;
};

TEST_F(EvalFixture, RejectsBadExpressions) {
  // One character more than a name may have. It fails as a syntax error, unlike the unknown but
  // well-formed name in "y+1", which gives ERR_VALUEEXPECTED.
  const std::string long_name(65, 'a');
  // Input nested this deeply must come back as an error code and not exhaust the call stack.
  const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
  // A chain of unary signs nests without any parenthesis, so it has to count against the same kind
  // of bound.
  const std::string minus_chain = std::string(100000, '-') + "1";
  // The rows keep bare pointers into long_name, deep and minus_chain, so those strings must
  // outlive the loop below. "1 .. 1/0" reports the division and "1 .. 2" the operator, which shows
  // that the right side is evaluated before ".." is refused. "1 % 0.5" divides by zero because the
  // divisor loses its fraction first.
  const EvalErrorCase cases[] = {
      {"1<<4", ERR_VALUEEXPECTED},  // "<" "<" 4: the two-character token needs no digit after it
      {"1<=2", ERR_VALUEEXPECTED},     {"1/0", ERR_ZERODIVISION},
      {"1 % 0.5", ERR_ZERODIVISION},   {"1 \\ 0", ERR_ZERODIVISION},
      {"1 2", ERR_SYNTAXERROR},        {"(1", ERR_UNMPARENTHESES},
      {"1 .. 2", ERR_WRONGOPCST},      {"1 .. 1/0", ERR_ZERODIVISION},
      {"", ERR_VALUEEXPECTED},         {"y+1", ERR_VALUEEXPECTED},
      {"$", ERR_SYNTAXERROR},          {"0x", ERR_SYNTAXERROR},
      {"1)", ERR_SYNTAXERROR},         {"1 +", ERR_VALUEEXPECTED},
      {"*2", ERR_VALUEEXPECTED},       {long_name.c_str(), ERR_SYNTAXERROR},
      {deep.c_str(), ERR_SYNTAXERROR}, {minus_chain.c_str(), ERR_SYNTAXERROR},
  };
  // The message is cut to 40 characters, since two of the texts are longer than 100000.
  for (const EvalErrorCase& c : cases) EXPECT_EQ(eval(c.text).code, c.code) << std::string(c.text).substr(0, 40);
}

TEST_F(EvalFixture, EmbeddedZeroByteEndsTheExpressionEarly) {
  // The explicit length of 6 keeps the zero byte and the "+3" in the string. The result must be an
  // error and not 3, so text behind a zero byte is not dropped silently.
  EXPECT_EQ(eval(std::string("1+2\0+3", 6)).code, ERR_SYNTAXERROR);
}

TEST_F(EvalFixture, NestingWithinTheBoundStillWorks) {
  // This is the counterpart to the 100000 levels that are rejected above: a lower nesting bound
  // must still let 200 levels through.
  std::string text = std::string(200, '(') + "2" + std::string(200, ')');
  qvCallResult r = eval(text);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.num(0), 2);
}

// Builds one entry for the "variables" list; the tests number the entries from 0.
qvCallTable variable(const char* name, double value) { return qvCallTable{{"name", name}, {"value", value}}; }

TEST_F(EvalFixture, DeclaredVariablesMatchWithoutRegardToCase) {
  qvCallTable options{{"variables", qvCallTable{{0, variable("x", 21)}, {1, variable("long_x", 2)}}}};
  EXPECT_EQ(eval("x*2", options).num(0), 42);
  EXPECT_EQ(eval("X*2", options).num(0), 42);
  // Whole names only: "long_x" is not "x" followed by more.
  EXPECT_EQ(eval("long_x + x", options).num(0), 23);
  // An entry without "value" counts as 0; declaration order decides.
  qvCallTable twice{{"variables", qvCallTable{{0, qvCallTable{{"name", "a"}}}, {1, variable("A", 5)}}}};
  // "a" and "A" are the same name, so the first entry wins with its missing value: 0 + 1 is 1. The
  // later entry would have given 6.
  EXPECT_EQ(eval("a + 1", twice).num(0), 1);
  // Entries are read from index 0 up to the first nil.
  qvCallTable gap{{"variables", qvCallTable{{0, variable("p", 1)}, {2, variable("q", 2)}}}};
  // Index 1 is missing, so the entry at index 2 is not reached and "q" counts as undeclared.
  EXPECT_EQ(eval("q", gap).code, ERR_VALUEEXPECTED);
}

TEST_F(EvalFixture, UndeclaredNamesFollowTheOptions) {
  // With "nodeclare" an unknown name counts as 0. Without any options the same text is
  // ERR_VALUEEXPECTED.
  EXPECT_EQ(eval("y+1", qvCallTable{{"nodeclare", 1}}).num(0), 1);
  cc.set_global("g", 20);
  cc.set_global("s", "text");
  qvCallTable map{{"mapvariables", 1}};
  EXPECT_EQ(eval("g+1", map).num(0), 21);
  // Script names are stored lower-cased: "G" finds the variable g.
  EXPECT_EQ(eval("G+1", map).num(0), 21);
  // Once "mapvariables" is set, a name without a global gives ERR_NUMBEREXPECTED instead of
  // ERR_VALUEEXPECTED, the same code as a global that holds a string.
  EXPECT_EQ(eval("nothing+1", map).code, ERR_NUMBEREXPECTED);
  EXPECT_EQ(eval("s+1", map).code, ERR_NUMBEREXPECTED);
  qvCallTable both{{"mapvariables", 1}, {"nodeclare", 1}};
  EXPECT_EQ(eval("nothing+1", both).num(0), 1);
  // "nodeclare" stands in only for a global that does not exist. One that holds text is still an
  // error and does not turn into 0.
  EXPECT_EQ(eval("s+1", both).code, ERR_NUMBEREXPECTED);
  // Declared names come before the globals.
  qvCallTable declared{{"mapvariables", 1}, {"variables", qvCallTable{{0, variable("g", 1)}}}};
  EXPECT_EQ(eval("g", declared).num(0), 1);
}

TEST_F(EvalFixture, ChecksTheVariableDescriptions) {
  struct Case {
    qvCallTable options;
    int32_t code;
  };
  // A missing "name" is ERR_WRONGUSAGE, but a "name" of the wrong kind is ERR_STRTABLEARG. The row
  // with a valid entry followed by 7 makes sure that checking goes on after the first entry.
  const Case cases[] = {
      {qvCallTable{{"variables", 5}}, ERR_TABEXPECTED},
      {qvCallTable{{"variables", qvCallTable{{0, 5}}}}, ERR_TABEXPECTED},
      {qvCallTable{{"variables", qvCallTable{{0, qvCallTable{{"value", 1}}}}}}, ERR_WRONGUSAGE},
      {qvCallTable{{"variables", qvCallTable{{0, qvCallTable{{"name", qvCallTable{}}}}}}}, ERR_STRTABLEARG},
      {qvCallTable{{"variables", qvCallTable{{0, variable("1x", 0)}}}}, ERR_WRONGUSAGE},
      {qvCallTable{{"variables", qvCallTable{{0, variable("a-b", 0)}}}}, ERR_WRONGUSAGE},
      {qvCallTable{{"variables", qvCallTable{{0, variable(std::string(65, 'v').c_str(), 0)}}}}, ERR_WRONGUSAGE},
      {qvCallTable{{"variables", qvCallTable{{0, variable("ok", 0)}, {1, 7}}}}, ERR_TABEXPECTED},
      {qvCallTable{{"variables", qvCallTable{{0, qvCallTable{{"name", "v"}, {"value", "x"}}}}}}, ERR_NUMTABLEARG},
  };
  // The expression "1" uses no variable, so these codes show that the descriptions are checked
  // even when nothing refers to them.
  for (const Case& c : cases) EXPECT_EQ(eval("1", c.options).code, c.code);
  // Names may use "!", "$" and "_" and have 64 characters.
  std::string name64 = "_a!$" + std::string(60, 'z');
  // The name is 4 + 60 = 64 characters long, one less than the 65 rejected above. The result 3 * 2
  // = 6 shows that it is read as one whole name.
  qvCallTable ok{{"variables", qvCallTable{{0, variable(name64.c_str(), 3)}}}};
  EXPECT_EQ(eval(name64 + "*2", ok).num(0), 6);
}

TEST_F(EvalFixture, ChecksItsArguments) {
  EXPECT_EQ(cc.call("Eval").code, ERR_MISSINGPARAMTR);
  EXPECT_EQ(cc.call("Eval", "1", qvCallTable{}, 3).code, ERR_TOOMANYARGS);
  EXPECT_EQ(cc.call("Eval", qvCallTable{}).code, ERR_STREXPECTED);
  EXPECT_EQ(cc.call("Eval", "1", 5).code, ERR_TABEXPECTED);
  EXPECT_EQ(cc.call("Eval", 12).num(0), 12);  // numbers convert to their text
  // A nil in place of the options counts as leaving them out, while the number 5 above is
  // ERR_TABEXPECTED.
  EXPECT_EQ(cc.call("Eval", "2", nil).num(0), 2);
}

// The core alone, as the command drives it.
TEST(EvalCore, GlobalLookupSeesTheNameAsWritten) {
  std::string seen;
  // A lambda without captures can be used as a plain function pointer, so the place to record the
  // name has to travel through the data pointer.
  auto lookup = [](void* data, const char* name, size_t len, double* value) {
    *static_cast<std::string*>(data) = std::string(name, len);
    *value = 4;
    return STRLIB_LOOKUP_NUMBER;
  };
  qvEvalState s{};
  s.mapvariables = 1;
  s.lookup = lookup;
  s.lookup_data = &seen;
  const char text[] = "MyVar_1 * 2";
  double v = 0;
  // The length leaves out the terminating zero of the array, which would otherwise be part of the
  // expression.
  ASSERT_EQ(math_eval(&s, text, sizeof text - 1, &v), 0);
  EXPECT_EQ(v, 8);
  // The core passes the name on with its capitals. Finding the variable g for "G" therefore
  // depends on lower-casing behind the lookup, not in math_eval.
  EXPECT_EQ(seen, "MyVar_1");
}

}  // namespace
