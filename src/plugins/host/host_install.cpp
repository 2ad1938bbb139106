// Hands the tables to the root: the one call the program makes before any
// plugin loads. Also the small tables of audio and requesters.
#include <iterator>

#include "display/display_route.h"
#include "plugins/host/host_tables.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"

namespace {

// Audio slots 0 and 1 (sample data out and back) have no sample access for
// plugins in this program: no buffer, and nothing is put back.
void *audio_sample_data(void *, int32_t *, int64_t *, int32_t *) { return nullptr; }
int32_t audio_put_back(void *, const void *, int64_t) { return ERR_WRONGUSAGE; }

const void *const kAudioTable[] = {
    host_slot(audio_sample_data),
    host_slot(audio_put_back),
    host_slot(plugin_set_audio_adapter),
};
static_assert(std::size(kAudioTable) == QV_AUDIO_TABLE_SLOTS);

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

const void *const *host_audio_table(void) { return kAudioTable; }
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
