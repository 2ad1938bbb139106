// The plugin commands over the plugin manager's list and loader.
#include "libs/system/system_plugins.h"
#include "libs/system/system_commands.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/os/os_system.h"
#include "platform/os/os_thread.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "quorvanta/plugin.h"
#include "runtime/applet/decl_records.h"
#include "runtime/commands.h"
#include "runtime/options/config.h"
#include "runtime/text/text_util.h"
#include "vm/vm.h"

namespace {

constexpr char kExtension[] = ".qvp";
// Length of ".qvp" without its terminator; it must change together with kExtension.
constexpr size_t kExtensionLength = 4;

// The size test comes first so that the pointer arithmetic never starts before the string. Case is
// ignored, so "xml.QVP" counts as having the ending.
bool has_extension(const std::string &name) {
  return name.size() >= kExtensionLength && rt_stricmp(name.c_str() + name.size() - kExtensionLength, kExtension) == 0;
}

// The plugin's file name: the name with ".qvp" appended when it has none.
std::string file_name_of(const char *name) {
  // "xml" becomes "xml.qvp", while "xml.QVP" stays as written.
  std::string s(name);
  if (!has_extension(s)) s += kExtension;
  return s;
}

// The plugin's module name: the name without a ".qvp" ending.
std::string module_name_of(const char *name) {
  std::string s(name);
  if (has_extension(s)) s.resize(s.size() - kExtensionLength);
  return s;
}

// Compares whole names without regard to case, so the caller passes a name that already went
// through file_name_of.
qvPluginNode *find_node(const std::string &file) {
  for (qvPluginNode *n = plugin_first_node(); n != nullptr; n = n->next)
    if (rt_stricmp(n->name, file.c_str()) == 0) return n;
  return nullptr;
}

// The record is an array of integer words, some of which hold text pointers. A zero word comes out
// as NULL, which push_plugin_text turns into the empty text.
const char *record_text(const qvPluginBase *record, int word) {
  return reinterpret_cast<const char *>(record->w[word]);
}

// A plugin's text in the script's text mode: plugins write either
// encoding, and a text that is not valid in the mode's own is taken as the
// other. NULL is the empty text.
void push_plugin_text(qvVmState *L, const char *text) {
  if (text == nullptr) {
    vm_push_string(L, "");
    return;
  }
  const size_t length = std::strlen(text);
  // Validity as UTF-8 is the only clue to the encoding. In UTF-8 mode a lone byte E9 is not valid,
  // is taken as Latin-1 and becomes C3 A9; in Latin-1 mode the valid pair C3 A9 becomes E9.
  const bool valid_utf8 = rt_utf8_validate(text, length, nullptr) != 0;
  char *converted = nullptr;
  if (rt_text_mode() == RT_ENCODING_UTF8 && !valid_utf8)
    converted = rt_latin1_to_utf8_dup(text, length);
  else if (rt_text_mode() == RT_ENCODING_LATIN1 && valid_utf8)
    converted = rt_utf8_to_latin1_dup(text, length);
  // The original text is pushed when no conversion was needed or when it gave nothing. The
  // converted copy may be freed only after this push.
  vm_push_string(L, converted != nullptr ? converted : text);
  os_free(converted);
}

// The table to fill must be on top of the stack: after key and value are pushed it sits at -3, and
// the set removes both again.
void set_plugin_text(qvVmState *L, const char *key, const char *text) {
  vm_push_string(L, key);
  push_plugin_text(L, text);
  vm_raw_set(L, -3);
}

// Leaves one new table on the stack, empty when the record has no file types. Entries are numbered
// from 0.
void push_file_types(qvVmState *L, const qvPluginBase *record) {
  vm_new_table(L);
  int index = 0;
  for (auto *t = reinterpret_cast<const qvPluginFileType *>(record->w[QVPW_FILE_TYPES]); t != nullptr; t = t->next) {
    vm_new_table(L);
    rt_set_field_int(L, "type", t->type);
    set_plugin_text(L, "name", t->name);
    set_plugin_text(L, "extensions", t->extensions);
    set_plugin_text(L, "mimetype", t->mimetype);
    rt_set_field_uint(L, "formatid", static_cast<uint32_t>(t->formatid));
    rt_set_field_uint(L, "flags", t->flags);
    vm_raw_set_index(L, -2, index++);
  }
}

// The node must have a plugin, since its record is read without a test; sys_push_plugin_table
// skips the nodes that have none. One table is left on the stack.
void push_plugin_info(qvVmState *L, const qvPluginNode *node) {
  const qvPluginBase *r = plugin_get_info(node->plugin);
  vm_new_table(L);
  rt_set_field_int(L, "version", static_cast<int32_t>(r->w[QVPW_VERSION]));
  rt_set_field_int(L, "revision", static_cast<int32_t>(r->w[QVPW_REVISION]));
  rt_set_field_uint(L, "capabilities", static_cast<uint32_t>(r->w[QVPW_CAPABILITIES]));
  set_plugin_text(L, "name", record_text(r, QVPW_NAME));
  set_plugin_text(L, "author", record_text(r, QVPW_AUTHOR));
  set_plugin_text(L, "description", record_text(r, QVPW_DESCRIPTION));
  set_plugin_text(L, "copyright", record_text(r, QVPW_COPYRIGHT));
  set_plugin_text(L, "url", record_text(r, QVPW_URL));
  set_plugin_text(L, "date", record_text(r, QVPW_DATE));
  set_plugin_text(L, "settings", record_text(r, QVPW_SETTINGS));
  set_plugin_text(L, "helpfile", record_text(r, QVPW_HELPFILE));
  set_plugin_text(L, "modulename", record_text(r, QVPW_MODULENAME));
  rt_set_field_boolean(L, "disabled", r->w[QVPW_DISABLED] != 0);
  set_plugin_text(L, "path", node->path);
  // The key goes first and the file type table above it, so that the set at -3 finds the info
  // table below both.
  vm_push_string(L, "filetypes");
  push_file_types(L, r);
  vm_raw_set(L, -3);
}

// The user tags of LoadPlugin: the list the plugin reads points into the
// strings kept here, so everything is released with this record on every
// path, raised errors included.
struct qvUserTags {
  std::deque<std::string> texts;  // a deque keeps the items' pointers valid
  std::vector<qvRequireTag> items;

  // Call it only after the last item was added, because a growing vector moves its items and would
  // break the links. Two items give first to second to null; no items give 0.
  intptr_t link() {
    for (size_t i = 0; i < items.size(); i++) items[i].next = i + 1 < items.size() ? &items[i + 1] : nullptr;
    return items.empty() ? 0 : reinterpret_cast<intptr_t>(items.data());
  }
};

struct qvLoadOptions {
  int32_t version = 0;
  int32_t revision = 0;
  bool skip_require = false;
};

// Reads the options table at index 2: the three known fields, every other
// field a user tag. ERR_WRONGUSAGE for a key that is no text or a value
// that is neither number nor text.
int32_t read_load_options(qvVmState *L, qvLoadOptions &options, qvUserTags &tags) {
  vm_check_stack(L, 3);
  vm_push_nil(L);
  while (vm_next(L, 2) != 0) {
    // Array-style entries with numeric keys are refused here. Both key and value are popped, so
    // the stack is as it was before the traversal.
    if (vm_type_of(L, -2) != VM_TSTRING) {
      vm_pop(L, 2);
      return ERR_WRONGUSAGE;
    }
    const std::string key(vm_to_string(L, -2), vm_string_length(L, -2));
    const int type = vm_type_of(L, -1);
    // Field names match in any case, but a user tag keeps the spelling the script used.
    if (rt_stricmp(key.c_str(), "version") == 0) {
      options.version = static_cast<int32_t>(vm_to_number(L, -1));
    } else if (rt_stricmp(key.c_str(), "revision") == 0) {
      options.revision = static_cast<int32_t>(vm_to_number(L, -1));
    } else if (rt_stricmp(key.c_str(), "skiprequire") == 0) {
      // The number 0 is singled out as false, so skiprequire = 0 and skiprequire = false mean the
      // same.
      options.skip_require = vm_to_boolean(L, -1) != 0 && !(type == VM_TNUMBER && vm_to_number(L, -1) == 0);
    } else if (type == VM_TNUMBER || type == VM_TSTRING) {
      // Value initialisation zeroes the item, so only the member that fits the value's type is set
      // and the other stays null or 0.
      qvRequireTag item{};
      item.key = tags.texts.emplace_back(key).data();
      if (type == VM_TSTRING) {
        item.string = tags.texts.emplace_back(vm_to_string(L, -1), vm_string_length(L, -1)).data();
      } else {
        item.number = vm_to_number(L, -1);
      }
      tags.items.push_back(item);
    } else {
      vm_pop(L, 2);
      return ERR_WRONGUSAGE;
    }
    // Only the value is popped; vm_next needs the key to find the following entry.
    vm_pop(L, 1);
  }
  return 0;
}

// The plugin is matched by the module name in its own record, not by its file name, and only among
// the loaded ones.
int32_t set_disabled(qvVmState *L, intptr_t value) {
  rt_check_args(L, 1, 1);
  const std::string module = module_name_of(rt_arg_text(L, 1, rt_text_mode()).s);
  qvLoadedPlugin *chain = plugin_list_loaded();
  qvPluginBase *found = nullptr;
  for (qvLoadedPlugin *p = chain; p != nullptr && found == nullptr; p = p->next) {
    const char *name = record_text(p->record, QVPW_MODULENAME);
    if (name != nullptr && rt_stricmp(name, module.c_str()) == 0) found = p->record;
  }
  // The list is released on both outcomes before the result is used. That works because found
  // points to the plugin's record, not to a list node.
  plugin_free_loaded_list(chain);
  if (found == nullptr) {
    rt_set_error_name(module.c_str());
    return ERR_FINDPLUGIN;
  }
  plugin_set_disabled(found, value);
  return 0;
}

}  // namespace

void sys_push_plugin_table(qvVmState *L) {
  vm_new_table(L);
  int index = 0;
  for (qvPluginNode *n = plugin_first_node(); n != nullptr; n = n->next) {
    // The index advances only for nodes that are listed, so skipped ones leave no gap in the
    // numbering.
    if (n->plugin == nullptr) continue;
    push_plugin_info(L, n);
    vm_raw_set_index(L, -2, index++);
  }
}

int32_t system_cmd_have_plugin(qvVmState *L) {
  rt_check_args(L, 1, 3);
  const std::string file = file_name_of(rt_arg_text(L, 1, rt_text_mode()).s);
  const int32_t version = rt_opt_int(L, 2, 0);
  const int32_t revision = rt_opt_int(L, 3, 0);
  const qvPluginNode *node = find_node(file);
  // A listed plugin that is not loaded has no version to check here, so it answers true, false
  // whatever version was asked for.
  bool available = node != nullptr;
  bool loaded = false;
  if (node != nullptr && node->plugin != nullptr) {
    const qvPluginBase *r = plugin_get_info(node->plugin);
    const auto have_version = static_cast<int32_t>(r->w[QVPW_VERSION]);
    const auto have_revision = static_cast<int32_t>(r->w[QVPW_REVISION]);
    // The revision counts only when the versions are equal: 2.0 satisfies a request for 1.9, and
    // 1.5 fails one for 1.6. A loaded plugin that is too old answers false twice.
    loaded = have_version > version || (have_version == version && have_revision >= revision);
    available = loaded;
  }
  vm_push_boolean(L, available);
  vm_push_boolean(L, loaded);
  return 2;
}

int32_t system_cmd_enable_plugin(qvVmState *L) { return set_disabled(L, 0); }

int32_t system_cmd_disable_plugin(qvVmState *L) { return set_disabled(L, 1); }

int32_t system_cmd_load_plugin(qvVmState *L) {
  rt_check_args(L, 1, 2, 6, 0);
  const std::string path = file_name_of(rt_arg_text(L, 1, rt_text_mode()).s);
  qvLoadOptions options;
  // Declared at function level because plugin_require receives raw pointers into these strings and
  // items.
  qvUserTags tags;
  if (vm_type_of(L, 2) == VM_TTABLE) {
    if (int32_t rc = read_load_options(L, options, tags)) return rc;
  } else if (vm_get_top(L) >= 2 && vm_type_of(L, 2) != VM_TNIL) {
    vm_check_type(L, 2, VM_TTABLE);
  }
  qvPluginNode *node = nullptr;
  int32_t rc = plugin_load(path.c_str(), 1, &node);
  // With this code the node is still used, so plugin_load must have set it. If the require step is
  // unwanted or was already done, the call fails as a double load; otherwise only that step runs,
  // without a second activation.
  if (rc == ERR_USERABORT) {
    if (options.skip_require || node->require_called) {
      rt_set_error_name(node->name);
      return ERR_PLUGINDOUBLET;
    }
  } else if (rc != 0) {
    return rc;
  } else if (int32_t err = plugin_activate(L, node)) {
    return err;
  }
  if (options.skip_require) return 0;
  // The module name comes from the node, since the script's argument may carry a whole path.
  const std::string module = module_name_of(node->name);
  return plugin_require(L, module.c_str(), options.version, options.revision, 0, 0, 0, tags.link(), nullptr);
}

int32_t system_cmd_get_plugins(qvVmState *L) {
  rt_check_args(L, 0, 0);
  sys_push_plugin_table(L);
  return 1;
}
