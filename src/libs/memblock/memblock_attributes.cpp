// GetAttribute of memory blocks.
#include "libs/memblock/lib_memblock.h"
#include "libs/memblock/memblock.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/registry/object_attributes.h"
#include "vm/vm.h"

namespace {

// Resolves the block before it looks at the attribute, so a bad id or handle is reported ahead of
// ERR_UNKNOWNATTR. ATTR_SIZE is the one attribute answered; the 1 returned counts the pushed
// number.
int32_t memory_attribute(qvVmState *L, const qvAttributeQuery &q) {
  qvMemBlock *block = nullptr;
  if (int32_t rc = memblk_get(rt_arg_object_ref(L, q.ref_index), &block)) return rc;
  if (q.attribute != ATTR_SIZE) return ERR_UNKNOWNATTR;
  vm_push_number(L, block->size);
  return 1;
}

}  // namespace

void memblock_install_attributes(void) { rt_set_attribute_handler(ATTR_TYPE_MEMORY, memory_attribute); }
