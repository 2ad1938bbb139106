// The host tables of the root record that point above the plugin library,
// and the program's one call that hands them to the root.
#pragma once

#include <cstdint>

#include "quorvanta/plugin.h"

// Installs the host in the plugin manager: its services table's host
// tables (0-7 and 9-15) and their binding, and the VM's command-hook
// slots. Called by the program's wiring before any plugin loads (tests
// likewise).
void plugin_host_install(void);
// The host table at `index` of the root record, NULL for the VM and plugin
// tables (the manager's own), the unused ones and any other index.
const void *host_table(int32_t index);

// The tables, in the root's order.
const void *const *host_stdlib_table(void);
const void *const *host_system_table(void);
const void *const *host_files_table(void);
const void *const *host_graphics_table(void);
const void *const *host_audio_table(void);
const void *const *host_requester_table(void);
const void *const *host_fonts_table(void);
const void *const *host_freetype_table(void);
const void *host_builtin_fonts_table(void);
const void *const *host_zlib_table(void);
const void *const *host_jpeg_table(void);
const void *const *host_checksum_table(void);
const void *const *host_unicode_table(void);
const void *const *host_locale_table(void);
// Fills the FreeType, zlib and libjpeg tables, binding the three libraries
// on the first call: 0, or ERR_OPENLIB when one cannot be bound (the tables
// stay empty and the next call tries again). The plugin manager's
// bind_host_tables slot: plugin_host_install puts it there.
int32_t host_bind_library_tables(void);

// The flag words of files slots 0 and 9 in the file layer's terms.
int host_open_flags_to_vfs(uint32_t flags);
int host_lock_flags_to_vfs(uint32_t flags);

// A function pointer as a table slot.
template <class F>
const void *host_slot(F *fn) {
  return reinterpret_cast<const void *>(fn);
}
