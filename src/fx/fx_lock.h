// The lock a run holds on the object it shows (a brush, a text object or a
// picture), taken and given back through the object registry.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"

struct qvTransition;

// Locks the object and remembers it in `lock_counter`: 0 or the registry's
// not-found error.
int32_t fx_lock_object(qvTransition *t, int32_t type, qvObjectRef ref);
// Gives back the lock the run holds, once; nothing when it holds none.
void fx_unlock_object(qvTransition *t);
