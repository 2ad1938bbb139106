// Hands the tables to the root: the one call the program makes before any
// plugin loads. Also the small table of requesters.
#include <cstring>
#include <iterator>
#include <string>

#include "display/window/display.h"

#include "display/window/display_route.h"
#include "display/window/requesters.h"
#include "host/host_tables.h"
#include "platform/os/os_thread.h"
#include "platform/requester/requester.h"
#include "plugins/plugin_services.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/registry.h"

namespace {

// Requester slots 0-2: the display library's front ends on the current
// display, as a script command calls them (the adapter's tag 1 is 1). A
// failed or cancelled request answers button 0 or 0.
int32_t req_system(const char *title, const char *text, const char *buttons) {
  // Only title and text are replaced by empty strings when null; buttons is handed on as it came.
  int32_t choice = 0;
  if (disp_system_request(rt_main_state(), disp_globals().current, title != nullptr ? title : "",
                          text != nullptr ? text : "", buttons, 0, 1, &choice) != 0)
    return 0;
  return choice;
}

// Copies the answer when it fits the plugin's buffer with its NUL.
int32_t req_copy(const std::string &text, char *buffer, int32_t size) {
  // The size counts the closing NUL, so a text of 9 characters needs a buffer of 10. A text that
  // does not fit is refused whole, never cut short, and the buffer stays untouched.
  if (buffer == nullptr || size < 1 || text.size() >= static_cast<size_t>(size)) return 0;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

int32_t req_file(const char *title, const char *pattern, const char *initial, char *buffer, int32_t size) {
  qvFileChoice choice{};
  int32_t rc =
      disp_file_request(rt_main_state(), disp_globals().current, title != nullptr ? title : "",
                        pattern != nullptr ? pattern : "#?", X11_FILE_OPEN, initial, nullptr, nullptr, 1, &choice);
  std::string path;
  // Success alone is not enough: the user must have chosen something and the file name must not be
  // empty. Otherwise path stays empty and the answer is 0.
  if (rc == 0 && choice.chosen != 0 && choice.files != nullptr && choice.files[0] != 0) {
    path = choice.path != nullptr ? choice.path : "";
    // The slash is added only where it is missing: "/tmp" and "a.txt" give "/tmp/a.txt", and so
    // does "/tmp/". An empty directory adds none, which would turn a relative name into an
    // absolute one.
    if (!path.empty() && path.back() != '/') path += '/';
    path += choice.files;
  }
  // Both strings are released on every outcome, and only after their contents were copied into
  // path.
  os_free(choice.path);
  os_free(choice.files);
  return path.empty() ? 0 : req_copy(path, buffer, size);
}

int32_t req_path(const char *title, const char *initial, char *buffer, int32_t size) {
  char *path = nullptr;
  int32_t rc =
      disp_path_request(rt_main_state(), disp_globals().current, title != nullptr ? title : "", 0, initial, 1, &path);
  // The text is copied before the buffer is freed on the next line; a failed request gives an
  // empty text and so the answer 0.
  const std::string text = rc == 0 && path != nullptr ? path : "";
  os_free(path);
  return text.empty() ? 0 : req_copy(text, buffer, size);
}

// The tag list is accepted to fit the slot's shape but is not read.
int32_t req_register(qvPluginBase *record, uint32_t flags, const qvTagItem *) {
  return record != nullptr ? req_set_adapter(record, flags) : ERR_WRONGUSAGE;
}

// As in the graphics table, the position is the slot number, so entries must not be reordered.
const void *const kRequesterTable[] = {
    host_slot(req_system),
    host_slot(req_file),
    host_slot(req_path),
    host_slot(req_register),
};
static_assert(std::size(kRequesterTable) == QV_REQUESTER_TABLE_SLOTS);

}  // namespace

const void *const *host_requester_table(void) { return kRequesterTable; }

const void *host_table(int32_t index) {
  // Built once, on the first call. The position is the table number, with graphics at 3 and
  // requesters at 5, so the null entries at 8 and 12 must stay to keep the later tables in place.
  // Callers get null for those as well as for an index out of range.
  static const void *const tables[QV_HOST_TABLES] = {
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
  return index >= 0 && index < QV_HOST_TABLES ? tables[index] : nullptr;
}

void plugin_host_install(void) {
  // Starts from a copy of the current services, so that the two members set here are the only ones
  // that change when the set is installed again.
  qvPluginServices services = *plugin_services();
  services.host_table = host_table;
  services.bind_host_tables = host_bind_library_tables;
  plugin_install_services(&services);
  plugin_install_command_hooks();
}
