// The display core's seams, handed to their owners.
#include "display/display_seams.h"

qvDisplaySeams disp_seams() {
  qvDisplaySeams seams{};
  seams.open_displays = rt_display_opener();
  seams.layer_lookup = rt_layer_lookup();
  seams.scale_flags_lookup = rt_display_scale_flags_lookup();
  seams.x11 = x11_display_layer();
  return seams;
}

void disp_install_seams(const qvDisplaySeams* seams) {
  const qvDisplaySeams none{};
  if (seams == nullptr) seams = &none;
  rt_set_display_opener(seams->open_displays);
  rt_set_layer_lookup(seams->layer_lookup);
  rt_set_display_scale_flags_lookup(seams->scale_flags_lookup);
  x11_set_display_layer(&seams->x11);
}
