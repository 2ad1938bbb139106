// The shape renderer's services table and its defaults.
#include "shapes/shape_services.h"

#include "quorvanta/error_codes.h"

namespace {

// Holds the table of calls the renderer makes to the layers above it. It starts as the defaults,
// so it can be called before anything is installed, and an install replaces every slot at once.
int32_t no_engine_shape(qvDrawEngineShape *) { return ERR_UNSUPPORTEDFEAT; }
bool no_path_shape(qvVmState *, const qvShapeRequest &, const qvDisplayOptions *, const qvDisplayStyle *, int32_t *) {
  return false;
}
bool not_line_based(void) { return false; }

constexpr qvShapeServices kDefaults = {no_engine_shape, no_path_shape, not_line_based};

qvShapeServices services_in_force = kDefaults;

template <class F>
F given_or(F given, F fallback) {
  return given != nullptr ? given : fallback;
}

}  // namespace

// Copies slot by slot, so the caller's table need not outlive the call.
void shape_install_services(const qvShapeServices *given) {
  if (given == nullptr) given = &kDefaults;
  services_in_force.engine_shape = given_or(given->engine_shape, kDefaults.engine_shape);
  services_in_force.path_shape = given_or(given->path_shape, kDefaults.path_shape);
  services_in_force.line_based = given_or(given->line_based, kDefaults.line_based);
}

const qvShapeServices *shape_services(void) { return &services_in_force; }

const qvShapeServices *shape_default_services(void) { return &kDefaults; }

void shape_services_reset(void) { shape_install_services(nullptr); }

// Compares function addresses, so a table that passes the default on explicitly still counts as no
// engine.
bool draw_has_engine_shape(void) { return services_in_force.engine_shape != kDefaults.engine_shape; }
