// The seams the display core fills below it, gathered in one record so
// that each owner above installs its side in one place: the runtime's
// display opener, layer lookup and scale flags lookup, and the X11 driver's
// display layer. Each slot stays with its owner, whose setter and default
// this record goes through.
#pragma once

#include "platform/x11/x11_services.h"
#include "runtime/commands.h"
#include "runtime/events/input_queue.h"
#include "runtime/startup/startup.h"

struct qvDisplaySeams {
  // Opens the applet's initial displays (the runtime's open_displays slot). NULL:
  // nothing is opened.
  qvDisplayOpener open_displays;
  // Finds a layer by name for the option readers (find_layer).
  // NULL: no layer is ever found.
  qvLayerLookup layer_lookup;
  // A display's scale flags for the event queue
  // (scale_flags). NULL: no display has any.
  qvScaleFlagsLookup scale_flags_lookup;
  // The X11 driver's display layer (x11_set_display_layer); NULL slots
  // take the driver's defaults.
  qvX11DisplayLayer x11;
};

// The seams in force, read from their owners: take this copy, change your
// slots and install it, so that installing one slot never resets another.
qvDisplaySeams disp_seams();
// Hands every slot to its owner; NULL puts every owner's default back.
void disp_install_seams(const qvDisplaySeams* seams);
