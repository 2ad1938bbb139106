// List commands: lists are tables with their items at 0, 1, 2, ...; a
// recorded size (the VM's sizes table) counts over the first Nil item.
#include "libs/system/system_commands.h"
#include "libs/system/system_tables.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// t[to] = t[from], raw.
void move_item(qvVmState* L, int32_t from, int32_t to) {
  // The read pushes the value and the write pops it, so the stack ends level; a Nil item moves
  // like any other.
  vm_raw_get_index(L, 1, from);
  vm_raw_set_index(L, 1, to);
}

}  // namespace

// A recorded size wins, even when it is 0 or spans Nil items; a negative stored size means none is
// recorded and the items are scanned.
int32_t sys_list_count(qvVmState* L, bool* recorded) {
  int32_t stored = vm_get_stored_size(L, 1);
  if (recorded != nullptr) *recorded = stored >= 0;
  return stored >= 0 ? stored : sys_item_count(L, false);
}

int32_t sys_item_count(qvVmState* L, bool stop_at_empty) {
  int32_t i = 0;
  for (;; ++i) {
    vm_raw_get_index(L, 1, i);
    int type = vm_type_of(L, -1);
    bool end = type == VM_TNIL || (stop_at_empty && type == VM_TSTRING && vm_string_length(L, -1) == 0);
    vm_pop(L, 1);
    // The stop at INT32_MAX keeps ++i from overflowing. Items "a", "", "b" count as 3, or as 1
    // when an empty string also ends the list.
    if (end || i == INT32_MAX) break;
  }
  return i;
}

int32_t system_cmd_create_list(qvVmState* L) {
  rt_check_args(L, 0, 0);
  vm_new_table(L);
  // With 0 recorded from the start, inserting and removing keep the count up to date, so the list
  // may hold Nil items.
  vm_set_table_size(L, vm_get_top(L), 0);
  return 1;
}

int32_t system_cmd_set_list_items(qvVmState* L) {
  rt_check_args(L, 2, 2);
  vm_check_table(L, 1);
  int32_t n = rt_arg_int(L, 2);
  if (n < 0) return ERR_WRONGUSAGE;
  vm_set_table_size(L, 1, n);
  return 0;
}

int32_t system_cmd_list_items(qvVmState* L) {
  rt_check_args(L, 1, 1);
  vm_check_table(L, 1);
  vm_push_number(L, sys_list_count(L, nullptr));
  return 1;
}

int32_t system_cmd_get_item(qvVmState* L) {
  rt_check_args(L, 2, 2);
  vm_check_table(L, 1);
  int32_t i = rt_arg_int(L, 2);
  if (i == -1) i = sys_list_count(L, nullptr) - 1;
  vm_raw_get_index(L, 1, i);
  return 1;
}

int32_t system_cmd_insert_item(qvVmState* L) {
  rt_check_args(L, 2, 3);
  vm_check_table(L, 1);
  int32_t pos = rt_opt_int(L, 3, -1);
  vm_set_top(L, 2);
  bool recorded = false;
  int32_t n = sys_list_count(L, &recorded);
  if (n == INT32_MAX) return ERR_WRONGUSAGE;
  if (pos < 0 || pos > n) pos = n;
  // Goes from the end down so that no item is overwritten before it has moved: with n = 3 and pos
  // = 1, item 2 goes to 3, then 1 to 2.
  for (int32_t i = n - 1; i >= pos; --i) move_item(L, i, i + 1);
  vm_push_copy(L, 2);
  vm_raw_set_index(L, 1, pos);
  if (recorded) vm_set_table_size(L, 1, n + 1);
  return 0;
}

int32_t system_cmd_remove_item(qvVmState* L) {
  rt_check_args(L, 1, 2);
  vm_check_table(L, 1);
  int32_t pos = rt_opt_int(L, 2, -1);
  vm_set_top(L, 1);
  bool recorded = false;
  int32_t n = sys_list_count(L, &recorded);
  if (n <= 0) return 0;
  if (pos < 0 || pos >= n) pos = n - 1;
  // The removed item is pushed before the shift overwrites its slot, and is left on top as the
  // result once the Nil below has been stored. With n = 4 and pos = 1, 2 goes to 1, 3 to 2, and
  // slot 3 becomes Nil.
  vm_raw_get_index(L, 1, pos);
  for (int32_t i = pos; i < n - 1; ++i) move_item(L, i + 1, i);
  vm_push_nil(L);
  vm_raw_set_index(L, 1, n - 1);
  if (recorded) vm_set_table_size(L, 1, n - 1);
  return 1;
}

int32_t system_cmd_unpack(qvVmState* L) {
  rt_check_args(L, 1, 1);
  vm_check_table(L, 1);
  // Counts to the first Nil, whatever size is recorded; the check comes before the pushes because
  // each item takes a stack slot.
  int32_t k = sys_item_count(L, false);
  if (k >= VM_MAX_FRAME_VALUES || !vm_check_stack(L, k)) return ERR_STACK;
  for (int32_t i = 0; i < k; ++i) vm_raw_get_index(L, 1, i);
  return k;
}

int32_t system_cmd_pack(qvVmState* L) {
  int n = vm_get_top(L);
  vm_new_table_sized(L, n, 0);
  for (int i = 0; i < n; ++i) {
    vm_push_copy(L, i + 1);
    vm_raw_set_index(L, -2, i);
  }
  return 1;
}

int32_t system_cmd_concat(qvVmState* L) {
  rt_check_args(L, 1, 4);
  vm_check_table(L, 1);
  size_t sep_length = 0;
  const char* sep = vm_opt_string(L, 2, "", &sep_length);
  int32_t first = rt_opt_int(L, 3, 0);
  int32_t last = rt_opt_int(L, 4, 0);
  if (last == 0) last = sys_item_count(L, false) - 1;
  qvVmBuffer b;
  vm_buffer_init(L, &b);
  // The 64-bit counter can step past a last index of INT32_MAX. For an empty table the default
  // last index is -1, so the loop is skipped and the result is an empty string.
  for (int64_t i = first; i <= last; ++i) {
    vm_raw_get_index(L, 1, static_cast<int32_t>(i));
    if (!vm_is_string(L, -1)) return ERR_STRINGEXPECTED;
    vm_buffer_add_value(&b);
    if (i != last) vm_buffer_add_bytes(&b, sep, sep_length);
  }
  vm_buffer_push_result(&b);
  return 1;
}
