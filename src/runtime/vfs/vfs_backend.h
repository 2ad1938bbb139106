// The back-end choice of the virtual file layer: a walk over a preference
// list such as "plugin|inbuilt|native" that yields, entry by entry, the
// adapters that serve a capability, the built-in code or the native service.
//
// The walk itself belongs to the plugin manager, which the file layer cannot
// call directly (it sits above the runtime): it is the runtime services'
// `file_backends` slot, which the program fills with the manager's walk over
// the adapter views of the plugin records in candidate-list order. Its
// default is the walk below, which has no adapters: the list yields only the
// built-in code and the native service.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vfs/vfs_adapter.h"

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
  intptr_t backend_state[12];  // the installed walk's own state
};

// A back-end walk, as the runtime services' `file_backends` slot holds it.
struct qvVfsBackendOps {
  void (*init)(qvVfsBackendWalk *walk, const char *list, uint32_t capability);
  int (*next)(qvVfsBackendWalk *walk);  // VFS_BACKEND_*; the adapter in walk->current
};
// The walk without adapters: the slot's default.
void vfs_builtin_walk_init(qvVfsBackendWalk *walk, const char *list, uint32_t capability);
int vfs_builtin_walk_next(qvVfsBackendWalk *walk);

// Starts a walk. NULL, "" and "default" (any case) mean the default list.
void vfs_backend_init(qvVfsBackendWalk *walk, const char *list, uint32_t capability);
// The next back end: VFS_BACKEND_*. An empty entry and any prefix of
// "inbuilt" (any case) give the built-in code, a prefix of "native" the
// native service; "plugin" gives every admitted adapter in turn; any other
// entry gives the first adapter whose module name begins with it.
int vfs_backend_next(qvVfsBackendWalk *walk);
