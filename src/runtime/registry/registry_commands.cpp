// The command registry: every library's and plugin's command table under
// its library name, for the command dumps and for naming the running
// command in error messages as its library spells it.
#include <new>

#include "quorvanta/error_codes.h"
#include "runtime/registry/registry_internal.h"
#include "runtime/text/charset.h"
#include "runtime/text/text_util.h"
#include "vm/vm_aux.h"

int32_t rt_register_commands(const qvCommandEntry *table, const char *library) {
  auto *entry = new (std::nothrow) qvCommandRegistryEntry{};
  if (entry == nullptr) return ERR_MEM;
  entry->table = table;
  rt_copy_string(entry->library, sizeof entry->library, library != nullptr ? library : "");
  qvCommandRegistryEntry **tail = &rt_state.commands;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = entry;
  return 0;
}

const qvCommandRegistryEntry *rt_command_registry(void) { return rt_state.commands; }

const char *rt_command_spelling(const char *name) {
  if (name == nullptr) return nullptr;
  for (const qvCommandRegistryEntry *e = rt_state.commands; e != nullptr; e = e->next) {
    if (e->table == nullptr) continue;
    for (const qvCommandEntry *c = e->table; c->name != nullptr; ++c)
      if (rt_stricmp(c->name, name) == 0) return c->name;
  }
  return nullptr;
}

void rt_free_command_registry(void) {
  qvCommandRegistryEntry *e = rt_state.commands;
  while (e != nullptr) {
    qvCommandRegistryEntry *next = e->next;
    delete e;
    e = next;
  }
  rt_state.commands = nullptr;
}
