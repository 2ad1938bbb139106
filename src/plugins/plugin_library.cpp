// What a loaded plugin offers to scripts: its command libraries (global
// tables, method tables or plain globals, with shared upvalues) and
// constants, its saver formats as constants, and the lazy load and
// RequirePlugin call when a script requires it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/os_system.h"
#include "plugins/plugin_manager_internal.h"
#include "quorvanta/error_codes.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/registry.h"
#include "runtime/text/charset.h"
#include "runtime/text/text_util.h"

namespace {

// Counts the terminator: a method table's base name, colon included, may have at most 63
// characters.
constexpr size_t kBaseNameSize = 64;

// A word of 0 becomes a null pointer, which callers test before they call an entry.
template <class Fn>
Fn entry_or_null(const qvPluginBase *r, int word) {
  return plugin_entry<Fn>(r, word);
}

// Enters the commands as closures with copies of the n upvalues on top of
// the stack into the metatable just below them, under lower-cased names.
void store_methods(qvVmState *L, const qvCommandEntry *commands, int n) {
  // A null name ends the list, while an entry with a name but no function is only skipped.
  for (const qvCommandEntry *e = commands; e->name != nullptr; e++) {
    if (e->func == nullptr) continue;
    std::string lower = e->name;
    rt_strlower(lower.data());
    vm_push_string(L, lower.c_str());
    // The index stays the same while the stack grows, so the copies keep their order. With n = 2
    // the stack is table, u1, u2, name: -3 is u1, and after that push -3 is u2.
    for (int i = 0; i < n; i++) vm_push_copy(L, -(n + 1));
    vm_push_c_closure(L, e->func, n);
    // Name and closure now lie above the upvalues, which puts the table at -(n + 3): -5 for n = 2.
    vm_set_table(L, -(n + 3));
  }
}

// Enters one library in one of three ways, chosen by base: a trailing colon makes a method table,
// another name a global table, and null or empty plain globals. The exits shown all put the stack
// back to its height on entry.
int32_t register_commands(qvVmState *L, const qvPluginBase *r, const char *base, const qvCommandEntry *commands) {
  int top = vm_get_top(L);
  vm_push_copy(L, VM_GLOBALS_INDEX);
  auto push_upvalues = entry_or_null<qvPushUpvaluesFn>(r, QVPW_PushUpvalues);
  int n = push_upvalues != nullptr ? push_upvalues(L) : 0;
  // The reported count must match what the plugin really pushed, since the stack indexes below are
  // computed from n.
  if (n < 0 || vm_get_top(L) != top + 1 + n) {
    vm_set_top(L, top);
    return ERR_INTERNAL;
  }
  int32_t result = 0;
  size_t base_length = base != nullptr ? std::strlen(base) : 0;
  if (base_length > 0 && base[base_length - 1] == ':') {
    if (base_length >= kBaseNameSize) {
      vm_set_top(L, top);
      return ERR_INTERNAL;
    }
    char name[kBaseNameSize];
    rt_copy_string(name, sizeof name, base);
    name[base_length - 1] = '\0';
    const char *module = reinterpret_cast<const char *>(r->w[QVPW_MODULENAME]);
    // The module name keeps equal class names of different plugins apart: module "foo" with base
    // "img:" gives "foo.qvp.img".
    std::string table_name = std::string(module != nullptr ? module : "") + ".qvp." + name;
    vm_new_named_metatable(L, table_name.c_str());
    // The metatable becomes its own __index, so a method looked up on an object is found in the
    // metatable itself.
    vm_push_string(L, "__index");
    vm_push_copy(L, -2);
    vm_set_table(L, -3);
    // Moves the metatable from the top to just below the n upvalues, the layout store_methods
    // expects.
    vm_insert(L, -(n + 1));
    store_methods(L, commands, n);
  } else if (base_length > 0) {
    // The commands are entered in the runtime's registry only when vm_register_library reports a
    // nonzero result.
    if (vm_register_library(L, base, commands, n)) result = rt_register_commands(commands, base);
  } else {
    if (vm_register_library(L, nullptr, commands, n)) result = rt_register_commands(commands, "plugin");
  }
  vm_set_top(L, top);
  return result;
}

// Asks the saver's register entry for one format.
void next_format(qvRegisterSaverFn entry, int32_t abi, qvSaverFormat *format) {
  *format = {};
  // The format was cleared first, so a field the entry leaves alone reads as 0; flags of 0 end the
  // caller's loop.
  if (abi == QV_PLUGIN_ABI_FOREIGN) {
    os_call_foreign_plugin_fn(reinterpret_cast<void *>(entry), 1, format);
  } else {
    entry(format);
  }
}

}  // namespace

int32_t plugin_register_library(qvVmState *L, qvPluginBase *r, int with_constants, int with_commands) {
  if (plugin_is_foreign(r)) {
    // Every entry of such a plugin does nothing here: no library to enter.
    if (with_commands) r->w[QVPW_LIBRARY_REGISTERED] = 1;
    return 0;
  }
  auto get_count = entry_or_null<qvGetLibraryCountFn>(r, QVPW_GetLibraryCount);
  auto set_current = entry_or_null<qvSetCurrentLibraryFn>(r, QVPW_SetCurrentLibrary);
  auto get_base = entry_or_null<qvGetBaseTableFn>(r, QVPW_GetBaseTable);
  auto get_commands = entry_or_null<qvGetCommandsFn>(r, QVPW_GetCommands);
  auto get_constants = entry_or_null<qvGetConstantsFn>(r, QVPW_GetConstants);
  // A plugin without GetLibraryCount has exactly one library.
  int count = get_count != nullptr ? get_count() : 1;
  if (count < 1) return 0;
  for (int i = 0; i < count; i++) {
    // The getters below take no index, so the library has to be selected before they are called.
    if (set_current != nullptr) set_current(i);
    const char *base = get_base != nullptr ? get_base() : nullptr;
    const qvCommandEntry *commands = get_commands != nullptr ? get_commands() : nullptr;
    const qvConstantEntry *constants = get_constants != nullptr ? get_constants() : nullptr;
    if (with_commands && commands != nullptr) {
      int32_t err = register_commands(L, r, base, commands);
      // Leaves QVPW_LIBRARY_REGISTERED unset, so a later plugin_require of a deferred library
      // tries again.
      if (err != 0) return err;
    }
    if (with_constants && constants != nullptr) vm_register_constants(L, constants, 0);
  }
  if (!with_commands) return 0;
  int32_t result = 0;
  auto init = entry_or_null<qvInitLibraryFn>(r, QVPW_InitLibrary);
  if (init != nullptr) {
    int top = vm_get_top(L);
    // InitLibrary runs once all libraries are entered. Its result is returned, but the library
    // counts as registered whatever it says.
    result = init(L);
    vm_set_top(L, top);
  }
  r->w[QVPW_LIBRARY_REGISTERED] = 1;
  return result;
}

// Walks the saver's formats twice, first to count and measure, then to fill the arrays. The entry
// takes no index, so it must start over after its last format, the one without more_bit. On
// success the caller owns *out_list, which comes from calloc.
int32_t plugin_register_saver_formats(qvVmState *L, const char *prefix, qvRegisterSaverFn entry,
                                      qvSaverFormat **out_list, uint32_t more_bit, int32_t abi) {
  *out_list = nullptr;
  if (entry == nullptr) return 0;
  size_t prefix_length = std::strlen(prefix);
  size_t count = 0, text_size = 0;
  qvSaverFormat format;
  do {
    next_format(entry, abi, &format);
    count++;
    // Prefix "FMT_" and name "PNG" take 4 + 3 + 1 = 8 bytes, terminator included.
    text_size += prefix_length + (format.name != nullptr ? std::strlen(format.name) : 0) + 1;
  } while (format.flags & more_bit);

  // The two spare entries stay zero and mark the end of both arrays.
  auto *list = static_cast<qvSaverFormat *>(std::calloc(count + 2, sizeof(qvSaverFormat)));
  auto *constants = static_cast<qvConstantEntry *>(std::calloc(count + 2, sizeof(qvConstantEntry)));
  auto *text = static_cast<char *>(std::malloc(text_size));
  if (list == nullptr || constants == nullptr || text == nullptr) {
    std::free(list);
    std::free(constants);
    std::free(text);
    return ERR_MEM;
  }
  char *p = text;
  for (size_t i = 0; i < count; i++) {
    next_format(entry, abi, &format);
    list[i] = format;
    const char *name = format.name != nullptr ? format.name : "";
    size_t room = prefix_length + std::strlen(name) + 1;
    if (p + room > text + text_size) break;  // the plugin gave a different sequence
    std::snprintf(p, room, "%s%s", prefix, name);
    // The id passes through uint32_t so that one with its top bit set stays positive: 0x80000000
    // becomes 2147483648.
    constants[i] = {p, nullptr, static_cast<double>(static_cast<uint32_t>(format.formatid))};
    p += room;
  }
  // The array and its names are freed right after this call, so nothing may keep pointers into
  // them.
  vm_register_constants(L, constants, 0);
  std::free(constants);
  std::free(text);
  *out_list = list;
  return 0;
}

// Finds the plugin by module name, loading it first if needed, checks its version, registers a
// deferred library and then calls RequirePlugin at most once per plugin. Returns 0 or an error
// code.
int32_t plugin_require(qvVmState *L, const char *name, int32_t version, int32_t revision, int constants_only,
                       int adapter_gate, int register_all, intptr_t tag_value, int32_t *out_result) {
  if (out_result != nullptr) *out_result = 0;
  char wanted[256];
  rt_copy_string(wanted, sizeof wanted, name != nullptr ? name : "");
  size_t length = std::strlen(wanted);
  // "hello.qvp" and "hello" ask for the same plugin.
  if (length >= 4 && rt_stricmp(wanted + length - 4, ".qvp") == 0) wanted[length - 4] = '\0';

  qvPluginManagerState &s = plugin_state();
  qvPluginNode *match = nullptr;
  for (qvPluginNode *n = s.first; n != nullptr && match == nullptr; n = n->next) {
    // A node without a plugin is known by its file only. It is loaded when the file name without
    // its last four characters equals the wanted name, ignoring case.
    if (n->plugin == nullptr) {
      size_t node_length = std::strlen(n->name);
      if (node_length < 4 || node_length - 4 != std::strlen(wanted) ||
          rt_strnicmp(n->name, wanted, node_length - 4) != 0) {
        continue;
      }
      if (!s.lazy_load_printed && !rt_console_quiet()) {
        rt_console_printf("\n");
        s.lazy_load_printed = true;
      }
      rt_print_progress("Loading plugin %s", n->name, 1);
      uint32_t caps = 0;
      int32_t err = plugin_open(n->path, &caps, &n->plugin);
      if (err == 0) {
        n->flags = caps;
        err = plugin_activate(L, n);
      }
      if (err != 0) {
        rt_print_failed();
        return err;
      }
      rt_print_done();
    }
    // The module name decides, not the file name: a plugin just loaded under a matching file name
    // is passed over if its module is called something else, and the search goes on.
    const char *module = reinterpret_cast<const char *>(n->plugin->info->w[QVPW_MODULENAME]);
    if (module != nullptr && rt_stricmp(module, wanted) == 0) match = n;
  }

  if (match != nullptr) {
    auto have_version = static_cast<int32_t>(match->plugin->info->w[QVPW_VERSION]);
    auto have_revision = static_cast<int32_t>(match->plugin->info->w[QVPW_REVISION]);
    // The revision counts only when the versions are equal: for a wanted 2.5, 2.4 is refused and
    // 3.0 accepted.
    if (have_version < version || (have_version == version && have_revision < revision)) match = nullptr;
  }
  if (match == nullptr) {
    char text[300];
    if (version != 0 || revision != 0)
      std::snprintf(text, sizeof text, "%s.qvp %d.%d", wanted, version, revision);
    else
      std::snprintf(text, sizeof text, "%s.qvp", wanted);
    rt_set_error_name(text);
    return ERR_REQUIREPLUGIN;
  }

  qvPluginBase *r = match->plugin->info;
  if ((match->flags & PLUGINCAPS_LIBRARY) &&
      (QV_PLUGIN_EXTENSION(r, PLUGINCAPS_LIBRARY) & PLUGINEXT_LIBRARY_DEFERRED) && r->w[QVPW_LIBRARY_REGISTERED] == 0) {
    // Without register_all a call enters either constants or commands. A constants-only call
    // leaves the registered word at 0, so a later require still enters the commands.
    int32_t err = register_all ? plugin_register_library(L, r, 1, 1)
                               : plugin_register_library(L, r, constants_only ? 1 : 0, constants_only ? 0 : 1);
    if (err != 0) return err;
  }
  bool adapter = (match->flags & (PLUGINCAPS_FILEADAPTER | PLUGINCAPS_DIRADAPTER)) != 0;
  // With adapter_gate set, only file and directory adapters get past this point.
  if (!(match->flags & PLUGINCAPS_REQUIRE) || constants_only || (adapter_gate && !adapter) || match->require_called) {
    return 0;
  }
  // Room for two optional tags and the zero tag that ends the list.
  qvTagItem tags[3] = {};
  int t = 0;
  if (out_result != nullptr) tags[t++] = {QV_REQUIRE_TAG_RESULT, reinterpret_cast<uintptr_t>(out_result)};
  if (tag_value != 0) tags[t++] = {QV_REQUIRE_TAG_VALUE, static_cast<uintptr_t>(tag_value)};
  tags[t] = {0, 0};
  // Marked before the call, so a nested require of the same plugin returns 0 instead of entering
  // it again. A failed call is not repeated either.
  match->require_called = 1;
  r->w[QVPW_REQUIRED] = 1;
  void *fn = reinterpret_cast<void *>(r->w[QVPW_RequirePlugin]);
  if (plugin_is_foreign(r))
    return static_cast<int32_t>(os_call_foreign_plugin_fn(fn, 5, L, version, revision, 0, tags));
  return reinterpret_cast<qvRequirePluginFn>(fn)(L, version, revision, 0, tags);
}

// Takes names stored one after another, each with its own terminator, and an empty name as the
// end: "a\0b\0\0" requires a, then b. Stops at the first error; plugins required before it stay
// loaded.
int32_t plugin_require_list(qvVmState *L, const char *list) {
  if (list == nullptr) return 0;
  for (const char *name = list; *name; name += std::strlen(name) + 1) {
    int32_t err = plugin_require(L, name, 0, 0, 0, 0, 1, 0, nullptr);
    if (err != 0) return err;
  }
  return 0;
}
