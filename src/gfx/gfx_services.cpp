// The graphics core's services table and its defaults.
#include "gfx/gfx_services.h"

namespace {

qvGfxTarget no_target(void) { return qvGfxTarget{}; }
qvGfxOutput no_output(void) { return qvGfxOutput{}; }
void *no_adapter_handle(qvDisplay *) { return nullptr; }
int32_t no_layers(void) { return 0; }

constexpr qvGfxServices kDefaults = {no_target, no_output, no_adapter_handle, no_layers};

// Initialised from a constexpr table, so calls made during static initialisation already find a
// function in every slot.
qvGfxServices services_in_force = kDefaults;

}  // namespace

// Missing slots fall back to kDefaults, not to the function in force: a table with only `target`
// set puts the other three back to their defaults.
void gfx_install_services(const qvGfxServices *given) {
  if (given == nullptr) given = &kDefaults;
  services_in_force.target = given->target != nullptr ? given->target : kDefaults.target;
  services_in_force.output = given->output != nullptr ? given->output : kDefaults.output;
  services_in_force.adapter_handle =
      given->adapter_handle != nullptr ? given->adapter_handle : kDefaults.adapter_handle;
  services_in_force.layer_count = given->layer_count != nullptr ? given->layer_count : kDefaults.layer_count;
}

// Installs overwrite this object in place, so a kept pointer sees later changes; copy the struct
// to save a table.
const qvGfxServices *gfx_services(void) { return &services_in_force; }

const qvGfxServices *gfx_default_services(void) { return &kDefaults; }

void gfx_services_reset(void) { gfx_install_services(nullptr); }
