// The layers library: its command table, registration at start-up (the
// seams the runtime, the system library, the graphics core and the image
// display routine leave for layers) and clean-up at shutdown.
//
// No command sets a layer's group; layer_set_group is the core's call for
// it.
#pragma once

#include <cstdint>

#include "vm/vm.h"

struct qvBGPic;
struct qvLayerInsert;

// Called by start-up with the globals table pushed. 0 or ERR_MEM.
int32_t layer_lib_init(qvVmState *L);
// Shutdown: every stack, the library's box list and the seams.
void layer_lib_cleanup(qvVmState *L);

// Inserts a layer for an image object into the picture (the image display
// routine's insertion): 0, ERR_MEM or layer_new's error.
int32_t bgpic_add_layer(qvVmState *L, qvBGPic *pic, const qvLayerInsert &insert);

extern const qvCommandEntry lib_layers_commands[];
