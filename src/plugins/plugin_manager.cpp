// The plugin list: scanning directories for ".qvp" files, loading one file
// into the list, activating what a loaded plugin offers, requiring plugins
// lazily, and unloading everything at shutdown.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/os_file.h"
#include "plugins/plugin_manager_internal.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/linked_applet.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/options/config.h"
#include "runtime/startup/startup.h"
#include "runtime/text/charset.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/vfs_lock.h"

namespace {

// Keeps the ordered list of plugin nodes from the first scan to shutdown. plugin_scan_directory
// turns a matching file into either a bare node, which holds just a name and path, or a
// plugin_load call that opens the file and fills the node; a bare node can be opened later by
// plugin_load with allow_known set. Activation is a separate step that needs a VM state. At the
// end plugin_free_libraries has to run before plugin_unload_all, which closes the plugins and
// frees the nodes.
constexpr char kExtension[] = ".qvp";

bool ends_in_extension(const char *name) {
  size_t n = std::strlen(name);
  return n >= 4 && rt_stricmp(name + n - 4, kExtension) == 0;
}

qvPluginNode *find_node(const char *name) {
  for (qvPluginNode *n = plugin_state().first; n != nullptr; n = n->next) {
    if (rt_stricmp(n->name, name) == 0) return n;
  }
  return nullptr;
}

// New nodes go to the end, so list order is the order of arrival, and searches that take the first
// match depend on it. The zero fill makes the node a known file with no plugin.
qvPluginNode *append_node(const char *name, const char *path) {
  auto *node = static_cast<qvPluginNode *>(std::calloc(1, sizeof(qvPluginNode)));
  if (node == nullptr) return nullptr;
  rt_copy_string(node->name, sizeof node->name, name);
  rt_copy_string(node->path, sizeof node->path, path);
  qvPluginManagerState &s = plugin_state();
  if (s.last != nullptr)
    s.last->next = node;
  else
    s.first = node;
  s.last = node;
  return node;
}

// The file matches an entry of the skip list (NUL-ended names followed by
// an empty name); every entry gets ".qvp" unless it has it, and "*" at the
// start of an entry matches every file.
bool skipped(const char *skip_list, const char *file_name) {
  if (skip_list == nullptr) return false;
  for (const char *entry = skip_list; *entry; entry += std::strlen(entry) + 1) {
    if (entry[0] == '*') return true;
    // Room for 255 characters of an entry, the four of ".qvp" and the terminator.
    char wanted[256 + 4];
    rt_copy_string(wanted, 256, entry);
    if (!ends_in_extension(wanted)) rt_append_string(wanted, sizeof wanted, kExtension);
    if (rt_stricmp(wanted, file_name) == 0) return true;
  }
  return false;
}

// "failed" ends the progress line and follows the quiet flag; the reason
// is printed in quiet runs too, so that a broken plugin never fails
// silently.
void print_failure(int32_t code) {
  rt_print_failed();
  char text[1024];
  rt_format_error(code, text, sizeof text);
  rt_console_printf("(Reason: %s)\n", text);
}

// Zeroing the word lets this run again without harm and tells plugin_find_saver that there is no
// list.
void free_saver_list(qvPluginBase *record, int word) {
  std::free(reinterpret_cast<void *>(record->w[word]));
  record->w[word] = 0;
}

void free_file_types(qvPluginBase *record) {
  auto *entry = reinterpret_cast<qvPluginFileType *>(record->w[QVPW_FILE_TYPES]);
  while (entry != nullptr) {
    qvPluginFileType *next = entry->next;
    std::free(entry);
    entry = next;
  }
  record->w[QVPW_FILE_TYPES] = 0;
}

}  // namespace

qvPluginManagerState &plugin_state(void) {
  static qvPluginManagerState state{};
  return state;
}

void plugin_set_pack_directory(const char *directory) {
  plugin_state().pack_directory = directory != nullptr ? directory : "";
}

int32_t plugin_scan_all(const char *program_path, const char *skip_list, int32_t *counter) {
  // The pack directory is read first, so a plugin loaded from it wins: when the program's
  // directory holds the same file name, plugin_load finds the node and stops.
  std::string pack = plugin_state().pack_directory;
  if (pack.empty()) pack = rt_plugin_temp_dir();
  if (!pack.empty()) {
    int32_t err = plugin_scan_directory(pack.c_str(), skip_list, counter);
    if (err != 0) return err;
  }
  char directory[1024];
  rt_copy_string(directory, sizeof directory, program_path != nullptr ? program_path : "");
  *rt_path_part_end(directory) = '\0';
  if (directory[0] == '\0') return 0;
  if (!rt_run_options()->linked) rt_add_path_part(directory, "Plugins", sizeof directory);
  return plugin_scan_directory(directory, skip_list, counter);
}

int32_t plugin_scan_directory(const char *directory, const char *skip_list, int32_t *counter) {
  qvFileLock *lock = vfs_lock(directory, VFS_LOCK_SHARED, nullptr);
  // A directory that cannot be locked or scanned counts as empty, not as an error.
  if (lock == nullptr) return 0;
  void *scan = nullptr;
  if (vfs_start_dir_scan(lock, &scan) != 0) {
    vfs_unlock(lock);
    return 0;
  }
  int32_t result = 0;
  const char *entry;
  int is_directory = 0;
  while ((entry = vfs_next_dir_entry(lock, scan, nullptr, &is_directory, nullptr)) != nullptr) {
    if (is_directory || std::strlen(entry) < 5 || !ends_in_extension(entry)) continue;
    // With a counter the scan only adds up the files and loads nothing.
    if (counter != nullptr) {
      (*counter)++;
      continue;
    }
    char path[1024];
    rt_copy_string(path, sizeof path, directory);
    rt_add_path_part(path, entry, sizeof path);
    // A leading '_' keeps a file from being loaded now: "_foo.qvp" is listed as "foo.qvp" with its
    // real path, ready for a later load.
    const char *name = entry[0] == '_' ? entry + 1 : entry;
    if (entry[0] == '_' || skipped(skip_list, entry)) {
      if (find_node(name) == nullptr && append_node(name, path) == nullptr) {
        result = ERR_MEM;
        break;
      }
    } else {
      qvPluginNode *node = nullptr;
      int32_t err = plugin_load(path, 0, &node);
      // The error stays out of result, so one broken plugin does not end the scan. ERR_USERABORT
      // here means that the file is already on the list.
      if (err != 0 && err != ERR_USERABORT) print_failure(err);
    }
    result = rt_progress_step_unlinked();
    if (result != 0) break;
  }
  vfs_unlock(lock);
  return result;
}

// Reports an already known file as ERR_USERABORT and still hands back its node. With allow_known 0
// any node counts as known; otherwise only one whose plugin is open does, and a bare node is
// loaded in place.
int32_t plugin_load(const char *path, int allow_known, qvPluginNode **out_node) {
  const char *file = rt_file_part(path);
  qvPluginNode *node = find_node(file);
  if (node != nullptr && (node->plugin != nullptr || !allow_known)) {
    if (out_node != nullptr) *out_node = node;
    return ERR_USERABORT;
  }
  if (node != nullptr) {
    // Opened only to see whether the given path works; if not, the path remembered in the node is
    // used.
    qvOsFile *probe = os_open_file(path, OS_OPEN_READ);
    if (probe != nullptr)
      os_close_file(probe);
    else
      path = node->path;
  }
  rt_print_progress("Loading plugin %s", path, 1);
  uint32_t caps = 0;
  qvPlugin *plugin = nullptr;
  int32_t err = plugin_open(path, &caps, &plugin);
  // Nothing in the list has changed yet, so a new file leaves no node behind and a bare node stays
  // as it was.
  if (err != 0) return err;
  if (node == nullptr) {
    node = append_node(file, path);
    if (node == nullptr) {
      plugin_close(plugin);
      return ERR_MEM;
    }
  }
  node->flags = caps;
  node->plugin = plugin;
  rt_copy_string(node->name, sizeof node->name, file[0] == '_' ? file + 1 : file);
  rt_copy_string(node->path, sizeof node->path, path);
  rt_print_done();
  if (out_node != nullptr) *out_node = node;
  return 0;
}

// The record stays the caller's: in_process tells plugin_close not to free it. No symbols are
// looked up here, so its entry-point words must be filled beforehand.
int32_t plugin_add_in_process(const char *name, qvPluginBase *record, qvPluginNode **out_node) {
  auto *plugin = static_cast<qvPlugin *>(std::calloc(1, sizeof(qvPlugin)));
  if (plugin == nullptr) return ERR_MEM;
  plugin->capabilities = static_cast<uint32_t>(record->w[QVPW_CAPABILITIES]);
  plugin->info = record;
  plugin->in_process = 1;
  qvPluginNode *node = append_node(name, name);
  if (node == nullptr) {
    std::free(plugin);
    return ERR_MEM;
  }
  node->flags = plugin->capabilities;
  node->plugin = plugin;
  for (uint32_t cap : plugin_listed_at_load) {
    if ((plugin->capabilities & cap) == 0 || (QV_PLUGIN_EXTENSION(record, cap) & PLUGINEXT_NAMED_ONLY) != 0) continue;
    int32_t err = plugin_candidate_add(record, cap);
    if (err != 0) return err;
  }
  if (out_node != nullptr) *out_node = node;
  return 0;
}

int32_t plugin_activate(qvVmState *L, qvPluginNode *node) {
  if (node == nullptr || node->plugin == nullptr) return 0;
  qvPluginBase *r = node->plugin->info;
  uint32_t caps = node->flags;
  if ((caps & PLUGINCAPS_LIBRARY) && !(QV_PLUGIN_EXTENSION(r, PLUGINCAPS_LIBRARY) & PLUGINEXT_LIBRARY_DEFERRED)) {
    int32_t err = plugin_register_library(L, r, 1, 1);
    if (err != 0) return err;
  }
  struct Saver {
    uint32_t cap;
    const char *prefix;
    int entry;
    int list;
    uint32_t more;
  } const savers[] = {
      {PLUGINCAPS_SAVEIMAGE, "imgfmt_", QVPW_RegisterImageSaver, QVPW_IMAGE_SAVER_FORMATS, 8},
      {PLUGINCAPS_SAVEANIM, "anmfmt_", QVPW_RegisterAnimSaver, QVPW_ANIM_SAVER_FORMATS, 16},
      {PLUGINCAPS_SAVESAMPLE, "smpfmt_", QVPW_RegisterSampleSaver, QVPW_SAMPLE_SAVER_FORMATS, 1},
      {PLUGINCAPS_SAVEICON, "icnfmt_", QVPW_RegisterIconSaver, QVPW_ICON_SAVER_FORMATS, 1},
  };
  for (const Saver &s : savers) {
    if ((caps & s.cap) == 0) continue;
    qvSaverFormat *list = nullptr;
    int32_t err = plugin_register_saver_formats(L, s.prefix, plugin_entry<qvRegisterSaverFn>(r, s.entry), &list, s.more,
                                                static_cast<int32_t>(r->w[QVPW_ABI]));
    if (err != 0) return err;
    // The old list is dropped only after a new one has arrived, so activating a plugin again does
    // not leak it, and a failed registration leaves it in place.
    free_saver_list(r, s.list);
    r->w[s.list] = reinterpret_cast<uintptr_t>(list);
  }
  return 0;
}

int32_t plugin_activate_all(qvVmState *L) {
  for (qvPluginNode *n = plugin_state().first; n != nullptr; n = n->next) {
    int32_t err = plugin_activate(L, n);
    if (err != 0) return err;
  }
  return 0;
}

void plugin_free_libraries(qvVmState *L) {
  for (qvPluginNode *n = plugin_state().first; n != nullptr; n = n->next) {
    if (n->plugin == nullptr) continue;
    qvPluginBase *r = n->plugin->info;
    if (r->w[QVPW_LIBRARY_REGISTERED] == 0 || r->w[QVPW_FreeLibrary] == 0 || plugin_is_foreign(r)) continue;
    // The stack height is put back afterwards, whatever FreeLibrary leaves on the VM stack.
    int top = vm_get_top(L);
    plugin_entry<qvFreeLibraryFn>(r, QVPW_FreeLibrary)(L);
    vm_set_top(L, top);
    // Cleared so that a second call does not run FreeLibrary again.
    r->w[QVPW_LIBRARY_REGISTERED] = 0;
  }
}

void plugin_unload_all(void) {
  qvPluginManagerState &s = plugin_state();
  // Candidate nodes point to the records, so they go before any record is freed.
  plugin_free_candidate_lists();
  for (qvPluginNode *n = s.first; n != nullptr;) {
    qvPluginNode *next = n->next;
    if (n->plugin != nullptr) {
      qvPluginBase *r = n->plugin->info;
      // These lists hang off words in the record, so they must be freed before plugin_close frees
      // it.
      free_file_types(r);
      for (int word :
           {QVPW_IMAGE_SAVER_FORMATS, QVPW_ANIM_SAVER_FORMATS, QVPW_SAMPLE_SAVER_FORMATS, QVPW_ICON_SAVER_FORMATS}) {
        free_saver_list(r, word);
      }
      plugin_close(n->plugin);
    }
    std::free(n);
    n = next;
  }
  s.first = s.last = nullptr;
  // It may point to a record that has just been freed.
  s.display_adapter = nullptr;
  plugin_free_command_hooks();
  s.lazy_load_printed = false;
}

qvPluginNode *plugin_first_node(void) { return plugin_state().first; }

qvPluginBase *plugin_find_loaded(const char *name, uint32_t capability) {
  for (qvPluginNode *n = plugin_state().first; n != nullptr; n = n->next) {
    // The flags are tested bitwise, so a mask of several capabilities is met by any one of them.
    if (n->plugin == nullptr || (n->flags & capability) == 0) continue;
    qvPluginBase *r = n->plugin->info;
    const char *module = reinterpret_cast<const char *>(r->w[QVPW_MODULENAME]);
    if (r->w[QVPW_DISABLED] == 0 && module != nullptr && rt_stricmp(module, name) == 0) return r;
  }
  return nullptr;
}
