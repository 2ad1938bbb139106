// The background-picture library: its command table, registration at
// start-up and clean-up at shutdown.
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"
#include "vm/vm.h"

// Called by start-up with the globals table pushed: enters the commands
// and registers the picture list. 0 or ERR_MEM.
int32_t bgpic_register(qvVmState *L);
// Shutdown: frees every picture, the detached ones included.
void bgpic_free_all(qvVmState *L);

extern const qvCommandEntry lib_bgpic_commands[];

// The registry's image slot of pictures (bgpic_image_slot.cpp).
// OBJGET_MODIFY, OBJGET_DETACHED and OBJGET_NO_COPY count as in bgpic_get;
// the other flags mean nothing to a picture.
int32_t bgpic_object_image(qvObjectHeader *object, int32_t flags, int32_t frame, qvShownImage *out);
