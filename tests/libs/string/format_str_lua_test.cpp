// FormatStr against lua5.1's string.format, which has the same directive
// grammar, on a generated corpus (seeded): at most 5 flags, arguments within
// 32 bits (non-negative for the unsigned conversions), no Nil, no zero byte
// for %c and no carriage return for %q (lua writes "\r" for it, FormatStr
// leaves it as it is). The integer directives are checked once more
// against coreutils' printf.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "libs/string/lib_string.h"
#include "run_process.h"
#include "support/command_call.h"
#include "temp_dir.h"

namespace {

// The two vectors run in parallel: args[i] goes to FormatStr and arg_texts[i] is the same value
// written for the lua program. An entry added to one must be added to the other.
struct FormatCase {
  std::string format;
  std::vector<qvCallValue> args;
  std::vector<std::string> arg_texts;  // as lua source
};

// Every byte that is not a plain letter or digit as a three-digit decimal
// escape, so lua reads the exact bytes back.
std::string lua_quote(const std::string& s) {
  std::string out = "\"";
  // The bytes are read as unsigned char because isalnum is undefined for negative values, and a
  // sign-extended byte would print as a huge number below.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == ' ') {
      out.push_back(static_cast<char>(c));
    } else {
      char b[8];
      // Three digits keep a following digit out of the escape. A line feed followed by "5" becomes
      // "\0105", which lua reads as byte 10 and then "5", while "\105" would be byte 105.
      std::snprintf(b, sizeof b, "\\%03u", c);
      out += b;
    }
  }
  return out + "\"";
}

// 17 significant digits are enough to bring a double back unchanged, so the other program formats
// exactly the same value.
std::string number_text(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// All choices draw from the one generator, so the seed fixes the corpus. Adding, removing or
// reordering a pick call changes the cases that come after it.
struct CorpusGenerator {
  std::mt19937 rng;
  explicit CorpusGenerator(uint32_t seed) : rng(seed) {}
  // Returns a number from 0 to n - 1, so n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  // Builds "%", up to five flags which may repeat, an optional width of 1 to 99, an optional
  // precision and the conversion.
  std::string directive(char conversion, bool alternate = true) {
    static const char flags[] = "-+ #0";
    std::string d = "%";
    for (int i = pick(6); i > 0; i--) {
      char f = flags[pick(5)];
      // The replaced "#" still uses one draw, so switching it off does not shift the choices that
      // follow.
      d.push_back(!alternate && f == '#' ? '-' : f);
    }
    // A width never starts with 0: that 0 would be one more flag.
    if (pick(2) == 0) d += std::to_string(1 + pick(pick(2) == 0 ? 9 : 99));
    // One precision in four is a bare ".", which means 0. The others stay below 100, because a
    // precision of three digits is malformed.
    if (pick(2) == 0) d += "." + (pick(4) == 0 ? std::string() : std::to_string(pick(pick(2) == 0 ? 10 : 100)));
    d.push_back(conversion);
    return d;
  }

  double int_arg() {
    switch (pick(3)) {
      case 0:
        return pick(200) - 100;
      case 1:
        // INT32_MIN is left out, so the magnitude of the value fits in 32 bits too.
        return std::uniform_int_distribution<int32_t>(INT32_MIN + 1, INT32_MAX)(rng);
      default:
        // Quarters are exact in binary, so the fraction itself adds no rounding. They test that
        // integer conversions cut towards zero, as in -2.25 to -2.
        return std::uniform_int_distribution<int32_t>(-100000, 100000)(rng) + 0.25 * pick(4);
    }
  }

  double unsigned_arg() {
    return pick(2) == 0 ? pick(1000) : std::uniform_int_distribution<uint32_t>(0, UINT32_MAX)(rng);
  }

  double double_arg() {
    double mantissa = std::uniform_real_distribution<double>(-10, 10)(rng);
    // The exponent runs from -12 to 18, so %g meets values on both sides of its switch between
    // plain and scientific notation.
    return mantissa * std::pow(10.0, pick(31) - 12);
  }

  std::string string_arg(bool quoted) {
    static const char* const pool[] = {"",           "abc",       "hello world", "with \"quotes\"", "back\\slash",
                                       "line\nfeed", "tab\there", "caf\xc3\xa9"};
    switch (pick(4)) {
      case 0:
        // Lengths from 100 to 159 reach the rule for long strings, which lua5.1 applies from 100
        // characters on when no precision is given.
        return std::string(100 + pick(60), static_cast<char>('a' + pick(26)));
      case 1:
        // Only %q gets a string with a zero byte; the length of 9 keeps the part behind it.
        return quoted ? std::string("zero\0byte", 9) : std::string("x");
      default:
        // The 8 is the number of strings in the pool and has to change with it.
        return pool[pick(8)];
    }
  }

  FormatCase next() {
    static const char conversions[] = "dicouxXeEfgGsq";
    FormatCase c;
    for (int n = 1 + pick(3); n > 0; n--) {
      // The text before a directive is "<", "%%" or " x ", so an escaped percent sign often stands
      // right next to a real directive.
      c.format += pick(2) == 0 ? "<" : (pick(2) == 0 ? "%%" : " x ");
      // The 14 is the length of the conversions string. A new conversion also needs a case below,
      // or it falls to the default and gets a string argument.
      char conv = conversions[pick(14)];
      c.format += directive(conv);
      double num = 0;
      std::string s;
      switch (conv) {
        case 'd':
        case 'i':
          num = int_arg();
          break;
        case 'c':
          num = 1 + pick(255);
          break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
          num = unsigned_arg();
          break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
          num = double_arg();
          break;
        default:
          s = string_arg(conv == 'q');
          break;
      }
      if (conv == 's' || conv == 'q') {
        c.args.emplace_back(s);
        c.arg_texts.push_back(lua_quote(s));
      } else {
        c.args.emplace_back(num);
        c.arg_texts.push_back(number_text(num));
      }
    }
    c.format += ">";
    return c;
  }
};

// Runs the lua program and splits its length-prefixed outputs.
std::vector<std::string> lua_results(const std::vector<FormatCase>& cases, int* status) {
  // Results can contain line feeds themselves, so the program writes the length of each one first
  // and the reader does not split on lines.
  std::string program = "local function out(s) io.write(#s, \"\\n\", s, \"\\n\") end\n";
  for (const FormatCase& c : cases) {
    program += "out(string.format(" + lua_quote(c.format);
    for (const std::string& a : c.arg_texts) program += ", " + a;
    program += "))\n";
  }
  qvTempFile file(program);
  std::string out = qv_run_output({"lua5.1", file.path}, status);
  std::vector<std::string> results;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    // Output that breaks off ends the loop early; the caller then sees too few results.
    if (nl == std::string::npos) break;
    size_t len = std::stoul(out.substr(pos, nl - pos));
    results.push_back(out.substr(nl + 1, len));
    // Skips the length line, the result and its closing line feed. For "3\nabc\n" nl is 1, the
    // result starts at 2, and the next position is 1 + 1 + 3 + 1 = 6.
    pos = nl + 1 + len + 1;
  }
  return results;
}

TEST(FormatStrLua, GeneratedDirectivesAgree) {
  if (!qv_have_program("lua5.1")) GTEST_SKIP() << "lua5.1 not installed";
  CorpusGenerator gen(19);
  std::vector<FormatCase> cases;
  for (int i = 0; i < 3000; i++) cases.push_back(gen.next());
  int status = 0;
  std::vector<std::string> want = lua_results(cases, &status);
  ASSERT_EQ(status, 0);
  // The loop below pairs want[i] with cases[i], so a missing result would shift the comparison or
  // read past the end.
  ASSERT_EQ(want.size(), cases.size());

  qvCommandCall cc;
  cc.add_table(lib_string_commands);
  int failures = 0;
  // Ten differences are enough to see a pattern; more would only flood the output.
  for (size_t i = 0; i < cases.size() && failures < 10; i++) {
    // The format itself is the first argument. The number of arguments differs from case to case,
    // so they are passed as a vector.
    std::vector<qvCallValue> args{qvCallValue(cases[i].format)};
    args.insert(args.end(), cases[i].args.begin(), cases[i].args.end());
    qvCallResult r = cc.call_values("FormatStr", args);
    ASSERT_EQ(r.code, 0) << cases[i].format;
    if (r.str(0) != want[i]) {
      ADD_FAILURE() << cases[i].format << ": \"" << r.str(0) << "\" but lua \"" << want[i] << "\"";
      failures++;
    }
  }
}

TEST(FormatStrLua, IntegerDirectivesAgreeWithPrintf) {
  if (!qv_have_program("printf")) GTEST_SKIP() << "printf not installed";
  CorpusGenerator gen(7);
  qvCommandCall cc;
  cc.add_table(lib_string_commands);
  static const char conversions[] = "diouxX";
  // Each round starts a process of its own, so there are far fewer cases than in the lua test,
  // which runs all of its cases in one.
  for (int i = 0; i < 200; i++) {
    char conv = conversions[gen.pick(6)];
    // printf(1) takes "#" only where C defines it.
    std::string directive = gen.directive(conv, conv == 'o' || conv == 'x' || conv == 'X');
    // printf(1) refuses a fraction for an integer directive and would exit with an error, so the
    // value is cut to a whole number first.
    double v = (conv == 'd' || conv == 'i') ? std::trunc(gen.int_arg()) : gen.unsigned_arg();
    int status = 0;
    std::string want = qv_run_output({"printf", directive, number_text(v)}, &status);
    ASSERT_EQ(status, 0) << directive;
    EXPECT_EQ(cc.call("FormatStr", directive, v).str(0), want) << directive << " " << v;
  }
}

}  // namespace
