// Table and value commands: iteration, table queries and copies, raw
// access and metatables, type queries, IIf, pointer arithmetic and garbage
// collection. The list commands are in system_tables_lists.cpp, Sort in
// system_tables_sort.cpp; this module holds the library's command table
// for all of them.
#include "libs/system/system_tables.h"

#include <string>
#include <utility>
#include <vector>

#include "libs/system/library_services.h"
#include "libs/system/system_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Runs the callback on top of the stack (function and nargs arguments)
// under protection, counted as a callback so that its failure is not handed
// to the error function directly: 0 or the code it failed with.
int32_t call_protected_callback(qvVmState* L, int nargs) {
  rt_set_attr(L, RT_ATTR_CALLBACK_DEPTH, 1);
  int32_t code = vm_protected_call(L, nargs, 1, 0);
  rt_set_attr(L, RT_ATTR_CALLBACK_DEPTH, 0);
  return code;
}

// Pushes a global function fetched raw (the command under its lower-cased
// name).
void push_raw_global(qvVmState* L, const char* name) {
  vm_push_string(L, name);
  vm_raw_get(L, VM_GLOBALS_INDEX);
}

int32_t move_pointer(qvVmState* L, bool up) {
  rt_check_args(L, 2, 2);
  auto p = reinterpret_cast<uintptr_t>(vm_check_userdata(L, 1));
  uintptr_t n = vm_check_unsigned(L, 2);
  vm_push_pointer(L, reinterpret_cast<void*>(up ? p + n : p - n));
  return 1;
}

// ---- CopyTable -------------------------------------------------------------

// The tables on the current copy path: source identity and the stack index
// of its copy in progress.
using qvCopyPath = std::vector<std::pair<const void*, int>>;

// Pushes a copy of the table at stack index src; 0 or ERR_STACK. A table
// met again on its own copy path is the copy in progress, so cycles end;
// a table referenced twice elsewhere is copied twice.
int32_t copy_table(qvVmState* L, int src, bool shallow, qvCopyPath& path) {
  if (!vm_check_stack(L, 6)) return ERR_STACK;
  vm_new_table(L);
  int dst = vm_get_top(L);
  int key = dst + 1;
  int value = dst + 2;
  path.emplace_back(vm_to_pointer(L, src), dst);
  vm_push_nil(L);
  while (vm_next(L, src)) {
    if (!shallow && vm_type_of(L, value) == VM_TTABLE) {
      const void* id = vm_to_pointer(L, value);
      int in_progress = 0;
      for (const auto& [table, copy] : path) {
        if (table == id) in_progress = copy;
      }
      if (in_progress != 0) {
        vm_push_copy(L, in_progress);
      } else {
        int32_t code = copy_table(L, value, shallow, path);
        if (code != 0) return code;
      }
      vm_replace(L, value);
    }
    vm_push_copy(L, key);
    vm_push_copy(L, value);
    vm_set_table(L, dst);
    vm_pop(L, 1);
  }
  path.pop_back();
  return 0;
}

}  // namespace

int32_t system_cmd_for_each(qvVmState* L) {
  rt_check_args(L, 2, 3);
  vm_check_table(L, 1);
  vm_check_function(L, 2);
  bool user = vm_get_top(L) >= 3;
  vm_set_top(L, 3);
  vm_push_nil(L);
  while (vm_next(L, 1)) {
    // key at 4, value at 5
    vm_push_copy(L, 2);
    vm_push_copy(L, 4);
    vm_push_copy(L, 5);
    if (user) vm_push_copy(L, 3);
    int32_t code = call_protected_callback(L, user ? 3 : 2);
    if (code != 0) return code;
    if (vm_type_of(L, -1) != VM_TNIL) return 1;
    vm_pop(L, 2);
  }
  return 0;
}

int32_t system_cmd_for_each_i(qvVmState* L) {
  rt_check_args(L, 2, 3);
  vm_check_table(L, 1);
  vm_check_function(L, 2);
  bool user = vm_get_top(L) >= 3;
  vm_set_top(L, 3);
  for (int i = 0;; ++i) {
    vm_raw_get_index(L, 1, i);
    if (vm_type_of(L, -1) == VM_TNIL) return 0;
    // value at 4
    vm_push_copy(L, 2);
    vm_push_number(L, i);
    vm_push_copy(L, 4);
    if (user) vm_push_copy(L, 3);
    int32_t code = call_protected_callback(L, user ? 3 : 2);
    if (code != 0) return code;
    if (vm_type_of(L, -1) != VM_TNIL) return 1;
    vm_pop(L, 2);
  }
}

int32_t system_cmd_pairs(qvVmState* L) {
  rt_check_args(L, 1, 1);
  vm_check_table(L, 1);
  push_raw_global(L, "nextitem");
  vm_push_copy(L, 1);
  vm_push_nil(L);
  return 3;
}

int32_t system_cmd_i_pairs(qvVmState* L) {
  rt_check_args(L, 1, 2);
  vm_check_table(L, 1);
  if (vm_get_top(L) < 2) {
    push_raw_global(L, "ipairs");
    vm_push_copy(L, 1);
    vm_push_number(L, -1);
    return 3;
  }
  double next = vm_to_number(L, 2) + 1;
  vm_push_number(L, next);
  vm_push_copy(L, -1);
  vm_raw_get(L, 1);
  if (vm_type_of(L, -1) == VM_TNIL) return 0;
  return 2;
}

int32_t system_cmd_next_item(qvVmState* L) {
  rt_check_args(L, 1, 2);
  vm_check_table(L, 1);
  vm_set_top(L, 2);
  if (vm_next(L, 1)) return 2;
  vm_push_nil(L);
  return 1;
}

int32_t system_cmd_table_items(qvVmState* L) {
  rt_check_args(L, 1, 1);
  vm_check_table(L, 1);
  double count = 0;
  vm_push_nil(L);
  while (vm_next(L, 1)) {
    ++count;
    vm_pop(L, 1);
  }
  vm_push_number(L, count);
  return 1;
}

int32_t system_cmd_is_table_empty(qvVmState* L) {
  rt_check_args(L, 1, 1);
  vm_check_table(L, 1);
  vm_push_nil(L);
  bool empty = vm_next(L, 1) == 0;
  vm_push_boolean(L, empty);
  return 1;
}

int32_t system_cmd_have_item(qvVmState* L) {
  rt_check_args(L, 2, 2);
  vm_check_table(L, 1);
  if (vm_type_of(L, 2) == VM_TSTRING) {
    // Script field names are stored lower-cased.
    size_t n = 0;
    const char* key = vm_to_string(L, 2);
    n = vm_string_length(L, 2);
    std::string lowered(key, n);
    rt_strlower(lowered.data());
    vm_push_bytes(L, lowered.data(), n);
  } else {
    vm_push_copy(L, 2);
  }
  vm_raw_get(L, 1);
  vm_push_boolean(L, vm_type_of(L, -1) != VM_TNIL);
  return 1;
}

int32_t system_cmd_raw_get(qvVmState* L) {
  rt_check_args(L, 2, 2);
  vm_check_table(L, 1);
  vm_set_top(L, 2);
  vm_raw_get(L, 1);
  return 1;
}

int32_t system_cmd_raw_set(qvVmState* L) {
  rt_check_args(L, 3, 3);
  vm_check_table(L, 1);
  vm_raw_set(L, 1);
  return 1;
}

int32_t system_cmd_raw_equal(qvVmState* L) {
  rt_check_args(L, 2, 2);
  vm_push_boolean(L, vm_raw_equal(L, 1, 2));
  return 1;
}

int32_t system_cmd_get_meta_table(qvVmState* L) {
  rt_check_args(L, 1, 1);
  if (!vm_get_metatable(L, 1)) {
    vm_push_nil(L);
    return 1;
  }
  vm_get_meta_field(L, 1, "__metatable");
  return 1;
}

int32_t system_cmd_set_meta_table(qvVmState* L) {
  rt_check_args(L, 2, 2);
  vm_check_table(L, 1);
  int type = vm_type_of(L, 2);
  if (type != VM_TTABLE && type != VM_TNIL) return ERR_TABLEORNIL;
  if (vm_get_meta_field(L, 1, "__metatable")) return ERR_PROTMETATABLE;
  vm_set_metatable(L, 1);
  return 1;
}

int32_t system_cmd_is_nil(qvVmState* L) {
  rt_check_args(L, 1, 1);
  vm_push_boolean(L, vm_type_of(L, 1) == VM_TNIL);
  return 1;
}

int32_t system_cmd_get_type(qvVmState* L) {
  rt_check_args(L, 1, 1);
  int type = -1;
  switch (vm_type_of(L, 1)) {
    case VM_TNIL:
      type = RT_TYPE_NIL;
      break;
    case VM_TLIGHTUSERDATA:
      type = RT_TYPE_LIGHTUSERDATA;
      break;
    case VM_TNUMBER:
      type = RT_TYPE_NUMBER;
      break;
    case VM_TSTRING:
      type = RT_TYPE_STRING;
      break;
    case VM_TTABLE:
      type = RT_TYPE_TABLE;
      break;
    case VM_TFUNCTION:
      type = RT_TYPE_FUNCTION;
      break;
    case VM_TUSERDATA:
      type = RT_TYPE_USERDATA;
      break;
    case VM_TTHREAD:
      type = RT_TYPE_THREAD;
      break;
    default:
      break;
  }
  vm_push_number(L, type);
  return 1;
}

int32_t system_cmd_i_if(qvVmState* L) {
  rt_check_args(L, 3, 3);
  bool first = false;
  switch (vm_type_of(L, 1)) {
    case VM_TNUMBER:
      first = vm_to_number(L, 1) != 0;
      break;
    case VM_TSTRING:
      first = vm_string_length(L, 1) != 0;
      break;
    case VM_TNIL:
      break;
    case VM_TBOOLEAN:
      // Commands answer True or False as booleans; a condition made by
      // one (HaveItem, IsNil, ...) selects like the numbers 1 and 0.
      first = vm_to_boolean(L, 1) != 0;
      break;
    default:
      return ERR_WRONGDTYPE;
  }
  vm_push_copy(L, first ? 2 : 3);
  return 1;
}

int32_t system_cmd_increase_pointer(qvVmState* L) { return move_pointer(L, true); }

int32_t system_cmd_decrease_pointer(qvVmState* L) { return move_pointer(L, false); }

int32_t system_cmd_collect_garbage(qvVmState* L) {
  rt_check_args(L, 0, 1);
  int32_t kb = rt_opt_int(L, 1, 0);
  vm_set_gc_threshold_kb(L, kb < 0 ? 0 : kb);
  // What only layers still hold goes too.
  lib_services()->collect_layer_sources(L);
  return 0;
}

int32_t system_cmd_gc_info(qvVmState* L) {
  rt_check_args(L, 0, 0);
  vm_push_number(L, vm_gc_count_kb(L));
  vm_push_number(L, vm_gc_threshold_kb(L));
  return 2;
}

int32_t system_cmd_copy_table(qvVmState* L) {
  rt_check_args(L, 1, 2);
  vm_check_table(L, 1);
  bool shallow = rt_opt_flag(L, 2, false);
  vm_set_top(L, 2);
  qvCopyPath path;
  int32_t code = copy_table(L, 1, shallow, path);
  return code != 0 ? code : 1;
}
