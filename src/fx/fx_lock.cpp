// The lock a run holds on the object it shows (a brush, a text object or a
// picture), through the object registry: commands that would change or
// free the object refuse while it is held.
#include "fx/fx_lock.h"

#include "fx/transition.h"
#include "runtime/registry/registry.h"

namespace {

constexpr int32_t kLockTypes[] = {FXKIND_BRUSH, FXKIND_TEXTOBJECT, FXKIND_BGPIC};

}  // namespace

int32_t fx_lock_object(qvTransition *t, int32_t type, qvObjectRef ref) {
  if (int32_t rc = rt_lock_object(type, ref)) return rc;
  t->lock_counter = rt_find_object(type, ref);
  return 0;
}

void fx_unlock_object(qvTransition *t) {
  qvObjectHeader *header = t->lock_counter;
  if (header == nullptr) return;
  t->lock_counter = nullptr;
  const qvObjectRef ref{header->id, header->handle};
  // Not every kind writes its type into the header: the type is the one
  // whose lookup finds this very object.
  for (int32_t type : kLockTypes)
    if (rt_find_object(type, ref) == header) {
      rt_unlock_object(type, ref);
      return;
    }
}
