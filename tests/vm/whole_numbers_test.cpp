// The two forms of a number: whole numbers held as integers (from whole
// constants and the sums, differences and products of whole numbers) must
// give, in every operation and every mix of forms, exactly the number the
// doubles give, -0 and rounding included; counted loops, table keys and the
// command interface must not tell the forms apart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exec_fixture.h"
#include "vm/vm_api.h"

namespace {

constexpr double TWO_53 = 9007199254740992.0;

// A constant as the assembler reads it, all 17 digits kept.
std::string k(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "k%.17g", v);
  return buf;
}

bool same_number(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;  // tells -0 from 0
}

std::string show(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g%s", v, v == 0 && std::signbit(v) ? " (-0)" : "");
  return buf;
}

class WholeNumbers : public ExecTest {
 protected:
  double result(size_t i) {
    EXPECT_LT(i, results.size());
    if (i >= results.size()) return std::nan("");
    EXPECT_EQ(vm_val_type(&results[i]), VM_TNUMBER);
    return vm_val_number(&results[i]);
  }
};

// Whole operands, whole results at and past the range of exact doubles,
// products that overflow 64 bits and zero products with a negative factor.
const double operands[] = {0,          1,        -1,       3,         -7,         TWO_53, -TWO_53,
                           TWO_53 - 1, 67108865, 94906267, -94906267, 4294967296, 0.5,    -0.0};

// Each operator on every pair of operands, in five ways: both whole
// (register and register, register and constant), both doubles (the
// function's parameters, which arrive as doubles), and each mix. All five
// must equal the operator on the doubles.
TEST_F(WholeNumbers, ArithmeticGivesWhatTheDoublesGive) {
  struct Op {
    const char* name;
    double (*model)(double, double);  // nullptr: the doubles' own result is the model
  };
  const Op ops[] = {
      {"ADD", [](double a, double b) { return a + b; }},
      {"SUB", [](double a, double b) { return a - b; }},
      {"MUL", [](double a, double b) { return a * b; }},
      {"DIV", nullptr},
      {"MOD", nullptr},
      {"DIVINT", nullptr},
      {"POW", [](double a, double b) { return std::pow(a, b); }},
  };
  for (const Op& op : ops) {
    for (double a : operands) {
      for (double b : operands) {
        const std::string o = op.name;
        const std::string text =
            ".params 2\n.maxstack 9\n"
            "LOADK r2 " +
            k(a) + "\nLOADK r3 " + k(b) + "\n" + o + " r4 r2 r3\n" +  // whole, whole
            o + " r5 r2 " + k(b) + "\n" +                             // whole, constant
            o + " r6 r0 r1\n" +                                       // double, double
            o + " r7 r0 r3\n" +                                       // double, whole
            o + " r8 r2 r1\n" +                                       // whole, double
            "RETURN r4 6\n";
        const int32_t code = run(text, {a, b});
        const bool divides_by_zero = (o == "DIV" && b == 0) || ((o == "MOD" || o == "DIVINT") && std::fabs(b) < 1);
        if (divides_by_zero) {
          EXPECT_NE(code, 0) << o << " " << show(a) << " " << show(b);
          continue;
        }
        ASSERT_EQ(code, 0) << o << " " << show(a) << " " << show(b);
        ASSERT_EQ(results.size(), 5u);
        const double want = op.model != nullptr ? op.model(a, b) : result(2);
        for (size_t i = 0; i < 5; i++)
          EXPECT_TRUE(same_number(result(i), want)) << o << " " << show(a) << " " << show(b) << " way " << i << ": "
                                                    << show(result(i)) << " for " << show(want);
      }
    }
  }
}

// The negation of a whole 0 is -0, which only the double holds; order and
// equality between the forms are those of the doubles.
TEST_F(WholeNumbers, NegationAndComparesGiveWhatTheDoublesGive) {
  for (double a : operands) {
    ASSERT_EQ(run(".params 1\n.maxstack 4\nLOADK r1 " + k(a) + "\nUNM r2 r1\nUNM r3 r0\nRETURN r2 3\n", {a}), 0);
    EXPECT_TRUE(same_number(result(0), -a)) << show(a) << ": " << show(result(0));
    EXPECT_TRUE(same_number(result(1), -a)) << show(a) << ": " << show(result(1));
  }
  struct Cmp {
    const char* name;
    bool (*model)(double, double);
  };
  const Cmp cmps[] = {{"LT", [](double a, double b) { return a < b; }},
                      {"LE", [](double a, double b) { return a <= b; }},
                      {"EQ", [](double a, double b) { return a == b; }}};
  for (const Cmp& c : cmps) {
    for (double a : operands) {
      for (double b : operands) {
        // r4..r8: the compare in the five ways of the arithmetic test.
        std::string text = ".params 2\n.maxstack 9\nLOADK r2 " + k(a) + "\nLOADK r3 " + k(b) + "\n";
        const std::string pairs[] = {"r2 r3", "r2 " + k(b), "r0 r1", "r0 r3", "r2 r1"};
        for (int w = 0; w < 5; w++) {
          const std::string r = "r" + std::to_string(4 + w);
          const std::string yes = "yes" + std::to_string(w);
          const std::string next = "next" + std::to_string(w);
          text += std::string(c.name) + " 1 " + pairs[w] + "\nJMP " + yes + "\nLOADBOOL " + r + " 0 0\nJMP " + next +
                  "\n" + yes + ": LOADBOOL " + r + " 1 0\n" + next + ":\n";
        }
        text += "RETURN r4 6\n";
        ASSERT_EQ(run(text, {a, b}), 0) << c.name << " " << show(a) << " " << show(b);
        for (size_t i = 0; i < 5; i++)
          EXPECT_EQ(result(i), c.model(a, b) ? 1 : 0) << c.name << " " << show(a) << " " << show(b) << " way " << i;
      }
    }
  }
}

// Counted loops: the sum of the indices and the index the body last saw,
// with whole operands and with doubles, upward and downward, and a loop
// whose next index the doubles round back onto its limit (at 2^53, where
// the doubles run on for ever: the body stops it after ten turns).
TEST_F(WholeNumbers, CountedLoopsRunAsOnTheDoubles) {
  struct Case {
    double from, to, step;
  };
  const Case cases[] = {{1, 100, 1},
                        {100, 1, -1},
                        {1, 100, 7},
                        {-5, 5, 2.5},
                        {0, 0, 1},
                        {1, 0, 1},
                        {TWO_53 - 2, TWO_53, 1},
                        {-TWO_53 + 2, -TWO_53, -1},
                        {1, 10, 0.5},
                        {10, 1, -3}};
  const char* const loop =
      "SUB r0 r0 r2\n"
      "LOADK r3 k0\n"  // sum
      "LOADK r4 k0\n"  // turns
      "LOADNIL r5 r5\n"
      "JMP test\n"
      "body: ADD r3 r3 r0\n"
      "MOVE r5 r0\n"
      "ADD r4 r4 k1\n"
      "LT 0 r4 k10\n"
      "JMP done\n"
      "test: FORLOOP r0 body\n"
      "done: RETURN r3 4\n";
  for (const Case& c : cases) {
    // Whole constants, then the same numbers as doubles (parameters).
    const std::string whole =
        ".maxstack 6\nLOADK r0 " + k(c.from) + "\nLOADK r1 " + k(c.to) + "\nLOADK r2 " + k(c.step) + "\n" + loop;
    ASSERT_EQ(run(whole), 0);
    ASSERT_EQ(results.size(), 3u);
    const std::vector<qvValue> from_whole = results;
    ASSERT_EQ(run(".params 3\n.maxstack 6\n" + std::string(loop), {c.from, c.to, c.step}), 0);
    ASSERT_EQ(results.size(), 3u);
    double sum = 0, turns = 0, last = 0;
    bool any = false;
    for (double i = c.from; (c.step > 0 ? i <= c.to : i >= c.to) && turns < 10; i += c.step) {
      sum += i;
      turns++;
      last = i;
      any = true;
    }
    for (int form = 0; form < 2; form++) {
      const std::vector<qvValue>& r = form == 0 ? from_whole : results;
      const std::string what = std::string(form == 0 ? "whole" : "doubles") + " from " + show(c.from) + " to " +
                               show(c.to) + " step " + show(c.step);
      EXPECT_TRUE(same_number(vm_val_number(&r[0]), sum)) << what << ": sum " << show(vm_val_number(&r[0]));
      EXPECT_EQ(vm_val_number(&r[1]), turns) << what;
      if (any)
        EXPECT_TRUE(same_number(vm_val_number(&r[2]), last)) << what << ": last " << show(vm_val_number(&r[2]));
      else
        EXPECT_TRUE(vm_val_is_nil(&r[2])) << what;
    }
  }
}

// A whole key and a double key of the same number are one key, in the
// array part, in the hash part and beyond 32 bits; traversal hands back
// keys that find their entries again.
TEST_F(WholeNumbers, TableKeysAreOneKeyInEitherForm) {
  const double keys[] = {1, 2, 3, 0, -4, 1000, 4294967296.0 * 1024, TWO_53, -TWO_53};
  for (double key : keys) {
    const std::string text =
        ".params 1\n.maxstack 6\n"
        "NEWTABLE r1 2 0\n"
        "SETTABLE r1 k1 k\"one\"\n"
        "SETTABLE r1 k2 k\"two\"\n"
        "SETTABLE r1 " +
        k(key) +
        " k\"w\"\n"                // stored under the whole key
        "GETTABLE r2 r1 r0\n"      // read with the double
        "SETTABLE r1 r0 k\"d\"\n"  // stored under the double
        "GETTABLE r3 r1 " +
        k(key) +
        "\n"  // read with the whole key
        "RETURN r2 3\n";
    ASSERT_EQ(run(text, {key}), 0) << show(key);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(str(0), "w") << show(key);
    EXPECT_EQ(str(1), "d") << show(key);
  }
  // A table filled through whole keys: a traversal finds every key, as a
  // number, and each key finds its value again.
  std::string fill = ".maxstack 4\nNEWTABLE r0 2 0\n";
  for (double key : keys) fill += "SETTABLE r0 " + k(key) + " " + k(key * 2) + "\n";
  fill += "RETURN r0 2\n";
  ASSERT_EQ(run(fill), 0);
  ASSERT_EQ(results.size(), 1u);
  vm_val_copy(L->top++, &results[0]);
  vm_push_nil(L);
  size_t count = 0;
  while (vm_next(L, -2) != 0) {
    EXPECT_EQ(vm_type_of(L, -2), VM_TNUMBER);
    const double key = vm_to_number(L, -2);
    EXPECT_EQ(vm_to_number(L, -1), key * 2) << show(key);
    vm_pop(L, 1);
    vm_push_copy(L, -1);
    vm_raw_get(L, -3);
    EXPECT_EQ(vm_to_number(L, -1), key * 2) << show(key);
    vm_pop(L, 1);
    count++;
  }
  EXPECT_EQ(count, std::size(keys));
  vm_pop(L, 1);
}

// Commands and the text of numbers see one number type.
TEST_F(WholeNumbers, CommandsAndTextSeeOneNumber) {
  set_command("probe", [](qvVmState* s) -> int32_t {
    // Type, value and text of the one argument, and whether it equals 5.
    char buf[96];
    const bool is_number = vm_type_of(s, 1) == VM_TNUMBER && vm_is_number(s, 1);
    const double n = vm_to_number(s, 1);
    std::snprintf(buf, sizeof buf, "%s %.17g %s", is_number ? "number" : "other", n, vm_to_string(s, 1));
    cmd_push_string(s, buf);
    return 1;
  });
  const double values[] = {5, -7, TWO_53, 123456789012345.0, 0};
  for (double v : values) {
    ASSERT_EQ(run(".maxstack 6\nGETGLOBAL r0 k\"probe\"\nLOADK r1 " + k(v) +
                  "\nCALL r0 2 2\nLOADK r2 k\"n=\"\nLOADK r3 " + k(v) + "\nCONCAT r1 r2 r3\nRETURN r0 3\n"),
              0);
    char want[96];
    char text[64];
    std::snprintf(text, sizeof text, "%.14g", v);
    std::snprintf(want, sizeof want, "number %.17g %s", v, text);
    EXPECT_EQ(str(0), want);
    EXPECT_EQ(str(1), std::string("n=") + text);
  }
}

// The loader keeps exactly the whole numbers of the whole form's range in
// it: fractions, -0, numbers from 2^53 on and NaN stay doubles.
TEST_F(WholeNumbers, TheLoaderKeepsOnlyExactWholeNumbersWhole) {
  const double constants[] = {0, 1, -1, TWO_53 - 1, -TWO_53, 0.5, -0.0, TWO_53, 1e300, std::nan("")};
  std::string text = ".maxstack 2\n";
  for (double c : constants)
    text += "LOADK r0 " + (std::isnan(c) ? std::string("kbits(0x7ff8000000000000)") : k(c)) + "\n";
  text += "RETURN r0 1\n";
  ASSERT_EQ(load(text), 0);
  const qvVmProto* f = vm_val_closure(L->top - 1)->p;
  ASSERT_EQ(f->sizek, 10);
  for (int32_t i = 0; i < f->sizek; i++) {
    const bool whole = i < 5;
    EXPECT_EQ(vm_val_is_int(&f->k[i]), whole) << show(constants[i]);
    EXPECT_TRUE(same_number(vm_val_number(&f->k[i]), constants[i])) << show(constants[i]);
  }
  L->top--;
}

}  // namespace
