// FormatStr: directives and their argument readers, the long-string and
// quoting rules, and the malformed directives.
#include <gtest/gtest.h>

#include <string>

#include "libs/math/format_str.h"
#include "libs/string/lib_string.h"
#include "quorvanta/error_codes.h"
#include "support/command_call.h"

namespace {

// The variadic helper passes its arguments on unchanged, so numbers, strings, nil and tables reach
// "FormatStr" in the kind the test wrote, and tests can also leave arguments out.
struct FormatFixture : ::testing::Test {
  qvCommandCall cc;
  void SetUp() override { cc.add_table(lib_string_commands); }

  template <class... A>
  qvCallResult format(A&&... args) {
    return cc.call("FormatStr", std::forward<A>(args)...);
  }
};

// Numbers outside the range are treated in two ways: unsigned conversions wrap modulo 2^32, so -1
// prints as 4294967295, while signed ones stop at the nearest 32-bit limit. A nil reads as 0 or as
// empty text, and arguments that no directive uses are ignored.
TEST_F(FormatFixture, FormatsEachConversion) {
  EXPECT_EQ(format("%d-%05.2f|%x", 3.9, 2.5, 255).str(0), "3-02.50|ff");
  EXPECT_EQ(format("%5s|%-5s|", "ab", "cd").str(0), "   ab|cd   |");
  EXPECT_EQ(format("%u", -1).str(0), "4294967295");
  EXPECT_EQ(format("%x", 4294967296.0 + 17).str(0), "11");  // modulo 2^32
  EXPECT_EQ(format("%i|%+d|% d", -7.9, 5, 5).str(0), "-7|+5| 5");
  EXPECT_EQ(format("%d", 1e12).str(0), "2147483647");  // saturates
  EXPECT_EQ(format("%d", -1e12).str(0), "-2147483648");
  EXPECT_EQ(format("%o|%#X|%#o", 8, 255, 8).str(0), "10|0XFF|010");
  EXPECT_EQ(format("%e|%G|%g", 12345.678, 0.0001, 1e20).str(0), "1.234568e+04|0.0001|1e+20");
  EXPECT_EQ(format("%c%c", 72, 105).str(0), "Hi");
  EXPECT_EQ(format("%c|", 0).str(0), std::string("\0|", 2));  // the zero byte is kept
  EXPECT_EQ(format("100%% of %s", 5).str(0), "100% of 5");    // numbers as their text
  EXPECT_EQ(format("[%s]", nil).str(0), "[]");
  EXPECT_EQ(format("%d", nil).str(0), "0");
  EXPECT_EQ(format("plain").str(0), "plain");
  EXPECT_EQ(format(std::string("a\0b%d", 5), 1).str(0), std::string("a\0b1", 4));
  EXPECT_EQ(format("%d %s", 1, "x", "unused").str(0), "1 x");
}

TEST_F(FormatFixture, LongStringsIgnoreTheWidthUnlessAPrecisionIsGiven) {
  std::string s(200, 'z');
  // The zero byte sits in the middle so that a copy which stops at it, as C string functions do,
  // would come out too short.
  s[150] = '\0';
  EXPECT_EQ(format("%.3s", s).str(0), "zzz");
  EXPECT_EQ(format("%5s", s).str(0), s);  // whole, zero byte included
  EXPECT_EQ(format("%s", s).str(0), s);
  std::string short99(99, 'y');
  // At 99 characters the string is just below the 100 from which lua5.1 passes strings on whole.
  EXPECT_EQ(format("%s", short99).str(0), short99);
}

TEST_F(FormatFixture, QuotesStrings) {
  EXPECT_EQ(format("%q", "a\"b").str(0), "\"a\\\"b\"");
  // The five input bytes become 12. The backslash is doubled, the line feed gets a backslash
  // before it, the zero byte becomes "\000", and the carriage return stays as it is.
  EXPECT_EQ(format("%q", std::string("x\\\n\0\r", 5)).str(0), std::string("\"x\\\\\\\n\\000\r\"", 12));
  // The width of 10 has no effect on %q; otherwise the two quotes would be padded.
  EXPECT_EQ(format("%10q", "").str(0), "\"\"");
}

TEST_F(FormatFixture, RejectsMalformedDirectives) {
  // In order: a width of three digits, an unknown conversion, a lone "%" at the end, a precision
  // of three digits, too many flags, and two directives that do not end in a valid conversion.
  const char* const bad[] = {"%100d", "%y", "100%", "%.100f", "%-+ #0-+ #0-+ #0-+ #0d", "%5.", "%l"};
  for (const char* f : bad) EXPECT_EQ(format(f, 1).code, ERR_WRONGUSAGE) << f;
  // The length of 3 brings the zero byte into the format, where it stands in the place of a
  // conversion and must not be taken for the end of the text.
  EXPECT_EQ(format(std::string("%\0d", 3), 1).code, ERR_WRONGUSAGE);
  // 18 characters of flags, width and precision still pass.
  EXPECT_EQ(format("%-+ #0-+ #0-+ #12.3f", 1).code, 0);
}

TEST_F(FormatFixture, ChecksTheArguments) {
  // A missing argument reports the kind the directive wanted, even though an explicit nil is
  // accepted for both %s and %d.
  EXPECT_EQ(format("%s").code, ERR_STREXPECTED);
  EXPECT_EQ(format("%d").code, ERR_NUMEXPECTED);
  qvCallResult r = format("%d %d", 1, "x");
  EXPECT_EQ(r.code, ERR_NUMEXPECTED);
  // The position counts from 1 and includes the format, so the second value is argument 3.
  EXPECT_EQ(r.error_arg, 3);
  EXPECT_EQ(format("%s", qvCallTable{}).code, ERR_STREXPECTED);
  EXPECT_EQ(cc.call("FormatStr").code, ERR_MISSINGPARAMTR);
}

TEST(FormatCore, ParsesTheDirectiveGrammar) {
  const char text[] = "%-08.3f rest";
  qvFormatDirective d;
  // The parser gets a start and an end pointer and stops after the conversion character. The text
  // " rest" is therefore not part of the 7 characters it reports.
  ASSERT_EQ(math_format_parse(text, text + sizeof text - 1, &d), 0);
  EXPECT_STREQ(d.text, "%-08.3f");
  EXPECT_EQ(d.length, 7u);
  EXPECT_EQ(d.kind, STRLIB_FORMAT_DOUBLE);
  EXPECT_TRUE(d.has_precision);
  const char end[] = "%5";
  // The end pointer excludes the terminating zero, so the directive runs out of text before a
  // conversion appears.
  EXPECT_EQ(math_format_parse(end, end + 2, &d), ERR_WRONGUSAGE);
}

}  // namespace
