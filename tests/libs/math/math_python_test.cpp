// The math commands against python3's math module on generated arguments
// (seeded): elementary functions, rounding, FrExp and LdExp, Mod, Rt, Log,
// Ld, Hypot, ATan2, within 1e-12 relative (absolute near 0).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "libs/math/lib_math.h"
#include "run_process.h"
#include "support/command_call.h"
#include "support/library_stack.h"
#include "temp_dir.h"

namespace {

// Checks math commands against Python by writing one expression per generated call to a temporary
// file, evaluating them all in a single python3 run and comparing the printed values with the
// commands' results. Each Reference row pairs a command with its Python expression and an argument
// range. Calls and output lines are matched by position alone, so both must keep the same order.
struct Reference {
  const char* command;
  int arity;
  const char* python;  // an expression of a (and b)
  double low, high;    // argument range
  int results = 1;
};

// The ranges keep arguments where both sides are defined: Ln and Ld start above 0, Tan stays
// inside pi/2, and Log starts at 1.5 so that its base is never 1. math.ldexp accepts only an
// integer exponent, hence the trunc, while the command gets b with its fraction.
const Reference k_references[] = {
    {"Abs", 1, "abs(a)", -1e6, 1e6},
    {"Sin", 1, "math.sin(a)", -10, 10},
    {"Cos", 1, "math.cos(a)", -10, 10},
    {"Tan", 1, "math.tan(a)", -1.5, 1.5},
    {"ASin", 1, "math.asin(a)", -1, 1},
    {"ACos", 1, "math.acos(a)", -1, 1},
    {"ATan", 1, "math.atan(a)", -100, 100},
    {"ATan2", 2, "math.atan2(a, b)", -10, 10},
    {"Ceil", 1, "math.ceil(a)", -1e6, 1e6},
    {"Floor", 1, "math.floor(a)", -1e6, 1e6},
    {"Mod", 2, "math.fmod(a, b)", -100, 100},
    {"Sqrt", 1, "math.sqrt(a)", 0, 1e6},
    {"Exp", 1, "math.exp(a)", -50, 50},
    {"Ln", 1, "math.log(a)", 1e-6, 1e6},
    {"Ld", 1, "math.log2(a)", 1e-6, 1e6},
    {"Log", 2, "math.log(a, b)", 1.5, 1e6},
    {"Pow", 2, "math.pow(a, b)", 0.01, 20},
    {"Hypot", 2, "math.hypot(a, b)", -1e3, 1e3},
    {"Deg", 1, "math.degrees(a)", -10, 10},
    {"Rad", 1, "math.radians(a)", -720, 720},
    {"Int", 1, "math.trunc(a)", -1e6, 1e6},
    {"Frac", 1, "math.modf(a)[0]", -1e6, 1e6},
    {"Round", 1, "round(a)", -1e6, 1e6},
    {"Rt", 2, "a ** (1 / b)", 0.01, 10},
    {"Sgn", 1, "(a > 0) - (a < 0)", -5, 5},
    {"FrExp", 1, "math.frexp(a)", -1e9, 1e9, 2},
    {"LdExp", 2, "math.ldexp(a, math.trunc(b))", -20, 20},
    {"Min", 2, "min(a, b)", -10, 10},
    {"Max", 2, "max(a, b)", -10, 10},
};

// Tuples such as frexp's become several numbers on one line. repr prints enough digits for the
// reader to recover the same double.
const char k_python_program[] =
    "import sys, math\n"
    "for line in open(sys.argv[1]):\n"
    "    v = eval(line)\n"
    "    v = v if isinstance(v, tuple) else (v,)\n"
    "    print(' '.join(repr(float(x)) for x in v))\n";

// 17 significant digits restore a double exactly, so Python computes on the same argument as the
// command.
std::string text(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// The tolerance is 1e-9 for a want of 1000 and 1e-12 for 0.001. A NaN on either side makes the
// comparison false and counts as a mismatch.
bool close_enough(double got, double want) { return std::fabs(got - want) <= 1e-12 * std::max(1.0, std::fabs(want)); }

TEST(MathPython, CommandsAgreeWithPythonMath) {
  if (!qv_have_program("python3")) GTEST_SKIP() << "python3 not installed";
  std::mt19937 rng(136);
  struct Call {
    const Reference* ref;
    double a, b;
  };
  std::vector<Call> calls;
  std::string lines;
  for (const Reference& ref : k_references) {
    std::uniform_real_distribution<double> dist(ref.low, ref.high);
    for (int i = 0; i < 150; i++) {
      double a = dist(rng), b = dist(rng);
      // Rounding and adding 0.5 never goes below a, so only the upper end needs a check: for ASin
      // 0.3 becomes 0.5, but 0.8 would become 1.5 and is left alone.
      if (i % 5 == 0 && std::round(a) + 0.5 <= ref.high) a = std::round(a) + 0.5;  // ties for Round
      // A zero divisor would raise an exception in math.fmod and end the whole Python run.
      if (ref.arity == 2 && b == 0) b = 1;
      calls.push_back({&ref, a, b});
      std::string expr = ref.python;
      lines += "(lambda a, b: " + expr + ")(" + text(a) + ", " + text(b) + ")\n";
    }
  }
  qvTempFile file(lines);
  int status = 0;
  std::string out = qv_run_output({"python3", "-c", k_python_program, file.path}, &status);
  ASSERT_EQ(status, 0);
  std::istringstream in(out);
  qvCommandCall cc;
  qvLibraryStack libs;
  ASSERT_EQ(libs.add(cc, {"math"}), 0);
  int failures = 0;
  for (const Call& c : calls) {
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    std::istringstream values(line);
    qvCallResult r = c.ref->arity == 1 ? cc.call(c.ref->command, c.a) : cc.call(c.ref->command, c.a, c.b);
    ASSERT_EQ(r.code, 0) << c.ref->command;
    ASSERT_EQ(r.size(), static_cast<size_t>(c.ref->results)) << c.ref->command;
    for (size_t k = 0; k < r.size(); k++) {
      double want = 0;
      values >> want;
      // Only mismatches raise the counter, and the first nine are reported, which keeps a broken
      // command from flooding the log.
      if (!close_enough(r.num(k), want) && ++failures < 10)
        ADD_FAILURE() << c.ref->command << "(" << text(c.a) << ", " << text(c.b) << ") gives " << text(r.num(k))
                      << ", python " << text(want);
    }
  }
}

}  // namespace
