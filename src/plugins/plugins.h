// The plugin manager and loader: plugin files are found, opened through
// the loader, kept in one list in discovery order, their command libraries
// and saver formats made visible to scripts, loaded lazily when a script
// requires them, and offered as back ends by the walk over preference lists
// ("plugin|inbuilt|native") that every loader and adapter uses.
//
// Main thread only: the lists take no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugins/plugin_abi.h"
#include "runtime/vfs/vfs_backend.h"

struct qvVfsAdapter;

// ---------------------------------------------------------------- records

// One loaded plugin, owned by its list node.
struct qvPlugin {
  uint32_t capabilities;
  qvPluginBase *info;  // owned by the handle, unless in_process
  void *library;       // dlopen handle; NULL for an in-process record
  int32_t in_process;  // the record belongs to the caller (tests, built-in back ends)
};

// One node of the plugin list.
struct qvPluginNode {
  qvPluginNode *next;
  uint32_t flags;    // the capability word; 0 while not loaded
  qvPlugin *plugin;  // NULL: known but not loaded
  char name[256];    // file name with ".qvp", without a leading '_'
  char path[1024];
  int32_t require_called;
  intptr_t reserved;
};

// One candidate of a capability list.
struct qvCandidateNode {
  qvCandidateNode *next;
  qvPluginBase *record;
  qvVfsAdapter *view;  // file and directory adapters: the view the file layer calls
};

// The state of one back-end choice, on the caller's stack.
struct qvBackendWalk {
  uint32_t capability;
  uint32_t sub_flags;  // 1 loaders, directory, network, icon walks; 2 file-adapter walks
  const char *list;
  char default_list[24];
  int32_t finished;
  int32_t accept_named_only;
  qvCandidateNode *current;
  qvCandidateNode *resume;
};

enum {
  PLUGIN_WALK_END = 0,
  PLUGIN_WALK_INBUILT = 1,
  PLUGIN_WALK_NATIVE = 2,
  PLUGIN_WALK_PLUGIN = 3,
};

// ---------------------------------------------------------------- loader

// Opens, initialises and checks one plugin file; on success the capability
// word and a new handle. 0, ERR_MEM, ERR_DLOPEN, ERR_LOADPLUGIN,
// ERR_NEWQVPLUGIN, ERR_PLUGINSYMBOL or ERR_PLUGINTYPE (error name recorded).
int32_t plugin_open(const char *path, uint32_t *out_capabilities, qvPlugin **out_handle);
// ClosePlugin, dlclose, frees the record and the handle.
void plugin_close(qvPlugin *handle);
qvPluginBase *plugin_get_info(qvPlugin *handle);
// Appends a file type to the record's list: 1, or 0 when memory runs out.
int plugin_add_file_type(qvPluginBase *record, int32_t type, const char *name, const char *mimetype,
                         const char *extensions, int32_t formatid, uint32_t flags);
// The host root handed to InitPlugin. The tables that point into the
// libraries above this one (every table but the VM and plugin tables,
// which live here) come from the manager's services table
// (plugins/plugin_services.h), which also fills those that hand out
// libraries bound on their first use before each plugin's InitPlugin.
const qvHostRoot *plugin_host_root(void);

// ---------------------------------------------------------------- command hooks

// Plugins take over script commands through hooks (system slots 21-23):
// hooks are tried in creation order, the first whose list holds a command
// runs in its place. Main thread only.
qvCommandHook *plugin_add_command_hook(intptr_t unused1, intptr_t unused2, qvHookRunFn run, qvHookErrorFn error,
                                       void *user_data);
void plugin_remove_command_hook(qvCommandHook *hook);
// 1, or 0 when memory runs out; a command already listed stays listed once.
int plugin_hook_command(qvCommandHook *hook, qvVmCFunction command);
// The VM's plugin_intercept and plugin_error slots.
int plugin_call_interceptor(qvVmState *L, qvVmCFunction command, int32_t *result);
int plugin_call_error_hook(qvVmState *L, int32_t code, int32_t *result);
// Fills those two VM slots.
void plugin_install_command_hooks(void);
// Frees every hook (shutdown, tests).
void plugin_free_command_hooks(void);

// The capabilities whose plugins join the generic candidate list of their
// walk when they load (loader kinds and network adapters).
extern const uint32_t plugin_listed_at_load[6];

// Calls an entry point of a record with its calling kind in mind: a plugin
// of the foreign kind goes through the platform's stub (which returns 0).
bool plugin_is_foreign(const qvPluginBase *record);

// ---------------------------------------------------------------- manager

// The directory scanned before the plugin directory; without one set here
// (NULL clears it), the directory the plugin pack was unpacked into.
void plugin_set_pack_directory(const char *directory);
// Scans the pack directory, then "Plugins" beside the program (the
// program's own directory with a linked applet). With a counter only counts.
int32_t plugin_scan_all(const char *program_path, const char *skip_list, int32_t *counter);
int32_t plugin_scan_directory(const char *directory, const char *skip_list, int32_t *counter);
// Loads one file into the list: 0, 1003 when a node of that name exists
// (handed out), or the loader's error.
int32_t plugin_load(const char *path, int allow_known, qvPluginNode **out_node);
// Registers the library and saver formats of a loaded plugin.
int32_t plugin_activate(qvVmState *L, qvPluginNode *node);
// Activates every loaded node in list order (the start-up step).
int32_t plugin_activate_all(qvVmState *L);
int32_t plugin_register_library(qvVmState *L, qvPluginBase *record, int with_constants, int with_commands);
int32_t plugin_register_saver_formats(qvVmState *L, const char *prefix, qvRegisterSaverFn entry,
                                      qvSaverFormat **out_list, uint32_t more_bit, int32_t abi);
int32_t plugin_require(qvVmState *L, const char *name, int32_t version, int32_t revision, int constants_only,
                       int adapter_gate, int register_all, intptr_t tag_value, int32_t *out_result);
// Requires every plugin of a "|"-separated list (the REQUIREPLUGINS value),
// any version: 0 or the first error.
int32_t plugin_require_list(qvVmState *L, const char *list);
// FreeLibrary of every plugin whose library was registered; runs at
// shutdown before the VM closes.
void plugin_free_libraries(qvVmState *L);
// Frees the candidate lists and every node, closing loaded plugins; runs
// after the VM closed.
void plugin_unload_all(void);

// The first node, for listings.
qvPluginNode *plugin_first_node(void);
// Adds a record made in-process as a loaded plugin named `name` (tests and
// built-in back ends): joins the candidate lists as a loaded file would.
int32_t plugin_add_in_process(const char *name, qvPluginBase *record, qvPluginNode **out_node);

// ---------------------------------------------------------------- back ends

void plugin_iter_init(qvBackendWalk *walk, const char *list, uint32_t capability, uint32_t sub_flags);
int plugin_iter_next(qvBackendWalk *walk);
int plugin_iter_find(qvBackendWalk *walk, qvCandidateNode *first, const char *entry);
bool plugin_is_builtin_name(const char *name);
// "inbuilt" for 0, "native" for 1, else the record's module name.
const char *plugin_loader_name(uintptr_t record);
qvCandidateNode **plugin_candidate_list(uint32_t capability);
int32_t plugin_list_append(qvCandidateNode **list, qvPluginBase *record);
int32_t plugin_candidate_add(qvPluginBase *record, uint32_t capability);
// Takes the record out of a capability's list (0 also when it was not in).
int32_t plugin_candidate_remove(qvPluginBase *record, uint32_t capability);
// The record's walk flag word of a listed capability: with a walk's
// sub-flags set, the record is skipped unless required.
int32_t plugin_set_walk_flags(qvPluginBase *record, uint32_t capability, uint32_t flags);
// The walk as the file layer's back-end choice (the runtime services'
// `file_backends`).
qvVfsBackendOps plugin_file_backends(void);

// ---------------------------------------------------------------- lookups

qvPluginBase *plugin_find_serializer(const char *name);
qvPluginBase *plugin_find_saver(int32_t format_id, uint32_t capability, int32_t *out_index);

// One {next, record} pair per loaded plugin.
struct qvLoadedPlugin {
  qvLoadedPlugin *next;
  qvPluginBase *record;
};
qvLoadedPlugin *plugin_list_loaded(void);
void plugin_free_loaded_list(qvLoadedPlugin *chain);
void plugin_set_disabled(qvPluginBase *record, intptr_t value);
void plugin_set_user_word(qvPluginBase *record, intptr_t value);
intptr_t plugin_get_user_word(qvPluginBase *record);
// A loader plugin's LoadImage on a file. An old loader of the kind that
// reads linked files by a chunk name of its own making gets that name, and
// while it runs plugin_loader_real_name gives the real one (the host's
// file open and lock slots open that instead); NULL at any other time.
void *plugin_call_load_image(qvPluginBase *record, const char *file, qvImageLoadInfo *info);
const char *plugin_loader_real_name(void);
// The display adapter's record, or NULL.
qvPluginBase *plugin_display_adapter(void);
void plugin_set_display_adapter(qvPluginBase *record);
