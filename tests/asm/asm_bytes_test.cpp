// Hand-computed bytes: whole chunks, one instruction word of each format and
// form, the NEWTABLE size byte, and the escape hatches.
#include "asm/qvasm.h"
#include "asm_test_util.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// One assembler text and the complete chunk it must yield. The expectation is a std::string rather
// than a char pointer because most cases build it by joining kHeader and kZeroCounts to their own
// bytes.
struct ChunkCase {
  const char* name;
  const char* text;
  // Spacing is free: the groups follow the fields, such as 8 digits for a 4-byte word, and the
  // test normalises them before comparing.
  std::string hex;  // the whole chunk
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChunkCase. Without it, a failing parameter would be printed as a raw byte dump.
void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

// The default 21-byte header as hex text. Cases that change a header field other than through this
// default spell out all 21 bytes themselves, and the escape tests below rely on the function
// record starting at offset 21.
const std::string kHeader = asm_test_header_hex();
// An empty function record's fields from the line-info count to the
// nested-function count: five zero counts.
const std::string kZeroCounts = " 00000000 00000000 00000000 00000000 00000000";

class WholeChunk : public ::testing::TestWithParam<ChunkCase> {};

// Both sides end as text from asm_test_to_hex, so uneven spacing in the table does not matter and
// a mismatch shows up as readable hex.
TEST_P(WholeChunk, MatchesHandComputedBytes) {
  const ChunkCase& c = GetParam();
  EXPECT_EQ(asm_test_to_hex(qvasm_bytes(c.text)), asm_test_to_hex(asm_test_hex(c.hex)));
}

// Strings are written with a length that counts their closing zero: "a\0b" is 04000000 61 00 62
// 00. In Constants, the two .const lines take indexes 0 and 1, so 1.5 is added as index 2 and its
// LOADK word is 2 << 6 | 1 = 0x81. In Nested, the inner function's record comes before the outer
// one's code, and each capture adds a word after CLOSURE, which makes 4 words in all; capturing r3
// also raises the outer stack size to 4.
INSTANTIATE_TEST_SUITE_P(
    Asm, WholeChunk,
    ::testing::Values(
        ChunkCase{"Minimal", "RETURN r0 1",
                  kHeader + " 00000000 00000000 00 00 00 01" + kZeroCounts + " 01000000 22800000"},
        ChunkCase{"Constants", ".const nil\n.const \"a\\0b\"\nLOADK r0 k1.5\nLOADK r0 k\"a\\0b\"\nRETURN r0 1",
                  kHeader + " 00000000 00000000 00 00 00 01 00000000 00000000 00000000"
                            " 03000000 00 04 04000000 61 00 62 00 03 000000000000f83f"
                            " 00000000 03000000 81000000 41000000 22800000"},
        ChunkCase{"FunctionFields",
                  ".linedefined -1\n.params 2\n.vararg 1\n.upvalues 1\n.upvalnames \"up\"\n"
                  ".local \"x\" 0 done\n.local none -1 1\n.line 7\nMOVE r0 r1\n.line 9\ndone: RETURN r0 1",
                  kHeader + " 00000000 ffffffff 01 02 01 03 02000000 07000000 09000000"
                            " 02000000 02000000 78 00 00000000 01000000 00000000 ffffffff 01000000"
                            " 01000000 03000000 75 70 00 00000000 00000000"
                            " 02000000 00800000 22800000"},
        ChunkCase{"Nested",
                  ".source \"@main\"\nCLOSURE r0 inner capture(r3, u0)\nRETURN r0 1\n"
                  ".function inner\n  .upvalues 2\n  GETUPVAL r0 u1\n  RETURN r0 2\n.end",
                  kHeader +
                      " 06000000 40 6d 61 69 6e 00 00000000 01 00 00 04 00000000 00000000 00000000 00000000"
                      " 01000000"
                      "   00000000 00000000 02 00 00 01" +
                      kZeroCounts +
                      " 02000000 04800000 22000100"
                      " 04000000 29000000 00800100 04000000 22800000"},
        ChunkCase{"BigEndian", ".header order=big\n.const 1.5\nLOADK r0 k#0\nRETURN r0 1",
                  "1b 51 56 42 00 04 04 04 06 08 09 09 08 41 7d f5 e7 68 93 09 b6"
                  " 00000000 00000000 00 00 00 01 00000000 00000000 00000000"
                  " 00000001 03 3ff8000000000000 00000000 00000002 00000001 00008022"},
        ChunkCase{"EightByteLengths", ".header len=8\n.source \"@t\"\n.const \"x\"\nLOADK r0 k#0\nRETURN r0 1",
                  "1b 51 56 42 01 04 08 04 06 08 09 09 08 b6 09 93 68 e7 f5 7d 41"
                  " 0300000000000000 40 74 00 00000000 00 00 00 01 00000000 00000000 00000000"
                  " 01000000 04 0200000000000000 78 00 00000000 02000000 01000000 22800000"},
        ChunkCase{
            "HeaderOverrides",
            ".signature \"\\x1bQVC\"\n.header order=7 int=5 len=5 inst=2 op=7 a=1 b=2 c=3 num=4 test=31415926.25\n"
            ".source \"s\"\nRETURN r0 1",
            // order 7 is big-endian; len=5 changes the byte only, lengths stay 4 bytes
            "1b 51 56 43 07 05 05 02 07 01 02 03 04 41 7d f5 e7 64 00 00 00"
            " 00000002 73 00 00000000 00 00 00 01" +
                kZeroCounts + " 00000001 00008022"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- one instruction word of each format and special form ----------------

struct WordCase {
  const char* text;
  // Index into the main function's code. It is 0 except where one source line emits several words,
  // as CLOSURE with captures does.
  size_t pc;
  // The instruction as a number, not as file bytes: RETURN r0 1 is 0x00008022 here and 22800000 in
  // a little-endian chunk.
  uint32_t word;
};

void PrintTo(const WordCase& c, std::ostream* os) { *os << c.text; }

class InstructionWord : public ::testing::TestWithParam<WordCase> {};

// Only the main function's code is examined, so cases with a nested .function still index the
// outer words. The bounds assertion stops the test before the lookup if too few words were
// emitted.
TEST_P(InstructionWord, EncodesFields) {
  const WordCase& c = GetParam();
  const auto code = asm_test_main(qvasm_bytes(c.text)).code;
  ASSERT_LT(c.pc, code.size()) << c.text;
  EXPECT_EQ(code[c.pc], c.word) << c.text;
}

// The opcode fills bits 0-5, C bits 6-14, B bits 15-23 and A bits 24-31; Bx spans B and C. So ADD
// r1 r2 k"x" is 1 << 24 | 2 << 15 | 250 << 6 | 11 = 0x01013E8B. Offsets count from the next
// instruction, which makes a jump to itself -1, and are stored with a bias: 8388607 for JMP,
// 131071 for FORLOOP and TFORPREP. JMP therefore reaches from -8388607 (stored 0) to 8388608
// (stored 0xFFFFFF), and .gosub sets bit 31. SETLIST stores base + count - 1, here 32 + 3 - 1 =
// 34.
INSTANTIATE_TEST_SUITE_P(
    Asm, InstructionWord,
    ::testing::Values(
        // ABC with registers, RK constants (250 + index) and numbers
        WordCase{"MOVE r1 r2", 0, 0x01010000}, WordCase{"MOVE r1, r2, 5", 0, 0x01010140},
        WordCase{"ADD r1 r2 k\"x\"", 0, 0x01013E8B}, WordCase{"SUB r0 k-2 k-2", 0, 0x007D3E8C},
        WordCase{"EQ 1 r0 k#0", 0, 0x01003E9C}, WordCase{"TEST r1 r2 1", 0, 0x0101005F},
        WordCase{"CALL r0 2 1", 0, 0x00010060}, WordCase{"GETUPVAL r0 u3", 0, 0x00018004},
        WordCase{"ADD r0 r1 511", 0, 0x0000FFCB}, WordCase{"tforloop r0 2", 0, 0x000000A4},
        // ABx: constants by literal and by index, and a raw Bx
        WordCase{"LOADK r3 k1.5", 0, 0x03000001}, WordCase{"LOADK r0 k#300", 0, 0x00004B01},
        WordCase{"GETGLOBAL r1 k\"print\"", 0, 0x01000005}, WordCase{"CLOSURE r0 5", 0, 0x00000169},
        // J: offsets, labels both ways, Gosub bits
        WordCase{"JMP 0", 0, 0x1FFFFFDB}, WordCase{"JMP -1", 0, 0x1FFFFF9B}, WordCase{"JMP.gosub 0", 0, 0x9FFFFFDB},
        WordCase{"here: JMP here", 0, 0x1FFFFF9B},
        WordCase{"JMP ahead\nRETURN r0 1\nahead: RETURN r0 1", 0, 0x1FFFFFDB + (1u << 6)},
        WordCase{"JMP 8388608", 0, 0x3FFFFFDB}, WordCase{"JMP -8388607", 0, 0x0000001B},
        // AsBx with labels
        WordCase{"top: FORLOOP r0 top", 0, 0x007FFFA3}, WordCase{"TFORPREP r2 end\nend:", 0, 0x027FFFE5},
        // special forms
        WordCase{"RETURN r0 1", 0, 0x00008022}, WordCase{"RETURN.gosub", 0, 0x00000062},
        WordCase{"NEWTABLE r0 array=100 hash=3", 0, 0x0013808A}, WordCase{"NEWTABLE r0 39 2", 0, 0x0013808A},
        WordCase{"NEWTABLE r0 array=8 hash=0", 0, 0x0006000A}, WordCase{"NEWTABLE r0 hash=1", 0, 0x0000004A},
        WordCase{"SETLIST r1 base=32 count=3", 0, 0x010008A6}, WordCase{"SETLISTO r1 base=64", 0, 0x01001027},
        WordCase{"SETLIST r1 34", 0, 0x010008A6},
        WordCase{"CLOSURE r1 f capture(r2, u1)\n.function f\n.end", 0, 0x01000029},
        WordCase{"CLOSURE r1 f capture(r2, u1)\n.function f\n.end", 1, 0x00010000},
        WordCase{"CLOSURE r1 f capture(r2, u1)\n.function f\n.end", 2, 0x00008004},
        WordCase{".function a\n.end\n.function b\n.end\nCLOSURE r0 b", 0, 0x00000069},
        // escape hatches
        WordCase{".raw 63 1 2 3", 0, 0x010100FF}, WordCase{".word 0xDEADBEEF", 0, 0xDEADBEEF},
        WordCase{".word -1", 0, 0xFFFFFFFF}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The low 3 bits hold a mantissa and the rest an exponent, decoding to mantissa << exponent. While
// n is 8 or more it is halved, rounding up: 100 goes 50, 25, 13, 7 in four steps, giving 4 << 3 |
// 7 = 39, which decodes to 7 << 4 = 112. Rounding up is what keeps the decoded size from falling
// below n.
TEST(AsmSizeByte, MatchesTheHalvingRule) {
  // n -> byte, and the byte decodes to at least n
  const struct {
    uint64_t n;
    uint32_t byte;
  } cases[] = {{0, 0},   {1, 1},    {7, 7},     {8, 12},          {9, 13}, {15, 20},
               {16, 20}, {100, 39}, {1000, 68}, {UINT64_MAX, 500}};  // (n + 1) >> 1 must not wrap to 0 at the top
  for (const auto& c : cases) {
    EXPECT_EQ(qvasm_int_to_size_byte(c.n), c.byte) << c.n;
    const uint32_t b = c.byte;
    // The largest case has exponent 500 >> 3 = 62, and 4 << 62 is 2^64, which wraps to 0 in 64
    // bits. Its lower bound cannot be checked this way, so only the byte itself is compared.
    if ((b >> 3) < 40) {
      EXPECT_GE(uint64_t(b & 7) << (b >> 3), c.n);
    }
  }
}

// ---- defaults -----------------------------------------------------------------

TEST(AsmDefaults, StackSizeUpvaluesAndLineInfo) {
  // Without a directive the stack size is the highest register used plus one (r7 gives 8), but at
  // least the parameter count, plus one for .vararg. The upvalue count follows the highest index
  // in the same way, so u4 gives 5. Explicit .maxstack and .upvalues values are taken as written.
  struct {
    const char* text;
    uint8_t maxstack, upvalues;
    // Number of line entries: none without a .line directive, one per instruction with it. An
    // explicit .lineinfo list keeps its own length, so three entries may accompany two
    // instructions.
    size_t nlines;
  } cases[] = {
      {"RETURN r0 1", 1, 0, 0},
      {"MOVE r7 r2\nRETURN r0 1", 8, 0, 0},
      {".params 3\nRETURN r0 1", 3, 0, 0},
      {".params 3\n.vararg 1\nRETURN r0 1", 4, 0, 0},
      {".maxstack 250\nRETURN r0 1", 250, 0, 0},
      {"GETUPVAL r0 u4\nRETURN r0 1", 1, 5, 0},
      {".upvalues 2\nRETURN r0 1", 1, 2, 0},
      {"RETURN.gosub", 0, 0, 0},
      {".line 3\nMOVE r0 r0\nRETURN r0 1", 1, 0, 2},
      {".line 3\nMOVE r0 r0\n.lineinfo none\nRETURN r0 1", 1, 0, 0},
      {"MOVE r0 r0\n.lineinfo 1 2 3\nRETURN r0 1", 1, 0, 3},
  };
  for (const auto& c : cases) {
    const auto f = asm_test_main(qvasm_bytes(c.text));
    EXPECT_EQ(f.maxstack, c.maxstack) << c.text;
    EXPECT_EQ(f.upvalues, c.upvalues) << c.text;
    EXPECT_EQ(f.lines.size(), c.nlines) << c.text;
  }
}

// The line set by .line stays in force until the next one and is stored even when negative.
// CLOSURE emits three words here, itself and one for each capture, so -2 appears three times.
TEST(AsmDefaults, LineInfoFollowsLineDirectivesAndCaptures) {
  const auto f =
      asm_test_main(qvasm_bytes(".line 5\nMOVE r0 r0\n.line -2\nCLOSURE r0 g capture(r0, u0)\n"
                                ".line 9\nRETURN r0 1\n.function g\n.end"));
  EXPECT_EQ(f.lines, (std::vector<int32_t>{5, -2, -2, -2, 9}));
}

// Numbers are matched by bit pattern: -0 differs from 0 in its sign bit and gets its own entry,
// while kbits with all bits zero reuses the entry of k0.
TEST(AsmDefaults, ConstantsAreSharedOnlyWhenIdentical) {
  // -0 and 0, "a" and "a\0", nil and "" stay apart; equal literals share
  const auto f =
      asm_test_main(qvasm_bytes("LOADK r0 k0\nLOADK r0 k-0\nLOADK r0 k0\nLOADK r0 k\"a\"\n"
                                "LOADK r0 k\"a\\0\"\nLOADK r0 k\"a\"\nLOADK r0 knil\nLOADK r0 k\"\"\n"
                                "LOADK r0 knil\nLOADK r0 kbits(0x0000000000000000)"));
  EXPECT_EQ(f.nconsts, 6u);
  const uint32_t bx[] = {0, 1, 0, 2, 3, 2, 4, 5, 4, 0};
  // Shifting out the 6 opcode bits leaves the constant index only because every load targets r0;
  // another register would show up in the bits above it.
  for (size_t i = 0; i < 10; i++) EXPECT_EQ(f.code[i] >> 6, bx[i]) << i;
}

// ---- escape hatches -------------------------------------------------------------

TEST(AsmEscapes, CountOverridesAndLyingStrings) {
  // The function fields before the counts: source length 0, line defined 0, then upvalues,
  // parameters, vararg flag and a stack size of 1.
  const std::string body = " 00000000 00000000 00 00 00 01";
  struct {
    const char* text;
    // The claimed numbers change while the data stays as it was: code=100 writes 64000000 yet is
    // followed by a single word. Likewise str(1000, "ab") writes length 1000 and just the two
    // bytes, without a closing zero, and badtype writes its tag with no payload.
    std::string hex;
  } cases[] = {
      {".count code=100\nRETURN r0 1", kHeader + body + kZeroCounts + " 64000000 22800000"},
      {".count lineinfo=-1 consts=0x7fffffff\n.const nil\nRETURN r0 1",
       kHeader + body + " ffffffff 00000000 00000000 ffffff7f 00 00000000 01000000 22800000"},
      {".const str(1000, \"ab\")\nRETURN r0 1",
       kHeader + body + " 00000000 00000000 00000000 01000000 04 e8030000 61 62 00000000 01000000 22800000"},
      {".const badtype 7\nRETURN r0 1",
       kHeader + body + " 00000000 00000000 00000000 01000000 07 00000000 01000000 22800000"},
      {".upvalues 2\n.upvalnames \"a\"\nRETURN r0 1",
       kHeader + " 00000000 00000000 02 00 00 01 00000000 00000000 01000000 02000000 61 00"
                 " 00000000 00000000 01000000 22800000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(asm_test_to_hex(qvasm_bytes(c.text)), asm_test_to_hex(asm_test_hex(c.hex))) << c.text;
}

TEST(AsmEscapes, EightByteLengthAboveFourGigabytes) {
  // str() gives the length separately from the text, so a 4 GiB claim needs no such string in
  // memory.
  const auto bytes = qvasm_bytes(".header len=8\n.source str(0x100000000, \"\")");
  // source length field straight after the header
  EXPECT_EQ(asm_test_to_hex({bytes.begin() + 21, bytes.begin() + 29}), "00 00 00 00 01 00 00 00");
  // The same source with the default 4-byte lengths has to fail with a message instead of cutting
  // 2^32 down to 0.
  std::string error;
  std::vector<uint8_t> out;
  EXPECT_NE(qvasm_assemble(".source str(0x100000000, \"\")", out, &error), 0);
  EXPECT_EQ(error, "line 1: function main: string length 4294967296 does not fit 4 bytes");
}

// Negative offsets count from the end of the chunk as it stands when the directive runs, so the
// order of directives changes the result.
TEST(AsmEscapes, PatchesAppendsAndTruncationApplyInOrder) {
  const auto base = qvasm_bytes("RETURN r0 1");
  const size_t n = base.size();
  struct {
    const char* post;
    // Built from a copy of the assembled base, so these cases depend only on the edit and not on
    // the chunk layout. The lambdas are called on the spot and leave base unchanged for the next
    // case.
    std::vector<uint8_t> expect;
  } cases[] = {
      {".patch 0 0x41 \"BC\"",
       [&] {
         auto b = base;
         b[0] = 'A';
         b[1] = 'B';
         b[2] = 'C';
         return b;
       }()},
      {".patch -1 0xFF",
       [&] {
         auto b = base;
         b[n - 1] = 0xFF;
         return b;
       }()},
      {".truncate 21", std::vector<uint8_t>(base.begin(), base.begin() + 21)},
      {".truncate -4", std::vector<uint8_t>(base.begin(), base.end() - 4)},
      {".truncate 0", {}},
      {".append 1 2 \"z\"",
       [&] {
         auto b = base;
         b.insert(b.end(), {1, 2, 'z'});
         return b;
       }()},
      // append, then patch the appended byte, then cut one byte
      {".append 1 2\n.patch -1 9\n.truncate -1",
       [&] {
         // After the append the chunk ends in 1 2; the patch at -1 turns the 2 into 9 and the
         // truncation drops that 9, so only the 1 remains.
         auto b = base;
         b.push_back(1);
         return b;
       }()},
      {".truncate -1\n.append 7",
       [&] {
         // The cut removes the last byte and the append puts 7 in its place, so the length is
         // again that of base.
         auto b = base;
         b.back() = 7;
         return b;
       }()},
  };
  // The prefix must be the same program that base was assembled from, or the expected bytes would
  // no longer match.
  for (const auto& c : cases)
    EXPECT_EQ(asm_test_to_hex(qvasm_bytes(std::string("RETURN r0 1\n") + c.post)), asm_test_to_hex(c.expect)) << c.post;
}

TEST(AsmEscapes, StringEscapes) {
  const auto bytes = qvasm_bytes(".source \"\\n\\r\\t\\a\\b\\f\\v\\\\\\\"\\'\\x7F\\xfe\\0\\65\\255x;\"");
  // Decimal escapes give byte values: \65 is 'A' and \255 is 0xFF, where the following x is plain
  // text. The zero bytes are added as one-character strings because a zero inside a C literal
  // would end its conversion to std::string; the last one is the terminator the assembler appends.
  const std::string want = "\n\r\t\a\b\f\v\\\"'\x7F\xFE" + std::string(1, '\0') + "A\xFFx;" + std::string(1, '\0');
  // Offset 21 is the low byte of the little-endian source length. The text has 18 bytes with its
  // terminator, so that one byte holds the whole value, and the characters start after the 4-byte
  // field, at 25.
  ASSERT_EQ(bytes[21], want.size());
  EXPECT_EQ(std::string(bytes.begin() + 25, bytes.begin() + 25 + want.size()), want);
}

}  // namespace
