// The services the display core calls above it: what only a command library
// can do for it. The core reaches the libraries only through this table, so
// it builds and runs without them; the program's wiring installs their
// functions at start-up. Every slot always holds a function: its default,
// named beside it, answers as if the library were absent.
//
// Main thread only; install before the first display opens.
#pragma once

#include <cstdint>

#include "display/layers/layer_services.h"

struct qvVmState;

struct qvDisplayServices {
  // Pushes the applet's preferences as a new table, for the placement memory
  // of displays opened with the remember-position flag: 0, or an error code
  // and nothing pushed. Default: ERR_READFILE, as for a missing file.
  int32_t (*load_prefs)(qvVmState *L);
  // Writes the table at stack index `idx` as the applet's preferences: 0 or
  // an error code. Default: ERR_WRITEFILE (nothing can keep it).
  int32_t (*save_prefs)(qvVmState *L, int idx);
  // What the layers call above the display core (display/layers/layer_services.h).
  qvLayerServices layers;
};

// Installs a whole table: take a copy of disp_services(), change your slots
// and install it. A NULL slot (or a NULL table) takes its default.
void disp_install_services(const qvDisplayServices *services);
// The table in force; every slot holds a function.
const qvDisplayServices *disp_services(void);
// Puts the default of every slot back (tests call it between cases).
void disp_services_reset(void);
