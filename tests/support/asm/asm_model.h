// Records shared by the assembler's modules: the in-memory chunk that the
// parser builds and the emitter writes (the disassembler fills the same
// record from bytes), the operand syntax of the opcodes, and the lexical
// helpers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vm/vm_opcodes.h"

// ---- values -------------------------------------------------------------

// A string field. Not present: length 0. Raw: the length field says `length`
// and exactly `bytes` follow. Otherwise length = bytes + 1 with a NUL added.
struct qvAsmString {
  bool present = false;
  bool raw = false;
  uint64_t length = 0;
  std::string bytes;
};

enum { ASM_CONST_NIL = 0, ASM_CONST_NUMBER = 3, ASM_CONST_STRING = 4 };

struct qvAsmConst {
  uint8_t type = ASM_CONST_NIL;  // any other byte is written bare (badtype)
  double number = 0;
  qvAsmString str;
};

// A pc given as a number or a label resolved when the function ends.
struct qvAsmPc {
  int64_t value = 0;
  std::string label;
};

struct qvAsmLocal {
  qvAsmString name;
  qvAsmPc start, end;
  int line = 0;
};

// A field of an instruction waiting for a label or a nested function name.
struct qvAsmFixup {
  uint32_t pc;
  char field;  // 'J', 'S' (sBx) or 'F' (CLOSURE's Bx)
  std::string name;
  int line;
};

enum {
  ASM_COUNT_LINEINFO,
  ASM_COUNT_LOCALS,
  ASM_COUNT_UPVALNAMES,
  ASM_COUNT_CONSTS,
  ASM_COUNT_FUNCTIONS,
  ASM_COUNT_CODE,
  ASM_COUNT_N
};
extern const char* const asm_count_names[ASM_COUNT_N];

enum { ASM_LINEINFO_AUTO, ASM_LINEINFO_NONE, ASM_LINEINFO_EXPLICIT };

struct qvAsmFunction {
  std::string name;
  int line = 0;  // where the block starts (for messages)
  qvAsmString source;
  int64_t line_defined = 0;
  int upvalues = -1, params = 0, vararg = 0, maxstack = -1;  // -1: default
  int max_reg = -1, max_upval = -1;
  bool line_used = false;
  int64_t cur_line = 0;
  int lineinfo_mode = ASM_LINEINFO_AUTO;
  std::vector<int64_t> lineinfo;  // explicit entries
  std::vector<int64_t> lines;     // per instruction, from .line
  std::vector<qvAsmLocal> locals;
  std::vector<qvAsmString> upvalnames;
  std::vector<qvAsmConst> consts;
  std::vector<std::unique_ptr<qvAsmFunction>> children;
  std::vector<uint32_t> code;
  std::map<std::string, uint32_t> labels;
  std::map<std::string, int> label_lines;
  std::vector<qvAsmFixup> fixups;
  std::optional<int64_t> counts[ASM_COUNT_N];
};

struct qvAsmHeader {
  std::string signature = std::string("\x1bQVB", 4);
  uint8_t bytes[8] = {4, 4, 4, 6, 8, 9, 9, 8};  // header bytes 5 to 12
  uint8_t order = 1;
  int len_width = 4;
  double test = 31415926.535897933;
};
extern const char* const asm_header_keys[8];  // names of header bytes 5 to 12

enum { ASM_POST_PATCH, ASM_POST_APPEND, ASM_POST_TRUNCATE };
struct qvAsmPost {
  int kind;
  int64_t offset;
  std::vector<uint8_t> bytes;
  int line;
};

struct qvAsmChunk {
  qvAsmHeader header;
  qvAsmFunction main;
  std::vector<qvAsmPost> post;
};

// Functions nest at most this deep in both directions (text and bytes).
constexpr int ASM_MAX_DEPTH = 200;

// ---- opcodes ------------------------------------------------------------

// The opcodes' names, formats and field layout are the VM's own table
// (vm/vm_opcodes.h); the assembler adds only the operand syntax.

// Operand kinds: how an operand is printed and which syntax it takes.
enum { ASM_K_REG, ASM_K_RK, ASM_K_UPV, ASM_K_NUM, ASM_K_CONST, ASM_K_LABEL, ASM_K_FUNC, ASM_K_SETLIST };

struct qvAsmOperand {
  char field;  // 'A', 'B', 'C', 'X' (Bx), 'S' (sBx), 'J'
  uint8_t kind;
  bool optional;  // unused field: may be left out (0), printed when not 0
};

// The operands an opcode's instruction is written with, in that order.
struct qvAsmOperands {
  int op;
  uint8_t nops;
  qvAsmOperand ops[3];
};

extern const qvAsmOperands asm_operand_syntax[VM_OP_COUNT];

int asm_find_opcode(std::string_view name);  // case-insensitive; -1 if unknown

uint32_t asm_field_max(char field);  // largest raw value of a field
uint32_t asm_get_field(uint32_t word, char field);
uint32_t asm_set_field(uint32_t word, char field, uint32_t value);
uint32_t asm_hash_log2(uint64_t n);  // NEWTABLE's C for n hash entries

// ---- lexical helpers (asm_lex.cpp) --------------------------------------

// Splits one line into tokens; quoted strings and (...) groups stay whole.
int asm_tokenize(std::string_view line, std::vector<std::string>& out, std::string& msg);
// name(args): 1 with args tokenized, 0 when tok is not that form, -1 (msg
// set) when the arguments do not tokenize.
int asm_split_call(std::string_view tok, std::string_view name, std::vector<std::string>& args, std::string& msg);
bool asm_parse_int(std::string_view tok, int64_t& v);
bool asm_parse_uint(std::string_view tok, uint64_t& v);
bool asm_parse_number(std::string_view tok, double& v, std::string& msg);
bool asm_parse_quoted(std::string_view tok, std::string& out, std::string& msg);
// none | "..." | str(N, "...")
bool asm_parse_string_value(std::string_view tok, qvAsmString& s, std::string& msg);
bool asm_is_identifier(std::string_view tok);
// key=value with an identifier key.
bool asm_split_keyword(std::string_view tok, std::string_view& key, std::string_view& value);

std::string asm_quote(std::string_view bytes);
std::string asm_format_number(double d);
// never_none: print an absent string as str(0, "") where "none" would mean
// something else (constants, upvalue-name lists).
std::string asm_format_string_value(const qvAsmString& s, bool never_none);
bool asm_same_string(const qvAsmString& a, const qvAsmString& b);
bool asm_same_const(const qvAsmConst& a, const qvAsmConst& b);

// ---- building and writing -------------------------------------------------

struct qvAsmApplet;  // qvapplet.h

// Where the applet directives of a text go (qvasm_assemble_applet);
// `started` once .applet was read.
struct qvAsmAppletSink {
  qvAsmApplet* applet = nullptr;
  bool started = false;
};

// Parser state while reading text: the function blocks open around the
// current line, innermost last.
struct qvAsmParser {
  qvAsmChunk* chunk = nullptr;
  qvAsmAppletSink* applet = nullptr;  // none: applet directives are refused
  std::vector<qvAsmFunction*> stack;
  int line = 0;
  std::string msg;
  qvAsmFunction& fn() { return *stack.back(); }
};

// Both return 0, or 1 with p.msg set (p.line names the offending line).
int asm_parse_instruction(qvAsmParser& p, const std::vector<std::string>& toks);
int asm_resolve_function(qvAsmParser& p, qvAsmFunction& f);
// A constant operand after its "k": k#N, knil, k1.5, k"s", kstr(...).
int asm_const_operand(qvAsmParser& p, std::string_view lit, uint32_t& index);
int asm_parse_const_value(qvAsmParser& p, std::string_view tok, qvAsmConst& c);

int asm_parse_text(std::string_view text, qvAsmChunk& chunk, std::string& msg, qvAsmAppletSink* applet = nullptr);

// Applet header directives (asm_applet_text.cpp); each returns 0, or 1 with
// p.msg set. Their table stands beside asm_directives in asm_parse.cpp.
using qvAsmArgList = std::vector<std::string>;
int asm_dir_applet(qvAsmParser& p, const qvAsmArgList& a);
int asm_dir_title(qvAsmParser& p, const qvAsmArgList& a);
int asm_dir_appversion(qvAsmParser& p, const qvAsmArgList& a);
int asm_dir_copyright(qvAsmParser& p, const qvAsmArgList& a);
int asm_dir_author(qvAsmParser& p, const qvAsmArgList& a);
int asm_dir_description(qvAsmParser& p, const qvAsmArgList& a);
int asm_dir_identifier(qvAsmParser& p, const qvAsmArgList& a);
int asm_dir_display(qvAsmParser& p, const qvAsmArgList& a);
int asm_dir_decl(qvAsmParser& p, const qvAsmArgList& a);
int asm_dir_constant(qvAsmParser& p, const qvAsmArgList& a);
int asm_dir_label(qvAsmParser& p, const qvAsmArgList& a);
int asm_dir_linkfile(qvAsmParser& p, const qvAsmArgList& a);
int asm_dir_section(qvAsmParser& p, const qvAsmArgList& a);
int asm_emit_chunk(const qvAsmChunk& chunk, std::vector<uint8_t>& out, std::string& msg);
