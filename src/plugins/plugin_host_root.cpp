// The host root that InitPlugin receives. The VM table (8) and the plugin
// table (12) live here; the program hands in the fourteen others, which
// point into libraries above this one, before any plugin loads.
#include "plugins/plugin_services.h"
#include "plugins/plugins.h"
#include "runtime/registry/readers.h"
#include "runtime/vfs/vfs_linked.h"

namespace {

// The few adapters written for plugins.
int32_t plugin_api_raise_error(qvVmState *L, int32_t code) { return vm_raise_error(L, code); }

// Writes two words, so out must have room for both. A negative id is sign-extended: -1 fills the
// whole word with ones and reads back as -1 when cast to a signed word.
void plugin_api_get_object_ref(qvVmState *L, int idx, uintptr_t *out) {
  qvObjectRef ref;
  rt_arg_object_ref(&ref, L, idx);
  out[0] = static_cast<uintptr_t>(static_cast<intptr_t>(ref.id));
  out[1] = reinterpret_cast<uintptr_t>(ref.handle);
}

// Fixes the last two arguments of the resolver, so that plugins see a function of the state and
// the argument index alone.
const char *plugin_api_check_path(qvVmState *L, int idx) { return vfs_resolve_linked_arg(L, idx, 0, nullptr); }

// Same two-word layout as plugin_api_get_object_ref, but the second word holds the nil flag in
// place of a handle.
void plugin_api_get_object_ref_opt(qvVmState *L, int idx, uintptr_t *out) {
  qvNewObjectId id;
  rt_arg_new_object_id(&id, L, idx);
  out[0] = static_cast<uintptr_t>(static_cast<intptr_t>(id.id));
  out[1] = static_cast<uintptr_t>(id.nil);
}

// Turns the parser's convention round: its 0 for success becomes 1 here. On failure neither output
// is written, and either pointer may be null when the caller does not want that value. The
// consumed length is dropped.
int plugin_api_find_constant(qvVmState *L, const char *name, double *out_number, const char **out_string) {
  int consumed = 0;
  const char *text = nullptr;
  double number = 0;
  if (rt_parse_constant_name(L, name, &consumed, &text, &number) != 0) return 0;
  if (out_number != nullptr) *out_number = number;
  if (out_string != nullptr) *out_string = text;
  return 1;
}

// Deducing F lets functions of any signature share one table. The type is lost in the cast, so a
// plugin must call each slot with exactly the signature of the function stored there.
template <class F>
const void *slot(F *fn) {
  return reinterpret_cast<const void *>(fn);
}

// Position is the contract: a plugin finds a function by its slot number, for example vm_remove in
// slot 3. Inserting, removing or swapping a line sends plugins that are already built to the wrong
// function.
const void *const kVmTable[] = {
    slot(vm_get_top),
    slot(vm_set_top),
    slot(vm_push_copy),
    slot(vm_remove),
    slot(vm_insert),
    slot(vm_replace),
    slot(vm_is_c_function),
    slot(vm_is_number),
    slot(vm_is_string),
    slot(vm_is_userdata),
    slot(vm_type_of),
    slot(vm_equal),
    slot(vm_raw_equal),
    slot(vm_less_than),
    slot(vm_to_number),
    slot(vm_to_string),
    slot(vm_string_length),
    slot(vm_to_c_function),
    slot(vm_to_userdata),
    slot(vm_to_pointer),
    slot(vm_push_nil),
    slot(vm_push_number),
    slot(vm_push_bytes),
    slot(vm_push_string),
    slot(vm_push_pointer),
    slot(vm_push_c_closure),
    slot(vm_get_table),
    slot(vm_raw_get),
    slot(vm_raw_get_index),
    slot(vm_new_table),
    slot(vm_get_environment),
    slot(vm_set_table),
    slot(vm_raw_set),
    slot(vm_raw_set_index),
    slot(vm_set_environment),
    slot(vm_protected_call),
    slot(vm_next),
    slot(vm_concat),
    slot(vm_push_upvalues),
    slot(vm_get_upvalue),
    slot(vm_set_upvalue),
    slot(vm_new_userdata),
    slot(vm_set_metatable),
    slot(vm_get_metatable),
    slot(plugin_api_raise_error),
    slot(vm_check_string),
    slot(vm_opt_string),
    slot(vm_check_number),
    slot(vm_opt_number),
    slot(vm_check_unsigned),
    slot(vm_opt_unsigned),
    slot(vm_check_table),
    slot(vm_check_function),
    slot(vm_check_type),
    slot(vm_ref_value),
    slot(vm_unref_value),
    slot(plugin_api_get_object_ref),
    slot(vm_new_named_metatable),
    slot(vm_get_named_metatable),
    slot(vm_check_udata_type),
    slot(vm_buffer_init),
    slot(vm_buffer_prepare),
    slot(vm_buffer_add_bytes),
    slot(vm_buffer_add_string),
    slot(vm_buffer_add_value),
    slot(vm_buffer_push_result),
    slot(vm_find_string_in_list),
    slot(vm_check_stack),
    slot(plugin_api_check_path),
    slot(plugin_api_get_object_ref_opt),
    slot(vm_push_boolean),
    slot(vm_to_boolean),
    slot(vm_new_table_sized),
    slot(vm_type_name),
    slot(vm_call),
    slot(vm_gc_threshold_kb),
    slot(vm_gc_count_kb),
    slot(vm_set_gc_threshold_kb),
    slot(plugin_api_find_constant),
};

// The order is fixed here too, for the same reason as in kVmTable.
const void *const kPluginTable[] = {slot(plugin_list_loaded), slot(plugin_free_loaded_list), slot(plugin_set_disabled),
                                    slot(plugin_set_user_word), slot(plugin_get_user_word)};

// These catch a wrong number of entries only; two swapped lines still compile.
static_assert(sizeof kVmTable / sizeof kVmTable[0] == QV_VM_TABLE_SLOTS);
static_assert(sizeof kPluginTable / sizeof kPluginTable[0] == QV_PLUGINS_TABLE_SLOTS);

// Not const, because plugin_host_root fills the null places. The two tables set here must stand at
// the indexes QV_HOST_TABLE_VM and QV_HOST_TABLE_PLUGINS, which that loop skips.
qvHostRoot root = {
    QV_HOST_VERSION,
    QV_HOST_REVISION,
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kVmTable, nullptr, nullptr, nullptr,
     kPluginTable, nullptr, nullptr, nullptr},
};

}  // namespace

// Copies the tables in again on each call and returns the same address each time, so a root handed
// out earlier sees the update as well. plugin_host_install has to run first for the program's
// tables to be there.
const qvHostRoot *plugin_host_root(void) {
  const qvPluginServices *services = plugin_services();
  for (int32_t index = 0; index < QV_HOST_TABLES; index++)
    if (index != QV_HOST_TABLE_VM && index != QV_HOST_TABLE_PLUGINS) root.tables[index] = services->host_table(index);
  return &root;
}
