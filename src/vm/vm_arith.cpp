/*
 * Evaluates an operator on script values once its operands need conversion or a metamethod. Both
 * entry points first try to turn the operands into numbers, and only when that fails look for a
 * handler function, so two numeric strings never reach a metamethod. A false result means that a
 * raise returned, and the paths here that raise leave the result slot unwritten.
 */
#include "vm/vm_arith.h"

#include "vm/vm_call.h"
#include "vm/vm_metamethod.h"
#include "vm/vm_throw.h"

namespace {

// One operator on two numbers; false after a raise that returned.
bool compute(qvVmState* L, int event, double x, double y, double* out) {
  switch (event) {
    case VM_TM_ADD:
      *out = x + y;
      return true;
    case VM_TM_SUB:
      *out = x - y;
      return true;
    case VM_TM_MUL:
      *out = x * y;
      return true;
    case VM_TM_DIV:
      // Only an exact zero (or -0) raises here: 7 / 0.5 gives 14, while the integer operators
      // below reject 0.5 because it truncates to 0.
      if (y == 0) {
        vm_raise_error(L, ERR_ZERODIVISION);
        return false;
      }
      *out = x / y;
      return true;
    case VM_TM_DIVINT:
    case VM_TM_MOD:
      if (vm_int_divisor_is_zero(y)) {
        vm_raise_error(L, ERR_ZERODIVISION);
        return false;
      }
      *out = event == VM_TM_DIVINT ? vm_int_quotient(x, y) : vm_int_remainder(x, y);
      return true;
    case VM_TM_LSH:
      *out = vm_shift_left(x, y);
      return true;
    case VM_TM_RSH:
      *out = vm_shift_right(x, y);
      return true;
    // The words are unsigned, so results lie in 0 to 4294967295: -1 OR 0 gives 4294967295, not -1.
    case VM_TM_OR:
      *out = static_cast<double>(vm_number_to_word(x) | vm_number_to_word(y));
      return true;
    case VM_TM_AND:
      *out = static_cast<double>(vm_number_to_word(x) & vm_number_to_word(y));
      return true;
    case VM_TM_XOR:
      *out = static_cast<double>(vm_number_to_word(x) ^ vm_number_to_word(y));
      return true;
    case VM_TM_POW:
      *out = std::pow(x, y);
      return true;
    default:
      vm_raise_error(L, ERR_WRONGOP);
      return false;
  }
}

}  // namespace

bool vm_arith(qvVmState* L, qvValue* res, const qvValue* b, const qvValue* c, int event) {
  qvValue tb;
  qvValue tc;
  const qvValue* nb = vm_value_to_number(b, &tb);
  const qvValue* nc = nb != nullptr ? vm_value_to_number(c, &tc) : nullptr;
  if (nb != nullptr && nc != nullptr) {
    double out;
    if (!compute(L, event, vm_val_number(nb), vm_val_number(nc), &out)) return false;
    vm_val_set_number(res, out);
    return true;
  }
  const qvValue* tm = vm_get_metamethod(L, b, event);
  // The second operand is asked only when the first has nil for the event; a first handler that is
  // neither nil nor a function ends in ERR_WRONGOP.
  if (vm_val_is_nil(tm)) tm = vm_get_metamethod(L, c, event);
  if (tm->tag == VM_TFUNCTION) return vm_call_tm_res(L, res, tm, b, c);
  vm_raise_error(L, ERR_WRONGOP);
  return false;
}

bool vm_arith_unary(qvVmState* L, qvValue* res, const qvValue* operand, int event) {
  qvValue scratch;
  if (const qvValue* n = vm_value_to_number(operand, &scratch)) {
    double x = vm_val_number(n);
    // Every event other than VM_TM_UNM is taken as the complement: 5 gives 4294967290.
    if (event == VM_TM_UNM)
      vm_val_set_number(res, -x);
    else
      vm_val_set_number(res, static_cast<double>(~vm_number_to_word(x)));
    return true;
  }
  const qvValue* tm = vm_get_metamethod(L, operand, event);
  if (tm->tag == VM_TFUNCTION) return vm_call_tm_res(L, res, tm, operand, &vm_nil_object);
  vm_raise_error(L, ERR_WRONGOP);
  return false;
}
