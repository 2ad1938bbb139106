// The GetAttribute command: ATTRCOUNT and plugin types here, every other
// question to the handler of the type's owner library; and the result
// forms the handlers share.
#include "libs/graphics/get_attribute.h"

#include "display/pictures/palette_fetch.h"
#include "libs/graphics/graphics_commands.h"
#include "libs/system/system_api.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/registry/registry.h"
#include "vm/vm.h"
#include "vm/vm_api.h"

namespace {

// Types whose ATTRCOUNT is refused after their lookup.
bool counts_by_lookup(int32_t type) {
  return type == ATTR_TYPE_LAYER || type == ATTR_TYPE_EVENTHANDLER || type == ATTR_TYPE_INTERVAL ||
         type == ATTR_TYPE_TIMEOUT;
}

}  // namespace

int32_t graphics_push_palette_table(qvVmState *L, const uint32_t *colors, int32_t depth) {
  return rt_push_palette_table(L, colors, depth);
}

int32_t graphics_push_cycle_table(qvVmState *L, const qvPaletteCycle *cycles, int32_t count) {
  vm_new_table(L);
  for (int32_t i = 0; cycles != nullptr && i < count; ++i) {
    vm_new_table(L);
    rt_set_field_int(L, "active", cycles[i].flags & 1);
    rt_set_field_int(L, "reverse", (cycles[i].flags >> 1) & 1);
    rt_set_field_int(L, "rate", cycles[i].rate);
    rt_set_field_int(L, "low", cycles[i].low);
    rt_set_field_int(L, "high", cycles[i].high);
    vm_raw_set_index(L, -2, i);
  }
  return 1;
}

int32_t graphics_push_object(qvVmState *L, const qvObjectHeader *object) {
  return rt_push_object_ref(L, qvObjectRef{object->id, object->handle});
}

int32_t graphics_attribute_param(qvVmState *L, const qvAttributeQuery &q, int n, int32_t def) {
  return rt_opt_int(L, q.ref_index + 1 + n, def);
}

void graphics_drawing_pens(qvDrawingPens *out) {
  // The start values of the palette settings while no library keeps them.
  *out = qvDrawingPens{1, 1, 0, 2, 3, 1};
  lib_services()->drawing_pens(out);
}

int32_t graphics_cmd_get_attribute(qvVmState *L) {
  rt_check_args(L, 3, 5);
  const int32_t type = rt_arg_int(L, 1);
  const int32_t attribute = rt_arg_int(L, 3);
  if (attribute == ATTR_COUNT && !counts_by_lookup(type)) {
    vm_push_number(L, rt_count_objects(type));
    return 1;
  }
  if (type >= RT_FIRST_PLUGIN_TYPE) {
    double value = 0;
    if (int32_t rc = rt_object_type_get_attr(L, type, attribute, &value)) return rc;
    vm_push_number(L, value);
    return 1;
  }
  const qvAttributeFn handler = rt_attribute_handler(type);
  if (handler == nullptr) return ERR_WRONGUSAGE;
  return handler(L, qvAttributeQuery{type, attribute, 2});
}
