// Directories linked into the applet: a tree of names with offsets and sizes
// inside the applet file, as the applet loader reads it. Directory objects
// list such trees; the preload's catalog declarations look for a catalog in
// them.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/applet/decl_records.h"

struct qvVmState;

// A tree shared by the directory objects that list it or a part of it: the
// tree is freed with its last user, so that a ":::" object opened from
// another object's tree stays valid when that object is closed first.
struct qvSharedDirTree {
  qvDirEntry *root;
  int32_t users;
};

// A holder for a tree taken over (NULL when memory runs out; the tree is
// then still the caller's). One user.
qvSharedDirTree *dos_share_tree(qvDirEntry *root);
// Drops one user; the last one frees the tree and the holder. NULL is
// accepted.
void dos_release_tree(qvSharedDirTree *tree);

// The first file name in the tree (siblings in order, each directory's
// children before the next sibling) whose last eight characters are
// ".catalog" without regard to case, or NULL.
const char *dos_find_catalog_name(const qvDirEntry *tree);

// The node whose path from the tree's top is `path` ("/" or "\" between
// the levels, no case), or NULL.
const qvDirEntry *dos_find_tree_node(const qvDirEntry *tree, const char *path);

// The full name of an entry of a linked directory: ":::<id>,<path>" for a
// directory node, the chunk name of its bytes inside the applet file for a
// file node (node offset plus the applet's start in its file, in 64 bits).
// 0; ERR_READFILE naming the path when no node has it; ERR_MEM when the
// name does not fit.
int32_t dos_linked_dir_entry_name(qvVmState *L, const qvDirEntry *tree, const char *path, int32_t id, char *buffer,
                                  size_t size);
// The runtime's catalog reader finds a catalog in a linked tree with it:
// the name of the entry at `path`, as dos_linked_dir_entry_name gives it.
int dos_catalog_tree_lookup(qvVmState *L, const qvDirEntry *tree, const char *path, char *buffer, size_t size);
