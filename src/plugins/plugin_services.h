// The calls the plugin manager makes to the layers above it: the host
// tables the root record hands to plugins, the binding of those that hand
// out libraries bound on their first use (FreeType, zlib, libjpeg), and the
// free of a picture the built-in readers made.
//
// The plugin manager reaches the layers above it only through this table,
// so it builds and runs without them (plugins then load with those tables
// left as the host handed them in). Every slot always holds a function: its
// default, named beside it, answers what the manager does when the host is
// absent. The program's wiring installs the table once at start-up; tests
// install a copy of plugin_default_services() (or of plugin_services())
// with their slots changed and call plugin_services_reset() after.
//
// Main thread only; install before any plugin loads.
#pragma once

#include <cstdint>

struct qvPluginServices {
  // The host table at `index` (QV_HOST_TABLE_*) of the root record handed
  // to every plugin, for every table but the VM and plugin tables, which
  // the manager holds itself: NULL for none. Read each time the root is
  // handed out. Default: none (NULL), so plugins find only those two.
  const void *(*host_table)(int32_t index);
  // Fills the host tables of the libraries bound on their first use; called
  // before each plugin's InitPlugin. 0, or the error that ends the load
  // (the plugin is then closed before it starts). Default: no such tables
  // to fill, 0.
  int32_t (*bind_host_tables)(void);
  // Frees the picture a built-in reader made, the handle of a picture
  // source at its last release. Default: no built-in readers made it,
  // nothing to free.
  void (*free_builtin_picture)(void *picture);
};

// Installs a whole table: take a copy of plugin_services() (or of the
// defaults), change your slots and install it, so that installing one slot
// never resets another. A NULL slot (or NULL) takes its default.
void plugin_install_services(const qvPluginServices *services);
// The table in force; every slot holds a function.
const qvPluginServices *plugin_services(void);
// The defaults of every slot.
const qvPluginServices *plugin_default_services(void);
// Puts the default of every slot back (tests call it after their case).
void plugin_services_reset(void);
