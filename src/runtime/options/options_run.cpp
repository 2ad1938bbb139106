// The options step of start-up: the command line names the applet (or the
// requester asks for one), the ini file beside it is read, and the options
// are applied.
#include <cstring>
#include <string>

#include "platform/os/os_file.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/options/config.h"
#include "runtime/options/options_read.h"
#include "runtime/runtime_services.h"
#include "runtime/text/text_util.h"

namespace {

// Fills applet_path and applet_full_path from the parse, the linked
// applet or the requester.
int32_t find_applet(const qvOptionValues *values, qvConfig *config) {
  if (rt_run_options()->linked) {
    rt_copy_string(config->applet_path, sizeof config->applet_path, config->program_path);
  } else if (values->set[RT_OPT_APPLET]) {
    rt_copy_string(config->applet_path, sizeof config->applet_path, values->text[RT_OPT_APPLET].c_str());
  } else {
    char path[RT_PATH_FIELD] = {};
    if (int32_t rc = rt_services()->applet_requester(path, sizeof path)) return rc;
    rt_copy_string(config->applet_path, sizeof config->applet_path, path);
  }
  rt_copy_string(config->file_argument, sizeof config->file_argument, config->applet_path);
  os_full_path(config->applet_path, config->applet_full_path, sizeof config->applet_full_path);
  return 0;
}

int32_t read_ini(qvConfig *config, qvOptionValues *values) {
  // The buffer holds any applet path with ".ini" added, so the name always
  // fits.
  char path[RT_PATH_FIELD + 8];
  if (!rt_ini_path(config->applet_path, path, sizeof path)) return ERR_MEM;
  char *text = nullptr;
  size_t length = 0;
  int32_t rc = rt_read_text_file(path, &text, &length);
  if (rc == ERR_READFILE) return 0;  // no ini file
  if (rc != 0) return rc;
  rc = rt_parse_ini_text(text, values, config);
  os_free(text);
  return rc;
}

}  // namespace

bool rt_ini_path(const char *applet_path, char *buffer, size_t size) {
  std::string path(applet_path);
  size_t file_part = static_cast<size_t>(rt_file_part(applet_path) - applet_path);
  size_t dot = path.rfind('.');
  if (dot != std::string::npos && dot >= file_part) path.resize(dot);
  path += ".ini";
  return rt_copy_string_fit(buffer, size, path.c_str());
}

int32_t rt_read_options(qvConfig *config, qvApplet *applet, int argc, const char *const *argv) {
  qvOptionValues values;
  std::string line = rt_join_command_line(argc, argv);
  if (int32_t rc = rt_parse_command_line(line.c_str(), &values, config)) return rc;
  if (int32_t rc = find_applet(&values, config)) return rc;
  if (int32_t rc = read_ini(config, &values)) return rc;
  return rt_apply_options(&values, config, applet);
}
