// Object identity and object data commands, over the runtime's object
// registry and object user-data lists.
#include "libs/system/system_objdata.h"

#include "libs/system/library_services.h"
#include "libs/system/system_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// The key argument; empty keys are refused by every data command.
const char* arg_key(qvVmState* L, int idx, bool* empty) {
  // The length the VM reports decides emptiness, and the flag leaves the error code to the caller,
  // because this helper returns only the pointer.
  size_t n = 0;
  const char* key = vm_check_string(L, idx, &n);
  *empty = n == 0;
  return key;
}

// Records the key for the error message and returns the code in one step. Get and clear use it;
// the have command answers false for the same case.
int32_t missing_item(const char* key) {
  rt_set_error_name(key);
  return ERR_FINDOBJECTDATA;
}

}  // namespace

int32_t system_cmd_get_objects(qvVmState* L) {
  rt_check_args(L, 1, 1);
  int32_t type = rt_arg_int(L, 1);
  vm_new_table(L);
  int32_t n = rt_push_objects_of_type(L, type);
  vm_push_number(L, n);
  return 2;
}

// An unknown object is a plain false here, while the data commands turn the same failed lookup
// into ERR_FINDARRAY.
int32_t system_cmd_have_object(qvVmState* L) {
  rt_check_args(L, 2, 2);
  int32_t type = rt_arg_int(L, 1);
  vm_push_boolean(L, rt_find_object(type, rt_arg_object_ref(L, 2)) != nullptr);
  return 1;
}

int32_t system_cmd_get_object_type(qvVmState* L) {
  rt_check_args(L, 1, 1);
  vm_push_number(L, rt_object_type_of(vm_check_userdata(L, 1)));
  return 1;
}

int32_t system_cmd_set_object_data(qvVmState* L) {
  rt_check_args(L, 4, 4);
  bool empty = false;
  const char* key = arg_key(L, 3, &empty);
  // Refused before the object is looked up, so an empty key on an unknown object reports
  // ERR_WRONGUSAGE.
  if (empty) return ERR_WRONGUSAGE;
  qvObjectData** list = nullptr;
  if (int32_t code = sys_find_data_list(L, 1, &list)) return code;
  return rt_set_object_data(L, key, 4, list);
}

int32_t system_cmd_get_object_data(qvVmState* L) {
  rt_check_args(L, 3, 3);
  bool empty = false;
  const char* key = arg_key(L, 3, &empty);
  if (empty) return ERR_WRONGUSAGE;
  qvObjectData** list = nullptr;
  if (int32_t code = sys_find_data_list(L, 1, &list)) return code;
  qvObjectData* entry = rt_find_object_data(*list, key);
  if (entry == nullptr) return missing_item(key);
  // The entry holds only a reference; the script value itself lives in the VM registry and is
  // pushed from there.
  vm_raw_get_index(L, VM_REGISTRY_INDEX, entry->ref);
  return 1;
}

int32_t system_cmd_have_object_data(qvVmState* L) {
  rt_check_args(L, 3, 3);
  qvObjectData** list = nullptr;
  // The lookup precedes the key check here, so an unknown object wins over an empty key.
  if (int32_t code = sys_find_data_list(L, 1, &list)) return code;
  bool empty = false;
  const char* key = arg_key(L, 3, &empty);
  if (empty) return ERR_WRONGUSAGE;
  vm_push_boolean(L, rt_find_object_data(*list, key) != nullptr);
  return 1;
}

int32_t system_cmd_clear_object_data(qvVmState* L) {
  rt_check_args(L, 2, 3);
  qvObjectData** list = nullptr;
  if (int32_t code = sys_find_data_list(L, 1, &list)) return code;
  // Only two arguments means the whole list goes. The count decides, so an explicit nil as third
  // argument goes on to the key check instead of clearing everything.
  if (vm_get_top(L) < 3) {
    rt_free_object_data(L, list);
    return 0;
  }
  bool empty = false;
  const char* key = arg_key(L, 3, &empty);
  if (empty) return ERR_WRONGUSAGE;
  if (!rt_clear_object_data(L, list, key)) return missing_item(key);
  return 0;
}

int32_t system_cmd_copy_object_data(qvVmState* L) {
  rt_check_args(L, 4, 5);
  bool overwrite = rt_opt_flag(L, 5, true);
  qvObjectData** source = nullptr;
  qvObjectData** target = nullptr;
  if (int32_t code = sys_find_data_list(L, 1, &source)) return code;
  if (int32_t code = sys_find_data_list(L, 3, &target)) return code;
  for (qvObjectData* e = *source; e != nullptr; e = e->next) {
    // Without overwrite, a key the target already has keeps its value: source a, b and target b
    // copies only a.
    if (!overwrite && rt_find_object_data(*target, e->key) != nullptr) continue;
    vm_raw_get_index(L, VM_REGISTRY_INDEX, e->ref);
    // The value just pushed is on top, so the top is its index. It is popped before the code is
    // tested, which keeps the stack level on failure too; entries copied earlier stay.
    int32_t code = rt_set_object_data(L, e->key, vm_get_top(L), target);
    vm_pop(L, 1);
    if (code != 0) return code;
  }
  return 0;
}

int32_t sys_find_data_list(qvVmState* L, int type_idx, qvObjectData*** out) {
  int32_t type = rt_arg_int(L, type_idx);
  if (type == SYS_LAYER_TYPE) return lib_services()->layer_data(L, type_idx + 1, out);
  qvObjectHeader* object = rt_find_object(type, rt_arg_object_ref(L, type_idx + 1));
  // On success the caller gets the address of the object's own list head, so setting or clearing
  // entries can change the head in place.
  if (object == nullptr) return ERR_FINDARRAY;
  *out = &object->data;
  return 0;
}
