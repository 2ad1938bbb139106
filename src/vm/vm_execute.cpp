// The dispatch loop. It is the hottest code of the system, so it is written
// for speed: threaded dispatch (each opcode ends with its own fetch and
// jump), the program counter, base and constants in locals, RK operands
// chosen by one compare, and numbers and raw table hits handled inline.
// Instructions whose operand kinds the loader could see run in fast
// forms (vm_fast_forms.h) that skip the tests those kinds make needless.
// Everything that can raise, call or move the stack first saves the
// program counter in the call record (so errors and hooks see the right
// instruction) and reloads the base afterwards. Hooks and the abort flag
// cost no test per instruction: they switch the table the fetch
// dispatches through.
#include "vm/vm_execute.h"

#include <cmath>

#include "vm/vm_call.h"
#include "vm/vm_debug.h"
#include "vm/vm_execute_ops.h"
#include "vm/vm_fast_forms.h"
#include "vm/vm_func.h"
#include "vm/vm_gc.h"
#include "vm/vm_gosub.h"
#include "vm/vm_memory.h"
#include "vm/vm_metamethod.h"
#include "vm/vm_opcodes.h"
#include "vm/vm_services.h"
#include "vm/vm_string.h"
#include "vm/vm_throw.h"
#include "vm/vm_upvalue.h"
#include "vm/vm_words.h"

// GCC merges the computed gotos of all opcodes into one shared jump
// (global common subexpression elimination) and only copies them back for
// tiny blocks; without that pass every opcode keeps its own dispatch jump,
// which the branch predictor can learn per opcode.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-gcse", "no-crossjumping")))
#endif
qvValue*
vm_execute(qvVmState* L) {
  constexpr uint32_t VALUE_SHIFT = 4;
  static_assert(sizeof(qvValue) == uint32_t{1} << VALUE_SHIFT);
  static_assert(VM_FIELD_C_SHIFT >= VALUE_SHIFT);
  constexpr uint32_t INSTRUCTION_SHIFT = 2;
  static_assert(sizeof(qvVmInstruction) == uint32_t{1} << INSTRUCTION_SHIFT);
  static_assert(VM_FIELD_BX_SHIFT >= INSTRUCTION_SHIFT && VM_FIELD_J_SHIFT >= INSTRUCTION_SHIFT);
  // The fetch indexes the tables with the instruction's low byte, the
  // opcode and the two bits of the field above it, which one zero-extending
  // move takes out (the opcode alone needs a move and a mask). So each
  // table holds its 64 targets four times over.
  constexpr uint32_t DISPATCH_BITS = 8;
  static_assert(VM_FIELD_OP_SHIFT == 0 && VM_FIELD_OP_MASK == 0x3F);
  constexpr uint32_t DISPATCH_SIZE = uint32_t{1} << DISPATCH_BITS;
#define OPCODE_TARGETS                                                                                                 \
  &&op_MOVE, &&op_LOADK, &&op_LOADBOOL, &&op_LOADNIL, &&op_GETUPVAL, &&op_GETGLOBAL, &&op_GETTABLE, &&op_SETGLOBAL,    \
      &&op_SETUPVAL, &&op_SETTABLE, &&op_NEWTABLE, &&op_ADD, &&op_SUB, &&op_MUL, &&op_DIV, &&op_DIVINT, &&op_MOD,      \
      &&op_LSH, &&op_RSH, &&op_OR, &&op_AND, &&op_XOR, &&op_POW, &&op_UNM, &&op_NOT, &&op_BNOT, &&op_CONCAT, &&op_JMP, \
      &&op_EQ, &&op_LT, &&op_LE, &&op_TEST, &&op_CALL, &&op_TAILCALL, &&op_RETURN, &&op_FORLOOP, &&op_TFORLOOP,        \
      &&op_TFORPREP, &&op_SETLIST, &&op_SETLISTO, &&op_CLOSE, &&op_CLOSURE, &&op_SELF, &&op_CALLX,                     \
      &&op_TAILCALLX, /* 45-61: the fast forms (vm_fast_forms.h), in their order. */                                   \
      &&op_ADD_RR, &&op_ADD_RN, &&op_SUB_RR, &&op_SUB_RN, &&op_MUL_RR, &&op_MUL_RN, &&op_EQ_RN, &&op_LT_RR,            \
      &&op_LT_RN, &&op_LT_NR, &&op_LE_RR, &&op_LE_RN, &&op_LE_NR, &&op_GETTABLE_S, &&op_GETTABLE_R, &&op_SETTABLE_S,   \
      &&op_SETTABLE_RR, &&op_ADD_RR_FORLOOP, /* 63: no such opcode; skipped. */ &&op_SKIP
  static void* const opcode_targets[] = {OPCODE_TARGETS};
  static_assert(sizeof opcode_targets / sizeof opcode_targets[0] == VM_FIELD_OP_MASK + 1);
  static void* const dispatch[DISPATCH_SIZE] = {OPCODE_TARGETS, OPCODE_TARGETS, OPCODE_TARGETS, OPCODE_TARGETS};
#undef OPCODE_TARGETS
  static_assert(VM_OP_COUNT == 45 && VM_XOP_ADD_RR == 45 && VM_XOP_END == 63);

  // While a line or count hook is set, or the abort flag is up, every
  // instruction goes through a trap first: the fetch picks its target
  // from one of these tables instead of `dispatch`, so running without a
  // hook pays nothing for hooks. A line hook behind a closed gate (see
  // vm_set_line_gate) counts as no hook.
#define TIMES8(x) x, x, x, x, x, x, x, x
#define TIMES256(x) TIMES8(TIMES8(x)), TIMES8(TIMES8(x)), TIMES8(TIMES8(x)), TIMES8(TIMES8(x))
  static void* const trap_dispatch[DISPATCH_SIZE] = {TIMES256(&&trap)};
  static void* const line_dispatch[DISPATCH_SIZE] = {TIMES256(&&line_trap)};
#undef TIMES256
#undef TIMES8

  qvVmClosure* cl;
  const qvValue* k;
  qvValue* base;
  const qvVmInstruction* pc;
  qvVmInstruction i;
  // The table the next fetch dispatches through; chosen again wherever
  // code that may install a hook or raise the abort flag has run (calls,
  // PROTECT) and at every jump (see POLL).
  void* const* disp;
  // The record handed to the line hook (see line_trap).
  qvVmDebugInfo hook_ar;
  // What POLL watches besides the abort flag: the line gate while it
  // keeps the line hook out, else a word that never opens.
  const std::atomic<int32_t>* watch = &vm_line_gate_never_opens;
  // The last backward jump FORLOOP took: where from, by which word, to
  // where. A jump's target is a function of its address and word alone,
  // so when both match the target can be taken as it stands. Computed from
  // the word, the next address would wait for the word's load and its
  // decoding at every turn of a loop (a chain of loads through pc that
  // bounds short loops); taken from here, it is known at once and the
  // turns overlap.
  const qvVmInstruction* loop_from = nullptr;
  qvVmInstruction loop_word = 0;
  const qvVmInstruction* loop_to = nullptr;

// A field's offset in bytes into an array of values: the field shifted so
// that it comes out already multiplied by the size of a value, which saves
// the scaling shift on every operand.
#define FIELD_BYTES(shift, mask) ((i >> ((shift)-VALUE_SHIFT)) & ((mask) << VALUE_SHIFT))
#define AT(array, shift, mask) reinterpret_cast<qvValue*>(reinterpret_cast<uintptr_t>(array) + FIELD_BYTES(shift, mask))
// pc moved by the signed field (sBx or J) of the word w, with the field
// shifted so that it comes out in bytes, as with FIELD_BYTES.
#define JUMP_BY_FIELD(w, shift, mask, bias)                                                                       \
  (pc = reinterpret_cast<const qvVmInstruction*>(                                                                 \
       reinterpret_cast<uintptr_t>(pc) + (((w) >> ((shift)-INSTRUCTION_SHIFT)) & ((mask) << INSTRUCTION_SHIFT)) - \
       (static_cast<uintptr_t>(bias) << INSTRUCTION_SHIFT)))
#define JUMP_BY_SBX() JUMP_BY_FIELD(i, VM_FIELD_BX_SHIFT, VM_FIELD_BX_MASK, VM_SBX_BIAS)
#define JUMP_BY_J(w) JUMP_BY_FIELD(w, VM_FIELD_J_SHIFT, VM_FIELD_J_MASK, VM_J_BIAS)
// The constant an RK field names that is known to name one.
#define K_AT(shift, mask)                                                                      \
  reinterpret_cast<const qvValue*>(reinterpret_cast<uintptr_t>(k) + FIELD_BYTES(shift, mask) - \
                                   (VM_RK_CONST << VALUE_SHIFT))
#define RA() AT(base, VM_FIELD_A_SHIFT, VM_FIELD_A_MASK)
#define RB() AT(base, VM_FIELD_B_SHIFT, VM_FIELD_B_MASK)
#define RK(x) ((x) < VM_RK_CONST ? base + (x) : k + ((x)-VM_RK_CONST))
#define RKB() RK(vm_arg_b(i))
#define RKC() RK(vm_arg_c(i))
// Operands a fast form knows to be a register or a constant.
#define RC() AT(base, VM_FIELD_C_SHIFT, VM_FIELD_C_MASK)
#define KB() K_AT(VM_FIELD_B_SHIFT, VM_FIELD_B_MASK)
#define KC() K_AT(VM_FIELD_C_SHIFT, VM_FIELD_C_MASK)
#define SAVEPC() (L->ci->savedpc = pc)
// The abort flag must stop the script before its next instruction. Only
// three things can raise it: a command or hook (each returns into this loop
// through a call or PROTECT, which all end in RELOAD), a signal handler and
// another thread. RELOAD looks at the flag, so for the first, the script
// stops right after the instruction that ran the command, exactly as a
// test before every instruction would. For the other two, which cannot be
// timed against the script's instructions anyway, the flag is polled at
// every jump, call and return: straight-line code between two polls is
// finite, so a run still ends within a few instructions.
// The line gate is looked at in the same places, with the same bound: a
// line hook behind a closed gate runs on `dispatch`, and POLL watches the
// gate too, so that another thread opening it is seen at the next jump.
// When it is seen open, the line tracking restarts from pc (the next
// instruction at every place this runs).
#define SELECT_TABLE()                                                         \
  do {                                                                         \
    const uint32_t hook_bits = L->hook_mask & (VM_MASK_LINE | VM_MASK_COUNT);  \
    const int32_t stop = vm_words.abort.load(std::memory_order_relaxed);       \
    watch = &vm_line_gate_never_opens;                                         \
    if (__builtin_expect((static_cast<uint32_t>(stop) | hook_bits) == 0, 1)) { \
      disp = dispatch;                                                         \
    } else if (hook_bits == VM_MASK_LINE && stop == 0 && !L->hook_yielded) {   \
      const std::atomic<int32_t>* gate = L->g->line_gate;                      \
      if (gate != nullptr && gate->load(std::memory_order_relaxed) == 0) {     \
        disp = dispatch;                                                       \
        watch = gate;                                                          \
        L->line_gated = 1;                                                     \
      } else if (__builtin_expect(L->line_gated, 0)) {                         \
        vm_line_gate_opened(L, pc);                                            \
        disp = line_dispatch;                                                  \
      } else {                                                                 \
        disp = L->hook_init ? line_dispatch : trap_dispatch;                   \
      }                                                                        \
    } else {                                                                   \
      disp = trap_dispatch;                                                    \
    }                                                                          \
  } while (0)
#define RELOAD()    \
  do {              \
    base = L->base; \
    SELECT_TABLE(); \
  } while (0)
#define PROTECT(x) \
  do {             \
    SAVEPC();      \
    x;             \
    RELOAD();      \
  } while (0)
// A collection can run finalizers, which run scripts: only when one is
// due does the check need the saved program counter and the reload after.
#define GC_CHECK()                                                 \
  do {                                                             \
    if (__builtin_expect(vm_gc_due(L), 0)) PROTECT(vm_collect(L)); \
  } while (0)
#define POLL()                                                                                                  \
  do {                                                                                                          \
    if (__builtin_expect(                                                                                       \
            (vm_words.abort.load(std::memory_order_relaxed) | watch->load(std::memory_order_relaxed)) != 0, 0)) \
      SELECT_TABLE();                                                                                           \
  } while (0)
#define DISPATCH()                       \
  do {                                   \
    i = *pc++;                           \
    goto* disp[i & (DISPATCH_SIZE - 1)]; \
  } while (0)
// Takes the JMP that follows a test instruction.
#define JUMP_BY_NEXT()                  \
  do {                                  \
    const qvVmInstruction jump = *pc++; \
    JUMP_BY_J(jump);                    \
    POLL();                             \
  } while (0)
// The tail of EQ, LT and LE: a failed compare (negative) ends the run;
// otherwise the JMP that follows is taken when the result equals A, else
// skipped.
#define COMPARE_AND_JUMP(res)                      \
  do {                                             \
    if ((res) < 0) goto failed;                    \
    if (static_cast<uint32_t>(res) != vm_arg_a(i)) \
      pc++;                                        \
    else                                           \
      JUMP_BY_NEXT();                              \
    DISPATCH();                                    \
  } while (0)
// Where a whole-number path gives way to the other forms: the operands are
// read again from memory there, so that the whole-number path holds no
// copies of what it read for the other paths (the compiler would otherwise
// keep each tag in a register of its own and combine copies of them).
#define OTHER_FORMS() asm volatile("" ::: "memory")
// rb_expr and rc_expr give the operands. Two whole numbers go to int_op
// (vm_arith.h), which keeps a whole result; else, when `numbers` holds,
// fast_expr takes their doubles x and y. `numbers` tests that both are
// numbers: the fast forms test only the operand that is not a number
// constant.
#define BOTH_NUMBERS (vm_val_is_number(rb) && vm_val_is_number(rc))
#define ARITH_ON(rb_expr, rc_expr, numbers, int_op, fast_expr, event) \
  ARITH_THEN(rb_expr, rc_expr, numbers, int_op, fast_expr, event, DISPATCH)
// ARITH_ON, with `next` run after the result is stored in place of the
// dispatch.
#define ARITH_THEN(rb_expr, rc_expr, numbers, int_op, fast_expr, event, next) \
  do {                                                                        \
    const qvValue* rb = (rb_expr);                                            \
    const qvValue* rc = (rc_expr);                                            \
    if (__builtin_expect(vm_val_both_int(rb, rc), 1)) {                       \
      int64_t whole;                                                          \
      qvValue* const ra = RA();                                               \
      if (__builtin_expect(int_op(rb->v.scaled, rc->v.scaled, &whole), 1)) {  \
        vm_val_set_scaled(ra, whole);                                         \
        next();                                                               \
      }                                                                       \
    }                                                                         \
    OTHER_FORMS();                                                            \
    if (__builtin_expect((numbers), 1)) {                                     \
      const double x = vm_val_number(rb);                                     \
      const double y = vm_val_number(rc);                                     \
      vm_val_set_number(RA(), (fast_expr));                                   \
    } else {                                                                  \
      bool ok;                                                                \
      PROTECT(ok = vm_arith(L, RA(), rb, rc, (event)));                       \
      if (!ok) goto failed;                                                   \
    }                                                                         \
    next();                                                                   \
  } while (0)
#define ARITH(int_op, fast_expr, event) ARITH_ON(RKB(), RKC(), BOTH_NUMBERS, int_op, fast_expr, event)
#define ARITH_RR(int_op, fast_expr, event) ARITH_ON(RB(), RC(), BOTH_NUMBERS, int_op, fast_expr, event)
#define ARITH_RN(int_op, fast_expr, event) ARITH_ON(RB(), KC(), vm_val_is_number(rb), int_op, fast_expr, event)
// GETTABLE with the key from rc_expr; number_key and string_key test the
// key's kind for the inline lookups, and string_slot (vm_string_slot, or
// vm_constant_string_slot for a key known to be a constant) finds a
// string key's slot.
#define GETTABLE_ON(rc_expr, number_key, string_key, string_slot) \
  do {                                                            \
    const qvValue* rb = RB();                                     \
    const qvValue* rc = (rc_expr);                                \
    const bool is_table = rb->tag == VM_TTABLE;                   \
    if (is_table) {                                               \
      qvVmTable* h = vm_val_table(rb);                            \
      const qvValue* slot = nullptr;                              \
      if (number_key)                                             \
        slot = vm_number_slot(h, rc);                             \
      else if (string_key)                                        \
        slot = string_slot(h, rc);                                \
      if (slot != nullptr && !vm_val_is_nil(slot)) {              \
        vm_val_copy(RA(), slot);                                  \
        DISPATCH();                                               \
      }                                                           \
    }                                                             \
    bool ok;                                                      \
    PROTECT(ok = vm_get_table_value(L, rb, rc, RA(), is_table));  \
    if (!ok) goto failed;                                         \
    DISPATCH();                                                   \
  } while (0)
// SETTABLE with key and value from rb_expr and rc_expr, key kinds and
// string_slot as above.
// An array store asks the metatable's absence flag before the slot: the
// metatable is at hand, while a slot of a large array is often not in the
// cache, and a store that need not read its slot first never waits for it.
#define SETTABLE_ON(rb_expr, rc_expr, number_key, string_key, string_slot)                              \
  do {                                                                                                  \
    qvValue* ra = RA();                                                                                 \
    const qvValue* rb = (rb_expr);                                                                      \
    const qvValue* rc = (rc_expr);                                                                      \
    if (ra->tag == VM_TTABLE) {                                                                         \
      qvVmTable* h = vm_val_table(ra);                                                                  \
      if (number_key) {                                                                                 \
        qvValue* slot = vm_number_slot(h, rb);                                                          \
        if (slot != nullptr && (vm_meta_lacks(h->metatable, VM_TM_NEWINDEX) || !vm_val_is_nil(slot))) { \
          vm_val_copy(slot, rc);                                                                        \
          DISPATCH();                                                                                   \
        }                                                                                               \
      } else if (string_key) {                                                                          \
        qvValue* slot = string_slot(h, rb);                                                             \
        if (slot != nullptr && (!vm_val_is_nil(slot) || vm_meta_lacks(h->metatable, VM_TM_NEWINDEX))) { \
          vm_val_copy(slot, rc);                                                                        \
          h->flags = 0;                                                                                 \
          DISPATCH();                                                                                   \
        }                                                                                               \
      }                                                                                                 \
    }                                                                                                   \
    bool ok;                                                                                            \
    PROTECT(ok = vm_set_table_value(L, ra, rb, rc));                                                    \
    if (!ok) goto failed;                                                                               \
    DISPATCH();                                                                                         \
  } while (0)
// The order compares LT and LE, with operands and test as for ARITH_ON.
#define ORDER_ON(rb_expr, rc_expr, numbers, op, slow_call) \
  do {                                                     \
    const qvValue* rb = (rb_expr);                         \
    const qvValue* rc = (rc_expr);                         \
    int res;                                               \
    if (vm_val_both_int(rb, rc)) {                         \
      res = rb->v.scaled op rc->v.scaled;                  \
    } else {                                               \
      OTHER_FORMS();                                       \
      if (__builtin_expect((numbers), 1))                  \
        res = vm_val_number(rb) op vm_val_number(rc);      \
      else                                                 \
        PROTECT(res = (slow_call));                        \
    }                                                      \
    COMPARE_AND_JUMP(res);                                 \
  } while (0)
// Operators whose divisor may be zero take the slow path, which raises.
#define ARITH_CHECKED(zero_test, fast_expr, event) \
  ARITH_ON(RKB(), RKC(), BOTH_NUMBERS && !(zero_test), vm_int_none, fast_expr, event)

reentry : {
  qvVmCallInfo* ci = L->ci;
  ci->state = VM_CI_HASFRAME;
  pc = ci->savedpc;
  cl = vm_val_closure(ci->base - 1);
  k = cl->p->k;
  ci->cl = cl;
  ci->k = k;
  RELOAD();
}
  DISPATCH();

// Every instruction comes here while the abort flag is up or a count hook
// (or a line hook not yet tracking) is set; i is fetched, pc is past it.
trap:
  if (vm_words.abort.load(std::memory_order_relaxed) != 0) {
    pc--;
    goto stopped;
  }
  if (L->hook_yielded) {
    L->hook_yielded = 0;  // the hook ran for this instruction before it yielded
    SELECT_TABLE();
  } else {
    PROTECT(vm_trace_instruction(L, pc));
  }
traced:
  if (L->ci->state & VM_CI_YIELD) {
    // The hook yielded: the instruction runs when the coroutine is
    // resumed. The base moves up to the top so that the resumer sees no
    // values and pushes its own above the frame's live ones.
    L->ci->savedpc = pc - 1;
    L->ci->state = VM_CI_YIELD | VM_CI_SAVEDPC;
    L->base = L->top;
    return nullptr;
  }
  goto* dispatch[vm_op(i)];

// The line hook alone (the runtime always installs it), tracking: only a
// new line costs a hook call, and that call is made here with no more
// work than its contract needs (vm_call_hook in short: the record's three
// fields, the stack limit, the hook permission, then the abort flag and the
// out-word). The abort flag reaches this path through POLL and RELOAD,
// which switch to the trap table.
line_trap : {
  const qvVmProto* p = cl->p;
  qvVmCallInfo* ci = L->ci;
  int32_t line;
  if (vm_line_continues(ci, p, pc - 1, &line)) goto* dispatch[vm_op(i)];
  SAVEPC();
  const qvVmHook hook = L->hook;
  if (__builtin_expect(hook == nullptr || !L->allow_hook || L->stack_last - L->top <= VM_MIN_STACK, 0)) {
    PROTECT(vm_call_hook(L, VM_HOOK_LINE, line));
    goto traced;
  }
  // Byte offsets, as they survive a reallocation of the stack by the hook.
  const uintptr_t stack = reinterpret_cast<uintptr_t>(L->stack);
  const uintptr_t top = reinterpret_cast<uintptr_t>(L->top) - stack;
  const uintptr_t ci_top = reinterpret_cast<uintptr_t>(ci->top) - stack;
  vm_hook_record_reset(&hook_ar, VM_HOOK_LINE, line, static_cast<int32_t>(ci - L->base_ci));
  ci->top = L->top + VM_MIN_STACK;
  L->allow_hook = 0;
  int32_t error = 0;
  hook(L, &hook_ar, &error);
  const int32_t aborted = vm_words.abort.load(std::memory_order_relaxed);
  if (__builtin_expect((aborted | error) != 0, 0)) vm_raise_error(L, aborted != 0 ? ERR_USERABORT : error);
  L->allow_hook = 1;
  L->ci->top = reinterpret_cast<qvValue*>(reinterpret_cast<uintptr_t>(L->stack) + ci_top);
  L->top = reinterpret_cast<qvValue*>(reinterpret_cast<uintptr_t>(L->stack) + top);
  base = L->base;
  // The table stays unless the hook changed the hook settings (or a raise
  // for the abort flag returned), or the hook may have closed its gate.
  if ((L->hook_mask & (VM_MASK_LINE | VM_MASK_COUNT)) != VM_MASK_LINE || !L->hook_init || aborted != 0 ||
      L->g->line_gate != nullptr)
    SELECT_TABLE();
  goto traced;
}

op_MOVE:
  vm_val_copy(RA(), RB());
  DISPATCH();

op_LOADK:
  vm_val_copy_all(RA(), &k[vm_arg_bx(i)]);
  DISPATCH();

op_LOADBOOL:
  vm_val_set_int(RA(), vm_arg_b(i));
  if (vm_arg_c(i) != 0) pc++;
  DISPATCH();

op_LOADNIL:
  for (qvValue *p = RA(), *last = RB(); p <= last; p++) vm_val_set_nil(p);
  DISPATCH();

op_GETUPVAL:
  vm_val_copy(RA(), vm_closure_upvals(cl)[vm_arg_b(i)]->v);
  DISPATCH();

op_GETGLOBAL : {
  const qvValue* key = k + vm_arg_bx(i);
  if (cl->env.tag == VM_TTABLE) {
    qvVmTable* h = vm_val_table(&cl->env);
    const qvValue* slot = vm_constant_string_slot(h, key);
    if (slot != nullptr && !vm_val_is_nil(slot)) {
      vm_val_copy(RA(), slot);
      DISPATCH();
    }
    if (vm_meta_lacks(h->metatable, VM_TM_INDEX)) {
      vm_val_set_nil(RA());
      DISPATCH();
    }
  }
  bool ok;
  PROTECT(ok = vm_get_table_value(L, &cl->env, key, RA(), false));
  if (!ok) goto failed;
  DISPATCH();
}

op_GETTABLE:
  GETTABLE_ON(RKC(), vm_val_is_number(rc), rc->tag == VM_TSTRING, vm_string_value_slot);
op_GETTABLE_R:
  GETTABLE_ON(RC(), vm_val_is_number(rc), rc->tag == VM_TSTRING, vm_string_value_slot);
op_GETTABLE_S:
  GETTABLE_ON(KC(), false, true, vm_constant_string_slot);

op_SETGLOBAL : {
  const qvValue* key = k + vm_arg_bx(i);
  if (cl->env.tag == VM_TTABLE) {
    qvVmTable* h = vm_val_table(&cl->env);
    qvValue* slot = vm_constant_string_slot(h, key);
    if (slot != nullptr && (!vm_val_is_nil(slot) || vm_meta_lacks(h->metatable, VM_TM_NEWINDEX))) {
      vm_val_copy(slot, RA());
      h->flags = 0;  // any string store may add an event name
      DISPATCH();
    }
  }
  bool ok;
  PROTECT(ok = vm_set_table_value(L, &cl->env, key, RA()));
  if (!ok) goto failed;
  DISPATCH();
}

op_SETUPVAL:
  vm_val_copy(vm_closure_upvals(cl)[vm_arg_b(i)]->v, RA());
  DISPATCH();

op_SETTABLE:
  SETTABLE_ON(RKB(), RKC(), vm_val_is_number(rb), rb->tag == VM_TSTRING, vm_string_value_slot);
op_SETTABLE_RR:
  SETTABLE_ON(RB(), RC(), vm_val_is_number(rb), rb->tag == VM_TSTRING, vm_string_value_slot);
op_SETTABLE_S:
  SETTABLE_ON(KB(), RKC(), false, true, vm_constant_string_slot);

op_NEWTABLE : {
  qvVmTable* t;
  PROTECT(t = vm_table_new(L, vm_size_byte_to_int(vm_arg_b(i)), static_cast<int32_t>(vm_arg_c(i))));
  if (t == nullptr) goto failed;
  vm_val_set_object(RA(), t);
  GC_CHECK();
  DISPATCH();
}

op_ADD:
  ARITH(vm_int_add, x + y, VM_TM_ADD);
op_ADD_RR:
  ARITH_RR(vm_int_add, x + y, VM_TM_ADD);
op_ADD_RN:
  ARITH_RN(vm_int_add, x + y, VM_TM_ADD);
// The FORLOOP that follows runs at once, as the dispatch would run it: on
// a table that traps every instruction, it is dispatched as usual.
#define THEN_FORLOOP()                           \
  do {                                           \
    if (__builtin_expect(disp == dispatch, 1)) { \
      i = *pc++;                                 \
      goto op_FORLOOP;                           \
    }                                            \
    DISPATCH();                                  \
  } while (0)
op_ADD_RR_FORLOOP:
  ARITH_THEN(RB(), RC(), BOTH_NUMBERS, vm_int_add, x + y, VM_TM_ADD, THEN_FORLOOP);
op_SUB:
  ARITH(vm_int_sub, x - y, VM_TM_SUB);
op_SUB_RR:
  ARITH_RR(vm_int_sub, x - y, VM_TM_SUB);
op_SUB_RN:
  ARITH_RN(vm_int_sub, x - y, VM_TM_SUB);
op_MUL:
  ARITH(vm_int_mul, x * y, VM_TM_MUL);
op_MUL_RR:
  ARITH_RR(vm_int_mul, x * y, VM_TM_MUL);
op_MUL_RN:
  ARITH_RN(vm_int_mul, x * y, VM_TM_MUL);
op_DIV:
  ARITH_CHECKED(vm_val_number(rc) == 0, x / y, VM_TM_DIV);
op_DIVINT:
  ARITH_CHECKED(vm_int_divisor_is_zero(vm_val_number(rc)), vm_int_quotient(x, y), VM_TM_DIVINT);
op_MOD:
  ARITH_CHECKED(vm_int_divisor_is_zero(vm_val_number(rc)), vm_int_remainder(x, y), VM_TM_MOD);
op_LSH:
  ARITH(vm_int_none, vm_shift_left(x, y), VM_TM_LSH);
op_RSH:
  ARITH(vm_int_none, vm_shift_right(x, y), VM_TM_RSH);
op_OR:
  ARITH(vm_int_none, static_cast<double>(vm_number_to_word(x) | vm_number_to_word(y)), VM_TM_OR);
op_AND:
  ARITH(vm_int_none, static_cast<double>(vm_number_to_word(x) & vm_number_to_word(y)), VM_TM_AND);
op_XOR:
  ARITH(vm_int_none, static_cast<double>(vm_number_to_word(x) ^ vm_number_to_word(y)), VM_TM_XOR);
op_POW:
  ARITH(vm_int_none, std::pow(x, y), VM_TM_POW);

op_UNM : {
  const qvValue* rb = RB();
  int64_t negated;
  if (vm_val_is_int(rb) && rb->v.scaled != 0 && !__builtin_sub_overflow(0, rb->v.scaled, &negated)) {
    vm_val_set_scaled(RA(), negated);
  } else if (vm_val_is_number(rb)) {
    vm_val_set_number(RA(), -vm_val_number(rb));  // -0 for 0
  } else {
    bool ok;
    PROTECT(ok = vm_arith_unary(L, RA(), rb, VM_TM_UNM));
    if (!ok) goto failed;
  }
  DISPATCH();
}

op_NOT:
  vm_val_set_int(RA(), vm_is_false(RB()) ? 1 : 0);
  DISPATCH();

op_BNOT : {
  const qvValue* rb = RB();
  if (vm_val_is_number(rb)) {
    vm_val_set_number(RA(), static_cast<double>(~vm_number_to_word(vm_val_number(rb))));
  } else {
    bool ok;
    PROTECT(ok = vm_arith_unary(L, RA(), rb, VM_TM_NOT));
    if (!ok) goto failed;
  }
  DISPATCH();
}

op_CONCAT : {
  const int32_t b = static_cast<int32_t>(vm_arg_b(i));
  const int32_t c = static_cast<int32_t>(vm_arg_c(i));
  bool ok;
  PROTECT(ok = vm_concat_values(L, c - b + 1, c));
  if (!ok) goto failed;
  *RA() = base[b];
  GC_CHECK();
  DISPATCH();
}

op_JMP:
  if (vm_jmp_is_gosub(i)) {
    bool ok;
    PROTECT(ok = vm_push_gosub(L, cl->p, pc));
    if (!ok) goto failed;
  }
  JUMP_BY_J(i);
  POLL();
  DISPATCH();

op_EQ : {
  const qvValue* rb = RKB();
  const qvValue* rc = RKC();
  int res;
  if (__builtin_expect(BOTH_NUMBERS, 1))
    res = vm_numbers_equal(rb, rc);
  else if (rb->tag == VM_TSTRING && rc->tag == VM_TSTRING)
    res = rb->v.gc == rc->v.gc;
  else
    PROTECT(res = vm_equal_values(L, rb, rc));
  COMPARE_AND_JUMP(res);
}

op_EQ_RN : {
  const qvValue* rb = RB();
  const qvValue* rc = KC();
  int res;
  if (__builtin_expect(vm_val_is_number(rb), 1))
    res = vm_numbers_equal(rb, rc);
  else
    PROTECT(res = vm_equal_values(L, rb, rc));
  COMPARE_AND_JUMP(res);
}

op_LT:
  ORDER_ON(RKB(), RKC(), BOTH_NUMBERS, <, vm_less_than_values(L, rb, rc, 1));
op_LT_RR:
  ORDER_ON(RB(), RC(), BOTH_NUMBERS, <, vm_less_than_values(L, rb, rc, 1));
op_LT_RN:
  ORDER_ON(RB(), KC(), vm_val_is_number(rb), <, vm_less_than_values(L, rb, rc, 1));
op_LT_NR:
  ORDER_ON(KB(), RC(), vm_val_is_number(rc), <, vm_less_than_values(L, rb, rc, 1));
op_LE:
  ORDER_ON(RKB(), RKC(), BOTH_NUMBERS, <=, vm_less_equal_values(L, rb, rc));
op_LE_RR:
  ORDER_ON(RB(), RC(), BOTH_NUMBERS, <=, vm_less_equal_values(L, rb, rc));
op_LE_RN:
  ORDER_ON(RB(), KC(), vm_val_is_number(rb), <=, vm_less_equal_values(L, rb, rc));
op_LE_NR:
  ORDER_ON(KB(), RC(), vm_val_is_number(rc), <=, vm_less_equal_values(L, rb, rc));

op_TEST : {
  const qvValue* rb = RB();
  if (static_cast<uint32_t>(vm_is_false(rb)) == vm_arg_c(i)) {
    pc++;
  } else {
    vm_val_copy(RA(), rb);
    JUMP_BY_NEXT();
  }
  DISPATCH();
}

op_CALL:
op_CALLX:
op_TAILCALL:
op_TAILCALLX : {
  const uint32_t op = vm_op(i);
  const uint32_t b = vm_arg_b(i);
  const int32_t nresults = static_cast<int32_t>(vm_arg_c(i)) - 1;
  if (b != 0) {
    L->top = RA() + b;
  } else if (L->top <= RA()) {
    // An open argument list ends at the top, which must lie above the
    // function slot; otherwise the count of arguments is negative.
    SAVEPC();
    vm_raise_error(L, ERR_BADBYTECODE);
    goto failed;
  }
  vm_words.last_call_pc = static_cast<int32_t>(pc - cl->p->code);
  SAVEPC();
  // The common cases inline, with room on the stack and in the call
  // records and no call hook: a command, and a plain script function
  // (what vm_precall and the re-entry would do, without their general
  // checks).
  int32_t error = 0;
  qvValue* first;
  if ((op == VM_OP_CALL || op == VM_OP_CALLX) && RA()->tag == VM_TFUNCTION) {
    qvVmClosure* ncl = vm_val_closure(RA());
    if (ncl->is_native) {
      // A command called plainly, the most common call of all: its
      // record, its call and its usual results inline (what
      // vm_precall and vm_postcall would do).
      if (op == VM_OP_CALL && !(L->hook_mask & VM_MASK_CALL) && L->stack_last - L->top > VM_MIN_STACK &&
          L->ci + 1 != L->end_ci) {
        const qvValue* const stack = L->stack;
        vm_enter_command(L, RA());
        const int32_t r = vm_invoke_command(L, ncl->f);
        // A call as a statement, wanting no result, is the usual one: its
        // own copy of the finish has nothing to copy and no room to check.
        if (nresults == 0 ? vm_finish_command(L, r, 0) : vm_finish_command(L, r, nresults)) {
          // The frame's base is where it was unless the stack moved:
          // reloading it unasked would wait on the base the record
          // pop has just stored.
          if (__builtin_expect(L->stack != stack, 0)) base = L->base;
          SELECT_TABLE();
          DISPATCH();
        }
        first = vm_command_results(L, r, &error, 0);
        goto command_ran;
      }
    } else {
      const qvVmProto* p = ncl->p;
      if (!p->is_vararg && !(L->hook_mask & VM_MASK_CALL) && L->stack_last - L->top > p->maxstacksize &&
          L->ci + 1 != L->end_ci) {
        L->ci->state = VM_CI_SAVEDPC | VM_CI_CALLING;
        qvVmCallInfo* ci = ++L->ci;
        base = RA() + 1;
        L->base = ci->base = base;
        ci->top = base + p->maxstacksize;
        ci->cl = ncl;
        ci->k = p->k;
        ci->nresults = nresults;
        ci->tailcalls = 0;
        ci->hook_last = nullptr;
        ci->state = VM_CI_HASFRAME;
        for (qvValue* q = L->top; q < ci->top; q++) vm_val_set_nil(q);
        L->top = ci->top;
        cl = ncl;
        k = p->k;
        pc = p->code;
        ci->savedpc = pc;
        POLL();
        DISPATCH();
      }
    }
  }
  first = vm_precall(L, RA(), &error, op == VM_OP_CALLX || op == VM_OP_TAILCALLX);
  if (first == nullptr) {
    qvVmCallInfo* callee = L->ci;
    qvVmCallInfo* caller = callee - 1;
    if (op == VM_OP_CALL || op == VM_OP_CALLX) {
      caller->state = VM_CI_SAVEDPC | VM_CI_CALLING;
      callee->nresults = nresults;
      goto reentry;
    }
    // Tail call: the callee's frame moves down over the caller's,
    // which takes the callee's place.
    qvValue* cbase = caller->base;
    vm_close_upvalues_from(L, cbase);
    qvValue* src = callee->base - 1;
    qvValue* dst = cbase - 1;
    const ptrdiff_t n = L->top - src;
    for (ptrdiff_t j = 0; j < n; j++) vm_val_copy(&dst[j], &src[j]);
    caller->top = L->top = dst + n;
    caller->savedpc = callee->savedpc;
    caller->tailcalls++;
    caller->hook_last = nullptr;
    caller->state = VM_CI_SAVEDPC;
    L->ci = caller;
    L->base = cbase;
    goto reentry;
  }
command_ran:
  if (first == VM_PRECALL_FAILED) goto failed;
  if (first == VM_PRECALL_JUMP_AFTER || first == VM_PRECALL_JUMP_BEFORE) {
    const qvVmInstruction* target = vm_label_jump(L, cl->p, pc, first == VM_PRECALL_JUMP_BEFORE);
    if (target == nullptr) goto failed;
    pc = target;
    first = L->top;  // every wanted result is nil
  } else if (first > L->top) {
    // The command yielded: the caller resumes after the call.
    qvVmCallInfo* caller = L->ci - 1;
    caller->savedpc = pc;
    caller->state = VM_CI_SAVEDPC;
    return nullptr;
  } else if (error != 0 && error != ERR_YIELD) {
    vm_services.error_hook(L, error);
    // The hook let the run go on: the command returned nothing.
    first = L->top;
  }
  vm_postcall(L, nresults, first);
  if (nresults >= 0) L->top = L->ci->top;
  RELOAD();
  if (error == ERR_YIELD) {
    SAVEPC();
    vm_throw(L, ERR_YIELD);
    goto failed;
  }
  DISPATCH();
}

op_RETURN : {
  if (vm_arg_c(i) == 1) {
    const qvVmInstruction* target;
    PROTECT(target = vm_pop_gosub(L, cl->p));
    if (target == nullptr) goto failed;
    pc = target;
    DISPATCH();
  }
  qvValue* ra = RA();
  const uint32_t b = vm_arg_b(i);
  if (__builtin_expect(b != 0, 1)) L->top = ra + b - 1;
  vm_close_upvalues_from(L, base);
  qvVmCallInfo* ci = L->ci;
  ci->state = VM_CI_SAVEDPC;
  ci->savedpc = pc;
  if (!((ci - 1)->state & VM_CI_CALLING)) return ra;
  // The caller runs in this loop: place the results as its call wants.
  const int32_t wanted = ci->nresults;
  if (L->hook_mask & VM_MASK_RET) {
    vm_postcall(L, wanted, ra);
    if (wanted >= 0) L->top = L->ci->top;
    goto reentry;
  }
  // Without a return hook, vm_postcall and the re-entry inline.
  qvValue* res = base - 1;
  if (wanted < 0) {
    while (ra < L->top) vm_val_copy(res++, ra++);
    L->top = res;
  } else {
    int32_t n = wanted;
    for (; n > 0 && ra < L->top; n--) vm_val_copy(res++, ra++);
    for (; n > 0; n--) vm_val_set_nil(res++);
  }
  ci = --L->ci;
  if (wanted >= 0) L->top = ci->top;
  ci->state = VM_CI_HASFRAME;
  L->base = ci->base;
  pc = ci->savedpc;  // before SELECT_TABLE, which may restart the line tracking from it
  cl = ci->cl;
  k = ci->k;
  base = L->base;
  // On the plain table, nothing since the last choice of the table has
  // run that could need another but what POLL watches: every command and
  // PROTECT in the callee chose it again on its return. Else it is chosen
  // again as after any call.
  if (__builtin_expect(disp == dispatch, 1))
    POLL();
  else
    SELECT_TABLE();
  DISPATCH();
}

// FORLOOP's test of the new index against the limit, with one test per
// direction, so that the usual upward loop takes a single compare: within
// the limit, the index is stored (in payload member `field`) and the loop
// goes on to the jump back (from label `within`); else the next
// instruction runs.
#define FOR_STEP(field, within)                         \
  if (__builtin_expect(step > 0, 1)) {                  \
    if (__builtin_expect(idx <= limit, 1)) goto within; \
  } else if (idx >= limit) {                            \
    goto within;                                        \
  }                                                     \
  DISPATCH();                                           \
  within:                                               \
  ra[0].v.field = idx;                                  \
  break

op_FORLOOP : {
  qvValue* ra = RA();
  // Index, limit and step are all in the whole form (a counted loop) or
  // all doubles; anything else is put in one of the two forms first.
  for (;;) {
    // One test for the three tags: only VM_TINT has all of its own bits
    // (see vm_val_both_int).
    if (__builtin_expect((ra[0].tag & ra[1].tag & ra[2].tag) == VM_TINT, 1)) {
      // Scaled, as the whole form is held (vm_object.h).
      const int64_t step = ra[2].v.scaled;
      const int64_t limit = ra[1].v.scaled;
      int64_t idx;
      // An index out of range is one the doubles round, perhaps back
      // within the limit: the doubles decide.
      if (__builtin_expect(__builtin_add_overflow(ra[0].v.scaled, step, &idx), 0)) {
        for (int j = 0; j < 3; j++) vm_val_to_double(&ra[j]);
        continue;
      }
      FOR_STEP(scaled, for_within_int);
    }
    OTHER_FORMS();
    if (__builtin_expect(ra[0].tag == VM_TNUMBER && ra[1].tag == VM_TNUMBER && ra[2].tag == VM_TNUMBER, 1)) {
      const double step = ra[2].v.n;
      const double idx = ra[0].v.n + step;
      const double limit = ra[1].v.n;
      FOR_STEP(n, for_within);
    }
    bool ok;
    PROTECT(ok = vm_exec_for_operands(L, RA()));
    if (!ok) goto failed;
    ra = RA();
  }
  // The hit dispatches on its own, so that the miss's stores into the
  // remembered jump stay out of the loop's path.
  if (__builtin_expect(pc == loop_from && i == loop_word, 1)) {
    pc = loop_to;
    POLL();
    DISPATCH();
  }
  loop_from = pc;
  loop_word = i;
  JUMP_BY_SBX();
  loop_to = pc;
  POLL();
  DISPATCH();
}

op_TFORLOOP : {
  const int32_t nvar = static_cast<int32_t>(vm_arg_c(i)) + 1;
  qvValue* ra = RA();
  qvValue* cb = ra + nvar + 2;
  cb[0] = ra[0];
  cb[1] = ra[1];
  cb[2] = ra[2];
  L->top = cb + 3;
  PROTECT(vm_call_checked(L, cb, nvar));
  L->top = L->ci->top;
  ra = RA() + 2;
  cb = ra + nvar;
  for (int32_t j = 0; j < nvar; j++) ra[j] = cb[j];
  if (vm_val_is_nil(ra))
    pc++;
  else
    JUMP_BY_NEXT();
  DISPATCH();
}

op_TFORPREP : {
  qvValue* ra = RA();
  if (ra->tag == VM_TTABLE) {
    ra[1] = ra[0];
    qvVmString* name;
    PROTECT(name = vm_new_string(L, "next", 4));
    if (name == nullptr) goto failed;
    ra = RA();
    ra[0] = L->globals.tag == VM_TTABLE ? *vm_table_get_str(vm_val_table(&L->globals), name) : vm_nil_object;
  }
  JUMP_BY_SBX();
  DISPATCH();
}

op_SETLIST:
op_SETLISTO:
  SAVEPC();
  if (!vm_exec_setlist(L, RA(), i)) goto failed;
  DISPATCH();

op_CLOSE:
  vm_close_upvalues_from(L, RA());
  DISPATCH();

op_CLOSURE : {
  SAVEPC();
  qvVmClosure* ncl = vm_exec_closure(L, cl, base, i, pc);
  if (ncl == nullptr) goto failed;
  pc += ncl->p->nups;  // the upvalue descriptions
  vm_val_set_object(RA(), ncl);
  GC_CHECK();
  DISPATCH();
}

op_SELF : {
  const qvValue* rb = RB();
  const qvValue* rc = RKC();
  if (rc->tag != VM_TSTRING) {
    SAVEPC();
    vm_raise_error(L, ERR_BADBYTECODE);
    goto failed;
  }
  const qvValue object = *rb;
  qvValue* ra = RA();
  ra[1] = object;
  if (object.tag == VM_TTABLE) {
    qvVmTable* h = vm_val_table(&object);
    const qvValue* slot =
        vm_arg_c(i) >= VM_RK_CONST ? vm_constant_string_slot(h, rc) : vm_string_slot(h, vm_val_string(rc));
    if (slot != nullptr && !vm_val_is_nil(slot)) {
      vm_val_copy(&ra[0], slot);
      DISPATCH();
    }
  }
  bool ok;
  PROTECT(ok = vm_get_table_value(L, rb, rc, ra, false));
  if (!ok) goto failed;
  DISPATCH();
}

op_SKIP:
  DISPATCH();

stopped:
  SAVEPC();
failed:
  return vm_exec_stop(L);

#undef FIELD_BYTES
#undef AT
#undef K_AT
#undef JUMP_BY_FIELD
#undef JUMP_BY_SBX
#undef JUMP_BY_J
#undef RA
#undef RB
#undef RK
#undef RKB
#undef RKC
#undef SAVEPC
#undef SELECT_TABLE
#undef RELOAD
#undef POLL
#undef PROTECT
#undef GC_CHECK
#undef DISPATCH
#undef JUMP_BY_NEXT
#undef COMPARE_AND_JUMP
#undef ARITH
#undef ARITH_CHECKED
#undef KC
#undef KB
#undef RC
#undef ORDER_ON
#undef ARITH_RN
#undef FOR_STEP
#undef GETTABLE_ON
#undef SETTABLE_ON
#undef ARITH_RR
#undef BOTH_NUMBERS
#undef ARITH_ON
#undef ARITH_THEN
#undef THEN_FORLOOP
#undef OTHER_FORMS
}
