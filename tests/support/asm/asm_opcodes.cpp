// The instruction set as the assembler sees it: names, formats and operand
// layouts of the 45 opcodes in opcode order, and the field arithmetic.
#include "asm/asm_model.h"
#include "asm/qvasm.h"

#include <cctype>

namespace {

constexpr qvAsmOperand R(char f) { return {f, ASM_K_REG, false}; }
constexpr qvAsmOperand RK(char f) { return {f, ASM_K_RK, false}; }
constexpr qvAsmOperand U(char f) { return {f, ASM_K_UPV, false}; }
constexpr qvAsmOperand N(char f) { return {f, ASM_K_NUM, false}; }
constexpr qvAsmOperand OPT(char f) { return {f, ASM_K_NUM, true}; }
constexpr qvAsmOperand K() { return {'X', ASM_K_CONST, false}; }
constexpr qvAsmOperand L(char f) { return {f, ASM_K_LABEL, false}; }

}  // namespace

const qvAsmOpcode asm_opcodes[ASM_NUM_OPCODES] = {
    {"MOVE", ASM_ABC, 3, {R('A'), R('B'), OPT('C')}},
    {"LOADK", ASM_ABX, 2, {R('A'), K()}},
    {"LOADBOOL", ASM_ABC, 3, {R('A'), N('B'), N('C')}},
    {"LOADNIL", ASM_ABC, 3, {R('A'), R('B'), OPT('C')}},
    {"GETUPVAL", ASM_ABC, 3, {R('A'), U('B'), OPT('C')}},
    {"GETGLOBAL", ASM_ABX, 2, {R('A'), K()}},
    {"GETTABLE", ASM_ABC, 3, {R('A'), R('B'), RK('C')}},
    {"SETGLOBAL", ASM_ABX, 2, {R('A'), K()}},
    {"SETUPVAL", ASM_ABC, 3, {R('A'), U('B'), OPT('C')}},
    {"SETTABLE", ASM_ABC, 3, {R('A'), RK('B'), RK('C')}},
    {"NEWTABLE", ASM_ABC, 3, {R('A'), N('B'), N('C')}},
    {"ADD", ASM_ABC, 3, {R('A'), RK('B'), RK('C')}},
    {"SUB", ASM_ABC, 3, {R('A'), RK('B'), RK('C')}},
    {"MUL", ASM_ABC, 3, {R('A'), RK('B'), RK('C')}},
    {"DIV", ASM_ABC, 3, {R('A'), RK('B'), RK('C')}},
    {"DIVINT", ASM_ABC, 3, {R('A'), RK('B'), RK('C')}},
    {"MOD", ASM_ABC, 3, {R('A'), RK('B'), RK('C')}},
    {"LSH", ASM_ABC, 3, {R('A'), RK('B'), RK('C')}},
    {"RSH", ASM_ABC, 3, {R('A'), RK('B'), RK('C')}},
    {"OR", ASM_ABC, 3, {R('A'), RK('B'), RK('C')}},
    {"AND", ASM_ABC, 3, {R('A'), RK('B'), RK('C')}},
    {"XOR", ASM_ABC, 3, {R('A'), RK('B'), RK('C')}},
    {"POW", ASM_ABC, 3, {R('A'), RK('B'), RK('C')}},
    {"UNM", ASM_ABC, 3, {R('A'), R('B'), OPT('C')}},
    {"NOT", ASM_ABC, 3, {R('A'), R('B'), OPT('C')}},
    {"BNOT", ASM_ABC, 3, {R('A'), R('B'), OPT('C')}},
    {"CONCAT", ASM_ABC, 3, {R('A'), R('B'), R('C')}},
    {"JMP", ASM_J, 1, {L('J')}},
    {"EQ", ASM_ABC, 3, {N('A'), RK('B'), RK('C')}},
    {"LT", ASM_ABC, 3, {N('A'), RK('B'), RK('C')}},
    {"LE", ASM_ABC, 3, {N('A'), RK('B'), RK('C')}},
    {"TEST", ASM_ABC, 3, {R('A'), R('B'), N('C')}},
    {"CALL", ASM_ABC, 3, {R('A'), N('B'), N('C')}},
    {"TAILCALL", ASM_ABC, 3, {R('A'), N('B'), N('C')}},
    {"RETURN", ASM_ABC, 3, {R('A'), N('B'), OPT('C')}},
    {"FORLOOP", ASM_ASBX, 2, {R('A'), L('S')}},
    {"TFORLOOP", ASM_ABC, 3, {R('A'), N('C'), OPT('B')}},
    {"TFORPREP", ASM_ASBX, 2, {R('A'), L('S')}},
    {"SETLIST", ASM_ABX, 2, {R('A'), {'X', ASM_K_SETLIST, false}}},
    {"SETLISTO", ASM_ABX, 2, {R('A'), {'X', ASM_K_SETLIST, false}}},
    {"CLOSE", ASM_ABC, 3, {R('A'), OPT('B'), OPT('C')}},
    {"CLOSURE", ASM_ABX, 2, {R('A'), {'X', ASM_K_FUNC, false}}},
    {"SELF", ASM_ABC, 3, {R('A'), R('B'), RK('C')}},
    {"CALLX", ASM_ABC, 3, {R('A'), N('B'), N('C')}},
    {"TAILCALLX", ASM_ABC, 3, {R('A'), N('B'), N('C')}},
};

const char* const asm_count_names[ASM_COUNT_N] = {"lineinfo", "locals", "upvalnames",
                                                  "consts", "functions", "code"};
const char* const asm_header_keys[8] = {"int", "len", "inst", "op", "a", "b", "c", "num"};

int asm_find_opcode(std::string_view name) {
    for (int i = 0; i < ASM_NUM_OPCODES; i++) {
        std::string_view op = asm_opcodes[i].name;
        if (op.size() != name.size()) continue;
        bool same = true;
        for (size_t k = 0; k < op.size() && same; k++)
            same = std::toupper(static_cast<unsigned char>(name[k])) == op[k];
        if (same) return i;
    }
    return -1;
}

namespace {

struct qvAsmFieldLayout {
    char field;
    uint32_t shift, mask;
};

// sBx shares Bx's bits; the bias is applied by the callers.
constexpr qvAsmFieldLayout asm_fields[] = {
    {'O', 0, 0x3F},  {'A', 24, 0xFF},     {'B', 15, 0x1FF}, {'C', 6, 0x1FF},
    {'X', 6, 0x3FFFF}, {'S', 6, 0x3FFFF}, {'J', 6, 0xFFFFFF}, {'G', 30, 0x3},
};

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

uint32_t asm_set_field(uint32_t word, char field, uint32_t value) {
    const auto& f = asm_layout(field);
    return (word & ~(f.mask << f.shift)) | ((value & f.mask) << f.shift);
}

uint32_t qvasm_int_to_size_byte(uint64_t n) {
    uint32_t e = 0;
    while (n > 7) {
        n = (n >> 1) + (n & 1);  // (n + 1) >> 1 without wrapping at the top
        e++;
    }
    return static_cast<uint32_t>(n) | (e << 3);
}

uint32_t asm_hash_log2(uint64_t n) {
    if (n == 0) return 0;
    uint32_t bits = 0;
    while (n >>= 1) bits++;
    return bits + 1;
}
