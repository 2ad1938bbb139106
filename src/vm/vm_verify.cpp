#include "vm/vm_verify.h"

#include "vm/vm_opcodes.h"
#include "vm/vm_table.h"

namespace {

enum : uint8_t { FMT_ABC, FMT_ABX, FMT_ASBX, FMT_J };

enum : uint8_t {
    M_BREG = 0x01,  // B is a register
    M_BRK = 0x02,   // B is a register or a constant
    M_CRK = 0x04,   // C is a register or a constant
    M_SETA = 0x08,  // writes register A
    M_K = 0x10,     // Bx is a constant index
    M_TEST = 0x20,  // a test: the next instruction is its jump
};

struct OpMode {
    uint8_t format;
    uint8_t flags;
};

// Opcode modes, in opcode order.
constexpr OpMode op_modes[VM_OP_COUNT] = {
    {FMT_ABC, M_BREG | M_SETA},          // 0 MOVE
    {FMT_ABX, M_SETA | M_K},             // 1 LOADK
    {FMT_ABC, M_SETA},                   // 2 LOADBOOL
    {FMT_ABC, M_BREG | M_SETA},          // 3 LOADNIL
    {FMT_ABC, M_SETA},                   // 4 GETUPVAL
    {FMT_ABX, M_SETA | M_K},             // 5 GETGLOBAL
    {FMT_ABC, M_BREG | M_CRK | M_SETA},  // 6 GETTABLE
    {FMT_ABX, M_K},                      // 7 SETGLOBAL
    {FMT_ABC, 0},                        // 8 SETUPVAL
    {FMT_ABC, M_BRK | M_CRK},            // 9 SETTABLE
    {FMT_ABC, M_SETA},                   // 10 NEWTABLE
    {FMT_ABC, M_BRK | M_CRK | M_SETA},   // 11 ADD
    {FMT_ABC, M_BRK | M_CRK | M_SETA},   // 12 SUB
    {FMT_ABC, M_BRK | M_CRK | M_SETA},   // 13 MUL
    {FMT_ABC, M_BRK | M_CRK | M_SETA},   // 14 DIV
    {FMT_ABC, M_BRK | M_CRK | M_SETA},   // 15 DIVINT
    {FMT_ABC, M_BRK | M_CRK | M_SETA},   // 16 MOD
    {FMT_ABC, M_BRK | M_CRK | M_SETA},   // 17 LSH
    {FMT_ABC, M_BRK | M_CRK | M_SETA},   // 18 RSH
    {FMT_ABC, M_BRK | M_CRK | M_SETA},   // 19 OR
    {FMT_ABC, M_BRK | M_CRK | M_SETA},   // 20 AND
    {FMT_ABC, M_BRK | M_CRK | M_SETA},   // 21 XOR
    {FMT_ABC, M_BRK | M_CRK | M_SETA},   // 22 POW
    {FMT_ABC, M_BREG | M_SETA},          // 23 UNM
    {FMT_ABC, M_BREG | M_SETA},          // 24 NOT
    {FMT_ABC, M_BREG | M_SETA},          // 25 BNOT
    {FMT_ABC, M_BREG | M_CRK | M_SETA},  // 26 CONCAT
    {FMT_J, 0},                          // 27 JMP
    {FMT_ABC, M_BRK | M_CRK | M_TEST},   // 28 EQ
    {FMT_ABC, M_BRK | M_CRK | M_TEST},   // 29 LT
    {FMT_ABC, M_BRK | M_CRK | M_TEST},   // 30 LE
    {FMT_ABC, M_BREG | M_SETA | M_TEST}, // 31 TEST
    {FMT_ABC, 0},                        // 32 CALL
    {FMT_ABC, 0},                        // 33 TAILCALL
    {FMT_ABC, 0},                        // 34 RETURN
    {FMT_ASBX, 0},                       // 35 FORLOOP
    {FMT_ABC, M_TEST},                   // 36 TFORLOOP
    {FMT_ASBX, 0},                       // 37 TFORPREP
    {FMT_ABX, 0},                        // 38 SETLIST
    {FMT_ABX, 0},                        // 39 SETLISTO
    {FMT_ABC, 0},                        // 40 CLOSE
    {FMT_ABX, M_SETA},                   // 41 CLOSURE
    {FMT_ABC, M_BREG | M_CRK | M_SETA},  // 42 SELF
    {FMT_ABC, 0},                        // 43 CALLX
    {FMT_ABC, 0},                        // 44 TAILCALLX
};

// Instruction fields as ints, so that register sums cannot wrap.
inline int op_of(qvVmInstruction i) { return static_cast<int>(vm_op(i)); }
inline int arg_a(qvVmInstruction i) { return static_cast<int>(vm_arg_a(i)); }
inline int arg_b(qvVmInstruction i) { return static_cast<int>(vm_arg_b(i)); }
inline int arg_c(qvVmInstruction i) { return static_cast<int>(vm_arg_c(i)); }

bool is_reg(const qvVmProto* f, int r)
{
    return r < f->maxstacksize;
}

bool is_rk(const qvVmProto* f, int x)
{
    return x < VM_MAXSTACK ? is_reg(f, x) : x - VM_MAXSTACK < f->sizek;
}

bool is_string_k(const qvVmProto* f, int k)
{
    return k < f->sizek && f->k[k].tag == VM_TSTRING;
}

// pc + 1 + offset inside the code.
bool jump_in_code(const qvVmProto* f, int32_t pc, int offset)
{
    int64_t dest = static_cast<int64_t>(pc) + 1 + offset;
    return dest >= 0 && dest < f->sizecode;
}

// A call at register a wanting all results must be followed by an
// instruction that takes them all from the top. That instruction counts
// from its own A up to the top, which the call leaves at a + results: a
// consumer whose A lies above a would get a negative count. A call or a
// SETLISTO reads from A + 1, so its A lies below a; RETURN reads from A.
bool open_result_follows(const qvVmProto* f, int32_t pc, int a)
{
    qvVmInstruction next = f->code[pc + 1];
    int op = op_of(next);
    if (vm_op_is_call(static_cast<uint32_t>(op)))
        return arg_b(next) == 0 && arg_a(next) < a;
    if (op == VM_OP_RETURN)
        return arg_b(next) == 0 && arg_a(next) <= a;
    return op == VM_OP_SETLISTO && arg_a(next) < a;
}

// Checks before the instructions: sizes, and the final RETURN every path
// ends at.
bool precheck(const qvVmProto* f)
{
    if (f->maxstacksize > VM_MAXSTACK)
        return false;
    // A call copies the parameters and, for a vararg function, the
    // argument table into the frame: they must fit in it.
    if (f->numparams + (f->is_vararg != 0 ? 1 : 0) > f->maxstacksize)
        return false;
    if (f->sizelineinfo != f->sizecode && f->sizelineinfo != 0)
        return false;
    if (f->sizecode <= 0)
        return false;
    return op_of(f->code[f->sizecode - 1]) == VM_OP_RETURN;
}

// NEWTABLE's sizes: the array size (B & 7) << (B >> 3) and the log2 hash
// size C, both within what a table can hold (no shift past 64 bits).
bool newtable_sizes_fit(int b, int c)
{
    int64_t mantissa = b & 7;
    int shift = b >> 3;
    if (mantissa != 0 && shift > VM_TABLE_MAXBITS)
        return false;
    return (mantissa << shift) <= VM_TABLE_MAXASIZE && c <= VM_TABLE_MAXBITS;
}

}  // namespace

int vm_verify_code(const qvVmProto* f, int32_t lastpc, int reg, qvVmInstruction* last_setter)
{
    if (!precheck(f) || lastpc < 0 || lastpc > f->sizecode)
        return 0;
    int32_t last = f->sizecode - 1;  // the final RETURN stands for "not set"
    for (int32_t pc = 0; pc < lastpc; pc++) {
        const qvVmInstruction i = f->code[pc];
        const int op = op_of(i);
        if (op >= VM_OP_COUNT)
            return 0;
        const OpMode mode = op_modes[op];
        const int a = arg_a(i);
        int b = 0;
        int c = 0;
        if (mode.format != FMT_J && !is_reg(f, a))
            return 0;
        switch (mode.format) {
        case FMT_ABC:
            b = arg_b(i);
            c = arg_c(i);
            if ((mode.flags & M_BREG) && !is_reg(f, b))
                return 0;
            if ((mode.flags & M_BRK) && !is_rk(f, b))
                return 0;
            if ((mode.flags & M_CRK) && !is_rk(f, c))
                return 0;
            break;
        case FMT_ABX:
            b = static_cast<int>(vm_arg_bx(i));
            if ((mode.flags & M_K) && b >= f->sizek)
                return 0;
            break;
        case FMT_ASBX:
            b = vm_arg_sbx(i);
            break;
        case FMT_J:
            b = vm_arg_j(i);
            break;
        }
        if ((mode.flags & M_SETA) && a == reg)
            last = pc;
        if (mode.flags & M_TEST) {
            if (pc + 2 >= f->sizecode || op_of(f->code[pc + 1]) != VM_OP_JMP)
                return 0;
        }
        switch (op) {
        case VM_OP_LOADBOOL:
            if (c != 0 && pc + 2 >= f->sizecode)
                return 0;
            break;
        case VM_OP_LOADNIL:
            if (a <= reg && reg <= b)
                last = pc;
            break;
        case VM_OP_GETUPVAL:
        case VM_OP_SETUPVAL:
            if (b >= f->nups)
                return 0;
            break;
        case VM_OP_GETGLOBAL:
        case VM_OP_SETGLOBAL:
            if (!is_string_k(f, b))
                return 0;
            break;
        case VM_OP_NEWTABLE:
            if (!newtable_sizes_fit(b, c))
                return 0;
            break;
        case VM_OP_SELF:
            if (!is_reg(f, a + 1))
                return 0;
            // The method key is looked up without conversion.
            if (c >= VM_MAXSTACK && !is_string_k(f, c - VM_MAXSTACK))
                return 0;
            if (reg == a + 1)
                last = pc;
            break;
        case VM_OP_CONCAT:
            if (c >= VM_MAXSTACK || b >= c)
                return 0;
            break;
        case VM_OP_JMP:
            if (!jump_in_code(f, pc, b))
                return 0;
            // Naming a register: follow a forward jump that stays before
            // lastpc, since what it skips does not run on that path.
            if (reg != VM_NO_REG && b > 0 && pc + 1 + b <= lastpc)
                pc += b;
            break;
        case VM_OP_FORLOOP:
            // Reads and writes the index, limit and step.
            if (!is_reg(f, a + 2) || !jump_in_code(f, pc, b))
                return 0;
            break;
        case VM_OP_TFORPREP:
            if (!is_reg(f, a + 1) || !jump_in_code(f, pc, b))
                return 0;
            break;
        case VM_OP_TFORLOOP:
            // The call copy goes to A+C+3 .. A+C+5; its loop jump is the
            // JMP after it, checked as a test above and as a JMP itself.
            if (!is_reg(f, a + c + 5))
                return 0;
            break;
        case VM_OP_CALL:
        case VM_OP_TAILCALL:
        case VM_OP_CALLX:
        case VM_OP_TAILCALLX:
            if (b != 0 && !is_reg(f, a + b - 1))
                return 0;
            if (c == 0) {
                if (!open_result_follows(f, pc, a))
                    return 0;
            } else if (c >= 2 && !is_reg(f, a + c - 2)) {
                return 0;
            }
            if (reg != VM_NO_REG && reg >= a)
                last = pc;
            break;
        case VM_OP_RETURN:
            // C = 1 is a Gosub return and returns no values; any other C is
            // a function return of B - 1 values.
            if (c != 1 && b >= 2 && !is_reg(f, a + b - 2))
                return 0;
            break;
        case VM_OP_SETLIST:
            if (!is_reg(f, a + (b & (static_cast<int>(VM_SETLIST_BLOCK) - 1)) + 1))
                return 0;
            break;
        case VM_OP_CLOSURE: {
            if (b >= f->sizep)
                return 0;
            int nup = f->p[b]->nups;
            if (pc + nup >= f->sizecode)
                return 0;
            for (int k = 1; k <= nup; k++) {
                int op1 = op_of(f->code[pc + k]);
                if (op1 != VM_OP_GETUPVAL && op1 != VM_OP_MOVE)
                    return 0;
            }
            break;
        }
        default:
            break;
        }
    }
    if (last_setter != nullptr)
        *last_setter = f->code[last];
    return 1;
}

int vm_check_proto(const qvVmProto* f)
{
    return vm_verify_code(f, f->sizecode, VM_NO_REG, nullptr);
}
