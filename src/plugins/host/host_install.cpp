// Hands the tables to the root: the one call the program makes before any
// plugin loads. Also the small table of requesters.
#include <iterator>

#include "display/display_route.h"
#include "plugins/host/host_tables.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"

namespace {

// Requester slots 0-2 answer "cancelled" (button 0, result 0).
int32_t req_none(void) { return 0; }

int32_t req_register(qvPluginBase *record, uint32_t flags, const qvTagItem *) {
  return record != nullptr ? req_set_adapter(record, flags) : ERR_WRONGUSAGE;
}

const void *const kRequesterTable[] = {
    host_slot(req_none),
    host_slot(req_none),
    host_slot(req_none),
    host_slot(req_register),
};
static_assert(std::size(kRequesterTable) == QV_REQUESTER_TABLE_SLOTS);

}  // namespace

const void *const *host_requester_table(void) { return kRequesterTable; }

void plugin_host_install(void) {
  const void *const tables[QV_HOST_TABLES] = {
      host_stdlib_table(),
      host_system_table(),
      host_files_table(),
      host_graphics_table(),
      host_audio_table(),
      host_requester_table(),
      host_fonts_table(),
      host_freetype_table(),
      nullptr,
      host_builtin_fonts_table(),
      host_zlib_table(),
      host_jpeg_table(),
      nullptr,
      host_checksum_table(),
      host_unicode_table(),
      host_locale_table(),
  };
  for (int i = 0; i < QV_HOST_TABLES; i++) {
    if (tables[i] != nullptr) plugin_set_host_table(i, tables[i]);
  }
  plugin_install_command_hooks();
}
