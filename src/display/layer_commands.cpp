// The commands of the layers library.
#include "display/layer_commands.h"

#include "display/display.h"
#include "display/layer.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"

// Turns layers on for the display that is current at the call; without one it answers
// ERR_WRONGUSAGE.
int32_t layer_cmd_enable_layers(qvVmState *L) {
  rt_check_args(L, 0, 0);
  qvDisplay *display = disp_globals().current;
  if (display == nullptr) return ERR_WRONGUSAGE;
  return layer_enable(display);
}
