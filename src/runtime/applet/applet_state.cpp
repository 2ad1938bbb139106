// The applet record's presets and freeing, the process-wide settings that
// the applet file carries, the loader's hooks, and the list of temporary
// files that shutdown deletes.

#include <cstring>
#include <string>
#include <vector>

#include "platform/os/os_file.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/applet/applet_load_internal.h"
#include "runtime/applet/decl_records.h"
#include "runtime/runtime_services.h"
#include "runtime/text/text_util.h"

namespace {

// Presets and frees the applet record, and holds two things for the whole process: the settings
// that applet sections write into, and the list of temporary files. The settings are preset before
// main by a static object and again by rt_reset_applet_settings. rt_init_applet has to run before
// a record is filled, because rt_free_applet walks its lists and pointers. Nothing here takes a
// lock around the shared settings or the file list.
constexpr int32_t kIconSizes[RT_ICON_COUNT / 2] = {16, 24, 32, 48, 64, 96, 128, 256, 512, 1024};
constexpr const char *kIconNames[RT_ICON_COUNT] = {
    "ic16x16",   "ic24x24",   "ic32x32",     "ic48x48",    "ic64x64",    "ic96x96",      "ic128x128",
    "ic256x256", "ic512x512", "ic1024x1024", "ic16x16s",   "ic24x24s",   "ic32x32s",     "ic48x48s",
    "ic64x64s",  "ic96x96s",  "ic128x128s",  "ic256x256s", "ic512x512s", "ic1024x1024s",
};

qvAppletSettings rt_settings;
std::vector<std::string> rt_temp_files;

// For records that own no other memory; constants and labels hold allocated names and need their
// own loops.
template <typename T>
void free_chain(T *first) {
  while (first != nullptr) {
    T *next = first->next;
    os_free(first);
    first = next;
  }
}

void free_constants(qvAppletConstant *first) {
  while (first != nullptr) {
    qvAppletConstant *next = first->next;
    os_free(first->name);
    os_free(first->string);
    os_free(first);
    first = next;
  }
}

// The -1 presets mark values that no section has set, which 0 could not do for fields such as
// desktop.
void init_settings(qvAppletSettings *settings) {
  *settings = qvAppletSettings{};
  settings->mode.screen_width = -1;
  settings->mode.screen_height = -1;
  settings->mode.screen_depth = -1;
  settings->mode.desktop = -1;
  disp_init_backfill(&settings->mode.backfill);
  settings->mode.backfill.type = -1;
}

// Defined after rt_settings in the same source, so its constructor runs once that object exists.
struct SettingsInit {
  SettingsInit() { init_settings(&rt_settings); }
} settings_init;

}  // namespace

void rt_init_applet(qvApplet *applet) {
  // This leaves the layout version at 0.0 although the version below is preset to 9.1;
  // read_version sets both.
  std::memset(applet, 0, sizeof *applet);
  applet->version_major = 9;
  applet->version_minor = 1;
  rt_reset_display_overrides(applet);
  for (int i = 0; i < RT_ICON_COUNT; i++) {
    applet->icons[i].name = kIconNames[i];
    // Both halves of the name table use the same ten sizes: icon 12, "ic32x32s", takes entry 2,
    // which is 32.
    applet->icons[i].width = kIconSizes[i % (RT_ICON_COUNT / 2)];
    applet->icons[i].height = applet->icons[i].width;
  }
}

void rt_reset_display_overrides(qvApplet *applet) {
  applet->win_width = 0;
  applet->win_height = 0;
  applet->scale_width = 0;
  applet->scale_height = 0;
  applet->scale_factor = 1.0;
  applet->monitor = 0;
  applet->display_mode = 0;
  applet->scr_width = -1;
  applet->scr_height = -1;
  applet->scr_depth = -1;
  disp_init_backfill(&applet->backfill);
  applet->hide_title_bar = 0;
  applet->display_flags = 0;
  applet->display_flags2 = 0;
  applet->x_server[0] = '\0';
}

// Pointers are cleared as their memory goes, so the record is left empty. Icon names are not freed
// because they point at the constant table.
void rt_free_applet(qvApplet *applet) {
  os_free(applet->chunk);
  applet->chunk = nullptr;
  applet->chunk_size = 0;
  while (applet->decls != nullptr) {
    qvResourceDecl *next = applet->decls->next;
    rt_free_decl(applet->decls);
    applet->decls = next;
  }
  free_chain(applet->include_lines);
  applet->include_lines = nullptr;
  free_chain(applet->linked_files);
  applet->linked_files = nullptr;
  rt_free_applet_labels(applet->labels);
  applet->labels = nullptr;
  free_constants(applet->constants);
  applet->constants = nullptr;
  for (qvAppletIcon &icon : applet->icons) {
    os_free(icon.path);
    icon.path = nullptr;
    icon.selected = 0;
  }
}

void rt_free_applet_labels(qvAppletLabel *first) {
  while (first != nullptr) {
    qvAppletLabel *next = first->next;
    os_free(first->name);
    os_free(first);
    first = next;
  }
}

qvAppletSettings *rt_applet_settings(void) { return &rt_settings; }

void rt_reset_applet_settings(void) {
  // The directory must go first, as init_settings overwrites the pointer.
  os_free(rt_settings.previous_dir);
  init_settings(&rt_settings);
}

const qvAppletHooks *rt_applet_hooks(void) { return &rt_services()->applet; }

int32_t rt_add_temp_file(const char *path) {
  // Growing the list can throw; the exception is turned into an error code here so that it does
  // not reach the caller.
  try {
    rt_temp_files.emplace_back(path);
  } catch (...) {
    return ERR_MEM;
  }
  return 0;
}

int rt_temp_file_count(void) { return static_cast<int>(rt_temp_files.size()); }

void rt_delete_temp_files(void) {
  // The result of a deletion is not looked at, and the list is emptied either way.
  for (const std::string &path : rt_temp_files) os_delete_file(path.c_str());
  rt_temp_files.clear();
}
