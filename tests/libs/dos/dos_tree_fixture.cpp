/*
 * Turns nested specs into a sibling-linked tree of directory entries, recursing into each
 * directory's children; nodes and names are separate os_alloc blocks, which the caller has to
 * free.
 */
#include "dos_tree_fixture.h"

#include <cstring>

#include "platform/os/os_thread.h"

qvDirEntry *build_tree(const std::vector<qvTreeSpec> &specs) {
  qvDirEntry *first = nullptr;
  qvDirEntry **tail = &first;
  for (const qvTreeSpec &spec : specs) {
    // Nothing below sets the next pointer of the last node or the children of a file, so ending
    // the lists relies on this block starting out zeroed.
    auto *node = static_cast<qvDirEntry *>(os_alloc(sizeof(qvDirEntry), 1));
    const size_t length = std::strlen(spec.name) + 1;
    node->name = static_cast<char *>(os_alloc(length, 0));
    std::memcpy(node->name, spec.name, length);
    node->is_directory = spec.is_directory ? 1 : 0;
    node->offset = spec.offset;
    node->size = spec.size;
    if (spec.is_directory) node->children = build_tree(spec.children);
    *tail = node;
    // Pointing at the link to fill next keeps the order of the specs and spares a special case for
    // the first node.
    tail = &node->next;
  }
  return first;
}
