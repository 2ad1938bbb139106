// Number <-> string conversions, coercions in place and the saturating
// double-to-integer helpers.
#include <gtest/gtest.h>

#include <locale.h>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "vm/vm_asan.h"
#ifdef QV_ASAN
#include <sanitizer/lsan_interface.h>
#endif

#include "support/run_process.h"
#include "support/temp_dir.h"
#include "vm/vm_convert.h"
#include "vm/vm_string.h"
#include "vm_fixture.h"

namespace {

// One row of the parse table: `value` is compared only in rows where `ok` is true, so the 0 in
// rejected rows is never looked at.
struct ParseCase {
  const char* text;
  bool ok;
  double value;
};

// White space may surround a number but not split it, a prefix needs digits after it, and trailing
// letters reject the whole text. The hexadecimal floats work out as 1 * 2^3 = 8 for "0x1p3" and 1
// + 8/16 = 1.5 for "0x1.8".
const ParseCase parse_cases[] = {
    {"$FF", true, 255},
    {"$ff", true, 255},
    {"0xff", true, 255},
    {"0XFF", true, 255},  // upper-case X: through strtod
    {" 12 ", true, 12},
    {"1e3", true, 1000},
    {"0x10 ", true, 16},
    {"+1", true, 1},
    {"-2.5", true, -2.5},
    {"0x1p3", true, 8},  // hexadecimal floating point
    {"0x1.8", true, 1.5},
    {"\t7\n", true, 7},
    {"0x-1", true, -1},  // strtoll takes the sign after the prefix
    {"$7FFFFFFF", true, 2147483647.0},
    {"0x10z", false, 0},
    {"$", false, 0},
    {"0x", false, 0},
    {"", false, 0},
    {"   ", false, 0},
    {"$1p3", false, 0},  // "$" reads hexadecimal integers only
    {"12abc", false, 0},
    {"1 2", false, 0},
    {"abc", false, 0},
};

TEST(VmConvert, StringToNumber) {
  for (const ParseCase& c : parse_cases) {
    // No row expects this value, so a conversion that reports success without storing a result
    // fails the comparison below.
    double n = -12345;
    int ok = vm_string_to_number(c.text, &n);
    EXPECT_EQ(ok != 0, c.ok) << '"' << c.text << '"';
    if (c.ok && ok) {
      EXPECT_EQ(n, c.value) << '"' << c.text << '"';
    }
  }
}

// NaN compares unequal even to itself, so it can't be a row of the table, whose values are checked
// with EXPECT_EQ.
TEST(VmConvert, StringToNumberSpecialForms) {
  double n = 0;
  ASSERT_TRUE(vm_string_to_number("inf", &n));
  EXPECT_TRUE(std::isinf(n) && n > 0);
  ASSERT_TRUE(vm_string_to_number("-Infinity", &n));
  EXPECT_TRUE(std::isinf(n) && n < 0);
  ASSERT_TRUE(vm_string_to_number("nan", &n));
  EXPECT_TRUE(std::isnan(n));
}

struct FormatCase {
  double value;
  const char* text;
};

// The texts carry at most 14 significant digits, which hides the rounding error of 0.1 + 0.2.
// 123456789012345 has 15 digits, so it takes the exponent form and loses its last digit: the exact
// tie goes to the even 4.
const FormatCase format_cases[] = {
    {0.1 + 0.2, "0.3"},
    {255, "255"},
    {-0.5, "-0.5"},
    {1e15, "1e+15"},
    {123456789012345.0, "1.2345678901234e+14"},
    {2147483648.0, "2147483648"},
    {1.0 / 3.0, "0.33333333333333"},
};

TEST(VmConvert, NumberToText) {
  for (const FormatCase& c : format_cases) {
    char buf[VM_NUMBER_TEXT_SIZE];
    size_t len = vm_number_to_text(c.value, buf);
    EXPECT_EQ(std::string(buf, len), c.text);
  }
}

// Whole numbers take a path of their own: every digit count up to the
// switch to the exponent form, both signs, and the borders of each count,
// against the C library's "%.14g".
TEST(VmConvert, WholeNumbersMatchTheGeneralForm) {
  std::vector<double> values = {0, 1, 9, 10, 99, 100, 101, 999, 1000, 99999999999999.0, 1e14};
  // Each power of ten up to 1e14 is tried with both neighbours, such as 999, 1000 and 1001,
  // because the digit count changes there.
  for (double p = 10; p < 1e15; p *= 10) {
    values.push_back(p - 1);
    values.push_back(p);
    values.push_back(p + 1);
    values.push_back(p * 1.234567);
  }
  for (double v : values) {
    // floor makes the scaled values whole, 1234.567 becoming 1234. Negating 0 gives -0.0, which
    // "%.14g" prints as "-0", so the sign of zero has to match too.
    for (double x : {std::floor(v), -std::floor(v)}) {
      char want[64];
      std::snprintf(want, sizeof want, "%.14g", x);
      char buf[VM_NUMBER_TEXT_SIZE];
      const size_t len = vm_number_to_text(x, buf);
      EXPECT_EQ(std::string(buf, len), want) << x;
      // The returned length leaves out the terminator, which must still be there.
      EXPECT_EQ(buf[len], '\0') << x;
    }
  }
}

// A decimal comma in the process locale must not change what the VM reads
// or writes. The locale is compiled into a temporary directory when the
// machine has no such locale installed; without localedef the test skips.
TEST(VmConvert, IndependentOfProcessLocale) {
  locale_t comma = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
  qvTempDir dir;
  if (comma == nullptr) {
    ASSERT_FALSE(dir.path.empty());
    if (qv_run_process({"localedef", "-i", "de_DE", "-f", "UTF-8", dir.file("de_DE.UTF-8")}).status == 0) {
      // LOCPATH makes the C library look in the temporary directory; it is set only around the
      // second newlocale call.
      setenv("LOCPATH", dir.path.c_str(), 1);
#ifdef QV_ASAN
      __lsan_disable();  // the C library keeps (and never frees) its copy of LOCPATH
#endif
      comma = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
#ifdef QV_ASAN
      __lsan_enable();
#endif
      unsetenv("LOCPATH");
    }
  }
  if (comma == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma could be made";
  }
  // uselocale switches the calling thread only and returns the previous locale, which is put back
  // at the end.
  locale_t old = uselocale(comma);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5");  // the locale really is in force

  double n = 0;
  EXPECT_TRUE(vm_string_to_number("1.5", &n));
  EXPECT_EQ(n, 1.5);
  // A parser that followed the locale would accept this text and stop at the point in "1.5".
  EXPECT_FALSE(vm_string_to_number("1,5", &n));
  EXPECT_TRUE(vm_string_to_number("0x1.8p1", &n));
  EXPECT_EQ(n, 3.0);
  char buf[VM_NUMBER_TEXT_SIZE];
  size_t len = vm_number_to_text(0.25, buf);
  EXPECT_EQ(std::string(buf, len), "0.25");

  // The old locale goes back first, since a locale object must not be freed while a thread still
  // uses it.
  uselocale(old);
  freelocale(comma);
}

TEST(VmConvert, SaturatingIntegers) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double in;
    int32_t i32;
    int64_t i64;
  };
  // Fractions are cut toward zero, NaN gives 0 and values out of range stop at the nearest limit.
  // 2147483648 is one past the 32-bit maximum, so it is clamped there but passes unchanged as 64
  // bits.
  const Case cases[] = {
      {0, 0, 0},
      {-0.0, 0, 0},
      {2.9, 2, 2},
      {-2.9, -2, -2},
      {nan, 0, 0},
      {inf, INT32_MAX, INT64_MAX},
      {-inf, INT32_MIN, INT64_MIN},
      {2147483647.0, INT32_MAX, 2147483647},
      {2147483648.0, INT32_MAX, 2147483648LL},
      {-2147483649.0, INT32_MIN, -2147483649LL},
      {9.3e18, INT32_MAX, INT64_MAX},
      {-9.3e18, INT32_MIN, INT64_MIN},
      {9223372036854775807.0, INT32_MAX, INT64_MAX},  // rounds to 2^63
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vm_double_to_int32(c.in), c.i32) << c.in;
    EXPECT_EQ(vm_double_to_int64(c.in), c.i64) << c.in;
  }
}

using VmCoercion = VmTest;

// The returned pointer tells the outcome: the value itself when it is already a number, `scratch`
// when it was converted, null when it can't be.
TEST_F(VmCoercion, ValueToNumber) {
  qvValue scratch, v;
  vm_val_set_number(&v, 4.5);
  EXPECT_EQ(vm_value_to_number(&v, &scratch), &v);  // numbers pass unchanged

  vm_val_set_nil(&v);
  const qvValue* r = vm_value_to_number(&v, &scratch);
  ASSERT_EQ(r, &scratch);
  EXPECT_EQ(vm_val_number(r), 0);

  vm_val_set_object(&v, vm_new_cstring(L, "$10"));
  r = vm_value_to_number(&v, &scratch);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(vm_val_number(r), 16);

  vm_val_set_object(&v, vm_new_cstring(L, "abc"));
  EXPECT_EQ(vm_value_to_number(&v, &scratch), nullptr);
  // A boolean is refused, not read as 0 or 1.
  vm_val_set_boolean(&v, 1);
  EXPECT_EQ(vm_value_to_number(&v, &scratch), nullptr);
}

TEST_F(VmCoercion, ValueToStringInPlace) {
  qvValue v;
  vm_val_set_number(&v, 0.1 + 0.2);
  ASSERT_TRUE(vm_value_to_string(L, &v));
  ASSERT_EQ(v.tag, VM_TSTRING);
  // This compares object addresses, so it passes only if equal text yields the same string object.
  EXPECT_EQ(vm_val_string(&v), vm_new_cstring(L, "0.3"));

  vm_val_set_nil(&v);
  ASSERT_TRUE(vm_value_to_string(L, &v));
  ASSERT_EQ(v.tag, VM_TSTRING);
  EXPECT_EQ(vm_val_string(&v)->len, 0u);

  qvVmString* s = vm_new_cstring(L, "x");
  vm_val_set_object(&v, s);
  ASSERT_TRUE(vm_value_to_string(L, &v));
  EXPECT_EQ(vm_val_string(&v), s);

  vm_val_set_boolean(&v, 1);
  EXPECT_FALSE(vm_value_to_string(L, &v));
  // A refused conversion must leave the value's type as it was.
  EXPECT_EQ(v.tag, VM_TBOOLEAN);
}

}  // namespace
