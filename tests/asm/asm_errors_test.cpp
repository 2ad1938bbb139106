// Bad assembly text: every error names its line, leaves no output, and the
// throwing wrapper used by test tables reports the same message.
#include "asm/qvasm.h"

#include <gtest/gtest.h>

#include <ostream>

#include <stdexcept>
#include <string>

namespace {

// Feeds malformed assembly text to qvasm_assemble and checks what comes back: the code
// QVASM_ERR_SYNTAX, the exact message and an emptied output vector. A table of text and message
// pairs drives one parameterized test, so covering another error takes one more row. Two plain
// tests stand outside the table. One checks that qvasm_bytes turns the same failure into an
// exception, the other that layout and comments in valid text leave the assembled bytes unchanged.
struct ErrorCase {
  // May hold several source lines; the newlines in it decide which line number the message has to
  // give.
  const char* text;
  // Compared in full, so it includes the line prefix but not the "qvasm: " that the throwing
  // wrapper puts in front.
  const char* message;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; without
// it a failing case would show up as the raw bytes of two pointers.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.text; }

class AsmError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(AsmError, NamesTheLine) {
  const ErrorCase& c = GetParam();
  // Starts with three bytes in it, because the emptiness check below would prove nothing about a
  // vector that was empty all along.
  std::vector<uint8_t> out{1, 2, 3};
  std::string error;
  // EXPECT rather than ASSERT, so a wrong code still lets the message and the output be compared
  // in the same run.
  EXPECT_EQ(qvasm_assemble(c.text, out, &error), QVASM_ERR_SYNTAX) << c.text;
  EXPECT_EQ(error, c.message) << c.text;
  EXPECT_TRUE(out.empty());
}

// The last group depends on sizes known after layout. One RETURN gives 61 bytes: 21 of header, 36
// of otherwise empty function record and 4 of code. A negative .patch offset counts from the end,
// so -62 falls just before the first byte; .patch 60 1 2 starts inside, but its second byte would
// land on 61. Register 255 needs a stack of 256 and u300 needs 301 upvalues, both too big for a
// byte. Cases are named by position because the texts hold characters a test name may not contain,
// so inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Asm, AsmError,
    ::testing::Values(
        // lexical
        ErrorCase{".const \"abc", "line 1: unterminated string"},
        ErrorCase{"RETURN r0 1\n.const \"\\q\"", "line 2: unknown escape \\q"},
        ErrorCase{".const \"\\256\"", "line 1: escape \\256 is above 255"},
        ErrorCase{".const \"\\x4\"", "line 1: \\x needs two hex digits"},
        ErrorCase{".const \"ab\"c", "line 1: text after the closing quote"},
        ErrorCase{"MOVE r0 r1 )", "line 1: unbalanced ')'"},
        ErrorCase{"CLOSURE r0 f capture(r1", "line 1: missing ')'"},
        ErrorCase{"CLOSURE r0 f capture(r1 ; r2)", "line 1: ';' inside parentheses"},
        // statements and directives
        ErrorCase{"\n\nFOO r0", "line 3: unknown mnemonic 'FOO'"},
        ErrorCase{".bogus 1", "line 1: unknown directive '.bogus'"},
        ErrorCase{"MOVE.gosub r0 r1", "line 1: unknown form 'MOVE.gosub'"},
        ErrorCase{"RETURN.gosub r0", "line 1: RETURN.gosub takes no operands"},
        ErrorCase{"MOVE r0", "line 1: MOVE needs operand 2 (B)"},
        ErrorCase{"MOVE r0 r1 r2 r3", "line 1: too many operands for MOVE"},
        ErrorCase{"MOVE r256 r0", "line 1: 'r256' does not fit field A (0..255)"},
        ErrorCase{"ADD r0 r1 k#262", "line 1: 'k#262' does not fit field C (0..511)"},
        ErrorCase{"LOADK r0 k#262144", "line 1: bad constant index 'k#262144'"},
        ErrorCase{"MOVE r0 -1", "line 1: '-1' does not fit field B (0..511)"},
        ErrorCase{"MOVE r0 x1", "line 1: operand expected, got 'x1'"},
        ErrorCase{"LOADK r0 kfoo", "line 1: bad number 'foo'"},
        ErrorCase{"LOADK r0 k", "line 1: constant expected after 'k'"},
        ErrorCase{"JMP 8388609", "line 1: jump offset 8388609 does not fit field J"},
        ErrorCase{"FORLOOP r0 131073", "line 1: jump offset 131073 does not fit field sBx"},
        ErrorCase{"JMP 1.5", "line 1: label expected, got '1.5'"},
        ErrorCase{"RETURN r0 1\nJMP nowhere\nRETURN r0 1", "line 2: unknown label 'nowhere'"},
        ErrorCase{".local \"x\" 0 gone", "line 1: unknown label 'gone'"},
        ErrorCase{"a:\nRETURN r0 1\na:", "line 3: label 'a' already defined on line 1"},
        ErrorCase{"1a: RETURN r0 1", "line 1: bad label name '1a'"},
        ErrorCase{"CLOSURE r0 g", "line 1: unknown function 'g'"},
        ErrorCase{"CLOSURE r0 g capture(k1)\n.function g\n.end", "line 1: capture() takes rN and uN, got 'k1'"},
        ErrorCase{"CLOSURE r0 g capture(r1)x\n.function g\n.end", "line 1: bad capture list 'capture(r1)x'"},
        ErrorCase{"CLOSURE r0 g capture(r1) capture(r2)\n.function g\n.end", "line 1: more than one capture list"},
        ErrorCase{"NEWTABLE r0 12 array=3", "line 1: field B given twice"},
        ErrorCase{"NEWTABLE r0 size=3", "line 1: unexpected keyword 'size' for NEWTABLE"},
        ErrorCase{"SETLIST r0 base=3", "line 1: base=3 is not a multiple of 32"},
        ErrorCase{"SETLIST r0 base=0 count=33", "line 1: count=33 is outside 1..32"},
        ErrorCase{"SETLIST r0 base=0 count=0", "line 1: count=0 is outside 1..32"},
        ErrorCase{"SETLIST r0 4 count=2", "line 1: field Bx given twice"},
        ErrorCase{"SETLIST r0 base=-32", "line 1: base= needs a non-negative integer"},
        // function blocks
        ErrorCase{".function f\nRETURN r0 1", "line 1: .function f has no .end"},
        ErrorCase{"RETURN r0 1\n.end", "line 2: .end without .function"},
        ErrorCase{".function f\n.end\n.function f\n.end", "line 3: function 'f' already defined on line 1"},
        ErrorCase{".function f\n  JMP out\n.end\nout:", "line 2: unknown label 'out'"},
        ErrorCase{".function f\n.signature \"x\"\n.end", "line 2: .signature is only allowed outside .function blocks"},
        ErrorCase{".function f\n.truncate 1\n.end", "line 2: .truncate is only allowed outside .function blocks"},
        ErrorCase{".function 9\n.end", "line 1: bad function name '9'"},
        // directive operands
        ErrorCase{".upvalues 256", "line 1: value 256 is outside 0..255"},
        ErrorCase{".params", "line 1: .params takes 1 operand(s)"},
        ErrorCase{".linedefined 0x100000000", "line 1: value 0x100000000 is outside -2147483648..4294967295"},
        ErrorCase{".line x", "line 1: integer expected, got 'x'"},
        ErrorCase{".count code", "line 1: key=value expected, got 'code'"},
        ErrorCase{".count size=1", "line 1: unknown count 'size'"},
        ErrorCase{".header foo=1", "line 1: unknown header field 'foo'"},
        ErrorCase{".header order=middle", "line 1: integer expected, got 'middle'"},
        ErrorCase{".header test=pi", "line 1: bad number 'pi'"},
        ErrorCase{".raw 64 0 0 0", "line 1: value 64 is outside 0..63"},
        ErrorCase{".const str(1)", "line 1: str() takes a length and a string"},
        ErrorCase{".const bits(1 2)", "line 1: bits() takes one 64-bit integer"},
        ErrorCase{".source 5", "line 1: string expected"},
        ErrorCase{".append 256", "line 1: value 256 is outside 0..255"},
        // layout and post-processing
        ErrorCase{"RETURN r0 1\nGETUPVAL r0 u300", "line 1: function main: upvalue count 301 does not fit a byte"},
        ErrorCase{".function g\nMOVE r255 r0\n.params 255\n.vararg 1\n.end",
                  "line 1: function g: maximum stack size 256 does not fit a byte"},
        ErrorCase{".patch 100 1\nRETURN r0 1", "line 1: offset 100 lies outside the chunk of 61 bytes"},
        ErrorCase{"RETURN r0 1\n.patch -62 1", "line 2: offset -62 lies outside the chunk of 61 bytes"},
        ErrorCase{"RETURN r0 1\n.patch 60 1 2", "line 2: offset 60 lies outside the chunk of 61 bytes"},
        ErrorCase{"RETURN r0 1\n.truncate 62", "line 2: offset 62 lies outside the chunk of 61 bytes"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(AsmErrors, ThrowingWrapperCarriesTheMessage) {
  try {
    // The bad word sits on the second line, so the wrapper has to pass on the line number as well
    // as the mnemonic.
    qvasm_bytes("RETURN r0 1\nBAD");
    // Reached when nothing was thrown. FAIL returns from the test, so the checks after the try
    // block are skipped.
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "qvasm: line 2: unknown mnemonic 'BAD'");
  }
  std::vector<uint8_t> out;
  // A null error pointer must not change the return code.
  EXPECT_EQ(qvasm_assemble("BAD", out, nullptr), QVASM_ERR_SYNTAX);  // no message wanted
}

TEST(AsmErrors, CommentsBlanksAndCrLfAreIgnored) {
  // One input combines a comment line, a blank line, CR LF endings, indentation, a comma between
  // operands and a trailing comment; equal bytes show that none of them reaches the output.
  EXPECT_EQ(qvasm_bytes("; only a comment\r\n\r\n  RETURN r0, 1 ; trailing\r\n"), qvasm_bytes("RETURN r0 1"));
  // A semicolon inside quotes is string data; had it begun a comment, the string would be
  // unterminated and qvasm_bytes would throw. Sizes are compared because the two constants differ
  // in content but have the same length.
  EXPECT_EQ(qvasm_bytes(".const \";\"\nRETURN r0 1").size(), qvasm_bytes(".const \"x\"\nRETURN r0 1").size());
}

}  // namespace
