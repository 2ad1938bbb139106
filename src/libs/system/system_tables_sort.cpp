// Sort: the quicksort of the VM's reference library on 0-based items
// (median of three, partition, recursion into the smaller part and a loop
// over the larger). The algorithm is written once over an accessor; the
// accessor on the table works through the VM, and for a list of plain
// numbers the same algorithm runs on a copy in a C++ array (handing the
// numbers to the order function, when there is one), so both give the same
// order, comparison for comparison and swap for swap. On the copy an order
// function sees the table as it was until the sort ends, and a failing one
// leaves the table unsorted rather than half sorted.
#include <vector>

#include "libs/system/system_commands.h"
#include "libs/system/system_tables.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

bool g_fast_path = true;

// The accessor A offers less_items(i, j) (a[i] before a[j]), swap(i, j),
// take_pivot(i), drop_pivot(), less_item_pivot(i), less_pivot_item(j) and
// fail() (raises; does not return).
template <class A>
void sort_range(A& a, int32_t l, int32_t u) {
  while (l < u) {
    if (a.less_items(u, l)) a.swap(l, u);
    if (u - l == 1) break;
    int32_t i = l + (u - l) / 2;
    if (a.less_items(i, l))
      a.swap(i, l);
    else if (a.less_items(u, i))
      a.swap(i, u);
    if (u - l == 2) break;
    a.take_pivot(i);
    a.swap(i, u - 1);
    // a[l] <= P == a[u - 1] <= a[u]: only l + 1 .. u - 2 is left.
    i = l;
    int32_t j = u - 1;
    for (;;) {
      for (;;) {
        if (++i > u) a.fail();
        if (!a.less_item_pivot(i)) break;
      }
      for (;;) {
        if (--j < l) a.fail();
        if (!a.less_pivot_item(j)) break;
      }
      if (j < i) break;
      a.swap(i, j);
    }
    a.drop_pivot();
    a.swap(u - 1, i);
    // a[l .. i - 1] <= a[i] == P <= a[i + 1 .. u]; recurse into the
    // smaller half and go on with the larger one.
    if (i - l < u - i) {
      j = l;
      i = i - 1;
      l = i + 2;
    } else {
      j = i + 1;
      i = u;
      u = j - 2;
    }
    sort_range(a, j, i);
  }
}

// Calls the order function with its two arguments pushed: a comes first?
bool order_says_before(qvVmState* L) {
  int32_t code = vm_call(L, 2, 1);
  if (code != 0) vm_raise_error(L, code);
  // A number other than 0 (the script's True), or a command's True.
  bool before = vm_to_number(L, -1) != 0 || (vm_type_of(L, -1) == VM_TBOOLEAN && vm_to_boolean(L, -1));
  vm_pop(L, 1);
  return before;
}

// The items of the table at argument 1, compared by the order function at
// argument 2 or by the less-than operator with string collation. Items go
// straight into the order function's argument slots; the pivot stays on the
// stack while a partition runs.
struct qvTableSorter {
  qvVmState* L;
  bool has_function;
  int pivot = 0;  // stack index of the pivot

  bool call_order() { return order_says_before(L); }
  bool less_items(int32_t i, int32_t j) {
    if (has_function) {
      vm_push_copy(L, 2);
      vm_raw_get_index(L, 1, i);
      vm_raw_get_index(L, 1, j);
      return call_order();
    }
    vm_raw_get_index(L, 1, i);
    vm_raw_get_index(L, 1, j);
    bool r = vm_less_than(L, -2, -1, 1) != 0;
    vm_pop(L, 2);
    return r;
  }
  void swap(int32_t i, int32_t j) {
    vm_raw_get_index(L, 1, i);
    vm_raw_get_index(L, 1, j);
    vm_raw_set_index(L, 1, i);
    vm_raw_set_index(L, 1, j);
  }
  void take_pivot(int32_t i) {
    vm_raw_get_index(L, 1, i);
    pivot = vm_get_top(L);
  }
  void drop_pivot() { vm_pop(L, 1); }
  bool less_item_pivot(int32_t i) {
    if (has_function) {
      vm_push_copy(L, 2);
      vm_raw_get_index(L, 1, i);
      vm_push_copy(L, pivot);
      return call_order();
    }
    vm_raw_get_index(L, 1, i);
    bool r = vm_less_than(L, -1, pivot, 1) != 0;
    vm_pop(L, 1);
    return r;
  }
  bool less_pivot_item(int32_t j) {
    if (has_function) {
      vm_push_copy(L, 2);
      vm_push_copy(L, pivot);
      vm_raw_get_index(L, 1, j);
      return call_order();
    }
    vm_raw_get_index(L, 1, j);
    bool r = vm_less_than(L, pivot, -1, 1) != 0;
    vm_pop(L, 1);
    return r;
  }
  [[noreturn]] void fail() {
    vm_raise_error(L, ERR_SORTFUNC);
    throw qvVmError{ERR_SORTFUNC};
  }
};

// The same items copied into an array of numbers.
struct qvNumberSorter {
  qvVmState* L;
  bool has_function;
  std::vector<double> items;
  double pivot = 0;

  bool less(double a, double b) {
    if (!has_function) return a < b;
    vm_push_copy(L, 2);
    vm_push_number(L, a);
    vm_push_number(L, b);
    return order_says_before(L);
  }
  bool less_items(int32_t i, int32_t j) { return less(items[i], items[j]); }
  void swap(int32_t i, int32_t j) { std::swap(items[i], items[j]); }
  void take_pivot(int32_t i) { pivot = items[i]; }
  void drop_pivot() {}
  bool less_item_pivot(int32_t i) { return less(items[i], pivot); }
  bool less_pivot_item(int32_t j) { return less(pivot, items[j]); }
  [[noreturn]] void fail() {
    vm_raise_error(L, ERR_SORTFUNC);
    throw qvVmError{ERR_SORTFUNC};
  }
};

// Copies items 0 .. k - 1 when every one is a number.
bool load_numbers(qvVmState* L, int32_t k, std::vector<double>* out) {
  out->reserve(static_cast<size_t>(k));
  for (int32_t i = 0; i < k; ++i) {
    vm_raw_get_index(L, 1, i);
    bool number = vm_type_of(L, -1) == VM_TNUMBER;
    if (number) out->push_back(vm_to_number(L, -1));
    vm_pop(L, 1);
    if (!number) return false;
  }
  return true;
}

}  // namespace

int32_t system_cmd_sort(qvVmState* L) {
  rt_check_args(L, 1, 2);
  vm_check_table(L, 1);
  bool has_function = vm_get_top(L) >= 2 && vm_type_of(L, 2) != VM_TNIL;
  if (has_function) vm_check_function(L, 2);
  vm_set_top(L, 2);
  if (!vm_check_stack(L, 40)) return ERR_STACK;
  int32_t k = sys_item_count(L, !has_function);
  if (k < 2) return 0;
  if (g_fast_path) {
    qvNumberSorter numbers{L, has_function, {}};
    if (load_numbers(L, k, &numbers.items)) {
      sort_range(numbers, 0, k - 1);
      for (int32_t i = 0; i < k; ++i) {
        vm_push_number(L, numbers.items[static_cast<size_t>(i)]);
        vm_raw_set_index(L, 1, i);
      }
      return 0;
    }
  }
  qvTableSorter table{L, has_function};
  sort_range(table, 0, k - 1);
  return 0;
}

void sys_set_sort_fast_path(bool on) { g_fast_path = on; }
