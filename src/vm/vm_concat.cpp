#include "vm/vm_concat.h"

#include <cstring>

#include "vm/vm_call.h"
#include "vm/vm_convert.h"
#include "vm/vm_memory.h"
#include "vm/vm_metamethod.h"
#include "vm/vm_string.h"
#include "vm/vm_throw.h"

namespace {

// Longest result: string lengths stay 32-bit.
constexpr uint64_t MAX_CONCAT = 4294967293u;

bool to_string(qvVmState* L, qvValue* slot) { return slot->tag == VM_TSTRING || vm_value_to_string(L, slot); }

}  // namespace

bool vm_concat_values(qvVmState* L, int32_t total, int32_t last) {
  while (total > 1) {
    qvValue* top = L->base + last + 1;
    int32_t n = 2;  // operands consumed by this step
    if (!to_string(L, top - 2) || !to_string(L, top - 1)) {
      const qvValue* tm = vm_get_metamethod(L, top - 2, VM_TM_CONCAT);
      if (vm_val_is_nil(tm)) tm = vm_get_metamethod(L, top - 1, VM_TM_CONCAT);
      if (vm_val_is_nil(tm)) {
        vm_raise_error(L, ERR_CONCAT);
        return false;
      }
      if (!vm_call_tm_res(L, top - 2, tm, top - 2, top - 1)) return false;
    } else if (vm_val_string(top - 1)->len > 0) {
      uint64_t tl = vm_val_string(top - 1)->len;
      tl += vm_val_string(top - 2)->len;
      for (; n < total && to_string(L, top - n - 1); n++) tl += vm_val_string(top - n - 1)->len;
      if (tl > MAX_CONCAT) {
        vm_raise_error(L, ERR_INTERNAL);
        return false;
      }
      char* buffer = vm_work_buffer(L, static_cast<size_t>(tl));
      if (buffer == nullptr) return false;
      size_t pos = 0;
      for (int32_t i = n; i > 0; i--) {
        const qvVmString* s = vm_val_string(top - i);
        vm_copy_bytes(buffer + pos, vm_string_bytes(s), s->len);
        pos += s->len;
      }
      qvVmString* result = vm_new_string(L, buffer, pos);
      if (result == nullptr) return false;
      vm_val_set_object(top - n, result);
    }
    // An empty right string leaves the left one as the pair's result.
    total -= n - 1;
    last -= n - 1;
  }
  return true;
}
