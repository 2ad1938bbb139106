// The layers library: its command table, registration at start-up (the
// seams the runtime, the system library, the graphics core and the image
// display routine leave for layers) and clean-up at shutdown.
//
// No command sets a layer's group; layer_set_group is the core's call for
// it.
#pragma once

#include <cstdint>

#include "display/display_services.h"
#include "runtime/registry/registry.h"
#include "vm/vm.h"

// Called by start-up with the globals table pushed. 0 or ERR_MEM.
int32_t layers_register(qvVmState *L);
// Shutdown: every stack, the library's box list and the seams.
void layers_free_all(qvVmState *L);

extern const qvCommandEntry lib_layers_commands[];

// The system library's view of layers (its object-data commands and
// CollectGarbage), which the program's wiring puts in the libraries'
// services table: the user-data list of the layer named at `idx` (0, or
// ERR_NOLAYERS, ERR_FINDLAYER, ERR_LAYERRANGE), and the collection of what
// only layers still hold.
struct qvObjectData;
int32_t layers_object_data(qvVmState *L, int idx, qvObjectData ***out);
void layers_collect_sources(qvVmState *L);

// What the program's wiring puts in the runtime's and the display's
// services: a layer of the output picture by name (the option readers'
// lookup), and what buttons ask of layers.
int32_t layers_find_on_output(qvVmState *L, const char *name);
extern const qvButtonLayerOps layers_button_ops;

// The registry's image slot of layers, by position in the output picture's
// stack (layer_image_slot.cpp): the content the layer holds itself, lent
// (no lookup flag means anything to it), or the image of the object it
// shows by reference, asked with the flags. 0 or the registry's error.
int32_t layer_object_image(qvObjectHeader *object, int32_t flags, int32_t frame, qvShownImage *out);
int32_t layer_register_image_slot(void);
