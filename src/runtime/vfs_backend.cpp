// The back-end walk over a preference list: the plugin manager's walk once it
// is installed, else a stand-in over a registry of adapter records.
#include "runtime/vfs_backend.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "quorvanta/error_codes.h"
#include "runtime/charset.h"
#include "runtime/text_util.h"

namespace {

constexpr char kDefaultList[] = "plugin|inbuilt|native";

// Holds plain pointers in registration order, which is also the walk's order; an adapter must stay
// alive until it is removed.
struct Registry {
  std::vector<const qvVfsAdapter *> file;
  std::vector<const qvVfsAdapter *> dir;
};

const qvVfsBackendOps *g_ops = nullptr;

Registry &registry() {
  static Registry r;
  return r;
}

// NULL marks a capability without candidates: adding one fails, while a walk passes over adapter
// entries and still yields the built-in back ends.
std::vector<const qvVfsAdapter *> *candidates(uint32_t capability) {
  if (capability == VFS_CAP_FILEADAPTER) return &registry().file;
  if (capability == VFS_CAP_DIRADAPTER) return &registry().dir;
  return nullptr;
}

bool is_default_list(const char *list) {
  return list == nullptr || list[0] == '\0' || rt_stricmp(list, "default") == 0;
}

// `entry` (not terminated, `length` bytes) equals the start of `word`,
// compared without case over the entry's own length.
bool entry_begins(const std::string &entry, const char *word) {
  return rt_strnicmp(entry.c_str(), word, entry.size()) == 0 && std::strlen(word) >= entry.size();
}

// The entry admits an adapter: it equals the start of the module name or of
// "plugin".
bool entry_admits(const std::string &entry, const char *module_name) {
  if (module_name != nullptr && entry_begins(entry, module_name)) return true;
  return entry_begins(entry, "plugin");
}

bool is_builtin_word(const char *name) {
  return rt_stricmp(name, "inbuilt") == 0 || rt_stricmp(name, "native") == 0 || rt_stricmp(name, "plugin") == 0;
}

// The next adapter from `start` that the entry admits; a generic "plugin"
// entry remembers where to go on.
int find_candidate(qvVfsBackendWalk *walk, size_t start, const std::string &entry) {
  const auto *list = candidates(walk->capability);
  if (list == nullptr) return VFS_BACKEND_END;
  // Only the full word "plugin" is generic. A shorter entry such as "plug" also admits every
  // adapter, but yields just the first enabled one because resuming stays 0.
  bool generic = rt_stricmp(entry.c_str(), "plugin") == 0;
  for (size_t i = start; i < list->size(); i++) {
    const qvVfsAdapter *adapter = (*list)[i];
    if (adapter->disabled) continue;
    if (!generic && !entry_admits(entry, adapter->module_name)) continue;
    walk->current = adapter;
    walk->resuming = generic ? 1 : 0;
    // An index into the live vector, so the registry must not change during a walk: with resume at
    // 2, removing candidate 0 would make the walk skip one.
    walk->resume = i + 1;
    return VFS_BACKEND_ADAPTER;
  }
  walk->resuming = 0;
  return VFS_BACKEND_END;
}

}  // namespace

// Keeps the pointer, so the table must outlive its use. A walk must be started and stepped under
// the same setting, since each call reads g_ops afresh.
void vfs_backend_set_ops(const qvVfsBackendOps *ops) { g_ops = ops; }

void vfs_backend_init(qvVfsBackendWalk *walk, const char *list, uint32_t capability) {
  if (g_ops != nullptr) {
    g_ops->init(walk, list, capability);
    return;
  }
  std::memset(walk, 0, sizeof *walk);
  walk->capability = capability;
  rt_copy_string(walk->default_list, sizeof walk->default_list, kDefaultList);
  // The default text lives inside the record, so a copied walk would still point into the
  // original. A caller's own list is not copied and must outlive the walk.
  walk->list = is_default_list(list) ? walk->default_list : list;
}

int vfs_backend_next(qvVfsBackendWalk *walk) {
  if (g_ops != nullptr) return g_ops->next(walk);
  // With enabled adapters A and B and the default list, successive calls yield A, B, INBUILT,
  // NATIVE, END; the call after B finds no candidate and falls through to the next entry.
  if (walk->resuming) {
    int found = find_candidate(walk, walk->resume, "plugin");
    if (found != VFS_BACKEND_END) return found;
  }
  while (!walk->finished) {
    const char *bar = std::strchr(walk->list, '|');
    std::string entry = bar ? std::string(walk->list, static_cast<size_t>(bar - walk->list)) : std::string(walk->list);
    if (bar) {
      walk->list = bar + 1;
    } else {
      // The rest is now empty, and an empty entry matches "inbuilt"; finished keeps the next call
      // from yielding the built-in code again.
      walk->list += entry.size();
      walk->finished = 1;
    }
    // Tested before module names, so the entry "n" gives the native service even when an adapter's
    // name begins with n.
    if (entry_begins(entry, "inbuilt")) return VFS_BACKEND_INBUILT;
    if (entry_begins(entry, "native")) return VFS_BACKEND_NATIVE;
    if (find_candidate(walk, 0, entry) == VFS_BACKEND_ADAPTER) return VFS_BACKEND_ADAPTER;
  }
  return VFS_BACKEND_END;
}

bool vfs_list_allows(const char *list, const char *name) {
  if (g_ops != nullptr) return g_ops->list_allows(list, name);
  if (is_default_list(list)) return true;
  if (is_builtin_word(name)) {
    size_t n = std::strlen(name);
    for (const char *p = list; *p; p++) {
      if (rt_strnicmp(p, name, n) != 0) continue;
      bool starts = p == list || p[-1] == '|';
      bool ends = p[n] == '\0' || p[n] == '|';
      // The first hit decides: for "inbuilt" in "xinbuilt|inbuilt" the match at index 1 follows an
      // x, so the answer is false.
      return starts && ends;
    }
    return false;
  }
  const char *p = list;
  for (;;) {
    const char *bar = std::strchr(p, '|');
    std::string entry = bar ? std::string(p, static_cast<size_t>(bar - p)) : std::string(p);
    if (entry_admits(entry, name)) return true;
    if (bar == nullptr) return false;
    p = bar + 1;
  }
}

int vfs_backend_add(const qvVfsAdapter *adapter, uint32_t capability) {
  auto *list = candidates(capability);
  if (list == nullptr) return ERR_WRONGUSAGE;
  try {
    list->push_back(adapter);
  } catch (const std::bad_alloc &) {
    return ERR_MEM;
  }
  return 0;
}

void vfs_backend_remove(const qvVfsAdapter *adapter) {
  for (auto *list : {&registry().file, &registry().dir}) std::erase(*list, adapter);
}

void vfs_backend_reset(void) {
  registry().file.clear();
  registry().dir.clear();
}
