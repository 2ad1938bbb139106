// Disassembler: reads a chunk into the assembler's own record and prints it
// in the assembler's syntax, so that the text assembles back to the same
// bytes. Lengths and counts are checked against the bytes left before
// anything is stored, so a lying chunk costs no more memory than its size.
#include "asm/asm_model.h"
#include "asm/qvasm.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

// The read position never passes size, so size - pos is the number of bytes left and cannot wrap.
// An err of 0 means that nothing has failed yet; big_endian and len_width are set from the chunk
// header before the body is read.
struct qvAsmReader {
  const uint8_t* data;
  size_t size, pos;
  bool big_endian;
  int len_width;
  int err;
  std::string msg;
};

// The message names the current position. Callers that have already consumed a bad field step back
// first, so that the offset points at its start.
bool asm_rfail(qvAsmReader& r, int code, const std::string& what) {
  r.err = code;
  r.msg = "offset " + std::to_string(r.pos) + ": " + what;
  return false;
}

bool asm_get(qvAsmReader& r, int width, uint64_t& v, const char* what) {
  // Compares with the bytes left and does not add width to pos, so there is no overflow to
  // consider. On failure neither v nor the position changes.
  if (r.size - r.pos < static_cast<size_t>(width))
    return asm_rfail(r, QVASM_ERR_EOF, std::string("data ends inside ") + what);
  v = 0;
  for (int i = 0; i < width; i++) {
    // For four bytes the shifts run 24, 16, 8, 0 in big-endian order and 0, 8, 16, 24 in
    // little-endian order.
    const int shift = r.big_endian ? 8 * (width - 1 - i) : 8 * i;
    v |= static_cast<uint64_t>(r.data[r.pos + i]) << shift;
  }
  r.pos += width;
  return true;
}

bool asm_get_int(qvAsmReader& r, int64_t& v, const char* what) {
  uint64_t u;
  if (!asm_get(r, 4, u, what)) return false;
  // The step through 32 bits restores the sign: FFFFFFFF becomes -1 and not 4294967295.
  v = static_cast<int32_t>(static_cast<uint32_t>(u));
  return true;
}

// Rejects negative counts but does not compare large ones with the data. The loops that use a
// count read item by item and stop at the first that does not fit, so a huge count stores no more
// than the bytes can supply.
bool asm_get_count(qvAsmReader& r, int64_t& v, const char* what) {
  if (!asm_get_int(r, v, what)) return false;
  if (v < 0) {
    r.pos -= 4;
    return asm_rfail(r, QVASM_ERR_BADINTEGER, std::string("negative ") + what + " " + std::to_string(v));
  }
  return true;
}

// The stored length includes a closing zero byte. Length 0 is an absent string, while length 1
// holding just the zero is a present but empty one.
bool asm_get_string(qvAsmReader& r, qvAsmString& s, const char* what) {
  uint64_t length;
  s = qvAsmString{};
  if (!asm_get(r, r.len_width, length, what)) return false;
  if (length == 0) return true;
  // Tested before assign, so a false length allocates nothing.
  if (length > r.size - r.pos) {
    r.pos -= r.len_width;
    return asm_rfail(r, QVASM_ERR_EOF, std::string(what) + " length " + std::to_string(length) + " runs past the end");
  }
  s.present = true;
  s.bytes.assign(reinterpret_cast<const char*>(r.data + r.pos), length);
  r.pos += length;
  if (s.bytes.back() == '\0') {
    s.bytes.pop_back();
  } else {
    // A string without its closing zero is marked raw and keeps its length, because the usual form
    // would add a zero that the chunk does not have.
    s.raw = true;
    s.length = length;
  }
  return true;
}

// Fields are read in chunk order and stored in f as they arrive. When a read fails, f keeps what
// came before it, and asm_print_function can still show that part.
bool asm_read_function(qvAsmReader& r, qvAsmFunction& f, int depth) {
  // Limits the recursion, as the nesting depth comes from the data. The main function has depth 0.
  if (depth > ASM_MAX_DEPTH) return asm_rfail(r, QVASM_ERR_DEPTH, "functions nested too deeply");
  uint64_t b[4];
  int64_t n;
  if (!asm_get_string(r, f.source, "source name") || !asm_get_int(r, f.line_defined, "line defined") ||
      !asm_get(r, 1, b[0], "upvalue count") || !asm_get(r, 1, b[1], "parameter count") ||
      !asm_get(r, 1, b[2], "vararg flag") || !asm_get(r, 1, b[3], "maximum stack size"))
    return false;
  f.upvalues = static_cast<int>(b[0]);
  f.params = static_cast<int>(b[1]);
  f.vararg = static_cast<int>(b[2]);
  f.maxstack = static_cast<int>(b[3]);

  f.lineinfo_mode = ASM_LINEINFO_EXPLICIT;
  if (!asm_get_count(r, n, "line info count")) return false;
  for (int64_t i = 0; i < n; i++) {
    int64_t line;
    if (!asm_get_int(r, line, "line info")) return false;
    f.lineinfo.push_back(line);
  }
  if (!asm_get_count(r, n, "local variable count")) return false;
  for (int64_t i = 0; i < n; i++) {
    qvAsmLocal loc;
    if (!asm_get_string(r, loc.name, "local name") || !asm_get_int(r, loc.start.value, "local start pc") ||
        !asm_get_int(r, loc.end.value, "local end pc"))
      return false;
    f.locals.push_back(std::move(loc));
  }
  if (!asm_get_count(r, n, "upvalue name count")) return false;
  for (int64_t i = 0; i < n; i++) {
    f.upvalnames.emplace_back();
    if (!asm_get_string(r, f.upvalnames.back(), "upvalue name")) return false;
  }
  if (!asm_get_count(r, n, "constant count")) return false;
  for (int64_t i = 0; i < n; i++) {
    uint64_t type;
    qvAsmConst c;
    if (!asm_get(r, 1, type, "constant type")) return false;
    c.type = static_cast<uint8_t>(type);
    // Stored before its value is read, so a constant of unknown type stays in the list and is
    // printed as the last one, in the badtype form.
    f.consts.push_back(c);
    if (type == ASM_CONST_NUMBER) {
      uint64_t bits;
      if (!asm_get(r, 8, bits, "number constant")) return false;
      std::memcpy(&f.consts.back().number, &bits, sizeof bits);
    } else if (type == ASM_CONST_STRING) {
      if (!asm_get_string(r, f.consts.back().str, "string constant")) return false;
    } else if (type != ASM_CONST_NIL) {
      // Steps back over the type byte so that the reported offset is that of the bad constant.
      r.pos--;
      return asm_rfail(r, QVASM_ERR_BADCONSTANT,
                       "constant type " + std::to_string(type) + "; the rest cannot be decoded");
    }
  }
  if (!asm_get_count(r, n, "nested function count")) return false;
  for (int64_t i = 0; i < n; i++) {
    auto child = std::make_unique<qvAsmFunction>();
    // The name spells the path from the main function: its first child is f0, and the second child
    // of that is f0_1. The main function's own name is left out of the prefix.
    child->name = (depth == 0 ? "f" : f.name + "_") + std::to_string(i);
    // Attached to the parent before it is read, so a child cut off in the middle is still printed.
    f.children.push_back(std::move(child));
    if (!asm_read_function(r, *f.children.back(), depth + 1)) return false;
  }
  if (!asm_get_count(r, n, "code count")) return false;
  for (int64_t i = 0; i < n; i++) {
    uint64_t word;
    if (!asm_get(r, 4, word, "instruction")) return false;
    f.code.push_back(static_cast<uint32_t>(word));
  }
  return true;
}

// ---- printing ------------------------------------------------------------

struct qvAsmPrinter {
  std::string& out;
  std::string indent;
  void line(const std::string& s) { out += indent + s + "\n"; }
};

std::string asm_const_text(const qvAsmConst& c) {
  switch (c.type) {
    case ASM_CONST_NIL:
      return "nil";
    case ASM_CONST_NUMBER:
      return asm_format_number(c.number);
    case ASM_CONST_STRING:
      return asm_format_string_value(c.str, true);
    default:
      return "badtype " + std::to_string(c.type);
  }
}

// k-form of constant `index`: a literal when the assembler would find this
// very constant again, else k#N.
std::string asm_const_ref(const qvAsmFunction& f, uint32_t index) {
  // An index past the end is given type 1 to send it to the k#N form. This needs 1 to differ from
  // the three types tested below, since the search would otherwise read outside the list.
  const uint8_t type = index < f.consts.size() ? f.consts[index].type : 1;
  if (type == ASM_CONST_NIL || type == ASM_CONST_NUMBER || type == ASM_CONST_STRING) {
    uint32_t first = 0;
    while (!asm_same_const(f.consts[first], f.consts[index])) first++;
    // With the constants "a", "b", "a", index 2 finds its first equal at 0. The literal would lead
    // back to 0, so k#2 is printed to keep the index.
    if (first == index) return "k" + asm_const_text(f.consts[index]);
  }
  return "k#" + std::to_string(index);
}

int64_t asm_jump_target(uint32_t word, uint32_t pc, char field) {
  const int64_t bias = field == 'J' ? VM_J_BIAS : VM_SBX_BIAS;
  // Jumps count from the following instruction: at pc 5 a field of bias + 2 leads to 8, and a
  // field of bias - 1 leads back to 5. The result is 64 bits wide because a bad jump can point
  // before the start.
  return int64_t(pc) + 1 + (int64_t(asm_get_field(word, field)) - bias);
}

// Jump field of a word: 'J', 'S' or 0 when it has none we can label.
char asm_jump_field(uint32_t word) {
  const uint32_t op = asm_get_field(word, 'O');
  // A JMP with an odd G field gets no label; asm_instruction_text prints it as a whole .word.
  if (op == VM_OP_JMP) return asm_get_field(word, 'G') % 2 == 0 ? 'J' : 0;
  return op == VM_OP_FORLOOP || op == VM_OP_TFORPREP ? 'S' : 0;
}

std::string asm_operand_text(const qvAsmFunction& f, const qvAsmOperand& spec, uint32_t word, uint32_t pc,
                             const std::set<int64_t>& targets) {
  const uint32_t v = asm_get_field(word, spec.field);
  switch (spec.kind) {
    case ASM_K_REG:
      return "r" + std::to_string(v);
    case ASM_K_RK:
      // One field serves both operand types: values from VM_RK_CONST up are constants, numbered
      // from 0 after the subtraction.
      return v < VM_RK_CONST ? "r" + std::to_string(v) : asm_const_ref(f, v - VM_RK_CONST);
    case ASM_K_UPV:
      return "u" + std::to_string(v);
    case ASM_K_CONST:
      return asm_const_ref(f, v);
    case ASM_K_LABEL: {
      const int64_t target = asm_jump_target(word, pc, spec.field);
      // targets holds the places where a label gets printed. A jump outside the code has none, so
      // its signed offset is printed as a number.
      if (targets.count(target)) return "L" + std::to_string(target);
      const int64_t bias = spec.field == 'J' ? VM_J_BIAS : VM_SBX_BIAS;
      return std::to_string(int64_t(v) - bias);
    }
    case ASM_K_FUNC:
      return v < f.children.size() ? f.children[v]->name : std::to_string(v);
    case ASM_K_SETLIST: {
      // The low five bits hold the count less one and the rest is the base: 37 gives base=32
      // count=6.
      std::string s = "base=" + std::to_string(v & ~31u);
      if (asm_get_field(word, 'O') == VM_OP_SETLIST || (v & 31) != 0) s += " count=" + std::to_string((v & 31) + 1);
      return s;
    }
    default:
      return std::to_string(v);
  }
}

std::string asm_newtable_text(uint32_t word) {
  const uint32_t b = asm_get_field(word, 'B'), c = asm_get_field(word, 'C');
  const uint32_t e = b >> 3;
  // The size is a three-bit number shifted left by the upper bits: 19 is 3 shifted by 2, so 12.
  // Several bytes can give one size, as 0 and 8 both give 0, so the size is printed just when the
  // assembler's encoder turns it back into this byte. The test for 40 comes first to keep the
  // shift within 64 bits.
  const bool natural_b = e < 40 && qvasm_int_to_size_byte(uint64_t(b & 7) << e) == b;
  const bool natural_c = c <= 40;
  if (!natural_b || !natural_c) return " " + std::to_string(b) + " " + std::to_string(c);
  // The hash field is a power of two plus one step: 0 is no hash part, 1 gives 1 and 4 gives 8.
  const uint64_t hash = c == 0 ? 0 : uint64_t(1) << (c - 1);
  return " array=" + std::to_string(uint64_t(b & 7) << e) + " hash=" + std::to_string(hash);
}

// Number of capture pseudo-instructions folded into the CLOSURE at pc.
size_t asm_capture_count(const qvAsmFunction& f, size_t pc, const std::set<int64_t>& targets, bool lines) {
  const uint32_t bx = asm_get_field(f.code[pc], 'X');
  if (bx >= f.children.size()) return 0;
  if (f.children[bx]->upvalues <= 0) return 0;  // none, or not read (truncated chunk)
  const size_t n = static_cast<size_t>(f.children[bx]->upvalues);
  // All n captures must lie behind pc: with 10 instructions and pc 7 there is room for 2.
  // Subtracting on the right avoids an overflow of pc + n.
  if (n >= f.code.size() - pc) return 0;
  for (size_t i = pc + 1; i <= pc + n; i++) {
    const uint32_t w = f.code[i], op = asm_get_field(w, 'O');
    // The folded form keeps the opcode and the B field alone. A word with other bits set, a label
    // on it or a line number of its own would lose them, so one such word leaves the whole group
    // unfolded and printed as plain instructions.
    if ((op != VM_OP_MOVE && op != VM_OP_GETUPVAL) || asm_get_field(w, 'A') != 0 || asm_get_field(w, 'C') != 0 ||
        targets.count(int64_t(i)) || (lines && f.lineinfo[i] != f.lineinfo[pc]))
      return 0;
  }
  return n;
}

std::string asm_instruction_text(const qvAsmFunction& f, size_t pc, size_t captures, const std::set<int64_t>& targets) {
  const uint32_t word = f.code[pc];
  const uint32_t op = asm_get_field(word, 'O');
  char buf[64];
  // Must come before the tables below are indexed by op, as they have no entry for such an opcode.
  if (op >= VM_OP_COUNT) {
    std::snprintf(buf, sizeof buf, ".raw %u %u %u %u", op, asm_get_field(word, 'A'), asm_get_field(word, 'B'),
                  asm_get_field(word, 'C'));
    return buf;
  }
  if (op == VM_OP_JMP && asm_get_field(word, 'G') % 2 != 0) {
    std::snprintf(buf, sizeof buf, ".word 0x%08X", word);
    return buf;
  }
  const qvAsmOperands& d = asm_operand_syntax[op];
  const char* const name = vm_op_info[op].name;
  // Compares the whole word, so a RETURN with any other bit set is printed through the general
  // path.
  if (op == VM_OP_RETURN && word == asm_set_field(VM_OP_RETURN, 'C', 1)) return "RETURN.gosub";
  std::string s = name;
  if (op == VM_OP_JMP && asm_get_field(word, 'G') == VM_G_GOSUB) s += ".gosub";
  if (op == VM_OP_NEWTABLE) return s + " r" + std::to_string(asm_get_field(word, 'A')) + asm_newtable_text(word);
  // Trailing optional operands that are zero are left out. The walk stops at the first operand
  // that is required or not zero, so a zero before it is still printed and the positions stay
  // right.
  int last = d.nops - 1;
  while (last >= 0 && d.ops[last].optional && asm_get_field(word, d.ops[last].field) == 0) last--;
  for (int i = 0; i <= last; i++) s += " " + asm_operand_text(f, d.ops[i], word, static_cast<uint32_t>(pc), targets);
  if (captures) {
    s += " capture(";
    for (size_t i = 1; i <= captures; i++) {
      const uint32_t w = f.code[pc + i];
      s += (i > 1 ? ", " : "");
      s += (asm_get_field(w, 'O') == VM_OP_MOVE ? "r" : "u") + std::to_string(asm_get_field(w, 'B'));
    }
    s += ")";
  }
  return s;
}

void asm_print_function(qvAsmPrinter& pr, const qvAsmFunction& f) {
  if (f.source.present) pr.line(".source " + asm_format_string_value(f.source, false));
  if (f.line_defined) pr.line(".linedefined " + std::to_string(f.line_defined));
  if (f.params) pr.line(".params " + std::to_string(f.params));
  if (f.vararg) pr.line(".vararg " + std::to_string(f.vararg));
  if (f.maxstack >= 0) pr.line(".maxstack " + std::to_string(f.maxstack));  // -1: not read
  if (f.upvalues >= 0) pr.line(".upvalues " + std::to_string(f.upvalues));
  if (!f.upvalnames.empty()) {
    std::string s = ".upvalnames";
    for (const auto& n : f.upvalnames) s += " " + asm_format_string_value(n, true);
    pr.line(s);
  }
  for (const auto& c : f.consts) pr.line(".const " + asm_const_text(c));
  for (const auto& loc : f.locals)
    pr.line(".local " + asm_format_string_value(loc.name, false) + " " + std::to_string(loc.start.value) + " " +
            std::to_string(loc.end.value));
  // Line info with one entry per instruction is printed as .line directives between the
  // instructions. With any other length it cannot be matched to them and is printed as one
  // .lineinfo list.
  const bool per_instruction = !f.code.empty() && f.lineinfo.size() == f.code.size();
  if (!f.lineinfo.empty() && !per_instruction) {
    std::string s = ".lineinfo";
    for (int64_t l : f.lineinfo) s += " " + std::to_string(l);
    pr.line(s);
  }

  // A separate pass gathers the targets first, because a label may have to be printed before the
  // jump that leads to it is reached.
  std::set<int64_t> targets;
  for (size_t pc = 0; pc < f.code.size(); pc++) {
    const char field = asm_jump_field(f.code[pc]);
    if (!field) continue;
    const int64_t t = asm_jump_target(f.code[pc], static_cast<uint32_t>(pc), field);
    // A target equal to the code size is valid too: it is the place behind the last instruction,
    // and its label is printed after the loop.
    if (t >= 0 && t <= static_cast<int64_t>(f.code.size())) targets.insert(t);
  }
  int64_t line = 0;
  for (size_t pc = 0; pc < f.code.size(); pc++) {
    // The test for pc 0 prints the first line number even if it is 0, the starting value of line.
    if (per_instruction && (pc == 0 || f.lineinfo[pc] != line)) {
      line = f.lineinfo[pc];
      pr.line(".line " + std::to_string(line));
    }
    if (targets.count(int64_t(pc))) pr.line("L" + std::to_string(pc) + ":");
    const size_t captures =
        asm_get_field(f.code[pc], 'O') == VM_OP_CLOSURE ? asm_capture_count(f, pc, targets, per_instruction) : 0;
    pr.line("  " + asm_instruction_text(f, pc, captures, targets));
    // Skips the words already printed inside capture(...); the loop's own step then passes the
    // CLOSURE. None of them can carry a label, since asm_capture_count refuses to fold such a
    // word.
    pc += captures;
  }
  if (targets.count(int64_t(f.code.size()))) pr.line("L" + std::to_string(f.code.size()) + ":");

  for (const auto& child : f.children) {
    pr.line(".function " + child->name);
    pr.indent += "  ";
    asm_print_function(pr, *child);
    pr.indent.resize(pr.indent.size() - 2);
    pr.line(".end");
  }
}

void asm_print_header(qvAsmPrinter& pr, const qvAsmHeader& h, const uint8_t* sig) {
  const qvAsmHeader defaults;
  // The signature is compared from the raw data because qvasm_disassemble does not copy it into
  // the header record.
  if (std::memcmp(sig, defaults.signature.data(), 4) != 0)
    pr.line(".signature " + asm_quote(std::string_view(reinterpret_cast<const char*>(sig), 4)));
  std::string s;
  // An order of 1 is the default and is left out, 0 is printed as big, and other values keep their
  // number.
  if (h.order != 1) s += h.order == 0 ? " order=big" : " order=" + std::to_string(h.order);
  for (int i = 0; i < 8; i++)
    if (h.bytes[i] != defaults.bytes[i]) s += " " + std::string(asm_header_keys[i]) + "=" + std::to_string(h.bytes[i]);
  // Compares bits and not values, so that -0.0 against 0.0 or a different NaN is noticed as well.
  if (std::memcmp(&h.test, &defaults.test, sizeof h.test) != 0) s += " test=" + asm_format_number(h.test);
  if (!s.empty()) pr.line(".header" + s);
}

}  // namespace

int qvasm_disassemble(const uint8_t* data, size_t size, std::string& out, std::string* error) {
  out.clear();
  qvAsmReader r{data, size, 0, false, 4, 0, {}};
  qvAsmPrinter pr{out, ""};
  qvAsmChunk chunk;
  uint64_t v;
  // The fixed part is 4 signature bytes, 1 order byte and 8 further header bytes. The test number
  // that follows is read through asm_get, as it depends on the byte order.
  if (size < 13) {
    asm_rfail(r, QVASM_ERR_EOF, "data ends inside the header");
  } else {
    r.pos = 4;
    chunk.header.order = data[4];
    std::memcpy(chunk.header.bytes, data + 5, 8);
    r.pos = 13;
    // Every order value except 1 is read as big-endian, and every length width except 8 is read as
    // 4.
    r.big_endian = chunk.header.order != 1;
    r.len_width = chunk.header.bytes[1] == 8 ? 8 : 4;
    if (asm_get(r, 8, v, "test number")) {
      std::memcpy(&chunk.header.test, &v, sizeof v);
      asm_print_header(pr, chunk.header, data);
      chunk.main.name = "main";
      const bool whole = asm_read_function(r, chunk.main, 0);
      // Runs even when the read failed, so that the text shows all that was decoded up to that
      // point.
      asm_print_function(pr, chunk.main);
      // Bytes left after a complete function are printed in rows of 16, so 20 of them give a row
      // of 16 and one of 4. After a failed read they are not printed, since their place in the
      // chunk is unknown.
      if (whole && r.pos < size) {
        for (size_t i = r.pos; i < size; i += 16) {
          std::string s = ".append";
          for (size_t k = i; k < size && k < i + 16; k++) s += " " + std::to_string(data[k]);
          pr.line(s);
        }
      }
    }
  }
  if (r.err) {
    if (error) *error = r.msg;
    // The partial text stays in out and ends with this note, while the return code tells the
    // caller that it is incomplete.
    out += "; disassembly stopped: " + r.msg + "\n";
    return r.err;
  }
  return 0;
}

int qvasm_disassemble(const std::vector<uint8_t>& bytes, std::string& out, std::string* error) {
  return qvasm_disassemble(bytes.data(), bytes.size(), out, error);
}
