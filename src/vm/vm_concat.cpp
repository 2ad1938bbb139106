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

// Values that join as text without a metamethod: strings, numbers (their
// "%.14g" text) and nil (the empty string).
bool joins_as_text(const qvValue* v) { return v->tag == VM_TSTRING || vm_val_is_number(v) || v->tag == VM_TNIL; }

// Room a value needs in the work buffer: a number's text is written in
// place there (with its NUL), so it reserves the longest text.
uint64_t room_for(const qvValue* v) {
  if (v->tag == VM_TSTRING) return vm_val_string(v)->len;
  return vm_val_is_number(v) ? VM_NUMBER_TEXT_SIZE : 0;
}

// The exact length of a value's text: only needed when the reserved room
// passes the limit, which the exact sum may not.
uint64_t text_length(const qvValue* v) {
  if (v->tag == VM_TSTRING) return vm_val_string(v)->len;
  if (!vm_val_is_number(v)) return 0;
  char text[VM_NUMBER_TEXT_SIZE];
  return vm_number_to_text(vm_val_number(v), text);
}

// Joins the n values ending at top - 1 (all of them text-like) into one
// interned string in top - n. Numbers are formatted straight into the work
// buffer: turning each into a string object first would make one garbage
// string per number (a key built as "k" .. i in a loop makes one per
// iteration).
bool join(qvVmState* L, qvValue* top, int32_t n) {
  uint64_t room = 0;
  for (int32_t i = n; i > 0; i--) room += room_for(top - i);
  if (room > MAX_CONCAT) {
    uint64_t exact = 0;
    for (int32_t i = n; i > 0; i--) exact += text_length(top - i);
    if (exact > MAX_CONCAT) {
      vm_raise_error(L, ERR_INTERNAL);
      return false;
    }
  }
  char* buffer = vm_work_buffer(L, static_cast<size_t>(room));
  if (buffer == nullptr) return false;
  size_t pos = 0;
  for (int32_t i = n; i > 0; i--) {
    const qvValue* v = top - i;
    if (v->tag == VM_TSTRING) {
      const qvVmString* s = vm_val_string(v);
      vm_copy_bytes(buffer + pos, vm_string_bytes(s), s->len);
      pos += s->len;
    } else if (vm_val_is_number(v)) {
      pos += vm_number_to_text(vm_val_number(v), buffer + pos);
    }
  }
  qvVmString* result = vm_new_string(L, buffer, pos);
  if (result == nullptr) return false;
  vm_val_set_object(top - n, result);
  return true;
}

}  // namespace

bool vm_concat_values(qvVmState* L, int32_t total, int32_t last) {
  while (total > 1) {
    qvValue* top = L->base + last + 1;
    int32_t n = 2;  // operands consumed by this step
    if (!joins_as_text(top - 2) || !joins_as_text(top - 1)) {
      // The metamethod sees the operands as the in-place conversion left
      // them (a number on the left arrives as its text).
      if (!to_string(L, top - 2) || !to_string(L, top - 1)) {
        const qvValue* tm = vm_get_metamethod(L, top - 2, VM_TM_CONCAT);
        if (vm_val_is_nil(tm)) tm = vm_get_metamethod(L, top - 1, VM_TM_CONCAT);
        if (vm_val_is_nil(tm)) {
          vm_raise_error(L, ERR_CONCAT);
          return false;
        }
        if (!vm_call_tm_res(L, top - 2, tm, top - 2, top - 1)) return false;
      }
    } else if (room_for(top - 1) == 0) {
      // An empty right text (nil or "") leaves the left one, as a string,
      // as the pair's result.
      if (!to_string(L, top - 2)) return false;
    } else {
      while (n < total && joins_as_text(top - n - 1)) n++;
      if (!join(L, top, n)) return false;
    }
    total -= n - 1;
    last -= n - 1;
  }
  return true;
}
