// The display core's seams, handed to their owners.
#include "display/display_seams.h"

#include "runtime/runtime_services.h"

qvDisplaySeams disp_seams() {
  qvDisplaySeams seams{};
  const qvRuntimeServices *runtime = rt_services();
  // The owners fill an empty slot with their default, so the comparison turns it back into NULL; a
  // copy taken here and installed again leaves such slots at the default.
  const qvRuntimeServices *defaults = rt_default_services();
  // A slot that holds its default reads as NULL.
  seams.open_displays = runtime->open_displays != defaults->open_displays ? runtime->open_displays : nullptr;
  seams.layer_lookup = runtime->find_layer != defaults->find_layer ? runtime->find_layer : nullptr;
  seams.scale_flags_lookup = runtime->scale_flags != defaults->scale_flags ? runtime->scale_flags : nullptr;
  seams.x11 = x11_display_layer();
  return seams;
}

void disp_install_seams(const qvDisplaySeams *seams) {
  const qvDisplaySeams none{};
  if (seams == nullptr) seams = &none;
  // The record covers just three slots of the runtime's table, so the rest are carried over from
  // the table in force.
  qvRuntimeServices runtime = *rt_services();
  runtime.open_displays = seams->open_displays;
  runtime.find_layer = seams->layer_lookup;
  runtime.scale_flags = seams->scale_flags_lookup;
  rt_install_services(&runtime);
  x11_set_display_layer(&seams->x11);
}
