#include "vm/vm_compare.h"

#include <cstring>

#include "vm/vm_call.h"
#include "vm/vm_metamethod.h"
#include "vm/vm_services.h"
#include "vm/vm_state.h"
#include "vm/vm_throw.h"

namespace {

qvVmTable* metatable_of(const qvValue* o) {
  return o->tag == VM_TTABLE ? vm_val_table(o)->metatable : vm_val_userdata(o)->metatable;
}

// The "__eq" of two tables or two userdata: the first one's, which the
// second must share when their metatables differ; NULL for none.
const qvValue* equality_metamethod(qvVmState* L, const qvValue* a, const qvValue* b) {
  qvVmTable* mt1 = metatable_of(a);
  qvVmTable* mt2 = metatable_of(b);
  if (mt1 == nullptr || mt2 == nullptr) return nullptr;
  const qvVmString* name = L->g->tm_name[VM_TM_EQ];
  const qvValue* tm1 = vm_table_fast_metamethod(mt1, VM_TM_EQ, name);
  if (tm1 == nullptr) return nullptr;
  if (mt1 == mt2) return tm1;
  const qvValue* tm2 = vm_table_fast_metamethod(mt2, VM_TM_EQ, name);
  if (tm2 == nullptr || !vm_values_raw_equal(tm1, tm2)) return nullptr;
  return tm1;
}

// Calls a shared order metamethod with (l, r): 1 or 0, -1 after a raise
// that returned, -2 when the two do not share one.
int call_order_metamethod(qvVmState* L, const qvValue* l, const qvValue* r, int event) {
  const qvValue* tm1 = vm_get_metamethod(L, l, event);
  if (vm_val_is_nil(tm1)) return -2;
  const qvValue* tm2 = vm_get_metamethod(L, r, event);
  if (!vm_values_raw_equal(tm1, tm2)) return -2;
  qvValue res;
  if (!vm_call_tm_res(L, &res, tm1, l, r)) return -1;
  return vm_tm_result_true(&res) ? 1 : 0;
}

int raise(qvVmState* L, int32_t code) {
  vm_raise_error(L, code);
  return -1;
}

// Different non-nil types.
int mixed_types(qvVmState* L, const qvValue* a, const qvValue* b) {
  bool number_and_string =
      (vm_val_is_number(a) && b->tag == VM_TSTRING) || (a->tag == VM_TSTRING && vm_val_is_number(b));
  return raise(L, number_and_string ? ERR_NUMSTRCMP : ERR_WRONGOP);
}

// The order rules shared by < and <= (or_equal) up to the metamethods:
// 1 or 0, -1 after a returned raise, -2 for "ask the metamethods".
int order_without_metamethods(qvVmState* L, const qvValue* l, const qvValue* r, bool or_equal, int collate) {
  if (l->tag == VM_TNIL) {
    switch (vm_val_type(r)) {
      case VM_TNIL:
        return or_equal ? 1 : 0;
      case VM_TNUMBER:
        return or_equal ? 0 <= vm_val_number(r) : 0 < vm_val_number(r);
      case VM_TSTRING:
        return 0;
      default:
        return raise(L, ERR_WRONGOP);
    }
  }
  if (r->tag == VM_TNIL) {
    switch (vm_val_type(l)) {
      case VM_TNUMBER:
        return or_equal ? vm_val_number(l) <= 0 : vm_val_number(l) < 0;
      case VM_TSTRING:
        return 0;
      default:
        return raise(L, ERR_WRONGOP);
    }
  }
  if (vm_val_is_number(l) && vm_val_is_number(r)) {
    const double x = vm_val_number(l);
    const double y = vm_val_number(r);
    return or_equal ? x <= y : x < y;
  }
  if (l->tag != r->tag) return mixed_types(L, l, r);
  if (l->tag == VM_TSTRING) {
    int cmp = vm_string_compare(vm_val_string(l), vm_val_string(r), collate);
    return or_equal ? cmp <= 0 : cmp < 0;
  }
  return -2;
}

}  // namespace

int vm_string_compare(const qvVmString* ls, const qvVmString* rs, int collate) {
  const char* l = vm_string_bytes(ls);
  size_t ll = ls->len;
  const char* r = vm_string_bytes(rs);
  size_t lr = rs->len;
  for (;;) {
    int temp = collate ? vm_services.strcoll(l, r) : std::strcmp(l, r);
    // The collation calls texts equal that it cannot order (invalid
    // UTF-8, characters it has no weights for); their bytes decide, so
    // that < stays a strict order and the walk below only steps over
    // segments that really are the same.
    if (temp == 0 && collate) temp = std::strcmp(l, r);
    if (temp != 0) return temp;
    // Equal up to the first NUL of both: continue after it, if any.
    size_t len = std::strlen(l);
    if (len == lr) return len == ll ? 0 : 1;
    if (len == ll) return -1;
    len++;
    l += len;
    ll -= len;
    r += len;
    lr -= len;
  }
}

int vm_equal_values(qvVmState* L, const qvValue* a, const qvValue* b) {
  if (a->tag == VM_TNIL || b->tag == VM_TNIL) {
    const qvValue* o = a->tag == VM_TNIL ? b : a;
    switch (vm_val_type(o)) {
      case VM_TNIL:
        return 1;
      case VM_TNUMBER:
        return vm_val_number(o) == 0;
      case VM_TSTRING:
        return vm_string_bytes(vm_val_string(o))[0] == '\0';
      default:
        return 0;
    }
  }
  if (vm_val_is_number(a) && vm_val_is_number(b)) return vm_numbers_equal(a, b);
  if (a->tag != b->tag) return mixed_types(L, a, b);
  switch (a->tag) {
    case VM_TBOOLEAN:
      return a->v.b == b->v.b;
    case VM_TLIGHTUSERDATA:
      return a->v.p == b->v.p;
    case VM_TTABLE:
    case VM_TUSERDATA: {
      if (a->v.gc == b->v.gc) return 1;
      const qvValue* tm = equality_metamethod(L, a, b);
      if (tm == nullptr) return 0;
      qvValue res;
      if (!vm_call_tm_res(L, &res, tm, a, b)) return -1;
      return vm_tm_result_true(&res) ? 1 : 0;
    }
    default:
      return a->v.gc == b->v.gc;
  }
}

int vm_less_than_values(qvVmState* L, const qvValue* l, const qvValue* r, int collate) {
  int res = order_without_metamethods(L, l, r, false, collate);
  if (res != -2) return res;
  res = call_order_metamethod(L, l, r, VM_TM_LT);
  if (res != -2) return res;
  return raise(L, ERR_WRONGOP);
}

int vm_less_equal_values(qvVmState* L, const qvValue* l, const qvValue* r) {
  int res = order_without_metamethods(L, l, r, true, 0);
  if (res != -2) return res;
  res = call_order_metamethod(L, l, r, VM_TM_LE);
  if (res != -2) return res;
  // Without "__le": not (r < l).
  res = call_order_metamethod(L, r, l, VM_TM_LT);
  if (res >= 0) return !res;
  if (res == -1) return -1;
  return raise(L, ERR_WRONGOP);
}
