// Eval against python3's eval on generated expressions (seeded). Each
// expression is a random tree printed twice: for Eval with only the
// parentheses its priorities need (plus a few spare ones), and for python
// fully parenthesised with "^" as "**", "=" as "==", "<>" as "!=" and
// "not X" as "(not (X))" - so python's own precedence (and its chained
// comparisons) never come into play, and a parse of Eval's text that
// groups differently shows up as a different value. Trees whose value
// python would reject or compute differently (division by zero, negative
// bases with fractional exponents, 0^-1, magnitudes beyond 2^50 where
// python's exact integers part from doubles) are not used.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "libs/string/lib_string.h"
#include "run_process.h"
#include "support/command_call.h"
#include "temp_dir.h"

namespace {

struct Node {
  int op = 0;  // 0 leaf; else a binary operator index + 1, or a unary below
  double value = 0;
  std::string literal;
  std::unique_ptr<Node> a, b;
};

struct BinOp {
  const char* eval_text;
  const char* python_text;
  int left, right;
};

const BinOp k_ops[] = {
    {"or", "or", 1, 1}, {"and", "and", 2, 2}, {"=", "==", 3, 3},   {"<>", "!=", 3, 3}, {"<", "<", 3, 3},
    {"<=", "<=", 3, 3}, {">", ">", 3, 3},     {">=", ">=", 3, 3},  {"+", "+", 10, 10}, {"-", "-", 10, 10},
    {"*", "*", 11, 11}, {"/", "/", 11, 11},   {"^", "**", 14, 13},
};
constexpr int k_op_count = sizeof k_ops / sizeof k_ops[0];
constexpr int k_neg = 100;
constexpr int k_not = 101;
constexpr int k_unary_priority = 12;
constexpr double k_limit = 1125899906842624.0;  // 2^50

struct Generator {
  std::mt19937 rng;
  explicit Generator(uint32_t seed) : rng(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  std::unique_ptr<Node> leaf() {
    auto n = std::make_unique<Node>();
    static const char* const decimals[] = {"0.5", "2.5", "0.25", "1.75", "3.125", "0.1", "7.5e-1", "1e1"};
    if (pick(3) == 0) {
      n->literal = decimals[pick(8)];
    } else {
      n->literal = std::to_string(pick(13));
    }
    n->value = std::strtod(n->literal.c_str(), nullptr);
    return n;
  }

  std::unique_ptr<Node> tree(int depth) {
    if (depth == 0 || pick(4) == 0) return leaf();
    auto n = std::make_unique<Node>();
    int kind = pick(10);
    if (kind == 0 || kind == 1) {
      n->op = kind == 0 ? k_neg : k_not;
      n->a = tree(depth - 1);
    } else {
      n->op = 1 + pick(k_op_count);
      n->a = tree(depth - 1);
      n->b = tree(depth - 1);
    }
    return n;
  }
};

// The value Eval should give, or false when python must not see the tree.
bool reference(const Node* n, double* out) {
  if (n->op == 0) {
    *out = n->value;
    return true;
  }
  double a = 0, b = 0;
  if (!reference(n->a.get(), &a)) return false;
  if (n->op == k_neg || n->op == k_not) {
    *out = n->op == k_neg ? -a : (a == 0 ? 1 : 0);
    return true;
  }
  if (!reference(n->b.get(), &b)) return false;
  const char* t = k_ops[n->op - 1].eval_text;
  std::string op = t;
  double v = 0;
  if (op == "or")
    v = a != 0 ? a : b;
  else if (op == "and")
    v = (a == 0 || b == 0) ? 0 : b;
  else if (op == "=")
    v = a == b;
  else if (op == "<>")
    v = a != b;
  else if (op == "<")
    v = a < b;
  else if (op == "<=")
    v = a <= b;
  else if (op == ">")
    v = a > b;
  else if (op == ">=")
    v = a >= b;
  else if (op == "+")
    v = a + b;
  else if (op == "-")
    v = a - b;
  else if (op == "*")
    v = a * b;
  else if (op == "/") {
    if (b == 0) return false;
    v = a / b;
  } else {
    if ((a < 0 && b != std::floor(b)) || (a == 0 && b < 0)) return false;
    v = std::pow(a, b);
  }
  if (!std::isfinite(v) || std::fabs(v) > k_limit) return false;
  *out = v;
  return true;
}

int priority_of(const Node* n) {
  if (n->op == 0) return 100;
  if (n->op >= k_neg) return k_unary_priority;
  return k_ops[n->op - 1].left;
}

struct Printer {
  Generator* gen;

  std::string wrap(const std::string& s) { return "(" + s + ")"; }

  // A node as the left operand of an operator of left priority `left`: an
  // operator of the child whose right operand would take ours needs
  // parentheses.
  std::string eval_left(const Node* c, int left) {
    std::string s = eval_text(c);
    bool need = false;
    if (c->op >= k_neg)
      need = left > k_unary_priority;
    else if (c->op != 0)
      need = left > k_ops[c->op - 1].right;
    return need || gen->pick(8) == 0 ? wrap(s) : s;
  }

  // A right operand is parsed with the operator's right priority.
  std::string eval_right(const Node* c, int right) {
    std::string s = eval_text(c);
    bool need = c->op != 0 && c->op < k_neg && priority_of(c) <= right;
    return need || gen->pick(8) == 0 ? wrap(s) : s;
  }

  std::string eval_text(const Node* n) {
    if (n->op == 0) return n->literal;
    if (n->op >= k_neg) {
      std::string operand = eval_right(n->a.get(), k_unary_priority);
      return (n->op == k_neg ? "- " : "not ") + operand;
    }
    const BinOp& op = k_ops[n->op - 1];
    return eval_left(n->a.get(), op.left) + " " + op.eval_text + " " + eval_right(n->b.get(), op.right);
  }

  std::string python_text(const Node* n) {
    if (n->op == 0) return n->literal;
    if (n->op == k_neg) return "(-" + python_text(n->a.get()) + ")";
    if (n->op == k_not) return "(not (" + python_text(n->a.get()) + "))";
    const BinOp& op = k_ops[n->op - 1];
    return "(" + python_text(n->a.get()) + " " + op.python_text + " " + python_text(n->b.get()) + ")";
  }
};

// Evaluates every line of a file in python and prints repr(float(value)).
const char k_python_eval[] =
    "import sys\n"
    "for line in open(sys.argv[1]):\n"
    "    print(repr(float(eval(line))))\n";

std::vector<double> python_values(const std::string& lines, int* status) {
  qvTempFile file(lines);
  std::string out = qv_run_output({"python3", "-c", k_python_eval, file.path}, status);
  std::vector<double> values;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) values.push_back(std::strtod(line.c_str(), nullptr));
  return values;
}

bool close_enough(double got, double want) {
  if (std::isnan(got) || std::isnan(want)) return std::isnan(got) && std::isnan(want);
  return std::fabs(got - want) <= 1e-12 * std::max(1.0, std::fabs(want));
}

TEST(EvalPython, RandomExpressionsAgree) {
  if (!qv_have_program("python3")) GTEST_SKIP() << "python3 not installed";
  Generator gen(20261214);
  Printer printer{&gen};
  std::vector<std::string> eval_texts;
  std::string python_lines;
  while (eval_texts.size() < 3000) {
    std::unique_ptr<Node> tree = gen.tree(1 + gen.pick(6));
    double v = 0;
    if (!reference(tree.get(), &v)) continue;
    eval_texts.push_back(printer.eval_text(tree.get()));
    python_lines += printer.python_text(tree.get()) + "\n";
  }
  int status = 0;
  std::vector<double> want = python_values(python_lines, &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(want.size(), eval_texts.size());

  qvCommandCall cc;
  cc.add_table(lib_string_commands);
  int failures = 0;
  for (size_t i = 0; i < eval_texts.size() && failures < 10; i++) {
    qvCallResult r = cc.call("Eval", eval_texts[i]);
    ASSERT_EQ(r.code, 0) << eval_texts[i];
    if (!close_enough(r.num(0), want[i])) {
      ADD_FAILURE() << eval_texts[i] << " gives " << r.num(0) << ", python " << want[i];
      failures++;
    }
  }
}

// Bit operators on 32-bit patterns with C-style truncation toward zero,
// against python's integers: pat() is the pattern, sat() the saturated
// unsigned value that "~" complements.
const char k_python_bits[] =
    "import sys, math\n"
    "def pat(x):\n"
    "    return math.trunc(x) & 0xFFFFFFFF\n"
    "def sat(x):\n"
    "    return 0 if x < 0 else min(math.trunc(x), 0xFFFFFFFF)\n"
    "def shl(a, n):\n"
    "    n = math.trunc(n)\n"
    "    return 0 if n < 0 or n > 31 else (pat(a) << n) & 0xFFFFFFFF\n"
    "def shr(a, n):\n"
    "    n = math.trunc(n)\n"
    "    return 0 if n < 0 or n > 31 else pat(a) >> n\n"
    "for line in open(sys.argv[1]):\n"
    "    print(eval(line))\n";

TEST(EvalPython, BitOperatorsTruncateLikeC) {
  if (!qv_have_program("python3")) GTEST_SKIP() << "python3 not installed";
  std::mt19937 rng(4242);
  auto operand = [&rng]() -> double {
    switch (std::uniform_int_distribution<int>(0, 4)(rng)) {
      case 0:
        return std::uniform_int_distribution<uint32_t>(0, UINT32_MAX)(rng);
      case 1:
        return -static_cast<double>(std::uniform_int_distribution<int32_t>(0, INT32_MAX)(rng));
      case 2:
        return std::uniform_int_distribution<int>(-1000, 1000)(rng) + 0.75;
      case 3:
        return std::uniform_int_distribution<int>(-5, 40)(rng);
      default:
        return std::uniform_int_distribution<int>(0, 255)(rng);
    }
  };
  auto text = [](double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", std::fabs(v));
    return (v < 0 ? std::string("-") : std::string()) + b;
  };
  std::vector<std::string> eval_texts;
  std::string python_lines;
  for (int i = 0; i < 2000; i++) {
    double a = operand(), b = operand();
    std::string ta = text(a), tb = text(b);
    switch (i % 6) {
      case 0:
        eval_texts.push_back(ta + " | " + tb);
        python_lines += "pat(" + ta + ") | pat(" + tb + ")\n";
        break;
      case 1:
        eval_texts.push_back(ta + " & " + tb);
        python_lines += "pat(" + ta + ") & pat(" + tb + ")\n";
        break;
      case 2:
        eval_texts.push_back(ta + " ~ " + tb);
        python_lines += "pat(" + ta + ") ^ pat(" + tb + ")\n";
        break;
      case 3:
        eval_texts.push_back(ta + " << " + tb);
        python_lines += "shl(" + ta + ", " + tb + ")\n";
        break;
      case 4:
        eval_texts.push_back(ta + " >> " + tb);
        python_lines += "shr(" + ta + ", " + tb + ")\n";
        break;
      default:
        eval_texts.push_back("~" + ta);
        python_lines += "0xFFFFFFFF ^ sat(" + ta + ")\n";
        break;
    }
  }
  int status = 0;
  qvTempFile file(python_lines);
  std::string out = qv_run_output({"python3", "-c", k_python_bits, file.path}, &status);
  ASSERT_EQ(status, 0);
  std::istringstream in(out);
  qvCommandCall cc;
  cc.add_table(lib_string_commands);
  int failures = 0;
  for (const std::string& t : eval_texts) {
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    qvCallResult r = cc.call("Eval", t);
    ASSERT_EQ(r.code, 0) << t;
    if (r.num(0) != std::strtod(line.c_str(), nullptr) && ++failures < 10)
      ADD_FAILURE() << t << " gives " << r.num(0) << ", python " << line;
  }
}

}  // namespace
