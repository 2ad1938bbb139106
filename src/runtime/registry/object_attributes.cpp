#include "runtime/registry/object_attributes.h"

#include "runtime/registry/registry_internal.h"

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
