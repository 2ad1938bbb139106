// Opening one plugin file: dlopen, InitPlugin, the module-name and host
// version checks, and the symbol walk that fills the record's entry-point
// words capability by capability. Nothing of a plugin that fails survives.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/os_file.h"
#include "platform/os/os_system.h"
#include "plugins/plugin_entry_points.h"
#include "plugins/plugin_services.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/text/charset.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/vfs_names.h"

// Turns one library file into a qvPlugin handle that owns the loaded library and a record of
// words, and takes both apart again. plugin_open lets InitPlugin fill the record, then
// check_and_resolve tests it and stores the address of each entry point its capabilities need.
// Failures after the record exists leave through one lambda, and plugin_close does the same work
// for a handle that opened. In both, ClosePlugin runs before dlclose, since the record's words
// point into the library. The array here is shared with plugin_add_in_process.
const uint32_t plugin_listed_at_load[6] = {PLUGINCAPS_IMAGE, PLUGINCAPS_ANIM,           PLUGINCAPS_SOUND,
                                           PLUGINCAPS_VIDEO, PLUGINCAPS_NETWORKADAPTER, PLUGINCAPS_ICON};

namespace {

constexpr size_t kPathSize = 1024;

const char *const kReservedNames[] = {"default", "standard", "inbuilt", "quorvanta", "system", "native"};

void call_close(const qvPluginBase *record) {
  void *fn = reinterpret_cast<void *>(record->w[QVPW_ClosePlugin]);
  if (fn == nullptr) return;
  if (plugin_is_foreign(record)) {
    os_call_foreign_plugin_fn(fn, 0);
  } else {
    reinterpret_cast<qvClosePluginFn>(fn)();
  }
}

uint32_t call_get_extensions(const qvPluginBase *record, uint32_t capability) {
  void *fn = reinterpret_cast<void *>(record->w[QVPW_GetExtensions]);
  if (plugin_is_foreign(record)) return static_cast<uint32_t>(os_call_foreign_plugin_fn(fn, 2, capability, 0u));
  return reinterpret_cast<qvGetExtensionsFn>(fn)(capability, 0);
}

// The module name must match the file name, either as it is or after a
// leading '_'; the names of the built-in back ends are refused.
bool module_name_matches(const char *absolute_path, const char *module_name) {
  if (module_name == nullptr) return false;
  std::string cut(absolute_path);
  // Drops the last four characters, as many as ".qvp" has, whatever they are: "/p/plotveil.qvp"
  // becomes "/p/plotveil".
  if (cut.size() >= 4) cut.resize(cut.size() - 4);
  const char *file = rt_file_part(cut.c_str());
  if (file[0] == '_' && rt_stricmp(file + 1, module_name) == 0) return true;
  if (rt_stricmp(file, module_name) != 0) return false;
  for (const char *reserved : kReservedNames) {
    if (rt_stricmp(module_name, reserved) == 0) return false;
  }
  return true;
}

// Resolves the entry points of one capability into the record; 0 or
// ERR_PLUGINSYMBOL naming the first one missing.
int32_t resolve_capability(void *library, qvPluginBase *record, uint32_t capability) {
  uint32_t extension = static_cast<uint32_t>(QV_PLUGIN_EXTENSION(record, capability));
  for (const qvEntryPoint &e : plugin_entry_points(capability)) {
    // An entry with extension 0 is needed in any case; another is looked up only if the plugin
    // announced one of its bits. With e.extension 4 and an extension word of 3 it is skipped.
    if (e.extension != 0 && (extension & e.extension) == 0) continue;
    void *fn = dlsym(library, e.name);
    if (fn == nullptr) {
      rt_set_error_name(e.name);
      return ERR_PLUGINSYMBOL;
    }
    record->w[e.word] = reinterpret_cast<uintptr_t>(fn);
  }
  return 0;
}

// Goes through all eight lists whatever the record declares; a list it is not in stays as it is.
// This has to come before the record is freed, because candidate nodes point to it.
void remove_candidates(qvPluginBase *record) {
  for (uint32_t cap : {PLUGINCAPS_IMAGE, PLUGINCAPS_ANIM, PLUGINCAPS_SOUND, PLUGINCAPS_VIDEO, PLUGINCAPS_FILEADAPTER,
                       PLUGINCAPS_DIRADAPTER, PLUGINCAPS_NETWORKADAPTER, PLUGINCAPS_ICON}) {
    plugin_candidate_remove(record, cap);
  }
}

// Steps 8 to 11 of the open, after InitPlugin accepted: 0 or an error, for
// which the caller calls ClosePlugin.
int32_t check_and_resolve(void *library, qvPluginBase *record, const char *absolute_path) {
  if (!module_name_matches(absolute_path, reinterpret_cast<const char *>(record->w[QVPW_MODULENAME]))) {
    rt_set_error_name(vfs_display_name(absolute_path));
    return ERR_LOADPLUGIN;
  }
  // plugin_open put the host's own numbers in these words before InitPlugin, so a plugin that
  // leaves them alone passes.
  uintptr_t host_version = record->w[QVPW_HOST_VERSION];
  uintptr_t host_revision = record->w[QVPW_HOST_REVISION];
  // Only a newer demand is refused: on a host at 3.2 a plugin asking for 3.3 or 4.0 fails, while
  // 2.9 and 3.2 pass.
  if (host_version > QV_HOST_VERSION || (host_version == QV_HOST_VERSION && host_revision > QV_HOST_REVISION)) {
    char text[48];
    std::snprintf(text, sizeof text, "%d.%d", static_cast<int>(host_version), static_cast<int>(host_revision));
    rt_set_error_name(text);
    return ERR_NEWQVPLUGIN;
  }
  uint32_t caps = static_cast<uint32_t>(record->w[QVPW_CAPABILITIES]);
  for (uint32_t cap : plugin_capability_order()) {
    if ((caps & cap) == 0) continue;
    // The answers stored here are read by resolve_capability and by the PLUGINEXT_NAMED_ONLY test
    // below, so this capability has to come before those that use them.
    if (cap == PLUGINCAPS_EXTENSION) {
      void *fn = dlsym(library, "GetExtensions");
      if (fn == nullptr) {
        rt_set_error_name("GetExtensions");
        return ERR_PLUGINSYMBOL;
      }
      record->w[QVPW_GetExtensions] = reinterpret_cast<uintptr_t>(fn);
      for (int n = 0; n < 32; n++) {
        // Bit n of the capabilities goes with word QVPW_EXTENSIONS + n, so caps 0x5 asks twice and
        // fills words 0 and 2.
        if (n == 17 || (caps & (1u << n)) == 0) continue;
        record->w[QVPW_EXTENSIONS + n] = call_get_extensions(record, 1u << n);
      }
      continue;
    }
    int32_t err = resolve_capability(library, record, cap);
    if (err != 0) return err;
    for (uint32_t listed : plugin_listed_at_load) {
      // A named-only plugin stays out of the list here; plugin_iter_next adds it when a preference
      // list names it. If a later capability fails, the caller's cleanup takes out the candidates
      // already added.
      if (cap != listed || (QV_PLUGIN_EXTENSION(record, cap) & PLUGINEXT_NAMED_ONLY) != 0) continue;
      err = plugin_candidate_add(record, cap);
      if (err != 0) return err;
    }
  }
  if ((caps & PLUGINCAPS_KNOWN) == 0) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", caps);
    rt_set_error_name(text);
    return ERR_PLUGINTYPE;
  }
  return 0;
}

}  // namespace

bool plugin_is_foreign(const qvPluginBase *record) { return record->w[QVPW_ABI] == QV_PLUGIN_ABI_FOREIGN; }

int32_t plugin_open(const char *path, uint32_t *out_capabilities, qvPlugin **out_handle) {
  *out_handle = nullptr;
  auto *handle = static_cast<qvPlugin *>(std::calloc(1, sizeof(qvPlugin)));
  if (handle == nullptr) return ERR_MEM;

  char absolute[kPathSize];
  if (!os_full_path(path, absolute, sizeof absolute)) rt_copy_string(absolute, sizeof absolute, path);
  std::string loader_path = absolute;
  if (rt_text_mode() == RT_ENCODING_LATIN1) {
    // A Latin-1 byte takes at most two bytes in UTF-8 (0xE9 becomes C3 A9), hence twice the length
    // plus the terminator. Only the loader gets this form; InitPlugin still gets `absolute`.
    std::string converted(2 * loader_path.size() + 1, '\0');
    converted.resize(rt_latin1_to_utf8(loader_path.c_str(), converted.data(), loader_path.size()));
    loader_path = converted;
  }
  void *library = dlopen(loader_path.c_str(), RTLD_LAZY);
  if (library == nullptr) {
    const char *why = dlerror();
    rt_set_error_name(why != nullptr ? why : absolute);
    std::free(handle);
    return ERR_DLOPEN;
  }
  // The zero fill matters: a zero word means no function to call_close and an empty list to
  // plugin_add_file_type.
  auto *record = static_cast<qvPluginBase *>(std::calloc(1, sizeof(qvPluginBase)));
  if (record == nullptr) {
    dlclose(library);
    std::free(handle);
    return ERR_MEM;
  }
  // Cleanup for each failing exit from here on. ClosePlugin is owed only after InitPlugin has
  // accepted, so close_plugin is false until then; the candidates go before the record they point
  // to.
  auto fail = [&](int32_t code, bool close_plugin) {
    if (close_plugin) call_close(record);
    remove_candidates(record);
    dlclose(library);
    std::free(record);
    std::free(handle);
    return code;
  };

  void *init = dlsym(library, "InitPlugin");
  void *close = dlsym(library, "ClosePlugin");
  if (init == nullptr || close == nullptr) {
    rt_set_error_name(vfs_display_name(absolute));
    return fail(ERR_LOADPLUGIN, false);
  }
  record->w[QVPW_InitPlugin] = reinterpret_cast<uintptr_t>(init);
  record->w[QVPW_ClosePlugin] = reinterpret_cast<uintptr_t>(close);
  record->w[QVPW_HOST_VERSION] = QV_HOST_VERSION;
  record->w[QVPW_HOST_REVISION] = QV_HOST_REVISION;
  if (int32_t rc = plugin_services()->bind_host_tables()) return fail(rc, false);
  // The record is still zero-filled here, so InitPlugin is always called
  // directly, whatever calling kind the plugin declares in it.
  if (reinterpret_cast<qvInitPluginFn>(init)(record, plugin_host_root(), absolute) == 0) {
    // InitPlugin signals refusal with 0, the reverse of the error codes used here.
    rt_set_error_name(vfs_display_name(absolute));
    return fail(ERR_LOADPLUGIN, false);
  }
  int32_t err = check_and_resolve(library, record, absolute);
  if (err != 0) return fail(err, true);

  handle->capabilities = static_cast<uint32_t>(record->w[QVPW_CAPABILITIES]);
  handle->info = record;
  handle->library = library;
  if (out_capabilities != nullptr) *out_capabilities = handle->capabilities;
  *out_handle = handle;
  return 0;
}

// The handle may be null. plugin_unload_all frees the file types and saver lists first, because
// their heads sit in the record that goes away here.
void plugin_close(qvPlugin *handle) {
  if (handle == nullptr) return;
  if (handle->info != nullptr) {
    call_close(handle->info);
    remove_candidates(handle->info);
  }
  if (handle->library != nullptr) dlclose(handle->library);
  // An in-process record was passed in by the caller of plugin_add_in_process and is not freed
  // here.
  if (!handle->in_process) std::free(handle->info);
  std::free(handle);
}

qvPluginBase *plugin_get_info(qvPlugin *handle) { return handle != nullptr ? handle->info : nullptr; }

// Copies the strings into the same block as the entry, so one free releases everything and the
// caller may drop its own. "PNG", "image/png" and "png" take 4 + 10 + 4 = 18 bytes behind the
// struct. Returns 1, or 0 when memory runs out; a null mimetype stays null.
int plugin_add_file_type(qvPluginBase *record, int32_t type, const char *name, const char *mimetype,
                         const char *extensions, int32_t formatid, uint32_t flags) {
  if (name == nullptr) name = "";
  if (extensions == nullptr) extensions = "";
  size_t name_size = std::strlen(name) + 1;
  size_t mime_size = mimetype != nullptr ? std::strlen(mimetype) + 1 : 0;
  size_t ext_size = std::strlen(extensions) + 1;
  auto *entry =
      static_cast<qvPluginFileType *>(std::calloc(1, sizeof(qvPluginFileType) + name_size + mime_size + ext_size));
  if (entry == nullptr) return 0;
  char *text = reinterpret_cast<char *>(entry + 1);
  entry->type = type;
  entry->flags = flags;
  entry->formatid = (flags & 0x1) ? formatid : 0;
  std::memcpy(text, name, name_size);
  entry->name = text;
  text += name_size;
  if (mimetype != nullptr) {
    std::memcpy(text, mimetype, mime_size);
    entry->mimetype = text;
    text += mime_size;
  }
  std::memcpy(text, extensions, ext_size);
  entry->extensions = text;
  // Treats the record's word as the first link, so an empty list needs no case of its own and
  // entries keep the order they were added in.
  auto **link = reinterpret_cast<qvPluginFileType **>(&record->w[QVPW_FILE_TYPES]);
  while (*link != nullptr) link = &(*link)->next;
  *link = entry;
  return 1;
}
