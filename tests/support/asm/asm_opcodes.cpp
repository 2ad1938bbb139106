// The instruction set as the assembler sees it: the operand syntax of each
// opcode (names, formats and field layout come from the VM's opcode table),
// and the field arithmetic.
#include "asm/asm_model.h"
#include "asm/qvasm.h"

#include <cctype>

namespace {

// These small builders each fill one table cell: the field letter, how the operand is read and
// printed, and that it must be written.
constexpr qvAsmOperand R(char f) { return {f, ASM_K_REG, false}; }
constexpr qvAsmOperand RK(char f) { return {f, ASM_K_RK, false}; }
constexpr qvAsmOperand U(char f) { return {f, ASM_K_UPV, false}; }
constexpr qvAsmOperand N(char f) { return {f, ASM_K_NUM, false}; }
// The one builder here that sets the optional flag. It marks a field the instruction does not use,
// so a line may omit it, yet a nonzero value in it can still be written and printed.
constexpr qvAsmOperand OPT(char f) { return {f, ASM_K_NUM, true}; }
constexpr qvAsmOperand K() { return {'X', ASM_K_CONST, false}; }
constexpr qvAsmOperand L(char f) { return {f, ASM_K_LABEL, false}; }

}  // namespace

// Each row lists operands in the order they are written, which need not be the order of the
// fields: TFORLOOP takes C before its optional B. Optional operands stand last in their rows, so
// leaving them out does not shift the others.
constexpr qvAsmOperands asm_operand_syntax[VM_OP_COUNT] = {
    {VM_OP_MOVE, 3, {R('A'), R('B'), OPT('C')}},
    {VM_OP_LOADK, 2, {R('A'), K()}},
    {VM_OP_LOADBOOL, 3, {R('A'), N('B'), N('C')}},
    {VM_OP_LOADNIL, 3, {R('A'), R('B'), OPT('C')}},
    {VM_OP_GETUPVAL, 3, {R('A'), U('B'), OPT('C')}},
    {VM_OP_GETGLOBAL, 2, {R('A'), K()}},
    {VM_OP_GETTABLE, 3, {R('A'), R('B'), RK('C')}},
    {VM_OP_SETGLOBAL, 2, {R('A'), K()}},
    {VM_OP_SETUPVAL, 3, {R('A'), U('B'), OPT('C')}},
    {VM_OP_SETTABLE, 3, {R('A'), RK('B'), RK('C')}},
    {VM_OP_NEWTABLE, 3, {R('A'), N('B'), N('C')}},
    {VM_OP_ADD, 3, {R('A'), RK('B'), RK('C')}},
    {VM_OP_SUB, 3, {R('A'), RK('B'), RK('C')}},
    {VM_OP_MUL, 3, {R('A'), RK('B'), RK('C')}},
    {VM_OP_DIV, 3, {R('A'), RK('B'), RK('C')}},
    {VM_OP_DIVINT, 3, {R('A'), RK('B'), RK('C')}},
    {VM_OP_MOD, 3, {R('A'), RK('B'), RK('C')}},
    {VM_OP_LSH, 3, {R('A'), RK('B'), RK('C')}},
    {VM_OP_RSH, 3, {R('A'), RK('B'), RK('C')}},
    {VM_OP_OR, 3, {R('A'), RK('B'), RK('C')}},
    {VM_OP_AND, 3, {R('A'), RK('B'), RK('C')}},
    {VM_OP_XOR, 3, {R('A'), RK('B'), RK('C')}},
    {VM_OP_POW, 3, {R('A'), RK('B'), RK('C')}},
    {VM_OP_UNM, 3, {R('A'), R('B'), OPT('C')}},
    {VM_OP_NOT, 3, {R('A'), R('B'), OPT('C')}},
    {VM_OP_BNOT, 3, {R('A'), R('B'), OPT('C')}},
    {VM_OP_CONCAT, 3, {R('A'), R('B'), R('C')}},
    {VM_OP_JMP, 1, {L('J')}},
    {VM_OP_EQ, 3, {N('A'), RK('B'), RK('C')}},
    {VM_OP_LT, 3, {N('A'), RK('B'), RK('C')}},
    {VM_OP_LE, 3, {N('A'), RK('B'), RK('C')}},
    {VM_OP_TEST, 3, {R('A'), R('B'), N('C')}},
    {VM_OP_CALL, 3, {R('A'), N('B'), N('C')}},
    {VM_OP_TAILCALL, 3, {R('A'), N('B'), N('C')}},
    {VM_OP_RETURN, 3, {R('A'), N('B'), OPT('C')}},
    {VM_OP_FORLOOP, 2, {R('A'), L('S')}},
    {VM_OP_TFORLOOP, 3, {R('A'), N('C'), OPT('B')}},
    {VM_OP_TFORPREP, 2, {R('A'), L('S')}},
    {VM_OP_SETLIST, 2, {R('A'), {'X', ASM_K_SETLIST, false}}},
    {VM_OP_SETLISTO, 2, {R('A'), {'X', ASM_K_SETLIST, false}}},
    {VM_OP_CLOSE, 3, {R('A'), OPT('B'), OPT('C')}},
    {VM_OP_CLOSURE, 2, {R('A'), {'X', ASM_K_FUNC, false}}},
    {VM_OP_SELF, 3, {R('A'), R('B'), RK('C')}},
    {VM_OP_CALLX, 3, {R('A'), N('B'), N('C')}},
    {VM_OP_TAILCALLX, 3, {R('A'), N('B'), N('C')}},
};

// Runs at compile time. A forgotten last row is caught too: it would be zero-filled, and its op of
// 0 would differ from its index.
constexpr bool asm_syntax_in_opcode_order() {
  for (int i = 0; i < VM_OP_COUNT; i++)
    if (asm_operand_syntax[i].op != i) return false;
  return true;
}
static_assert(asm_syntax_in_opcode_order(), "one operand syntax per opcode, in opcode order");

// Same order as the ASM_COUNT_ enum. asm_dir_count uses the position found here as the index into
// counts, so the two must change together.
const char* const asm_count_names[ASM_COUNT_N] = {"lineinfo", "locals", "upvalnames", "consts", "functions", "code"};
// Entry k names header.bytes[k], so with the defaults "op" is 6 and "num" is 8.
const char* const asm_header_keys[8] = {"int", "len", "inst", "op", "a", "b", "c", "num"};

int asm_find_opcode(std::string_view name) {
  for (int i = 0; i < VM_OP_COUNT; i++) {
    std::string_view op = vm_op_info[i].name;
    if (op.size() != name.size()) continue;
    bool same = true;
    // Only the searched name is upper-cased, so the names in vm_op_info must be upper case to
    // match. The cast matters because toupper is undefined for negative char values.
    for (size_t k = 0; k < op.size() && same; k++) same = std::toupper(static_cast<unsigned char>(name[k])) == op[k];
    if (same) return i;
  }
  return -1;
}

namespace {

// The mask is right-aligned: it applies after shifting down, which lets it serve as the field's
// largest value as well.
struct qvAsmFieldLayout {
  char field;
  uint32_t shift, mask;
};

// sBx shares Bx's bits; the bias is applied by the callers.
constexpr qvAsmFieldLayout asm_fields[] = {
    {'O', VM_FIELD_OP_SHIFT, VM_FIELD_OP_MASK}, {'A', VM_FIELD_A_SHIFT, VM_FIELD_A_MASK},
    {'B', VM_FIELD_B_SHIFT, VM_FIELD_B_MASK},   {'C', VM_FIELD_C_SHIFT, VM_FIELD_C_MASK},
    {'X', VM_FIELD_BX_SHIFT, VM_FIELD_BX_MASK}, {'S', VM_FIELD_BX_SHIFT, VM_FIELD_BX_MASK},
    {'J', VM_FIELD_J_SHIFT, VM_FIELD_J_MASK},   {'G', VM_FIELD_G_SHIFT, VM_FIELD_G_MASK},
};

// A letter that is not in the table yields the first row, the opcode field, without an error, so
// pass only listed letters.
const qvAsmFieldLayout& asm_layout(char field) {
  for (const auto& f : asm_fields)
    if (f.field == field) return f;
  return asm_fields[0];
}

}  // namespace

uint32_t asm_field_max(char field) { return asm_layout(field).mask; }

uint32_t asm_get_field(uint32_t word, char field) {
  const auto& f = asm_layout(field);
  return (word >> f.shift) & f.mask;
}

// Clears the field's old bits before putting in the new ones. A value that is too large is cut to
// the mask, which protects the neighbouring fields but goes unreported, so callers check ranges
// first.
uint32_t asm_set_field(uint32_t word, char field, uint32_t value) {
  const auto& f = asm_layout(field);
  return (word & ~(f.mask << f.shift)) | ((value & f.mask) << f.shift);
}

// Packs n as a mantissa in the low three bits and an exponent above it, rounding up so that the
// coded size is at least n. 0 to 7 stand for themselves. 100 halves to 50, 25, 13, 7 with e = 4,
// giving 7 | 32 = 39, which means 7 * 16 = 112.
uint32_t qvasm_int_to_size_byte(uint64_t n) {
  uint32_t e = 0;
  while (n > 7) {
    n = (n >> 1) + (n & 1);  // (n + 1) >> 1 without wrapping at the top
    e++;
  }
  return static_cast<uint32_t>(n) | (e << 3);
}

uint32_t asm_hash_log2(uint64_t n) {
  // Without this case 0 would give 1, the same result as n = 1.
  if (n == 0) return 0;
  uint32_t bits = 0;
  while (n >>= 1) bits++;
  // The result is the bit length of n: 5 shifts to 2, then 1, so bits is 2 and the result 3. An
  // exact power such as 4 also gives 3.
  return bits + 1;
}
