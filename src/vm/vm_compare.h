// Truth, equality and order: the language's own rules for mixed types and
// nil, and the string orders (collating for <, byte-wise for <=).
#pragma once

#include "vm/vm_object.h"

// False: nil, boolean false, the number 0 (either sign) and a string whose
// first byte is 0 (the empty string).
inline bool vm_is_false(const qvValue* o) {
  switch (o->tag) {
    case VM_TNIL:
      return true;
    case VM_TBOOLEAN:
      return o->v.b == 0;
    case VM_TNUMBER:
      return o->v.n == 0;
    case VM_TINT:
      return o->v.scaled == 0;
    case VM_TSTRING:
      return vm_string_bytes(vm_val_string(o))[0] == '\0';
    default:
      return false;
  }
}

// Truth of a comparison metamethod's result: false only for nil and 0.
inline bool vm_tm_result_true(const qvValue* o) {
  return !(o->tag == VM_TNIL || (vm_val_is_number(o) && vm_val_number(o) == 0));
}

// The results below are 1 or 0, or -1 only after a raise that returned.

// ==: nil equals nil, 0 and strings starting with a 0 byte; a number and a
// string raise ERR_NUMSTRCMP, other mixed types ERR_WRONGOP; tables and
// userdata may be equal through "__eq".
int vm_equal_values(qvVmState* L, const qvValue* a, const qvValue* b);

// < (collate: strings by the character-set layer's collation, else by
// bytes) and <= (strings by bytes), with the nil rules and "__lt"/"__le".
int vm_less_than_values(qvVmState* L, const qvValue* l, const qvValue* r, int collate);
int vm_less_equal_values(qvVmState* L, const qvValue* l, const qvValue* r);

// Segment-wise compare of two strings (embedded NULs split segments):
// negative, 0 or positive.
int vm_string_compare(const qvVmString* l, const qvVmString* r, int collate);
