#include "display/display_services.h"

#include "quorvanta/error_codes.h"

namespace {

int32_t no_prefs_to_load(qvVmState *) { return ERR_READFILE; }
int32_t no_prefs_to_save(qvVmState *, int) { return ERR_WRITEFILE; }

constexpr qvDisplayServices kDefaults = {no_prefs_to_load, no_prefs_to_save, {}};

qvDisplayServices g_services = kDefaults;

template <class Fn>
Fn or_default(Fn fn, Fn fallback) {
  return fn != nullptr ? fn : fallback;
}

}  // namespace

void disp_install_services(const qvDisplayServices *services) {
  if (services == nullptr) {
    g_services = kDefaults;
    return;
  }
  g_services.load_prefs = or_default(services->load_prefs, kDefaults.load_prefs);
  g_services.save_prefs = or_default(services->save_prefs, kDefaults.save_prefs);
  g_services.layers = layer_services_or_defaults(services->layers);
}

const qvDisplayServices *disp_services(void) { return &g_services; }

void disp_services_reset(void) { g_services = kDefaults; }
