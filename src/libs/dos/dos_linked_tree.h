// Linked-directory trees (directories and catalogs linked into an applet)
// as the dos library reads them.
#pragma once

struct qvDirEntry;

// The first file name in the tree (siblings in order, each directory's
// children before the next sibling) whose last eight characters are
// ".catalog" in any case; NULL when there is none. The preload uses it for
// a catalog declaration without a name.
const char *dos_find_catalog_name(const qvDirEntry *first);
