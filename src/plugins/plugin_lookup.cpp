// Lookups over the plugin list: serializers by name, savers by format id,
// the list of loaded plugins and the few record words other plugins set.
#include <cstdlib>

#include "plugins/plugin_manager_internal.h"
#include "runtime/json/json.h"
#include "runtime/text/charset.h"

// Answers questions about plugins that are already on the list in plugin_state() and loads none
// itself. The two searches go from the first node on, so the earliest match wins, and they pass
// over nodes with no open plugin and records marked disabled. plugin_list_loaded takes in disabled
// ones too and gives the caller a chain to free, though the records in it still belong to the
// list.
qvPluginBase *plugin_find_serializer(const char *name) {
  if (name != nullptr && rt_stricmp(name, "default") == 0) return rt_json_get_serializer();
  for (qvPluginNode *n = plugin_state().first; n != nullptr; n = n->next) {
    if (n->plugin == nullptr || (n->flags & PLUGINCAPS_SERIALIZE) == 0) continue;
    qvPluginBase *r = n->plugin->info;
    const char *module = reinterpret_cast<const char *>(r->w[QVPW_MODULENAME]);
    if (r->w[QVPW_DISABLED] == 0 && module != nullptr && name != nullptr && rt_stricmp(module, name) == 0) return r;
  }
  return nullptr;
}

qvPluginBase *plugin_find_saver(int32_t format_id, uint32_t capability, int32_t *out_index) {
  int word;
  switch (capability) {
    case PLUGINCAPS_SAVEIMAGE:
      word = QVPW_IMAGE_SAVER_FORMATS;
      break;
    case PLUGINCAPS_SAVEANIM:
      word = QVPW_ANIM_SAVER_FORMATS;
      break;
    case PLUGINCAPS_SAVESAMPLE:
      word = QVPW_SAMPLE_SAVER_FORMATS;
      break;
    case PLUGINCAPS_SAVEICON:
      word = QVPW_ICON_SAVER_FORMATS;
      break;
    default:
      return nullptr;
  }
  for (qvPluginNode *n = plugin_state().first; n != nullptr; n = n->next) {
    if (n->plugin == nullptr || (n->flags & capability) == 0) continue;
    qvPluginBase *r = n->plugin->info;
    const auto *list = reinterpret_cast<const qvSaverFormat *>(r->w[word]);
    // plugin_activate fills this word, so before it runs a plugin has no savers to offer here.
    if (r->w[QVPW_DISABLED] != 0 || list == nullptr) continue;
    // The list ends with an all-zero entry.
    for (int32_t i = 0; list[i].flags != 0 || list[i].formatid != 0 || list[i].name != nullptr; i++) {
      if (list[i].formatid != format_id) continue;
      // The index is the place in this plugin's own list: with ids 7 and 9, asking for 9 gives 1.
      if (out_index != nullptr) *out_index = i;
      return r;
    }
  }
  return nullptr;
}

qvLoadedPlugin *plugin_list_loaded(void) {
  size_t count = 0;
  for (qvPluginNode *n = plugin_state().first; n != nullptr; n = n->next) count += n->plugin != nullptr;
  if (count == 0) return nullptr;
  // One block holds the whole chain, so only its first element may be passed to
  // plugin_free_loaded_list. Null stands for no plugins as well as for no memory.
  auto *chain = static_cast<qvLoadedPlugin *>(std::calloc(count, sizeof(qvLoadedPlugin)));
  if (chain == nullptr) return nullptr;
  size_t i = 0;
  for (qvPluginNode *n = plugin_state().first; n != nullptr; n = n->next) {
    if (n->plugin == nullptr) continue;
    chain[i].record = n->plugin->info;
    chain[i].next = i + 1 < count ? &chain[i + 1] : nullptr;
    i++;
  }
  return chain;
}

void plugin_free_loaded_list(qvLoadedPlugin *chain) { std::free(chain); }

// Any nonzero value hides the plugin from the lookups and the candidate walk without unloading it.
void plugin_set_disabled(qvPluginBase *record, intptr_t value) {
  record->w[QVPW_DISABLED] = static_cast<uintptr_t>(value);
}
void plugin_set_user_word(qvPluginBase *record, intptr_t value) {
  record->w[QVPW_USER_WORD] = static_cast<uintptr_t>(value);
}
intptr_t plugin_get_user_word(qvPluginBase *record) { return static_cast<intptr_t>(record->w[QVPW_USER_WORD]); }

qvPluginBase *plugin_display_adapter(void) { return plugin_state().display_adapter; }
void plugin_set_display_adapter(qvPluginBase *record) { plugin_state().display_adapter = record; }
