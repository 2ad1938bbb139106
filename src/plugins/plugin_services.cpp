// The plugin manager's services table and its defaults.
#include "plugins/plugin_services.h"

namespace {

// Holds the one table of calls in force and replaces it slot by slot, filling empty slots with
// these do-nothing defaults so that callers such as plugin_open can call through it without a null
// test.
const void *no_host_table(int32_t) { return nullptr; }
int32_t no_tables_to_bind(void) { return 0; }
void no_builtin_picture(void *) {}

constexpr qvPluginServices kDefaults = {no_host_table, no_tables_to_bind, no_builtin_picture};

qvPluginServices services_in_force = kDefaults;

}  // namespace

void plugin_install_services(const qvPluginServices *given) {
  if (given == nullptr) given = &kDefaults;
  // Each slot is settled by itself, so a table with only host_table set gets the defaults for the
  // other two.
  services_in_force.host_table = given->host_table != nullptr ? given->host_table : kDefaults.host_table;
  services_in_force.bind_host_tables =
      given->bind_host_tables != nullptr ? given->bind_host_tables : kDefaults.bind_host_tables;
  services_in_force.free_builtin_picture =
      given->free_builtin_picture != nullptr ? given->free_builtin_picture : kDefaults.free_builtin_picture;
}

const qvPluginServices *plugin_services(void) { return &services_in_force; }

const qvPluginServices *plugin_default_services(void) { return &kDefaults; }

void plugin_services_reset(void) { plugin_install_services(nullptr); }
