/*
 * Keeps pending Gosub returns last in, first out in vm_words, each paired with its prototype so
 * that a pop can tell whether it belongs to the running code.
 */
#include "vm/vm_gosub.h"

#include "vm/vm_throw.h"
#include "vm/vm_words.h"

bool vm_push_gosub(qvVmState* L, const qvVmProto* p, const qvVmInstruction* pc) {
  if (vm_words.gosub_count >= VM_GOSUB_MAX) {
    vm_raise_error(L, ERR_INTERNAL);
    return false;
  }
  vm_words.gosub[vm_words.gosub_count++] = {p, pc};
  return true;
}

const qvVmInstruction* vm_pop_gosub(qvVmState* L, const qvVmProto* p) {
  if (vm_words.gosub_count > 0) {
    const qvVmGosubEntry& e = vm_words.gosub[vm_words.gosub_count - 1];
    // Tested before the count drops, so a refused entry stays on the stack.
    if (e.proto == p && e.pc >= p->code && e.pc < p->code + p->sizecode) {
      vm_words.gosub_count--;
      return e.pc;
    }
  }
  vm_raise_error(L, ERR_RETWOGOSUB);
  return nullptr;
}

const qvVmInstruction* vm_label_jump(qvVmState* L, const qvVmProto* p, const qvVmInstruction* pc, bool before) {
  const int64_t after = pc - p->code;
  const int64_t target = after + vm_words.label_jump_offset;
  // With before set, a call at index 5 (pc at 6) returns to 4; one at index 0 gives -1, refused
  // below.
  const qvVmInstruction* ret = before ? pc - 2 : pc;
  if (target < 0 || target >= p->sizecode || ret < p->code) {
    vm_raise_error(L, ERR_INTERNAL);
    return nullptr;
  }
  if (!vm_push_gosub(L, p, ret)) return nullptr;
  return p->code + target;
}
