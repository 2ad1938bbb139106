/*
 * Reads "|"-separated preference lists and decides whether one admits a given back end. The three
 * general words must match a whole entry, whereas for other names an entry may be a mere
 * beginning.
 */
#include "runtime/vfs/backend_list.h"

#include <cstring>

#include "runtime/text/charset.h"

bool rt_backend_list_is_default(const char *list) {
  return list == nullptr || list[0] == '\0' || rt_stricmp(list, "default") == 0;
}

void rt_backend_list_take(const char **list, int32_t *finished, std::string *entry) {
  const char *bar = std::strchr(*list, '|');
  if (bar != nullptr) {
    entry->assign(*list, static_cast<size_t>(bar - *list));
    *list = bar + 1;
  } else {
    // The last entry leaves the list pointer on the terminator. A trailing "|" yields one more,
    // empty entry.
    entry->assign(*list);
    *list += entry->size();
    *finished = 1;
  }
}

bool rt_backend_entry_begins(const std::string &entry, const char *word) {
  return std::strlen(word) >= entry.size() && rt_strnicmp(entry.c_str(), word, entry.size()) == 0;
}

bool rt_backend_is_word(const char *name) {
  return rt_stricmp(name, "inbuilt") == 0 || rt_stricmp(name, "native") == 0 || rt_stricmp(name, "plugin") == 0;
}

bool rt_backend_list_allows(const char *list, const char *name, bool plugin_word) {
  if (rt_backend_list_is_default(list)) return true;
  if (name == nullptr) name = "";
  if (rt_backend_is_word(name)) {
    size_t n = std::strlen(name);
    for (const char *p = list; *p; p++) {
      if (rt_strnicmp(p, name, n) != 0) continue;
      // Only the first hit counts: "myplugin|plugin" refuses "plugin", as that hit follows a "y".
      // Testing for the list's start first keeps p[-1] inside the text.
      bool starts = p == list || p[-1] == '|';
      bool ends = p[n] == '\0' || p[n] == '|';
      return starts && ends;
    }
    return false;
  }
  const char *p = list;
  int32_t finished = 0;
  std::string entry;
  while (!finished) {
    rt_backend_list_take(&p, &finished, &entry);
    if (rt_backend_entry_begins(entry, name) || (plugin_word && rt_backend_entry_begins(entry, "plugin"))) return true;
  }
  return false;
}
