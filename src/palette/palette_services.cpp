// The palette core's services table and its defaults.
#include "palette/palette_services.h"

namespace {

// Keeps one mutable table that starts as a copy of the constant defaults. Installing replaces null
// slots with defaults, then calls the setter just stored; resetting is an install with a null
// pointer.
void keep_pens_here(const qvTextPens &) {}

constexpr qvPaletteServices kDefaults = {keep_pens_here};

qvPaletteServices services_in_force = kDefaults;

}  // namespace

void pal_install_services(const qvPaletteServices *given) {
  if (given == nullptr) given = &kDefaults;
  services_in_force.set_text_pens = given->set_text_pens != nullptr ? given->set_text_pens : kDefaults.set_text_pens;
  services_in_force.set_text_pens(pal_settings().textpens);
}

const qvPaletteServices *pal_services(void) { return &services_in_force; }

void pal_services_reset(void) { pal_install_services(nullptr); }
