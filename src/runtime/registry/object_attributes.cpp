/*
 * Keeps one attribute handler per built-in type in a static array shared by the set, lookup and
 * reset functions, and separately builds the table form of a palette.
 */
#include "runtime/registry/object_attributes.h"

#include "runtime/registry/registry_internal.h"
#include "vm/vm.h"
#include "vm/vm_api.h"

namespace {

qvAttributeFn handlers[RT_FIRST_PLUGIN_TYPE] = {};

}  // namespace

void rt_set_attribute_handler(int32_t type, qvAttributeFn fn) {
  if (type >= 0 && type < RT_FIRST_PLUGIN_TYPE) handlers[type] = fn;
}

qvAttributeFn rt_attribute_handler(int32_t type) {
  return type >= 0 && type < RT_FIRST_PLUGIN_TYPE ? handlers[type] : nullptr;
}

void rt_reset_attribute_handlers(void) {
  for (qvAttributeFn &fn : handlers) fn = nullptr;
}

int32_t rt_push_palette_table(qvVmState *L, const uint32_t *colors, int32_t depth) {
  vm_new_table(L);
  // The new table is already pushed, so the result here is an empty one.
  if (colors == nullptr || depth < 1 || depth > 8) return 1;
  for (int i = 0; i < (1 << depth); ++i) {
    vm_push_number(L, colors[i]);
    vm_raw_set_index(L, -2, i);
  }
  return 1;
}
