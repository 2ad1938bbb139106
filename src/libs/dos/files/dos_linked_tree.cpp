// Lookups in directories linked into the applet and the use count that
// keeps a tree alive while any directory object lists a part of it.
#include "libs/dos/files/dos_linked_tree.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/options/config.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/vfs_names.h"

namespace {

// Searches the name trees of linked directories and turns a path in one into a name that the file
// layer can open. Siblings are chained through `next` and a directory's contents hang from
// `children`; dos_find_tree_node goes down one level for each path component, while
// dos_find_catalog_name visits the tree depth first. dos_linked_dir_entry_name builds on the path
// lookup. Trees that several directory objects use are kept in a counted holder, and the last
// release frees them.
constexpr char kCatalogEnding[] = ".catalog";
constexpr size_t kCatalogEndingLength = sizeof kCatalogEnding - 1;

bool is_catalog_name(const char *name) {
  if (name == nullptr) return false;
  const size_t length = std::strlen(name);
  // The length test keeps the pointer from starting before the name; a name that is just the
  // ending also matches.
  return length >= kCatalogEndingLength && rt_stricmp(name + length - kCatalogEndingLength, kCatalogEnding) == 0;
}

// Compares one level's name with the path component [begin, end).
bool same_component(const char *name, const char *begin, const char *end) {
  // The component is copied because it ends at a separator and the comparison needs a terminated
  // string.
  const std::string component(begin, end);
  return name != nullptr && rt_stricmp(name, component.c_str()) == 0;
}

}  // namespace

qvSharedDirTree *dos_share_tree(qvDirEntry *root) {
  auto *tree = static_cast<qvSharedDirTree *>(std::calloc(1, sizeof(qvSharedDirTree)));
  if (tree == nullptr) return nullptr;
  tree->root = root;
  tree->users = 1;
  return tree;
}

void dos_release_tree(qvSharedDirTree *tree) {
  // Every user must release exactly once: with two users the first call only lowers the count to
  // 1, and the second frees the tree and the holder.
  if (tree == nullptr || --tree->users > 0) return;
  rt_free_tree(tree->root);
  std::free(tree);
}

const char *dos_find_catalog_name(const qvDirEntry *tree) {
  for (const qvDirEntry *node = tree; node != nullptr; node = node->next) {
    // A directory's own name is not tested, even when it has the ending; only its contents are.
    if (node->is_directory) {
      if (const char *found = dos_find_catalog_name(node->children)) return found;
    } else if (is_catalog_name(node->name)) {
      return node->name;
    }
  }
  return nullptr;
}

const qvDirEntry *dos_find_tree_node(const qvDirEntry *tree, const char *path) {
  const qvDirEntry *level = tree;
  const char *p = path;
  for (;;) {
    const char *end = p;
    while (*end != '\0' && *end != '/' && *end != '\\') end++;
    const qvDirEntry *node = level;
    while (node != nullptr && !same_component(node->name, p, end)) node = node->next;
    // For "a/b" the first round finds "a" and goes on among its children, and the second returns
    // "b". A trailing separator leaves an empty last component, which only a node with an empty
    // name would match.
    if (node == nullptr || *end == '\0') return node;
    level = node->children;
    p = end + 1;
  }
}

int32_t dos_linked_dir_entry_name(qvVmState *L, const qvDirEntry *tree, const char *path, int32_t id, char *buffer,
                                  size_t size) {
  // Works on a copy with "/" throughout, so that the name built below and the one reported with an
  // error look the same however the script wrote the path.
  std::string relative(path);
  for (char &c : relative)
    if (c == '\\') c = '/';
  const qvDirEntry *node = dos_find_tree_node(tree, relative.c_str());
  if (node == nullptr) {
    rt_set_error_name(relative.c_str());
    return ERR_READFILE;
  }
  if (node->is_directory) {
    // Id 3 with the path "gfx\a" gives ":::3,gfx/a". A returned length equal to `size` is also too
    // long, as the terminator needs a byte.
    const int n = std::snprintf(buffer, size, ":::%d,%s", id, relative.c_str());
    return n >= 0 && static_cast<size_t>(n) < size ? 0 : ERR_MEM;
  }
  const qvConfig *config = rt_get_config(L);
  const char *container = config != nullptr ? config->applet_path : "";
  const int64_t offset = static_cast<int64_t>(node->offset);
  // Going through 32 unsigned bits prevents sign extension: a size of 0x80000000 stays 2147483648.
  const uint64_t length = static_cast<uint64_t>(static_cast<uint32_t>(node->size));
  if (vfs_make_chunk_name(rt_file_part(relative.c_str()), buffer, size, offset, length, rt_run_options()->linked_offset,
                          container) != 1)
    return ERR_MEM;
  return 0;
}

// Catalogs in an applet's linked directory trees are file nodes, whose
// chunk names do not depend on a directory object's id.
int dos_catalog_tree_lookup(qvVmState *L, const qvDirEntry *tree, const char *path, char *buffer, size_t size) {
  return dos_linked_dir_entry_name(L, tree, path, 0, buffer, size);
}
