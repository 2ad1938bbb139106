// The seams that the display library fills, gathered in one record so that
// it installs its side in one place at start-up: the runtime's display
// opener, layer lookup and scale flags lookup, the system library's layer
// data lookup, garbage collection of layer sources and delay, and the X11
// driver's display layer. The record lives here because the system library
// is the lowest layer that sees all three owners; each slot stays with its
// owner, whose setter and default this record goes through.
#pragma once

#include "libs/system/system_objdata.h"
#include "libs/system/system_tables.h"
#include "libs/system/system_timers.h"
#include "platform/x11/x11_services.h"
#include "runtime/commands.h"
#include "runtime/events/input_queue.h"
#include "runtime/startup/startup.h"

struct qvDisplaySeams {
  // Opens the applet's initial displays (rt_set_display_opener). NULL:
  // nothing is opened.
  qvDisplayOpener open_displays;
  // Finds a layer by name for the option readers (rt_set_layer_lookup).
  // NULL: no layer is ever found.
  qvLayerLookup layer_lookup;
  // A display's scale flags for the event queue
  // (rt_set_display_scale_flags_lookup). NULL: no display has any.
  qvScaleFlagsLookup scale_flags_lookup;
  // The user-data list of a layer (sys_set_layer_data_lookup). NULL:
  // ERR_NOLAYERS.
  qvSysLayerDataFn layer_data_lookup;
  // Frees the objects that only layers still hold
  // (sys_set_collect_sources). NULL: nothing.
  qvSysCollectFn collect_sources;
  // The delay of every wait of the system library
  // (sys_set_delay_function). NULL: short sleeps that watch the abort flag.
  qvSysDelayFn delay;
  // The X11 driver's display layer (x11_set_display_layer); NULL slots
  // take the driver's defaults.
  qvX11DisplayLayer x11;
};

// The seams in force, read from their owners: take this copy, change your
// slots and install it, so that installing one slot never resets another.
qvDisplaySeams sys_display_seams();
// Hands every slot to its owner; NULL puts every owner's default back.
void sys_install_display_seams(const qvDisplaySeams* seams);
