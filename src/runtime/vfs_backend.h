// The back-end choice of the virtual file layer: a walk over a preference
// list such as "plugin|inbuilt|native" that yields, entry by entry, the
// adapters that serve a capability, the built-in code or the native service.
//
// The walk itself belongs to the plugin manager, which the file layer cannot
// call directly (it sits above the runtime): when it starts, it installs its
// walk here (vfs_backend_set_ops), and the walk then yields the adapter
// views of the plugin records in candidate-list order. Without an installed
// walk, a stand-in serves: a registry of adapter records (vfs_backend_add),
// which the file layer's own tests fill with fakes.
//
// Main thread only: the registry takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vfs_adapter.h"

enum {
  VFS_BACKEND_END = 0,
  VFS_BACKEND_INBUILT = 1,
  VFS_BACKEND_NATIVE = 2,
  VFS_BACKEND_ADAPTER = 3,  // the adapter is in `current`
};

// One walk, a plain record on the caller's stack.
struct qvVfsBackendWalk {
  uint32_t capability;
  const char *list;       // the rest of the preference list
  char default_list[24];  // "plugin|inbuilt|native" when the caller gave none
  int32_t finished;       // the last entry has been taken
  const qvVfsAdapter *current;
  size_t resume;  // next candidate while a "plugin" entry is walked
  int32_t resuming;
  intptr_t backend_state[12];  // the installed walk's own state
};

// The back-end walk that the plugin manager installs.
struct qvVfsBackendOps {
  void (*init)(qvVfsBackendWalk *walk, const char *list, uint32_t capability);
  int (*next)(qvVfsBackendWalk *walk);  // VFS_BACKEND_*; the adapter in walk->current
  bool (*list_allows)(const char *list, const char *name);
};
// Installs a walk; NULL goes back to the stand-in registry.
void vfs_backend_set_ops(const qvVfsBackendOps *ops);

// Starts a walk. NULL, "" and "default" (any case) mean the default list.
void vfs_backend_init(qvVfsBackendWalk *walk, const char *list, uint32_t capability);
// The next back end: VFS_BACKEND_*. An empty entry and any prefix of
// "inbuilt" (any case) give the built-in code, a prefix of "native" the
// native service; "plugin" gives every admitted adapter in turn; any other
// entry gives the first adapter whose module name begins with it.
int vfs_backend_next(qvVfsBackendWalk *walk);

// True when the list admits the back end `name`. For "inbuilt", "native"
// and "plugin": a NULL, empty or "default" list admits it, otherwise the
// first occurrence of the name in the list (any case) must be a whole entry.
// For an adapter's module name: some entry, compared over its own length,
// equals the start of the name or the start of "plugin".
bool vfs_list_allows(const char *list, const char *name);

// The stand-in registry of adapters: appends an adapter to the candidates of one
// capability (VFS_CAP_FILEADAPTER or VFS_CAP_DIRADAPTER). 0, 1000 when
// memory runs out, 1055 for another capability.
int vfs_backend_add(const qvVfsAdapter *adapter, uint32_t capability);
// Removes every registration of the adapter.
void vfs_backend_remove(const qvVfsAdapter *adapter);
// Forgets every adapter (tests, shutdown).
void vfs_backend_reset(void);
