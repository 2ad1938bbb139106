// Instruction layer of the assembler: operands, the special forms (NEWTABLE
// sizes, SETLIST blocks, CLOSURE captures, Gosub variants) and the fix-ups
// of labels and nested function names when a function block ends.
#include "asm/asm_model.h"
#include "asm/qvasm.h"

#include <algorithm>

namespace {

// The message carries no position. asm_resolve_function therefore moves p.line to the entry at
// hand before it reports anything.
int asm_fail(qvAsmParser& p, std::string msg) {
  p.msg = std::move(msg);
  return 1;
}

const char* asm_field_name(char field) {
  switch (field) {
    case 'A':
      return "A";
    case 'B':
      return "B";
    case 'C':
      return "C";
    case 'X':
      return "Bx";
    case 'S':
      return "sBx";
    default:
      return "J";
  }
}

// "r12" / "u3": the number after the prefix, or -1.
int64_t asm_prefixed(std::string_view tok, char prefix) {
  if (tok.size() < 2 || tok[0] != prefix) return -1;
  // The digit test comes first because asm_parse_int also takes signs and hex, which would let r-1
  // or r0x1F through. A number too large for int64_t still ends as -1 below.
  for (size_t i = 1; i < tok.size(); i++)
    if (tok[i] < '0' || tok[i] > '9') return -1;
  int64_t v;
  return asm_parse_int(tok.substr(1), v) ? v : -1;
}

// The range test must precede asm_set_field, since v is narrowed to 32 bits there. The word is
// left untouched on failure.
int asm_put(qvAsmParser& p, uint32_t& word, char field, int64_t v, std::string_view tok) {
  if (v < 0 || v > asm_field_max(field))
    return asm_fail(p, "'" + std::string(tok) + "' does not fit field " + asm_field_name(field) + " (0.." +
                           std::to_string(asm_field_max(field)) + ")");
  word = asm_set_field(word, field, static_cast<uint32_t>(v));
  return 0;
}

// A register, upvalue, constant or raw integer in an A, B, C or Bx field.
int asm_value_operand(qvAsmParser& p, std::string_view tok, char field, uint32_t& word) {
  auto& f = p.fn();
  int64_t v = asm_prefixed(tok, 'r');
  if (v >= 0) {
    // The highest register seen feeds the default stack size in asm_emit_function. Clamping keeps
    // the cast to int in range for a huge number, while asm_put still tests the unclamped v.
    f.max_reg = static_cast<int>(std::max<int64_t>(f.max_reg, std::min<int64_t>(v, 1 << 20)));
    return asm_put(p, word, field, v, tok);
  }
  v = asm_prefixed(tok, 'u');
  if (v >= 0) {
    f.max_upval = static_cast<int>(std::max<int64_t>(f.max_upval, std::min<int64_t>(v, 1 << 20)));
    return asm_put(p, word, field, v, tok);
  }
  // Reading tok[0] needs a non-empty token, which is what asm_tokenize produces.
  if (tok[0] == 'k') {
    uint32_t index;
    if (asm_const_operand(p, tok.substr(1), index)) return 1;
    // Bx holds a plain constant index. The other fields also hold registers, so there the index is
    // shifted by VM_RK_CONST, and the range check applies to the shifted value.
    return asm_put(p, word, field, field == 'X' ? int64_t(index) : int64_t(index) + VM_RK_CONST, tok);
  }
  if (!asm_parse_int(tok, v)) return asm_fail(p, "operand expected, got '" + std::string(tok) + "'");
  return asm_put(p, word, field, v, tok);
}

// Signed offsets are stored with a bias added: an offset of -1 becomes bias - 1. The range check
// is made on the biased number, so it catches jumps too far in both directions.
int asm_put_offset(qvAsmParser& p, uint32_t& word, char field, int64_t offset) {
  const int64_t bias = field == 'J' ? VM_J_BIAS : VM_SBX_BIAS;
  const int64_t raw = offset + bias;
  if (raw < 0 || raw > asm_field_max(field))
    return asm_fail(p, "jump offset " + std::to_string(offset) + " does not fit field " + asm_field_name(field));
  word = asm_set_field(word, field, static_cast<uint32_t>(raw));
  return 0;
}

int asm_operand(qvAsmParser& p, const qvAsmOperand& spec, std::string_view tok, uint32_t& word) {
  auto& f = p.fn();
  // This is the index the instruction will get, because asm_parse_instruction appends the word
  // only after its operands are read. Appending anything to f.code earlier would make the fix-up
  // point at the wrong word.
  const auto pc = static_cast<uint32_t>(f.code.size());
  if (spec.kind == ASM_K_LABEL || spec.kind == ASM_K_FUNC) {
    int64_t v;
    // A number is taken as the final offset or function index and needs no fix-up.
    if (asm_parse_int(tok, v))
      return spec.kind == ASM_K_LABEL ? asm_put_offset(p, word, spec.field, v) : asm_put(p, word, 'X', v, tok);
    if (!asm_is_identifier(tok))
      return asm_fail(p, std::string(spec.kind == ASM_K_LABEL ? "label" : "function name") + " expected, got '" +
                             std::string(tok) + "'");
    // The name may be defined further down, so the field stays zero until asm_resolve_function
    // fills it. The marker 'F' tells a function name from a jump field.
    f.fixups.push_back({pc, spec.kind == ASM_K_LABEL ? spec.field : 'F', std::string(tok), p.line});
    return 0;
  }
  return asm_value_operand(p, tok, spec.field, word);
}

// NEWTABLE array=N hash=M and SETLIST base=N count=M.
int asm_keyword_operand(qvAsmParser& p, int op, std::string_view key, std::string_view value, uint32_t& word,
                        bool set[3], uint64_t& base, uint64_t& count) {
  uint64_t n;
  if (!asm_parse_uint(value, n)) return asm_fail(p, std::string(key) + "= needs a non-negative integer");
  if (op == VM_OP_NEWTABLE && (key == "array" || key == "hash")) {
    // Slots are operand positions, shared with the positional operands through set[], so a field
    // cannot be given once by keyword and again by position.
    const int slot = key == "array" ? 1 : 2;
    if (set[slot]) return asm_fail(p, "field " + std::string(slot == 1 ? "B" : "C") + " given twice");
    set[slot] = true;
    const uint32_t v = key == "array" ? qvasm_int_to_size_byte(n) : asm_hash_log2(n);
    word = asm_set_field(word, slot == 1 ? 'B' : 'C', v);
    return 0;
  }
  if ((op == VM_OP_SETLIST || op == VM_OP_SETLISTO) && (key == "base" || key == "count")) {
    // Both values are only stored here, because Bx depends on the pair and they may come in either
    // order. A set slot means Bx was already given by position.
    if (set[1]) return asm_fail(p, "field Bx given twice");
    (key == "base" ? base : count) = n;
    return 0;
  }
  return asm_fail(p, "unexpected keyword '" + std::string(key) + "' for " + vm_op_info[op].name);
}

// Base and count share Bx: base=64 count=10 gives 64 + 10 - 1 = 73. With base a multiple of 32 and
// count in 1..32, the low five bits hold count - 1 and the two can be separated again.
int asm_setlist_field(qvAsmParser& p, uint32_t& word, uint64_t base, uint64_t count) {
  if (base % 32 != 0) return asm_fail(p, "base=" + std::to_string(base) + " is not a multiple of 32");
  if (count < 1 || count > 32) return asm_fail(p, "count=" + std::to_string(count) + " is outside 1..32");
  // The margin of 31 leaves room for the largest count, so the sum below cannot overflow the
  // field.
  if (base > asm_field_max('X') - 31) return asm_fail(p, "base=" + std::to_string(base) + " does not fit Bx");
  word = asm_set_field(word, 'X', static_cast<uint32_t>(base + count - 1));
  return 0;
}

// capture(r1, u0): the pseudo-instructions that follow a CLOSURE.
int asm_capture(qvAsmParser& p, std::string_view tok, std::vector<uint32_t>& extra) {
  std::vector<std::string> args;
  // A negative result means the argument list itself was malformed and p.msg is already set; zero
  // means the token is not a complete capture(...) call.
  const int call = asm_split_call(tok, "capture", args, p.msg);
  if (call < 0) return 1;
  if (call == 0) return asm_fail(p, "bad capture list '" + std::string(tok) + "'");
  for (const auto& a : args) {
    const bool reg = asm_prefixed(a, 'r') >= 0;
    if (!reg && asm_prefixed(a, 'u') < 0) return asm_fail(p, "capture() takes rN and uN, got '" + a + "'");
    // The bare opcode serves as the starting word, which relies on the opcode field occupying the
    // lowest bits. capture(r1, u0) yields a MOVE with B = 1, then a GETUPVAL with B = 0.
    uint32_t w = reg ? VM_OP_MOVE : VM_OP_GETUPVAL;
    if (asm_value_operand(p, a, 'B', w)) return 1;
    extra.push_back(w);
  }
  return 0;
}

}  // namespace

int asm_const_operand(qvAsmParser& p, std::string_view lit, uint32_t& index) {
  auto& f = p.fn();
  if (lit.empty()) return asm_fail(p, "constant expected after 'k'");
  if (lit[0] == '#') {
    int64_t v;
    // The form k#N names an index directly. It is checked against the range of Bx, not against the
    // number of constants, and adds nothing to the list.
    if (!asm_parse_int(lit.substr(1), v) || v < 0 || v > asm_field_max('X'))
      return asm_fail(p, "bad constant index 'k" + std::string(lit) + "'");
    index = static_cast<uint32_t>(v);
    return 0;
  }
  qvAsmConst c;
  if (asm_parse_const_value(p, lit, c)) return 1;
  // An equal constant is reused, so indices follow first use: into an empty list, k1, k2, k1 give
  // 0, 1, 0.
  for (size_t i = 0; i < f.consts.size(); i++) {
    if (asm_same_const(f.consts[i], c)) {
      index = static_cast<uint32_t>(i);
      return 0;
    }
  }
  f.consts.push_back(std::move(c));
  index = static_cast<uint32_t>(f.consts.size() - 1);
  return 0;
}

int asm_parse_instruction(qvAsmParser& p, const std::vector<std::string>& toks) {
  const std::string& mnemonic = toks[0];
  const size_t dot = mnemonic.find('.');
  // Without a dot, find returns npos and substr takes the whole mnemonic.
  const int op = asm_find_opcode(std::string_view(mnemonic).substr(0, dot));
  if (op < 0) return asm_fail(p, "unknown mnemonic '" + mnemonic + "'");
  const qvAsmOperands& d = asm_operand_syntax[op];
  const char* const name = vm_op_info[op].name;
  bool gosub = false;
  if (dot != std::string::npos) {
    gosub = mnemonic.substr(dot + 1) == "gosub" && (op == VM_OP_JMP || op == VM_OP_RETURN);
    if (!gosub) return asm_fail(p, "unknown form '" + mnemonic + "'");
  }

  uint32_t word = asm_set_field(0, 'O', static_cast<uint32_t>(op));
  std::vector<uint32_t> extra;
  // Entry i records that operand i has a value, whether by position or keyword. The positional
  // scan skips filled entries, and the check after the loop looks for those still missing.
  bool set[3] = {false, false, false};
  uint64_t base = 0, count = 1;
  bool setlist_kw = false, newtable_kw = false;
  size_t positional = 0;
  for (size_t i = 1; i < toks.size(); i++) {
    const std::string& t = toks[i];
    std::string_view key, value;
    if (op == VM_OP_CLOSURE && t.compare(0, 8, "capture(") == 0) {
      if (!extra.empty()) return asm_fail(p, "more than one capture list");
      if (asm_capture(p, t, extra)) return 1;
      continue;
    }
    // None of the keywords array, hash, base and count starts with k, so a token with that letter
    // goes straight to the constant operands.
    if (t[0] != 'k' && asm_split_keyword(t, key, value)) {
      if (asm_keyword_operand(p, op, key, value, word, set, base, count)) return 1;
      setlist_kw |= op == VM_OP_SETLIST || op == VM_OP_SETLISTO;
      newtable_kw |= op == VM_OP_NEWTABLE;
      continue;
    }
    if (gosub && op == VM_OP_RETURN) return asm_fail(p, "RETURN.gosub takes no operands");
    while (positional < d.nops && set[positional]) positional++;
    if (positional >= d.nops) return asm_fail(p, "too many operands for " + std::string(name));
    if (setlist_kw && positional == 1) return asm_fail(p, "field Bx given twice");
    if (asm_operand(p, d.ops[positional], t, word)) return 1;
    set[positional++] = true;
  }
  // Done after the loop, once both keywords had their chance. A missing one keeps its default,
  // base 0 or count 1, so count=5 alone gives Bx = 4.
  if (setlist_kw) {
    if (set[1]) return asm_fail(p, "field Bx given twice");
    if (asm_setlist_field(p, word, base, count)) return 1;
    set[1] = true;
  }
  // RETURN.gosub is marked by C = 1 and skips the check for missing operands, as it takes none.
  if (gosub && op == VM_OP_RETURN) {
    word = asm_set_field(word, 'C', 1);
  } else {
    for (int i = 0; i < d.nops; i++)
      if (!set[i] && !d.ops[i].optional && !(newtable_kw && i > 0))  // natural sizes default to 0
        return asm_fail(p, std::string(name) + " needs operand " + std::to_string(i + 1) + " (" +
                               asm_field_name(d.ops[i].field) + ")");
  }
  if (gosub && op == VM_OP_JMP) word = asm_set_field(word, 'G', VM_G_GOSUB);

  auto& f = p.fn();
  // The main word must come first: fix-ups recorded its index, and the captures have to follow
  // their CLOSURE directly.
  extra.insert(extra.begin(), word);
  for (uint32_t w : extra) {
    f.code.push_back(w);
    // Each word gets a line entry, captures included, so that automatic line info stays parallel
    // to the code.
    f.lines.push_back(f.cur_line);
  }
  return 0;
}

// Run this once the block is complete, when its labels and children are all known; a forward
// reference would otherwise be reported as unknown.
int asm_resolve_function(qvAsmParser& p, qvAsmFunction& f) {
  for (const auto& fx : f.fixups) {
    p.line = fx.line;
    uint32_t& word = f.code[fx.pc];
    if (fx.field == 'F') {
      // The position in the child list becomes the function index, and the first child with a
      // matching name wins.
      size_t i = 0;
      while (i < f.children.size() && f.children[i]->name != fx.name) i++;
      if (i == f.children.size()) return asm_fail(p, "unknown function '" + fx.name + "'");
      word = asm_set_field(word, 'X', static_cast<uint32_t>(i));
      continue;
    }
    auto it = f.labels.find(fx.name);
    if (it == f.labels.end()) return asm_fail(p, "unknown label '" + fx.name + "'");
    // Offsets count from the instruction after the jump. A jump at 5 to a label at 2 stores 2 - 6
    // = -4, and a label at 6 gives 0.
    if (asm_put_offset(p, word, fx.field, int64_t(it->second) - (int64_t(fx.pc) + 1))) return 1;
  }
  for (auto& loc : f.locals) {
    for (qvAsmPc* pc : {&loc.start, &loc.end}) {
      // No label means the bound was not given by name, so its value is left as it is.
      if (pc->label.empty()) continue;
      auto it = f.labels.find(pc->label);
      p.line = loc.line;
      if (it == f.labels.end()) return asm_fail(p, "unknown label '" + pc->label + "'");
      pc->value = it->second;
    }
  }
  f.fixups.clear();
  return 0;
}
