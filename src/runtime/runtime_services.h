// The calls the runtime makes to the layers above it: the plugin manager,
// the application icons, the VM side of the applet loader, the picture
// libraries' declarations, the display library's opener, input state, scale
// flags, layer names and error requester, the text layer's font engine, the
// system library's GetLastError, the event and dos libraries' external
// program events, the dos library's virtual string files and linked
// catalogs, the event library's payloads, the display's applet requester
// and the sound library's part of shutdown.
//
// The runtime reaches the layers above it only through this one table, so
// it builds and runs without them (tests, a program embedding the runtime
// without libraries). Every slot always holds a function: its default,
// named beside it, answers what the runtime does when the library is
// absent. The program's wiring installs the table once at start-up; tests
// install a copy of rt_services() with their slots changed and call
// rt_services_reset() between cases.
//
// Main thread only; install before worker threads start (the table is read
// without a lock).
#pragma once

#include "runtime/applet/applet.h"
#include "runtime/applet/preload_calls.h"
#include "runtime/errors/catalog.h"
#include "runtime/errors/error_position.h"
#include "runtime/events/input_queue.h"
#include "runtime/events/run_events.h"
#include "runtime/options/options_read.h"
#include "runtime/registry/readers.h"
#include "runtime/registry/registry.h"
#include "runtime/startup/startup.h"
#include "runtime/vfs/vfs_backend.h"
#include "runtime/vfs/vfs_names.h"

struct qvRuntimeServices {
  // The plugin manager of start-up and shutdown. Defaults: the scan finds
  // no plugin (a counter stays 0), activating does nothing, a required
  // plugin is not found (ERR_FINDPLUGIN naming it), freeing and unloading
  // do nothing.
  qvPluginManagerOps plugins;
  // The applet's icon file and the application images. Defaults: nothing
  // read, nothing built, 0.
  qvAppIconOps app_icons;
  // The VM side of the applet loader. Defaults: constants and labels are
  // only kept in the applet record (0), the switch to ISO-8859-1 only sets
  // the text mode, the script name is not set, and the progress counter
  // does not move (0).
  qvAppletHooks applet;
  // The option tables of picture and brush declarations and the end of the
  // preload. Defaults: pushes nothing (while it holds its default such a
  // declaration stops the preload with ERR_UNSUPPORTEDFEAT); the preload's
  // end does nothing.
  qvPictureDeclHooks picture_decls;
  // The option tables of anim and sprite declarations. Defaults: push
  // nothing (such a declaration stops the preload with
  // ERR_UNSUPPORTEDFEAT).
  qvAnimDeclHooks anim_decls;
  // Opens the applet's initial displays after the preload. Default: opens
  // nothing, 0.
  qvDisplayOpener open_displays;
  // Starts the text layer's font engine during the preload. Default:
  // nothing to start, 0.
  qvFontEngineStarter start_font_engine;
  // The current display's requester mark and input reset. Defaults: no
  // display, nothing to do.
  qvDisplayInputHooks display_input;
  // A display's scale flags for the event queue; also called from the
  // threads that post events. Default: no display has any (NULL), so no
  // size event is suppressed.
  qvScaleFlagsLookup scale_flags;
  // The 1-based position of a layer named in an option table. Default: no
  // layer is ever found (0).
  qvLayerLookup find_layer;
  // The system requester of the error requester. Default: the platform's
  // requester.
  qvErrorRequesterFn error_requester;
  // The command (GetLastError) before which the last error is not cleared.
  // Default: a function that is no command, so every command clears it.
  qvVmCFunction last_error_command;
  // Whether the "RunFinished" or "RunOutput" handler is installed.
  // Default: none is (false).
  qvRunHandlerQuery run_handler_installed;
  // The external programs' records named by queued events. Defaults:
  // nothing held or reported, an end event is accepted.
  qvRunEventHooks run_events;
  // The virtual string file a ":::chunkS" reference names. Default: none
  // (NULL).
  qvVfsStringFileLookup string_file;
  // Asks for an applet when none is named. Default: no requester, so
  // start-up ends with ERR_USERABORT.
  qvAppletRequester applet_requester;
  // The audio steps of shutdown outside the libraries' free order.
  // Defaults: nothing to stop, no driver to free.
  qvShutdownAudio shutdown_audio;
  // The catalog of a catalog declaration without a name in its linked
  // tree. Default: none (NULL), so the declaration is skipped.
  qvCatalogNameFinder catalog_name_finder;
  // A file of a linked directory tree for a catalog. Default: no tree holds
  // anything (ERR_READFILE).
  qvCatalogTreeLookup catalog_tree_lookup;
  // Frees the payload of a dropped or cancelled input event; also called
  // from the threads that post events. Default: os_free.
  qvPayloadFree event_payload_free;
  // The file layer's back-end walk over a preference list. Default: no
  // adapters, only the built-in code and the native service.
  qvVfsBackendOps file_backends;
};

// Installs a whole table: take a copy of rt_services(), change your slots
// and install it, so that installing one slot never resets another. A NULL
// slot takes its default.
void rt_install_services(const qvRuntimeServices *services);
// The table in force; every slot holds a function.
const qvRuntimeServices *rt_services(void);
// The defaults of every slot (a caller may compare a slot with its
// default to learn whether the library above is there).
const qvRuntimeServices *rt_default_services(void);
// Puts the default of every slot back (tests call it between cases).
void rt_services_reset(void);
// The scale_flags slot's answer, safe on the threads that post events.
const qvDisplayScaleFlags *rt_display_scale_flags(const qvDisplay *display);
// The event_payload_free slot, safe on the threads that post events.
void rt_free_event_payload(qvVmState *state, int type, void *payload);
