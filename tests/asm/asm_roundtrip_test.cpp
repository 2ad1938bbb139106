// Disassembly: the printed text assembles back to the same bytes, in every
// header variant; the text of a small chunk is pinned; chunks that end early
// or lie about their sizes stop with the right code and no crash.
#include "asm/asm_model.h"
#include "asm/qvasm.h"
#include "asm_test_util.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

#include <cstring>

namespace {

// Every mnemonic, operand kind and directive the disassembler has to print.
const char* const kRich = R"(.source "@rich.qvs"
.linedefined 12
.vararg 1
.const nil
.const "dup"
.const "dup"                 ; a second equal constant: only k#2 reaches it
.local "i" 0 loop
.local none 2 3
.line 1
  LOADK r0 k"dup"
  LOADK r1 k#2
  LOADK r1 k#400             ; past the constant list
  LOADNIL r2 r4
  LOADBOOL r0 1 1
  NEWTABLE r5 array=10 hash=3
  NEWTABLE r5 11 45
  NEWTABLE r5 0 0
  SETLIST r5 base=0 count=3
  SETLISTO r5 base=32
  SETLISTO r5 33
.line 2
  GETGLOBAL r6 k"print"
  SETGLOBAL r6 k"x\0y\n\x80"
  GETTABLE r1 r5 k1.5
  SETTABLE r5 k-0 knan
  SETTABLE r5 kinf kbits(0x7FF0000000000001)
  SETTABLE r5 k1e-300 k0.1
  SETTABLE r5 kstr(2, "ab") k""
  ADD r0 r1 r2
  SUB r0 r1 k2
  MUL r0 r1 r2
  DIV r0 r1 r2
  DIVINT r0 r1 r2
  MOD r0 r1 r2
  LSH r0 r1 r2
  RSH r0 r1 r2
  OR r0 r1 r2
  AND r0 r1 r2
  XOR r0 r1 r2
  POW r0 r1 r2
  UNM r0 r1
  NOT r0 r1 7
  BNOT r0 r1
  CONCAT r0 r1 r3
  EQ 1 r0 k#0
  JMP loop
  LT 0 r1 r2
  JMP.gosub sub
  LE 1 k"a" r2
  JMP -3
  TEST r0 r1 1
  JMP 1000
  CALL r0 2 1
  TAILCALL r0 0 0
  CALLX r0 1 2
  TAILCALLX r0 3 0
  SELF r0 r1 k"m"
loop: FORLOOP r0 loop
  TFORPREP r0 after
  TFORLOOP r0 2
  TFORLOOP r0 2 5
after: CLOSE r0
  CLOSE r0 0 3
  CLOSURE r7 inner capture(r1, u0)
  CLOSURE r8 inner
  CLOSURE r8 99
  CLOSURE r8 inner capture(r1)
  GETUPVAL r0 u0
  SETUPVAL r0 u0 1
  FORLOOP r0 -131071
  JMP end
.line -5
sub: RETURN.gosub
  RETURN r0 1 2
  .word 0x5FFFFFDB
  .raw 50 1 2 3
  .raw 0 0 0 0
  RETURN r0 0
end:
.function inner
  .source inherit
  .upvalues 2
  .upvalnames "a" str(0, "")
  .lineinfo 1 2 3
  GETUPVAL r0 u1
  RETURN r0 2
  .function deeper
    .source "@other"
    .params 255
    .maxstack 0
    .upvalnames none
    RETURN.gosub
  .end
.end
.function empty
.end
)";

// One way of wrapping kRich: the assembled text is prefix, kRich and suffix joined with nothing in
// between.
struct Variant {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  // Has to end in a newline when not empty, or its last directive would run into the first line of
  // kRich.
  const char* prefix;
  // Lands after the last .end of kRich, so a function directive such as .lineinfo none applies to
  // the main function and not to a nested one.
  const char* suffix;
};

void PrintTo(const Variant& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public ::testing::TestWithParam<Variant> {};

TEST_P(RoundTrip, DisassemblyAssemblesToTheSameBytes) {
  const Variant& v = GetParam();
  // qvasm_bytes throws on bad text, so a mistake in kRich or in a variant fails the test here,
  // before any disassembly.
  const auto bytes = qvasm_bytes(std::string(v.prefix) + kRich + v.suffix);
  std::string text, error;
  ASSERT_EQ(qvasm_disassemble(bytes, text, &error), 0) << error;
  std::vector<uint8_t> again;
  ASSERT_EQ(qvasm_assemble(text, again, &error), 0) << error << "\n" << text;
  // Compared as hex so that a failure prints readable bytes, with the disassembly beside them.
  EXPECT_EQ(asm_test_to_hex(again), asm_test_to_hex(bytes)) << text;
  std::string text2;
  ASSERT_EQ(qvasm_disassemble(again, text2, &error), 0);
  // Once the bytes agree, a difference in text would mean that the printing depends on something
  // other than the chunk.
  EXPECT_EQ(text2, text);
}

// OddHeader uses field values that describe no usual layout and a NaN as test number, given by its
// bits; they must survive unchanged, which a text form of NaN could not promise. TrailingBytes
// adds 18 bytes after the main function, 17 numbers and one character, which the disassembler has
// to print as well.
INSTANTIATE_TEST_SUITE_P(
    Asm, RoundTrip,
    ::testing::Values(Variant{"Plain", "", ""}, Variant{"BigEndian", ".header order=big\n", ""},
                      Variant{"EightByteLengths", ".header len=8\n", ""},
                      Variant{"BigEndianEightByte", ".header order=0 len=8 test=31415926.25\n", ""},
                      Variant{"OddHeader",
                              ".signature \"ABCD\"\n.header order=2 int=0 inst=9 op=0 a=0 b=0 c=0 num=0 len=5 "
                              "test=bits(0xFFF8000000000001)\n",
                              ""},
                      Variant{"TrailingBytes", "", ".append 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 \"x\"\n"},
                      Variant{"NoLineInfo", "", ".lineinfo none\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every opcode of the VM's table, written with the assembler's operand
// syntax and the table's name: it assembles to that opcode with each operand
// in the field the table's format gives, and disassembles back to the same
// bytes under the same name.
TEST(AsmDisasm, EveryOpcodeOfTheVmTableRoundTrips) {
  // vm_op_info and asm_operand_syntax are both indexed by opcode, so their entries must stay in
  // the same order. A new opcode is covered here without a change to the test.
  for (int op = 0; op < VM_OP_COUNT; op++) {
    const qvVmOpInfo& info = vm_op_info[op];
    const qvAsmOperands& syntax = asm_operand_syntax[op];
    SCOPED_TRACE(info.name);
    // The label marks the instruction itself, which gives jump operands a target whose offset is
    // known in advance.
    std::string line = std::string("here: ") + info.name;
    std::map<char, uint32_t> want;  // raw field values
    for (int i = 0; i < syntax.nops; i++) {
      const qvAsmOperand& o = syntax.ops[i];
      // Numbering the operands from 1 gives them different values, so two numeric operands stored
      // in each other's fields would be noticed.
      const uint32_t n = static_cast<uint32_t>(i) + 1;
      switch (o.kind) {
        case ASM_K_REG:
          line += " r" + std::to_string(n);
          want[o.field] = n;
          break;
        // In a field shared by registers and constants, a constant index is stored above
        // VM_RK_CONST: k#2 as second operand becomes VM_RK_CONST + 2. The index form needs no
        // matching entry in the constant list.
        case ASM_K_RK:
          line += " k#" + std::to_string(n);
          want[o.field] = VM_RK_CONST + n;
          break;
        case ASM_K_UPV:
          line += " u" + std::to_string(n);
          want[o.field] = n;
          break;
        case ASM_K_CONST:
          line += " k#" + std::to_string(n);
          want[o.field] = n;
          break;
        // Offsets count from the next instruction. The jump at index 0 targets index 0, so the
        // offset is 0 - (0 + 1) = -1, stored with the bias of its field added.
        case ASM_K_LABEL:
          line += " here";
          want[o.field] = static_cast<uint32_t>((o.field == 'J' ? VM_J_BIAS : VM_SBX_BIAS) - 1);
          break;
        // inner is the sole nested function of the chunk, hence index 0.
        case ASM_K_FUNC:
          line += " inner";
          want[o.field] = 0;
          break;
        default:
          line += " " + std::to_string(n);
          want[o.field] = n;
          break;
      }
    }
    // inner is defined for all opcodes, though just those with a function operand refer to it; its
    // definition may follow its use.
    const auto bytes = qvasm_bytes(line + "\nRETURN r0 1\n.function inner\nRETURN r0 1\n.end\n");
    // Read through the independent reader, so an error shared by assembler and disassembler cannot
    // hide a misplaced field.
    const uint32_t word = asm_test_main(bytes).code.at(0);
    EXPECT_EQ(vm_op(word), static_cast<uint32_t>(op));
    for (const auto& [field, value] : want) {
      switch (info.format) {
        case VM_FMT_ABC:
          EXPECT_NE(std::string("ABC").find(field), std::string::npos) << field;
          break;
        case VM_FMT_ABX:
          EXPECT_NE(std::string("AX").find(field), std::string::npos) << field;
          break;
        case VM_FMT_ASBX:
          EXPECT_NE(std::string("AS").find(field), std::string::npos) << field;
          break;
        default:
          EXPECT_EQ(field, 'J');
          break;
      }
      // Brings the fields back to raw values. vm_arg_j returns a signed offset, so its bias is
      // added again; X and S both go through vm_arg_bx, which leaves the bias of a signed offset
      // in place.
      const uint32_t got = field == 'A'   ? vm_arg_a(word)
                           : field == 'B' ? vm_arg_b(word)
                           : field == 'C' ? vm_arg_c(word)
                           : field == 'J' ? static_cast<uint32_t>(vm_arg_j(word) + VM_J_BIAS)
                                          : vm_arg_bx(word);
      EXPECT_EQ(got, value) << field;
    }
    std::string text, error;
    ASSERT_EQ(qvasm_disassemble(bytes, text, &error), 0) << error;
    // The space after the name keeps CALL from matching CALLX; the newline and indent before it
    // tie the match to the start of an instruction line.
    EXPECT_NE(text.find(std::string("\n  ") + info.name + " "), std::string::npos) << text;
    EXPECT_EQ(asm_test_to_hex(qvasm_bytes(text)), asm_test_to_hex(bytes)) << text;
  }
}

TEST(AsmDisasm, BigEndianAndWideLengthsReadAsTheSameFunctions) {
  // the same program in three layouts disassembles to the same text apart
  // from the header line
  const auto le = qvasm_bytes(kRich);
  // The header is also matched literally against the start of the printed text, so these strings
  // must keep the disassembler's own spelling and field order.
  for (const char* header : {".header order=big\n", ".header len=8\n", ".header order=big len=8\n"}) {
    std::string text, error;
    ASSERT_EQ(qvasm_disassemble(qvasm_bytes(std::string(header) + kRich), text, &error), 0) << error;
    ASSERT_EQ(text.compare(0, std::strlen(header), header), 0) << text;
    // With the header line removed, the text assembles in the default layout and must give the
    // default chunk.
    EXPECT_EQ(asm_test_to_hex(qvasm_bytes(text.substr(std::strlen(header)))), asm_test_to_hex(le)) << header;
  }
}

TEST(AsmDisasm, PrintsReadableText) {
  const auto bytes = qvasm_bytes(
      ".source \"@t\"\n.line 3\nLOADK r0 k\"hi\"\ntop: FORLOOP r0 top\n"
      "CLOSURE r1 inner capture(r0)\nJMP.gosub top\nRETURN r0 1\n"
      ".function inner\n.upvalues 1\nGETUPVAL r0 u0\nRETURN r0 2\n.end\n");
  std::string text;
  ASSERT_EQ(qvasm_disassemble(bytes, text), 0);
  // Names are not stored in the chunk, so top comes back as L1 and inner as f0. Values left out of
  // the source are printed as laid out: r1 is the highest register of the main function, giving
  // .maxstack 2.
  EXPECT_EQ(text,
            ".source \"@t\"\n"
            ".maxstack 2\n"
            ".upvalues 0\n"
            ".const \"hi\"\n"
            ".line 3\n"
            "  LOADK r0 k\"hi\"\n"
            "L1:\n"
            "  FORLOOP r0 L1\n"
            "  CLOSURE r1 f0 capture(r0)\n"
            "  JMP.gosub L1\n"
            "  RETURN r0 1\n"
            ".function f0\n"
            "  .maxstack 1\n"
            "  .upvalues 1\n"
            "    GETUPVAL r0 u0\n"
            "    RETURN r0 2\n"
            ".end\n");
}

TEST(AsmDisasm, CaptureFoldingKeepsLabelsAndLines) {
  // a jump into the pseudo-instructions, or a line change between them,
  // keeps them as separate instructions so nothing is lost
  for (const char* text : {"CLOSURE r0 f capture(r1)\nmid: MOVE r0 r2\nJMP mid\nRETURN r0 1\n.function f\n"
                           ".upvalues 2\n.end",
                           ".line 1\nCLOSURE r0 f\n.line 2\nMOVE r0 r2\nRETURN r0 1\n.function f\n.upvalues 1\n.end"}) {
    const auto bytes = qvasm_bytes(text);
    std::string out;
    ASSERT_EQ(qvasm_disassemble(bytes, out), 0);
    EXPECT_EQ(out.find("capture("), std::string::npos) << out;
    EXPECT_EQ(asm_test_to_hex(qvasm_bytes(out)), asm_test_to_hex(bytes)) << out;
  }
}

TEST(AsmDisasm, EveryTruncationStopsAtTheEnd) {
  const auto bytes = qvasm_bytes(std::string(".header len=8\n") + kRich);
  // Tries each length from 0 to one byte short of the whole. The chunk has no trailing bytes, so
  // any cut removes something the disassembler needs. Eight-byte lengths add cuts in the middle of
  // wide fields.
  for (size_t n = 0; n < bytes.size(); n++) {
    std::string text, error;
    ASSERT_EQ(qvasm_disassemble(bytes.data(), n, text, &error), QVASM_ERR_EOF) << n;
    // The reason is also left in the text as a comment, after whatever was decoded before the
    // stop.
    EXPECT_NE(text.find("; disassembly stopped: offset "), std::string::npos) << n;
  }
}

// The offsets follow from the layout. The header takes 21 bytes, its last 8 being the test number
// at 13. With an empty source name the line info count is at 33, the local count at 37 and the
// first constant's type at 49, so its string length is at 50. An 8-byte length of all ones also
// tests the bounds arithmetic: 29 plus that length wraps to 28 in 64 bits.
TEST(AsmDisasm, LyingCountsAndLengthsAreRejectedNotAllocated) {
  struct {
    const char* text;
    int code;
    const char* message;
  } cases[] = {
      {".count code=0x7fffffff\nRETURN r0 1", QVASM_ERR_EOF, "offset 61: data ends inside instruction"},
      {".header len=8\n.source str(0xFFFFFFFFFFFFFFFF, \"\")", QVASM_ERR_EOF,
       "offset 21: source name length 18446744073709551615 runs past the end"},
      {".const str(0xFFFFFFFF, \"abc\")", QVASM_ERR_EOF,
       "offset 50: string constant length 4294967295 runs past the end"},
      {".count locals=-5", QVASM_ERR_BADINTEGER, "offset 37: negative local variable count -5"},
      {".count lineinfo=0x80000000", QVASM_ERR_BADINTEGER, "offset 33: negative line info count -2147483648"},
      {".const badtype 9\n.const nil", QVASM_ERR_BADCONSTANT, "offset 49: constant type 9; the rest cannot be decoded"},
      {".truncate 20", QVASM_ERR_EOF, "offset 13: data ends inside test number"},
      {".truncate 5", QVASM_ERR_EOF, "offset 0: data ends inside the header"},
  };
  for (const auto& c : cases) {
    std::string text, error;
    // The assembler has to accept these texts and write the false counts as given, or qvasm_bytes
    // would throw before the disassembler ran.
    EXPECT_EQ(qvasm_disassemble(qvasm_bytes(c.text), text, &error), c.code) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
  }
}

TEST(AsmDisasm, MutatedChunksRoundTripOrStopCleanly) {
  // Fixed-seed byte mutations of a rich chunk: whatever the disassembler
  // reads to the end must assemble back to exactly those bytes.
  const auto base = qvasm_bytes(kRich);
  uint32_t seed = 12345;
  // The comma operator first advances the state, then returns its upper 24 bits, because the low
  // bits of such a generator repeat after short periods. Unsigned arithmetic makes the overflow
  // well defined.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  int complete = 0;
  for (int round = 0; round < 1500; round++) {
    auto bytes = base;
    // Changes one to three bytes. In C++17 the right side of an assignment is evaluated first, so
    // the new value is drawn before its position and the sequence is the same on all compilers.
    for (int k = 1 + next() % 3; k > 0; k--) bytes[next() % bytes.size()] = static_cast<uint8_t>(next());
    // About one chunk in four is also cut, to a length between 0 and one less than the full size.
    if (next() % 4 == 0) bytes.resize(next() % bytes.size());
    std::string text, error;
    const int rc = qvasm_disassemble(bytes, text, &error);
    // A damaged chunk may be refused, but just with one of these codes; any other result ends the
    // test.
    ASSERT_TRUE(rc == 0 || rc == QVASM_ERR_EOF || rc == QVASM_ERR_BADINTEGER || rc == QVASM_ERR_BADCONSTANT ||
                rc == QVASM_ERR_DEPTH)
        << rc;
    if (rc != 0) continue;
    complete++;
    std::vector<uint8_t> again;
    ASSERT_EQ(qvasm_assemble(text, again, &error), 0) << error << "\n" << text;
    ASSERT_EQ(asm_test_to_hex(again), asm_test_to_hex(bytes)) << round << "\n" << text;
  }
  // At least 301 of the 1500 rounds must decode to the end; otherwise the loop could pass while
  // checking little more than refusals.
  EXPECT_GT(complete, 300);  // the property was exercised, not skipped
}

TEST(AsmDisasm, DeepNestingIsRefused) {
  // 300 functions each holding the next; the data ends before any code
  std::vector<uint8_t> bytes = asm_test_hex(asm_test_header_hex());
  for (int i = 0; i < 300; i++) {
    // A function record up to its child count, which is 1 in little-endian order. Children come
    // before the code, so the next record appended is read as the child of this one.
    const auto record = asm_test_hex("00000000 00000000 00 00 00 00 00000000 00000000 00000000 00000000 01000000");
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  std::string text, error;
  // Without a depth limit the reader would run out of data after the 300th record and report
  // QVASM_ERR_EOF, so this code shows that the limit acted first.
  EXPECT_EQ(qvasm_disassemble(bytes, text, &error), QVASM_ERR_DEPTH);
  // Matches part of the message, leaving the depth limit free to change without breaking the test
  // on the offset.
  EXPECT_NE(error.find("functions nested too deeply"), std::string::npos);
}

}  // namespace
