// The back-end walk over a preference list: the walk of the runtime services
// (the plugin manager's in the program), by default a walk of the built-in
// code and the native service.
#include "runtime/vfs/vfs_backend.h"

#include <cstring>
#include <string>

#include "runtime/runtime_services.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/backend_list.h"

void vfs_builtin_walk_init(qvVfsBackendWalk *walk, const char *list, uint32_t capability) {
  std::memset(walk, 0, sizeof *walk);
  walk->capability = capability;
  rt_copy_string(walk->default_list, sizeof walk->default_list, RT_DEFAULT_BACKEND_LIST);
  walk->list = rt_backend_list_is_default(list) ? walk->default_list : list;
}

int vfs_builtin_walk_next(qvVfsBackendWalk *walk) {
  std::string entry;
  while (!walk->finished) {
    rt_backend_list_take(&walk->list, &walk->finished, &entry);
    if (rt_backend_entry_begins(entry, "inbuilt")) return VFS_BACKEND_INBUILT;
    if (rt_backend_entry_begins(entry, "native")) return VFS_BACKEND_NATIVE;
  }
  return VFS_BACKEND_END;
}

void vfs_backend_init(qvVfsBackendWalk *walk, const char *list, uint32_t capability) {
  rt_services()->file_backends.init(walk, list, capability);
}

int vfs_backend_next(qvVfsBackendWalk *walk) { return rt_services()->file_backends.next(walk); }
