#include "vm/vm_state.h"

#include <new>

#include "vm/vm_block_cache.h"
#include "vm/vm_gc.h"
#include "vm/vm_memory.h"
#include "vm/vm_metamethod.h"
#include "vm/vm_services.h"
#include "vm/vm_string.h"
#include "vm/vm_table.h"
#include "vm/vm_throw.h"
#include "vm/vm_upvalue.h"
#include "vm/vm_words.h"

namespace {

int32_t default_panic(qvVmState*) { return 0; }

// The fields every state starts with: no stack, no call records, no hook
// (hooks allowed), nil globals.
void preinit_state(qvVmState* L) {
  L->top = nullptr;
  L->base = nullptr;
  L->ci = nullptr;
  L->stack_last = nullptr;
  L->stack = nullptr;
  L->stack_size = 0;
  L->end_ci = nullptr;
  L->base_ci = nullptr;
  L->size_ci = 0;
  L->n_ccalls = 0;
  L->hook_mask = 0;
  L->allow_hook = 1;
  L->hook_init = 0;
  L->base_hook_count = 0;
  L->hook_count = 0;
  L->hook = nullptr;
  vm_val_set_nil(&L->globals);
  L->open_upval = nullptr;
  L->gclist = nullptr;
  L->error_jump = nullptr;
  L->errfunc = 0;
  L->spare[0] = 0;
  L->spare[1] = 0;
  L->hook_yielded = 0;
  L->line_gated = 0;
}

// Gives L1 its stack and call records, charged to L. Each array is
// recorded as soon as it exists, so a failure leaves a state that frees.
bool stack_init(qvVmState* L1, qvVmState* L) {
  const int32_t slots = VM_BASIC_STACK_SIZE + VM_EXTRA_STACK;
  void* stack = vm_realloc(L, nullptr, 0, sizeof(qvValue) * slots);
  if (stack == nullptr) return false;
  L1->stack = static_cast<qvValue*>(stack);
  L1->stack_size = slots;
  for (int32_t i = 0; i < slots; i++) vm_val_set_nil(&L1->stack[i]);
  L1->top = L1->stack;
  L1->stack_last = L1->stack + (slots - VM_EXTRA_STACK) - 1;

  void* cis = vm_realloc(L, nullptr, 0, sizeof(qvVmCallInfo) * VM_BASIC_CI_SIZE);
  if (cis == nullptr) return false;
  L1->base_ci = static_cast<qvVmCallInfo*>(cis);
  L1->size_ci = VM_BASIC_CI_SIZE;
  L1->end_ci = L1->base_ci + L1->size_ci;
  for (int32_t i = 0; i < VM_BASIC_CI_SIZE; i++) L1->base_ci[i] = qvVmCallInfo{};
  // The base level: slot 0 holds nil as its function.
  L1->ci = L1->base_ci;
  L1->ci->state = VM_CI_C;
  vm_val_set_nil(L1->top++);
  L1->base = L1->ci->base = L1->top;
  L1->ci->top = L1->top + VM_MIN_STACK;
  return true;
}

void free_stack(qvVmState* L, qvVmState* L1) {
  if (L1->base_ci != nullptr) vm_free(L, L1->base_ci, sizeof(qvVmCallInfo) * L1->size_ci);
  if (L1->stack != nullptr) vm_free(L, L1->stack, sizeof(qvValue) * L1->stack_size);
  L1->base_ci = nullptr;
  L1->stack = nullptr;
}

// Frees everything of a VM whose main state is L, however far its opening
// got. Bytes in use then come back to the two records themselves.
void close_state(qvVmState* L) {
  qvVmGlobal* g = L->g;
  const bool batch = vm_services.alloc == vm_block_cache_alloc;
  if (batch) vm_block_cache_batch_begin();
  if (g != nullptr) {
    vm_sweep_all(L);
    if (g->strt.slots != nullptr) vm_string_table_free(L);
    if (g->buff != nullptr) vm_free(L, g->buff, g->buffsize);
    g->buff = nullptr;
    g->buffsize = 0;
  }
  free_stack(L, L);
  if (g != nullptr) {
    L->g = nullptr;
    g->~qvVmGlobal();
    vm_realloc(nullptr, g, sizeof(qvVmGlobal), 0);
  }
  if (vm_words.current_state == L) vm_words.current_state = nullptr;
  L->~qvVmState();
  if (batch) vm_block_cache_batch_end();
  vm_realloc(nullptr, L, sizeof(qvVmState), 0);
}

// The opening body, run under protection: a failure anywhere leaves what
// exists for close_state. A raise that returns (plugin error hook) has
// already stored its code as the run's status, so returning early fails
// the opening too.
void open_body(qvVmState* L, void*) {
  void* block = vm_realloc(nullptr, nullptr, 0, sizeof(qvVmGlobal));
  if (block == nullptr) {
    vm_throw(L, ERR_MEM);
    return;
  }
  qvVmGlobal* g = new (block) qvVmGlobal{};
  L->g = g;
  g->strt = {nullptr, 0, 0, 0};
  g->fixed = qvVmFixedStrings{};
  g->rootgc = nullptr;
  g->rootudata = nullptr;
  g->tmudata = nullptr;
  g->buff = nullptr;
  g->buffsize = 0;
  g->panic = default_panic;
  vm_val_set_nil(&g->registry);
  vm_val_set_nil(&g->default_meta);
  g->main_thread = L;
  g->line_gate = nullptr;
  g->built_constant_count = 0;
  g->platform_constants_removed = 0;
  vm_node_clear(&g->dummy_node[0], 0);
  g->nblocks = sizeof(qvVmState) + sizeof(qvVmGlobal);

  if (!stack_init(L, L)) return;
  qvVmTable* meta = vm_table_new(L, 0, 0);
  if (meta == nullptr) return;
  meta->metatable = meta;
  vm_val_set_object(&g->default_meta, meta);
  qvVmTable* globals = vm_table_new(L, 0, 4);
  if (globals == nullptr) return;
  vm_val_set_object(&L->globals, globals);
  qvVmTable* registry = vm_table_new(L, 4, 4);
  if (registry == nullptr) return;
  vm_val_set_object(&g->registry, registry);

  vm_string_table_resize(L, VM_MIN_STRTAB_SIZE);
  if (g->strt.slots == nullptr) return;
  vm_init_metamethod_names(L);
  qvVmString* memerr = vm_new_cstring(L, "not enough memory");
  if (memerr == nullptr) return;
  if (!vm_string_fix(L, memerr)) return;
  g->gc_threshold = 4 * g->nblocks;
}

}  // namespace

qvVmState* vm_open() {
  void* block = vm_realloc(nullptr, nullptr, 0, sizeof(qvVmState));
  if (block == nullptr) return nullptr;
  qvVmState* L = new (block) qvVmState{};
  L->next = nullptr;
  L->kind = VM_TTHREAD;
  L->mark = 0;
  preinit_state(L);
  L->g = nullptr;
  if (vm_run_protected(L, open_body, nullptr) != 0) {
    close_state(L);
    return nullptr;
  }
  return L;
}

void vm_close(qvVmState* L) {
  L = L->g->main_thread;
  // Open upvalues live outside the object list until they are closed.
  vm_close_upvalues(L, L->stack);
  // Every userdata with a "__gc" gets its finalizer call before the end.
  // A failing finalizer only ends its own protected run: the run starts
  // again with the ones still pending.
  vm_separate_udata(L);
  L->errfunc = 0;
  do {
    L->ci = L->base_ci;
    L->base = L->top = L->ci->base;
    L->n_ccalls = 0;
  } while (vm_run_protected(
               L, [](qvVmState* s, void*) { vm_call_finalizers(s); }, nullptr) != 0);
  close_state(L);
}

qvVmState* vm_new_thread_state(qvVmState* L) {
  void* block = vm_realloc(L, nullptr, 0, sizeof(qvVmState));
  if (block == nullptr) return nullptr;
  qvVmState* L1 = new (block) qvVmState{};
  vm_link_object(L, L1, VM_TTHREAD);
  preinit_state(L1);
  L1->g = L->g;
  L1->globals = L->globals;
  if (!stack_init(L1, L)) return nullptr;
  return L1;
}

void vm_free_thread_state(qvVmState* L, qvVmState* L1) {
  if (L1->stack != nullptr) vm_close_upvalues(L1, L1->stack);
  free_stack(L, L1);
  if (vm_words.current_state == L1) vm_words.current_state = nullptr;
  L1->~qvVmState();
  vm_free(L, L1, sizeof(qvVmState));
}

qvVmCFunction vm_set_panic(qvVmState* L, qvVmCFunction panic) {
  qvVmCFunction old = L->g->panic;
  L->g->panic = panic;
  return old;
}
