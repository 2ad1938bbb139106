#include "vm/vm_verify.h"

#include "vm/vm_fast_forms.h"
#include "vm/vm_opcodes.h"
#include "vm/vm_table.h"

namespace {

// Instruction fields as ints, so that register sums cannot wrap.
inline int op_of(qvVmInstruction i) { return static_cast<int>(vm_op(i)); }
inline int arg_a(qvVmInstruction i) { return static_cast<int>(vm_arg_a(i)); }
inline int arg_b(qvVmInstruction i) { return static_cast<int>(vm_arg_b(i)); }
inline int arg_c(qvVmInstruction i) { return static_cast<int>(vm_arg_c(i)); }

bool is_reg(const qvVmProto* f, int r) { return r < f->maxstacksize; }

bool is_rk(const qvVmProto* f, int x) { return x < VM_MAXSTACK ? is_reg(f, x) : x - VM_MAXSTACK < f->sizek; }

bool is_string_k(const qvVmProto* f, int k) { return k < f->sizek && f->k[k].tag == VM_TSTRING; }

// pc + 1 + offset inside the code.
bool jump_in_code(const qvVmProto* f, int32_t pc, int offset) {
  int64_t dest = static_cast<int64_t>(pc) + 1 + offset;
  return dest >= 0 && dest < f->sizecode;
}

// A call at register a wanting all results must be followed by an
// instruction that takes them all from the top. That instruction counts
// from its own A up to the top, which the call leaves at a + results: a
// consumer whose A lies above a would get a negative count. A call or a
// SETLISTO reads from A + 1, so its A lies below a; RETURN reads from A.
bool open_result_follows(const qvVmProto* f, int32_t pc, int a) {
  qvVmInstruction next = vm_code_word(f, pc + 1);
  int op = op_of(next);
  if (vm_op_is_call(static_cast<uint32_t>(op))) return arg_b(next) == 0 && arg_a(next) < a;
  if (op == VM_OP_RETURN) return arg_b(next) == 0 && arg_a(next) <= a;
  return op == VM_OP_SETLISTO && arg_a(next) < a;
}

// Checks before the instructions: sizes, and the final RETURN every path
// ends at.
bool precheck(const qvVmProto* f) {
  if (f->maxstacksize > VM_MAXSTACK) return false;
  // A call copies the parameters and, for a vararg function, the
  // argument table into the frame: they must fit in it.
  if (f->numparams + (f->is_vararg != 0 ? 1 : 0) > f->maxstacksize) return false;
  if (f->sizelineinfo != f->sizecode && f->sizelineinfo != 0) return false;
  if (f->sizecode <= 0) return false;
  return op_of(vm_code_word(f, f->sizecode - 1)) == VM_OP_RETURN;
}

// NEWTABLE's sizes: the array size (B & 7) << (B >> 3) and the log2 hash
// size C, both within what a table can hold (no shift past 64 bits).
bool newtable_sizes_fit(int b, int c) {
  int64_t mantissa = b & 7;
  int shift = b >> 3;
  if (mantissa != 0 && shift > VM_TABLE_MAXBITS) return false;
  return (mantissa << shift) <= VM_TABLE_MAXASIZE && c <= VM_TABLE_MAXBITS;
}

}  // namespace

int vm_verify_code(const qvVmProto* f, int32_t lastpc, int reg, qvVmInstruction* last_setter) {
  if (!precheck(f) || lastpc < 0 || lastpc > f->sizecode) return 0;
  int32_t last = f->sizecode - 1;  // the final RETURN stands for "not set"
  for (int32_t pc = 0; pc < lastpc; pc++) {
    const qvVmInstruction i = vm_code_word(f, pc);
    const int op = op_of(i);
    if (op >= VM_OP_COUNT) return 0;
    const qvVmOpInfo& mode = vm_op_info[op];
    const int a = arg_a(i);
    int b = 0;
    int c = 0;
    if (mode.format != VM_FMT_J && !is_reg(f, a)) return 0;
    switch (mode.format) {
      case VM_FMT_ABC:
        b = arg_b(i);
        c = arg_c(i);
        if ((mode.flags & VM_OPF_BREG) && !is_reg(f, b)) return 0;
        if ((mode.flags & VM_OPF_BRK) && !is_rk(f, b)) return 0;
        if ((mode.flags & VM_OPF_CRK) && !is_rk(f, c)) return 0;
        break;
      case VM_FMT_ABX:
        b = static_cast<int>(vm_arg_bx(i));
        if ((mode.flags & VM_OPF_K) && b >= f->sizek) return 0;
        break;
      case VM_FMT_ASBX:
        b = vm_arg_sbx(i);
        break;
      case VM_FMT_J:
        b = vm_arg_j(i);
        break;
    }
    if ((mode.flags & VM_OPF_SETA) && a == reg) last = pc;
    if (mode.flags & VM_OPF_TEST) {
      if (pc + 2 >= f->sizecode || op_of(vm_code_word(f, pc + 1)) != VM_OP_JMP) return 0;
    }
    switch (op) {
      case VM_OP_LOADBOOL:
        if (c != 0 && pc + 2 >= f->sizecode) return 0;
        break;
      case VM_OP_LOADNIL:
        if (a <= reg && reg <= b) last = pc;
        break;
      case VM_OP_GETUPVAL:
      case VM_OP_SETUPVAL:
        if (b >= f->nups) return 0;
        break;
      case VM_OP_GETGLOBAL:
      case VM_OP_SETGLOBAL:
        if (!is_string_k(f, b)) return 0;
        break;
      case VM_OP_NEWTABLE:
        if (!newtable_sizes_fit(b, c)) return 0;
        break;
      case VM_OP_SELF:
        if (!is_reg(f, a + 1)) return 0;
        // The method key is looked up without conversion.
        if (c >= VM_MAXSTACK && !is_string_k(f, c - VM_MAXSTACK)) return 0;
        if (reg == a + 1) last = pc;
        break;
      case VM_OP_CONCAT:
        if (c >= VM_MAXSTACK || b >= c) return 0;
        break;
      case VM_OP_JMP:
        if (!jump_in_code(f, pc, b)) return 0;
        // Naming a register: follow a forward jump that stays before
        // lastpc, since what it skips does not run on that path.
        if (reg != VM_NO_REG && b > 0 && pc + 1 + b <= lastpc) pc += b;
        break;
      case VM_OP_FORLOOP:
        // Reads and writes the index, limit and step.
        if (!is_reg(f, a + 2) || !jump_in_code(f, pc, b)) return 0;
        break;
      case VM_OP_TFORPREP:
        if (!is_reg(f, a + 1) || !jump_in_code(f, pc, b)) return 0;
        break;
      case VM_OP_TFORLOOP:
        // The call copy goes to A+C+3 .. A+C+5; its loop jump is the
        // JMP after it, checked as a test above and as a JMP itself.
        if (!is_reg(f, a + c + 5)) return 0;
        break;
      case VM_OP_CALL:
      case VM_OP_TAILCALL:
      case VM_OP_CALLX:
      case VM_OP_TAILCALLX:
        if (b != 0 && !is_reg(f, a + b - 1)) return 0;
        if (c == 0) {
          if (!open_result_follows(f, pc, a)) return 0;
        } else if (c >= 2 && !is_reg(f, a + c - 2)) {
          return 0;
        }
        if (reg != VM_NO_REG && reg >= a) last = pc;
        break;
      case VM_OP_RETURN:
        // C = 1 is a Gosub return and returns no values; any other C is
        // a function return of B - 1 values.
        if (c != 1 && b >= 2 && !is_reg(f, a + b - 2)) return 0;
        break;
      case VM_OP_SETLIST:
        if (!is_reg(f, a + (b & (static_cast<int>(VM_SETLIST_BLOCK) - 1)) + 1)) return 0;
        break;
      case VM_OP_CLOSURE: {
        if (b >= f->sizep) return 0;
        int nup = f->p[b]->nups;
        if (pc + nup >= f->sizecode) return 0;
        for (int k = 1; k <= nup; k++) {
          int op1 = op_of(vm_code_word(f, pc + k));
          if (op1 != VM_OP_GETUPVAL && op1 != VM_OP_MOVE) return 0;
        }
        break;
      }
      default:
        break;
    }
  }
  if (last_setter != nullptr) *last_setter = vm_code_word(f, last);
  return 1;
}

int vm_check_proto(const qvVmProto* f) { return vm_verify_code(f, f->sizecode, VM_NO_REG, nullptr); }
