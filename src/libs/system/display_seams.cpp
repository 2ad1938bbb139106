// The display library's seams, handed to their owners.
#include "display/display_seams.h"

// Each seam is read from the module that owns it, so the result is a snapshot; handing it back to
// sys_install_display_seams puts the same set in place again.
qvDisplaySeams sys_display_seams() {
  qvDisplaySeams seams{};
  seams.open_displays = rt_display_opener();
  seams.layer_lookup = rt_layer_lookup();
  seams.scale_flags_lookup = rt_display_scale_flags_lookup();
  seams.layer_data_lookup = sys_layer_data_lookup();
  seams.collect_sources = sys_collect_sources();
  seams.delay = sys_delay_function();
  seams.x11 = x11_display_layer();
  return seams;
}

void sys_install_display_seams(const qvDisplaySeams* seams) {
  const qvDisplaySeams none{};
  // A null argument stands for the empty set, so every owner is then given an empty seam.
  if (seams == nullptr) seams = &none;
  rt_set_display_opener(seams->open_displays);
  rt_set_layer_lookup(seams->layer_lookup);
  rt_set_display_scale_flags_lookup(seams->scale_flags_lookup);
  sys_set_layer_data_lookup(seams->layer_data_lookup);
  sys_set_collect_sources(seams->collect_sources);
  sys_set_delay_function(seams->delay);
  x11_set_display_layer(&seams->x11);
}
