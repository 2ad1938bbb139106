/*
 * Delivers hook events to the thread state's hook function and works out, from the bytecode, names
 * of registers and called functions for messages. vm_trace_instruction runs before an instruction,
 * picks a count or a line event and hands it to vm_call_hook. Line events rest on shared state:
 * hook_last in a script record marks the last traced instruction, hook_init says the marks are
 * set, and line_gated says they went stale behind a closed gate. Naming starts from the caller's
 * call instruction and falls back to a search of the globals.
 */
#include "vm/vm_debug.h"

#include <cstdio>

#include "vm/vm_call.h"
#include "vm/vm_fast_forms.h"
#include "vm/vm_func.h"
#include "vm/vm_opcodes.h"
#include "vm/vm_services.h"
#include "vm/vm_table.h"
#include "vm/vm_throw.h"
#include "vm/vm_verify.h"
#include "vm/vm_words.h"

namespace {

// The called closure lies in the slot just below the record's base. It is read as a script
// closure, so the record must not be a VM_CI_C one.
const qvVmProto* proto_of(const qvVmCallInfo* ci) { return vm_val_closure(ci->base - 1)->p; }

int32_t line_at(const qvVmProto* p, int32_t pc) {
  if (p->sizelineinfo == 0 || pc < 0 || pc >= p->sizelineinfo) return 0;
  return p->lineinfo[pc];
}

// The first line event after a hook was installed only records where every
// active script record stands.
void init_line_tracking(qvVmState* L) {
  for (qvVmCallInfo* ci = L->base_ci; ci <= L->ci; ci++) {
    if (!(ci->state & VM_CI_C)) {
      const int32_t pc = vm_current_pc(ci);
      // NULL, for a record without a saved pc, makes its first traced instruction count as a new
      // line.
      ci->hook_last = pc >= 0 ? proto_of(ci)->code + pc : nullptr;
    }
  }
  L->hook_init = 1;
}

// The key constant of a GETTABLE or SELF as a name, "?" when it is none.
const char* key_name(const qvVmProto* p, uint32_t c) {
  // Operands from VM_RK_CONST up index the constants; lower ones are registers, whose content the
  // instruction alone does not tell.
  if (c >= VM_RK_CONST && p->k[c - VM_RK_CONST].tag == VM_TSTRING)
    return vm_string_bytes(vm_val_string(&p->k[c - VM_RK_CONST]));
  return "?";
}

}  // namespace

int vm_set_hook(qvVmState* L, qvVmHook fn, int32_t mask, int32_t count) {
  mask &= VM_MASK_CALL | VM_MASK_RET | VM_MASK_LINE | VM_MASK_COUNT;
  if (fn == nullptr || mask == 0) {
    fn = nullptr;
    mask = 0;
  }
  L->hook = fn;
  L->base_hook_count = count;
  L->hook_count = count;
  L->hook_mask = static_cast<uint8_t>(mask);
  // Makes the next line event set the marks afresh instead of comparing with those of an earlier
  // hook.
  L->hook_init = 0;
  L->line_gated = 0;  // a new hook starts its own tracking
  return 1;
}

void vm_set_line_gate(qvVmState* L, const std::atomic<int32_t>* gate) { L->g->line_gate = gate; }

const std::atomic<int32_t>* vm_get_line_gate(qvVmState* L) { return L->g->line_gate; }

void vm_line_gate_opened(qvVmState* L, const qvVmInstruction* next) {
  // The callers' records stand at their calls, as the tracking would have
  // left them; only the running one has moved on without a trace.
  init_line_tracking(L);
  qvVmCallInfo* ci = L->ci;
  if (!(ci->state & VM_CI_C)) {
    const qvVmInstruction* code = proto_of(ci)->code;
    // With next at code + 5 the mark is code + 4, so instruction 5 is reported only if its line
    // differs from that of 4. At the function's start there is nothing before it, and its first
    // line is reported.
    ci->hook_last = next > code ? next - 1 : nullptr;
  }
  L->line_gated = 0;
}

qvVmHook vm_get_hook(qvVmState* L) { return L->hook; }

int32_t vm_get_hook_mask(qvVmState* L) { return L->hook_mask; }

int32_t vm_get_hook_count(qvVmState* L) { return L->base_hook_count; }

void vm_call_hook(qvVmState* L, int32_t event, int32_t line) {
  const qvVmHook hook = L->hook;
  if (hook == nullptr || !L->allow_hook) return;
  if (!vm_check_stack_room(L, VM_MIN_STACK)) return;
  // Kept as offsets, which stay good if the stack moves while the hook runs.
  const ptrdiff_t top = vm_save_stack(L, L->top);
  const ptrdiff_t ci_top = vm_save_stack(L, L->ci->top);
  // The fields a hook reads directly; vm_get_info fills the others on
  // request. The line hook runs at every new line, so no more than this.
  qvVmDebugInfo ar;
  vm_hook_record_reset(&ar, event, line, event == VM_HOOK_TAILRET ? 0 : static_cast<int32_t>(L->ci - L->base_ci));
  L->ci->top = L->top + VM_MIN_STACK;
  // Keeps code run by the hook from calling the hook again, as the test at the top then returns.
  L->allow_hook = 0;
  int32_t error = 0;
  hook(L, &ar, &error);
  // An abort wins over the hook's own error. A raise that unwinds skips the restoring below;
  // vm_resume puts allow_hook back itself when its run fails.
  if (vm_words.abort.load(std::memory_order_relaxed) != 0)
    vm_raise_error(L, ERR_USERABORT);
  else if (error != 0)
    vm_raise_error(L, error);
  L->allow_hook = 1;
  L->ci->top = vm_restore_stack(L, ci_top);
  L->top = vm_restore_stack(L, top);
}

void vm_trace_instruction(qvVmState* L, const qvVmInstruction* pc) {
  const uint8_t mask = L->hook_mask;
  // With a count of 3 the event comes at the third instruction, then the countdown restarts; 0
  // gives none. It returns before the line tracking, so hook_last stays behind and the next traced
  // instruction is compared with that older one's line.
  if ((mask & VM_MASK_COUNT) && L->hook_count > 0 && --L->hook_count == 0) {
    L->hook_count = L->base_hook_count;
    vm_call_hook(L, VM_HOOK_COUNT, -1);
    return;
  }
  if (!(mask & VM_MASK_LINE)) return;
  if (vm_line_gate_closed(L)) {
    L->line_gated = 1;
    return;
  }
  if (L->line_gated) vm_line_gate_opened(L, pc - 1);  // and this instruction is traced below
  if (!L->hook_init) {
    init_line_tracking(L);
    return;
  }
  int32_t line;
  if (!vm_line_continues(L->ci, proto_of(L->ci), pc - 1, &line)) vm_call_hook(L, VM_HOOK_LINE, line);
}

int32_t vm_current_pc(const qvVmCallInfo* ci) {
  if ((ci->state & VM_CI_C) || ci->savedpc == nullptr) return -1;
  int32_t pc = static_cast<int32_t>(ci->savedpc - proto_of(ci)->code) - 1;
  // savedpc points past the current instruction: code + 7 gives 6. A record still at its first
  // instruction would give -1, the mark for a command, so it becomes 0.
  return pc < 0 ? 0 : pc;
}

int32_t vm_current_line(const qvVmCallInfo* ci) {
  int32_t pc = vm_current_pc(ci);
  if (pc < 0) return -1;
  return line_at(proto_of(ci), pc);
}

const char* vm_name_of_slot(qvVmState* L, const qvVmCallInfo* ci, int32_t reg, const char** name) {
  if (ci->state & VM_CI_C) return nullptr;
  const qvVmProto* p = proto_of(ci);
  const int32_t pc = vm_current_pc(ci);
  for (int depth = 0; depth < VM_MAXSTACK; depth++) {
    if (const char* local = vm_local_name(p, reg + 1, pc)) {
      *name = local;
      return "local";
    }
    qvVmInstruction i;
    if (!vm_verify_code(p, pc, reg, &i)) return nullptr;
    switch (vm_op(i)) {
      case VM_OP_GETGLOBAL: {
        const qvValue* k = &p->k[vm_arg_bx(i)];
        if (k->tag != VM_TSTRING) return nullptr;
        *name = vm_string_bytes(vm_val_string(k));
        return "global";
      }
      case VM_OP_MOVE:
        // A copy takes the name of its source: for a move from register 2 to 5 the search goes on
        // with 2 at the same pc. Following only lower registers makes reg fall each round, so the
        // search ends.
        if (vm_arg_b(i) < vm_arg_a(i)) {
          reg = static_cast<int32_t>(vm_arg_b(i));
          continue;
        }
        return nullptr;
      case VM_OP_GETTABLE:
        *name = key_name(p, vm_arg_c(i));
        return "field";
      case VM_OP_SELF:
        *name = key_name(p, vm_arg_c(i));
        return "method";
      default:
        return nullptr;
    }
  }
  (void)L;
  return nullptr;
}

const char* vm_function_name(qvVmState* L, const qvVmCallInfo* ci, const char** name) {
  if (ci > L->base_ci) {
    const qvVmCallInfo* caller = ci - 1;
    // A script function that absorbed tail calls was not called by the
    // instruction its caller stands on.
    const bool script_with_tailcalls = !(ci->state & VM_CI_C) && ci->tailcalls > 0;
    if (!(caller->state & VM_CI_C) && !script_with_tailcalls) {
      const qvVmInstruction i = vm_code_word(proto_of(caller), vm_current_pc(caller));
      // Under any other instruction, register A need not hold the called function, so only the
      // globals can name it.
      if (vm_op_is_call(vm_op(i))) {
        if (const char* kind = vm_name_of_slot(L, caller, static_cast<int32_t>(vm_arg_a(i)), name)) return kind;
      }
    }
  }
  *name = vm_global_name(L, ci->base - 1);
  return *name != nullptr ? "global" : nullptr;
}

const char* vm_called_name(qvVmState* L) {
  const char* name = nullptr;
  return vm_function_name(L, L->ci, &name) != nullptr ? name : nullptr;
}

const char* vm_global_name(qvVmState* L, const qvValue* fn) {
  if (L->globals.tag != VM_TTABLE) return nullptr;
  qvVmTable* g = vm_val_table(&L->globals);
  // A linear walk over the hash nodes, so its cost grows with the table. The returned text belongs
  // to the key string and is not a copy.
  for (int32_t n = vm_table_node_count(g) - 1; n >= 0; n--) {
    const qvVmNode* node = &g->node[n];
    if (vm_node_key_is(node, VM_TSTRING) && vm_values_raw_equal(&node->val, fn))
      return vm_string_bytes(static_cast<qvVmString*>(node->key.gc));
  }
  return nullptr;
}

void vm_raise_type_error(qvVmState* L, const qvValue* value, int32_t code, const char* suffix) {
  const char* name = nullptr;
  if (value >= L->base && value < L->top) vm_name_of_slot(L, L->ci, static_cast<int32_t>(value - L->base), &name);
  char text[1024];
  std::snprintf(text, sizeof text, "%s%s", name != nullptr ? name : "??", suffix);
  vm_services.set_error_name(text);
  vm_raise_error(L, code);
}
