// The collection as a whole: the order of its steps, the separation of
// userdata that need a finalizer, the sweep, the shrinking of the shared
// buffers, the new threshold and the finalizer calls.
#include "vm/vm_gc.h"

#include "vm/vm_block_cache.h"
#include "vm/vm_call.h"
#include "vm/vm_func.h"
#include "vm/vm_memory.h"
#include "vm/vm_metamethod.h"
#include "vm/vm_services.h"
#include "vm/vm_string.h"

namespace {

inline bool is_alive(const qvVmObject* o) { return (o->mark & (VM_MARK_REACHED | VM_MARK_FIXED)) != 0; }

// Unlinks and frees the unreached objects of a list and unmarks the rest.
// Threads are only unlinked onto dead_threads: freeing one closes its open
// upvalues into the object list, which must wait until the sweep is over.
void sweep_list(qvVmState* L, qvVmObject** p, qvVmObject** dead_threads) {
  qvVmObject* o;
  while ((o = *p) != nullptr) {
    if (is_alive(o)) {
      o->mark &= static_cast<uint8_t>(~VM_MARK_REACHED);
      p = &o->next;
      continue;
    }
    *p = o->next;
    if (o->kind == VM_TTHREAD && dead_threads != nullptr) {
      o->next = *dead_threads;
      *dead_threads = o;
    } else {
      vm_free_object(L, o);
    }
  }
}

// The table holds no fixed string (they live apart): each cycle visits
// only strings that can die.
void sweep_strings(qvVmState* L, bool all) { vm_string_table_sweep(L, all); }

void free_all(qvVmState* L, qvVmObject** list) {
  while (*list != nullptr) {
    qvVmObject* o = *list;
    *list = o->next;
    vm_free_object(L, o);
  }
}

// Steps 1 to 6: everything reachable is marked, the weak tables are
// cleared, and the userdata to finalize are separated and kept alive with
// all they reach. Returns their bytes.
size_t mark(qvVmState* L) {
  qvVmGlobal* g = L->g;
  qvVmGcState st{g, nullptr, nullptr, nullptr, nullptr};
  if (vm_val_is_collectable(&g->default_meta)) vm_mark_object(&st, g->default_meta.v.gc);
  if (vm_val_is_collectable(&g->registry) && !(g->registry.v.gc->mark & VM_MARK_REACHED))
    vm_mark_object(&st, g->registry.v.gc);
  if (!(g->main_thread->mark & VM_MARK_REACHED)) vm_mark_object(&st, g->main_thread);
  if (!(L->mark & VM_MARK_REACHED)) vm_mark_object(&st, L);
  vm_propagate_marks(&st);

  vm_clear_weak_values(st.weak_both);
  vm_clear_weak_values(st.weak_values);
  // The keys of these tables are cleared only after the userdata to be
  // finalized (and what they reach) have been marked again.
  qvVmObject* both = st.weak_both;
  st.weak_both = nullptr;
  st.weak_values = nullptr;

  const size_t pending_bytes = vm_separate_udata(L);
  for (qvVmObject* u = g->tmudata; u != nullptr; u = u->next) {
    // Still marked when left over from an earlier collection.
    u->mark &= static_cast<uint8_t>(~VM_MARK_REACHED);
    vm_mark_object(&st, u);
  }
  vm_propagate_marks(&st);

  vm_clear_weak_keys(both);
  // Tables first reached through a finalized userdata join the lists in
  // the second pass; the weak-key list holds those of both passes.
  vm_clear_weak_keys(st.weak_keys);
  vm_clear_weak_values(st.weak_values);
  vm_clear_weak_keys(st.weak_both);
  vm_clear_weak_values(st.weak_both);
  return pending_bytes;
}

// Step 8: the string table and the work buffer give back what a burst
// left unused (quietly: a refusal keeps the larger block).
void shrink_buffers(qvVmState* L) {
  qvVmGlobal* g = L->g;
  if (g->strt.nuse < g->strt.size / 4 && g->strt.size > 2 * VM_MIN_STRTAB_SIZE)
    vm_string_table_shrink(L, g->strt.size / 2);
  else if (g->strt.ndead > g->strt.size / 4)
    vm_string_table_shrink(L, g->strt.size);  // the slots dead strings left slow every miss
  if (g->buffsize > 64) {
    const size_t half = g->buffsize / 2;
    void* block = vm_realloc_quiet(L, g->buff, g->buffsize, half);
    if (block != nullptr) {
      g->buff = static_cast<char*>(block);
      g->buffsize = half;
    }
  }
}

}  // namespace

void vm_collect(qvVmState* L) {
  qvVmGlobal* g = L->g;
  const size_t pending_bytes = mark(L);
  // What this sweep frees, the next cycle makes again: the default
  // allocator keeps it (up to half the heap) instead of handing it to
  // malloc and asking for it back.
  const bool paced = vm_services.alloc == vm_block_cache_alloc;
  if (paced) vm_block_cache_sweep_begin(g->nblocks / 2);
  vm_sweep(L);
  if (paced) vm_block_cache_sweep_end();
  shrink_buffers(L);
  g->gc_threshold = 2 * g->nblocks - pending_bytes;
  vm_call_finalizers(L);
}

size_t vm_separate_udata(qvVmState* L) {
  qvVmGlobal* g = L->g;
  size_t bytes = 0;
  qvVmObject* collected = nullptr;
  qvVmObject** last = &collected;
  qvVmObject** p = &g->rootudata;
  qvVmObject* o;
  while ((o = *p) != nullptr) {
    if (is_alive(o) || !(o->mark & VM_MARK_FINALIZE)) {
      p = &o->next;
      continue;
    }
    qvVmUserdata* u = static_cast<qvVmUserdata*>(o);
    if (u->metatable == nullptr || vm_table_fast_metamethod(u->metatable, VM_TM_GC, g->tm_name[VM_TM_GC]) == nullptr) {
      // Nothing to call: considered, and left to the sweep.
      o->mark &= static_cast<uint8_t>(~VM_MARK_FINALIZE);
      p = &o->next;
      continue;
    }
    bytes += sizeof(qvVmUserdata) + u->len;
    *p = o->next;
    o->next = nullptr;
    *last = o;
    last = &o->next;
  }
  // In list order, ahead of those still pending from before.
  *last = g->tmudata;
  g->tmudata = collected;
  return bytes;
}

void vm_sweep(qvVmState* L) {
  qvVmGlobal* g = L->g;
  qvVmObject* dead_threads = nullptr;
  sweep_list(L, &g->rootudata, nullptr);
  sweep_strings(L, false);
  sweep_list(L, &g->rootgc, &dead_threads);
  // The main thread is in no list; its mark is cleared here.
  g->main_thread->mark &= static_cast<uint8_t>(~VM_MARK_REACHED);
  // Their open upvalues join the object list unmarked, like any new
  // object: the closures that still use them mark them next time (and
  // kept their values alive in this collection).
  free_all(L, &dead_threads);
}

void vm_call_finalizers(qvVmState* L) {
  qvVmGlobal* g = L->g;
  if (g->tmudata == nullptr) return;
  // Hooks stay off and the top comes back, also when a finalizer fails.
  struct qvFinalizerScope {
    qvVmState* L;
    uint8_t allow_hook;
    ptrdiff_t top;
    ~qvFinalizerScope() {
      L->allow_hook = allow_hook;
      L->top = vm_restore_stack(L, top);
    }
  } scope{L, L->allow_hook, vm_save_stack(L, L->top)};
  L->allow_hook = 0;
  // One slot keeps the userdata being finalized alive, two more call it.
  if (!vm_check_stack_room(L, 3)) return;
  L->top++;
  while (g->tmudata != nullptr) {
    qvVmUserdata* u = static_cast<qvVmUserdata*>(g->tmudata);
    g->tmudata = u->next;
    u->next = g->rootudata;
    g->rootudata = u;
    vm_val_set_object(vm_restore_stack(L, scope.top), u);
    // Finalized: freed by the next collection that finds it unreached.
    u->mark &= static_cast<uint8_t>(~(VM_MARK_REACHED | VM_MARK_FINALIZE));
    const qvValue* tm =
        u->metatable != nullptr ? vm_table_fast_metamethod(u->metatable, VM_TM_GC, g->tm_name[VM_TM_GC]) : nullptr;
    if (tm == nullptr) continue;
    if (!vm_check_stack_room(L, 2)) return;
    qvValue* func = L->top;
    func[0] = *tm;
    vm_val_set_object(&func[1], u);
    L->top += 2;
    vm_call_checked(L, func, 0);
  }
}

void vm_sweep_all(qvVmState* L) {
  qvVmGlobal* g = L->g;
  // Freeing a thread closes its open upvalues into the object list, so
  // the list is taken again until nothing is added.
  while (g->rootgc != nullptr) free_all(L, &g->rootgc);
  free_all(L, &g->rootudata);
  free_all(L, &g->tmudata);
  if (g->strt.slots != nullptr) sweep_strings(L, true);
}

namespace {

int32_t kilobytes(size_t bytes) {
  const size_t kb = bytes >> 10;
  return kb > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(kb);
}

}  // namespace

int32_t vm_gc_threshold_kb(qvVmState* L) { return kilobytes(L->g->gc_threshold); }

int32_t vm_gc_count_kb(qvVmState* L) { return kilobytes(L->g->nblocks); }

void vm_set_gc_threshold_kb(qvVmState* L, int32_t kb) {
  // Above the largest 32-bit byte count in KB there is no threshold; a
  // negative one asks for a collection now, like 0.
  constexpr int32_t NO_THRESHOLD_KB = 4194303;
  qvVmGlobal* g = L->g;
  if (kb > NO_THRESHOLD_KB)
    g->gc_threshold = SIZE_MAX;
  else
    g->gc_threshold = static_cast<size_t>(kb < 0 ? 0 : kb) << 10;
  if (g->nblocks >= g->gc_threshold) vm_collect(L);
}
