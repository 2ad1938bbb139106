// Bytecode assembler and disassembler for tests and the qvasm tool.
//
// The runtime has no compiler, so every VM and script test gets its
// bytecode from this text form. The assembler writes bytes and nothing else:
// it never checks that a program makes sense, because the VM's loader and
// verifier are what the tests exercise, often with deliberately broken chunks.
//
// TEXT SYNTAX
// One statement per line. ";" starts a comment (outside strings). Operands
// are separated by blanks and/or commas. Mnemonics are case-insensitive;
// directives, operand prefixes and keywords are lower case.
//
// The top level of the text is the body of the chunk's main function. Nested
// functions are blocks:
//     .function name        ; name is how CLOSURE in the parent refers to it
//       ...                 ; the same statements as at top level
//     .end
// Blocks nest; each block's functions are its parent's nested prototypes in
// the order they appear, and names are looked up among the parent's children.
//
// Values
//   integers     123, -5, 0x1F
//   numbers      1.5, -0, 1e300, inf, nan, 0x1.8p1, bits(0x7FF8000000000001)
//                (bits() gives the exact 64-bit pattern of the double)
//   strings      "text" with escapes \n \r \t \a \b \f \v \\ \" \' \xHH and
//                \ddd (1-3 decimal digits); embedded \0 is fine. Written as
//                length = bytes + 1, the bytes, a terminating NUL.
//                none          length 0 (no string)
//                str(N, "b")   length field N, then exactly the bytes "b"
//                              (no NUL added): for lengths that lie
//   a string value is any of these three forms.
//
// Header directives (top level only)
//   .signature "\x1bQVB"   signature bytes (any number of them)
//   .header key=value ...  override header bytes: order=little|big|N,
//                          int=, len=, inst=, op=, a=, b=, c=, num= (bytes),
//                          test=<number>. order=big (byte 0) or any N other
//                          than 1 also writes every multi-byte field
//                          big-endian. len=4 or len=8 also sets the width of
//                          every length field; other len values change only
//                          the byte (lengths stay 4 bytes wide).
//
// Function directives (top level or inside a .function block)
//   .source V              source name (string value); default none, which
//   .source inherit        for a nested function means "same as parent"
//   .linedefined N         int, negative allowed (written as given)
//   .params N  .vararg N   bytes
//   .maxstack N            byte; default: max(highest rN used + 1,
//                          params + (vararg != 0))
//   .upvalues N            byte; default: highest uN used + 1
//   .upvalnames V V ...    upvalue names, exactly as listed (any count);
//   .upvalnames none       the default: count 0
//   .local V START END     local variable; START/END are ints or labels
//   .line N                following instructions carry source line N;
//                          using .line turns line info on (one entry per
//                          instruction); without it the count is 0
//   .lineinfo none         write no line info even though .line was used
//   .lineinfo N N ...      write exactly these entries (any count)
//   .lineinfo auto         back to the default
//   .const nil | NUMBER | STRING      explicit constant, appended in order
//   .const badtype N       constant with type byte N and nothing after it
//   .count key=N ...       write N in place of a real count: keys lineinfo,
//                          locals, upvalnames, consts, functions, code (the
//                          real elements still follow)
//
// Instructions
//   [label:] MNEMONIC operands
//   operands: rN register, uN upvalue, plain integer = raw field value,
//   k#N constant N, and literal constants added on first use (or found when
//   an equal one exists): knil, k1.5, k-2, k"name", kstr(N, "b"), kbits(...).
//   In a B or C field a constant becomes 250 + N (RK); in Bx it is N.
//   Formats (fields in brackets are unused and optional, default 0):
//     MOVE rA rB [C]      LOADK rA k      LOADBOOL rA B C   LOADNIL rA rB [C]
//     GETUPVAL rA uB [C]  GETGLOBAL rA k  GETTABLE rA rB rkC
//     SETGLOBAL rA k      SETUPVAL rA uB [C]  SETTABLE rA rkB rkC
//     NEWTABLE rA B C  or  NEWTABLE rA array=N hash=M (natural sizes: B is
//         the size byte of N, C is floor(log2(M)) + 1, or 0 for M = 0; a
//         size left out is 0)
//     ADD SUB MUL DIV DIVINT MOD LSH RSH OR AND XOR POW  rA rkB rkC
//     UNM NOT BNOT rA rB [C]   CONCAT rA rB rC
//     JMP target   JMP.gosub target (G = 2)
//     EQ LT LE A rkB rkC   TEST rA rB C
//     CALL TAILCALL CALLX TAILCALLX rA B C
//     RETURN rA B [C]   RETURN.gosub (C = 1)
//     FORLOOP rA target   TFORPREP rA target   TFORLOOP rA C [B]
//     SETLIST rA base=N count=M  (Bx = N + M - 1; N a multiple of 32)
//     SETLISTO rA base=N         (SETLIST/SETLISTO rA Bx also works)
//     CLOSE rA [B] [C]   SELF rA rB rkC
//     CLOSURE rA name [capture(r1, u0, ...)]   the capture list emits one
//         MOVE 0 N 0 per rN and one GETUPVAL 0 N 0 per uN after the CLOSURE;
//         name may also be a raw Bx integer
//   A jump target is a label (offset = target - (pc + 1)) or a signed
//   integer offset. Labels are local to their function; a label after the
//   last instruction names the pc one past the end.
//
// Escape hatches
//   .word 0xDEADBEEF       one raw instruction word
//   .raw OP A B C          ABC-layout word with any opcode 0-63
//   .patch OFFSET B ...    overwrite bytes of the finished chunk (OFFSET < 0
//                          counts from the end; bytes are integers 0-255 or
//                          quoted strings)
//   .append B ...          add bytes at the end of the chunk
//   .truncate N            keep the first N bytes (N < 0: drop -N bytes)
//   Patches, appends and truncations apply in the order written, after the
//   chunk has been laid out; they are top-level directives.
//
// The disassembler prints text in this syntax that assembles back to the
// same bytes for every chunk it can read to the end. It names nested
// functions f0, f1, ... (f0_0 inside f0), jump targets L<pc>, prints every
// constant with .const and refers to it as a literal where that finds the
// same constant again (k#N otherwise), and folds the pseudo-instructions
// after a CLOSURE into capture() unless a jump or a line change needs them
// apart. Trailing bytes after the main function come out as .append.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Error codes (the system's own codes for the same situations).
enum {
  QVASM_ERR_SYNTAX = 1018,       // bad assembly text
  QVASM_ERR_EOF = 1198,          // disassembler: data ends inside a field
  QVASM_ERR_BADINTEGER = 1200,   // disassembler: negative count
  QVASM_ERR_BADCONSTANT = 1202,  // disassembler: unknown constant type
  QVASM_ERR_DEPTH = 1203,        // disassembler: functions nested too deeply
};

// Assembles text into a chunk. Returns 0, or QVASM_ERR_SYNTAX with a message
// "line N: ..." in *error (when error is not null); out is then empty.
int qvasm_assemble(std::string_view text, std::vector<uint8_t>& out, std::string* error);

// Assembles or throws std::invalid_argument with the message; for test tables.
std::vector<uint8_t> qvasm_bytes(std::string_view text);

// Prints a chunk as assembly text. Returns 0, or an error code with a message
// naming the byte offset; out then holds the text up to the failing field.
int qvasm_disassemble(const uint8_t* data, size_t size, std::string& out, std::string* error);
int qvasm_disassemble(const std::vector<uint8_t>& bytes, std::string& out, std::string* error = nullptr);

// The NEWTABLE size byte of a count: while n > 7, n = (n + 1) >> 1 and count
// e; the result is n | (e << 3). Decoded as (b & 7) << (b >> 3).
uint32_t qvasm_int_to_size_byte(uint64_t n);
