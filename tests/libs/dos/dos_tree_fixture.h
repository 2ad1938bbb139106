// Linked-directory trees built in memory for the directory tests, allocated
// as the applet loader allocates them so that rt_free_tree frees them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "runtime/applet/decl_records.h"

// One node to build: a file {name, offset, size} or a directory {name,
// children}.
struct qvTreeSpec {
  const char *name;
  int32_t offset;
  int32_t size;
  std::vector<qvTreeSpec> children;
  bool is_directory;
};

inline qvTreeSpec tree_file(const char *name, int32_t offset = 0, int32_t size = 0) {
  return {name, offset, size, {}, false};
}
inline qvTreeSpec tree_dir(const char *name, std::initializer_list<qvTreeSpec> children) {
  return {name, 0, 0, children, true};
}

// The sibling list of the specs, first node first (NULL for none).
qvDirEntry *build_tree(const std::vector<qvTreeSpec> &specs);
