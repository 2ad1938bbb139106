// The back-end walk over a preference list: the plugin manager's walk once it
// is installed, else a walk of the built-in code and the native service.
#include "runtime/vfs/vfs_backend.h"

#include <cstring>
#include <string>

#include "runtime/text/text_util.h"
#include "runtime/vfs/backend_list.h"

namespace {

const qvVfsBackendOps *g_ops = nullptr;

}  // namespace

void vfs_backend_set_ops(const qvVfsBackendOps *ops) { g_ops = ops; }

void vfs_backend_init(qvVfsBackendWalk *walk, const char *list, uint32_t capability) {
  if (g_ops != nullptr) {
    g_ops->init(walk, list, capability);
    return;
  }
  std::memset(walk, 0, sizeof *walk);
  walk->capability = capability;
  rt_copy_string(walk->default_list, sizeof walk->default_list, RT_DEFAULT_BACKEND_LIST);
  walk->list = rt_backend_list_is_default(list) ? walk->default_list : list;
}

int vfs_backend_next(qvVfsBackendWalk *walk) {
  if (g_ops != nullptr) return g_ops->next(walk);
  std::string entry;
  while (!walk->finished) {
    rt_backend_list_take(&walk->list, &walk->finished, &entry);
    if (rt_backend_entry_begins(entry, "inbuilt")) return VFS_BACKEND_INBUILT;
    if (rt_backend_entry_begins(entry, "native")) return VFS_BACKEND_NATIVE;
  }
  return VFS_BACKEND_END;
}
